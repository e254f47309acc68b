/*
 * Gives libsndfile a descriptor to write its output through, and relays output to standard output
 * through a pipe. SoundSink hands libsndfile virtual I/O callbacks whose offsets count from where
 * the descriptor stood at construction; it refuses writes past a byte limit and keeps the first
 * write error for failure(). StdoutRelay's start() returns a pipe's write end, and its thread
 * copies everything read from the pipe to the descriptor standardOutput() answers. finish() closes
 * that write end and joins the thread, so the relay's failure is only final once finish() has run.
 */
#include "render/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "render/library_calls.h"

namespace {

// Where the relay copies to; keepStandardOutput swaps in another descriptor, which the copy loop
// picks up on its next write.
int ownOutput = STDOUT_FILENO;

}  // namespace

int standardOutput() { return ownOutput; }
void keepStandardOutput(int descriptor) { ownOutput = descriptor; }

// Plain words for the two errors a closed or abandoned reader gives; any other errno gets the
// system's text.
std::string outputFailure(int error) {
    if (error == EPIPE) return "the program reading it went away (broken pipe)";
    if (error == EBADF) return "it is closed";
    return std::strerror(error);
}

// Loops over short writes and retries on EINTR. A write of zero bytes is reported as EIO, so after
// false the caller can always read errno.
bool writeAll(int descriptor, const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t wrote = ::write(descriptor, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// base_ is the offset at construction, so libsndfile sees the file as starting there; a descriptor
// that cannot seek (a pipe) gives -1, taken as 0.
SoundSink::SoundSink(int descriptor, std::uint64_t limit, std::string limitReason)
    : descriptor_(descriptor), base_(lseek(descriptor, 0, SEEK_CUR)), limit_(limit),
      limitReason_(std::move(limitReason)) {
    if (base_ < 0) base_ = 0;
}

SNDFILE* SoundSink::open(SF_INFO& info) {
    // One callback table serves every sink; the `this` passed as user data picks the sink inside
    // each callback.
    static SF_VIRTUAL_IO io = {length, seek, read, write, tell};
    return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

// The limit's reason comes before any errno; with neither, the answer is empty.
std::string SoundSink::failure() const {
    if (overLimit_) return limitReason_;
    return error_ ? std::strerror(error_) : "";
}

sf_count_t SoundSink::length(void* self) {
    LibraryWait wait;
    auto* sink = static_cast<SoundSink*>(self);
    struct stat status {};
    if (fstat(sink->descriptor_, &status) != 0) return -1;
    return status.st_size - sink->base_;
}

sf_count_t SoundSink::seek(sf_count_t offset, int whence, void* self) {
    LibraryWait wait;
    auto* sink = static_cast<SoundSink*>(self);
    // Only SEEK_SET offsets are shifted by base_, and the result is made relative again: with
    // base_ 100, seek(44, SEEK_SET) goes to 144 and answers 44.
    if (whence == SEEK_SET) offset += sink->base_;
    const off_t at = lseek(sink->descriptor_, offset, whence);
    return at < 0 ? -1 : at - sink->base_;
}

sf_count_t SoundSink::read(void* data, sf_count_t bytes, void* self) {
    LibraryWait wait;
    auto* sink = static_cast<SoundSink*>(self);
    ssize_t got;
    do {
        got = ::read(sink->descriptor_, data, std::size_t(bytes));
    } while (got < 0 && errno == EINTR);
    // A failed read answers 0 bytes, which libsndfile sees as the end of the data.
    return got < 0 ? 0 : got;
}

sf_count_t SoundSink::write(const void* data, sf_count_t bytes, void* self) {
    auto* sink = static_cast<SoundSink*>(self);
    // After the first failure every write answers 0 and touches nothing, so that failure is the
    // one kept.
    if (sink->error_ || sink->overLimit_) return 0;
    const sf_count_t at = tell(self);
    // With a limit of 1000 and the position at 990, 20 bytes would reach 1010, so nothing is
    // written and overLimit_ is set; if the position cannot be told, its errno is kept instead.
    if (at < 0 || std::uint64_t(at) + std::uint64_t(bytes) > sink->limit_) {
        sink->overLimit_ = at >= 0;
        if (at < 0) sink->error_ = errno;
        return 0;
    }
    LibraryWait wait;
    if (!writeAll(sink->descriptor_, data, std::size_t(bytes))) {
        sink->error_ = errno;
        return 0;
    }
    return bytes;
}

sf_count_t SoundSink::tell(void* self) {
    LibraryWait wait;
    auto* sink = static_cast<SoundSink*>(self);
    const off_t at = lseek(sink->descriptor_, 0, SEEK_CUR);
    return at < 0 ? -1 : at - sink->base_;
}

StdoutRelay::~StdoutRelay() { finish(); }

int StdoutRelay::start() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    from_ = ends[0];
    into_ = ends[1];
    thread_ = std::thread(&StdoutRelay::copy, this);
    return into_;
}

std::string StdoutRelay::failure() const {
    const int error = error_;
    return error ? outputFailure(error) : "";
}

// Closing the write end lets the copy thread read end of file and return. A second call, or the
// destructor's, only answers the failure.
std::string StdoutRelay::finish() {
    if (thread_.joinable()) {
        if (into_ >= 0) close(into_);
        into_ = -1;
        thread_.join();
    }
    return failure();
}

void StdoutRelay::copy() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!error_ && !writeAll(standardOutput(), buffer, std::size_t(got))) {
            error_ = errno;
            break;  // libsndfile's next write then fails too
        }
    }
    close(from_);
    from_ = -1;
}
