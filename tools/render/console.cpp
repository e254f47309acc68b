/*
 * Speaks for the tool on standard error: messages, and on a terminal progress bars redrawn below
 * them. After catchLibraryLines, the libraries' standard output and error feed a pipe that a relay
 * thread reads line by line. The relay ties each line to the speaking call or to the one file
 * being read, prints each distinct line once and counts repeats for summarise. sync marks the pipe
 * and waits for the relay to reach the mark, and is called without holding mutex_, which relayLine
 * takes.
 */
#include "render/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "render/library_calls.h"
#include "render/sink.h"

namespace {

// Sent through the libraries' pipe by `sync`; no library prints it.
constexpr char kSyncMark = '\x01';
// Different lines shown of one file; a damaged file can make a decoder
// print the same few lines tens of thousands of times.
constexpr std::size_t kLinesShown = 10;

// Control characters (a newline in a file name) written as C escapes.
std::string escaped(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            result += char(c);
            continue;
        }
        static const char kHex[] = "0123456789abcdef";
        // Newline and tab get short escapes; other control bytes and DEL get two hex digits, while
        // bytes from 0x80 up pass through unchanged.
        if (c == '\n') result += "\\n";
        else if (c == '\t') result += "\\t";
        else result += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
    return result;
}

}  // namespace

Console& Console::get() {
    static Console console;
    return console;
}

// out_ starts as standard error and moves to a kept copy of it once library lines are caught.
Console::Console() : terminal_(isatty(STDERR_FILENO)), out_(STDERR_FILENO) {}

Console::~Console() { release(); }

void Console::message(const std::string& line) {
    sync();
    print(line);
}

void Console::print(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bars are wiped, the line is written where they stood, and the bars are drawn again
    // beneath it.
    clear();
    write(std::string(kTool) + ": " + escaped(line) + "\n");
    draw();
}

int Console::open(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    // A percent of -1 hides the bar until update gives one; the returned index stays valid because
    // lines are only hidden, never removed.
    lines_.push_back({escaped(name), -1, true});
    draw();
    return int(lines_.size()) - 1;
}

void Console::update(int line, int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_[std::size_t(line)].percent == percent) return;
    lines_[std::size_t(line)].percent = percent;
    clear();
    draw();
}

void Console::close(int line) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    lines_[std::size_t(line)].shown = false;
    draw();
}

void Console::write(const std::string& text) {
    std::size_t done = 0;
    // Partial and interrupted writes are resumed; an error or a zero-byte write drops the rest.
    while (done < text.size()) {
        const ssize_t wrote = ::write(out_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // nowhere left to say it
        done += std::size_t(wrote);
    }
}

void Console::clear() {
    std::string up;
    // Each step moves up one line, to its start, and erases it, once per bar the last draw
    // counted; off a terminal drawn_ stays 0 and nothing is written.
    for (; drawn_ > 0; --drawn_) up += "\033[1A\r\033[K";
    write(up);
}

void Console::draw() {
    if (!terminal_) return;
    std::string text;
    for (const Line& line : lines_) {
        if (!line.shown || line.percent < 0) continue;
        constexpr int width = 30;
        // 50 percent fills 15 of the 30 cells with '#' and the other 15 with '.'.
        const int filled = line.percent * width / 100;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", line.percent);
        text += "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(width - filled), '.') + "] " +
                percent + "  " + line.name + "\n";
        ++drawn_;
    }
    write(text);
}

void Console::catchLibraryLines() {
    int ends[2];
    // Copies of the real standard error and output, numbered 3 or above, keep the tool's own text
    // and audio out of the pipe.
    const int keptError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int keptOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (keptError < 0 || keptOutput < 0 || pipe2(ends, O_CLOEXEC) != 0) {
        if (keptError >= 0) ::close(keptError);
        if (keptOutput >= 0) ::close(keptOutput);
        return;  // the libraries then speak for themselves
    }
    out_ = keptError;
    ownOutput_ = keptOutput;
    if (standardOutput() >= 0) keepStandardOutput(keptOutput);
    // Some print on standard output (libsndfile's SDS reader): into the
    // audio that goes there, but for this.
    std::fflush(stdout);
    // Closing the pipe's original write end leaves these two descriptors its only writers, which
    // release relies on to end the relay.
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    relay_ = std::thread(&Console::relayLibraryLines, this, ends[0]);
    witnessLibraryCalls(&Console::witness);
}

void Console::release() {
    if (!relay_.joinable()) return;
    witnessLibraryCalls(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The pipe's last writers go, so the relay reads to its end.
    dup2(ownOutput_, STDOUT_FILENO);
    dup2(out_, STDERR_FILENO);
    relay_.join();
    // Subjects are copied first because summarise erases each one from heard_.
    std::vector<std::string> subjects;
    for (const auto& entry : heard_) subjects.push_back(entry.first);
    for (const auto& subject : subjects) summarise(subject);
}

void Console::reading(const std::string& name, bool started) {
    if (!started) {
        // What was printed while it was read is said to be of it.
        std::fflush(stdout);
        sync();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started) {
            reading_.push_back(name);
        } else {
            const auto found = std::find(reading_.begin(), reading_.end(), name);
            if (found != reading_.end()) reading_.erase(found);
        }
    }
    // The sync above ran while the name was still in reading_, so its lines were tied to it before
    // this summary.
    if (!started) summarise(name);
}

void Console::speaking(const std::string* subject) {
    bool other;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A different subject, or none, ends the current one's turn; the same subject again does
        // not.
        other = !speaking_.empty() && (!subject || *subject != speaking_);
    }
    // What the one before printed is its own: a call that ends, or one that
    // stepped out of its call for a while (render/library_calls.h).
    if (!subject || other) {
        // Some print on standard output, whose buffer holds what they said.
        std::fflush(stdout);
        sync();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    speaking_ = subject ? *subject : std::string();
}

void Console::summarise(const std::string& subject) {
    Heard heard;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = heard_.find(subject);
        if (found == heard_.end()) return;
        // Taken out and erased under the lock, then printed without it, because print takes mutex_
        // itself.
        heard = std::move(found->second);
        heard_.erase(found);
    }
    const std::string prefix = subject.empty() ? "" : subject + ": ";
    for (const auto& line : heard.order) {
        // Each line was printed when first heard; only repeats add a count, so five sightings show
        // "(5 times in all)".
        const std::uint64_t times = heard.times[line];
        if (times > 1) print(prefix + line + " (" + std::to_string(times) + " times in all)");
    }
    if (heard.unshown > 0) print(prefix + std::to_string(heard.unshown) + " more lines from the libraries, not shown");
}

void Console::sync() {
    // The relay thread reads the marks itself, so waiting on it from there would never end.
    if (!relay_.joinable() || std::this_thread::get_id() == relay_.get_id()) return;
    std::unique_lock<std::mutex> lock(syncMutex_);
    const std::uint64_t ticket = ++marksSent_;
    // Standard error is the pipe here and keeps order, so once marksSeen_ reaches this ticket
    // everything written before the mark has been relayed; a failed write returns without waiting.
    if (::write(STDERR_FILENO, &kSyncMark, 1) != 1) return;
    synced_.wait(lock, [&] { return marksSeen_ >= ticket; });
}

void Console::relayLibraryLines(int from) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            // A mark counts wherever it falls, even mid-line, without breaking the line.
            if (buffer[i] == kSyncMark) {
                std::lock_guard<std::mutex> lock(syncMutex_);
                ++marksSeen_;
                synced_.notify_all();
            } else if (buffer[i] == '\n') {
                relayLine(pending);
                pending.clear();
            } else {
                pending += buffer[i];
            }
        }
    }
    // A last line with no newline still goes out.
    relayLine(pending);
    ::close(from);
}

void Console::relayLine(const std::string& line) {
    if (line.empty()) return;
    std::string subject;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The speaking call comes first, then the file being read if it is the only one; otherwise
        // the line has no subject.
        subject = !speaking_.empty() ? speaking_ : reading_.size() == 1 ? reading_.front() : "";
        Heard& heard = heard_[subject];
        const auto found = heard.times.find(line);
        // A repeat only adds to its count; once kLinesShown distinct lines are held, new ones are
        // only counted as unshown.
        if (found != heard.times.end()) {
            ++found->second;
            return;
        }
        if (heard.order.size() >= kLinesShown) {
            ++heard.unshown;
            return;
        }
        heard.times.emplace(line, 1);
        heard.order.push_back(line);
    }
    print(subject.empty() ? line : subject + ": " + line);
}

int fail(const std::string& subject, const std::string& reason) {
    Console::get().message(subject + ": " + reason);
    return 1;
}

int printOut(const std::string& text) {
    if (writeAll(standardOutput(), text.data(), text.size())) return 0;
    return fail("standard output", "cannot write: " + outputFailure(errno));
}
