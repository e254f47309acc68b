/*
 * Small helpers on path strings and the files they name, plus the shell command that messages
 * suggest for input that must pass through ffmpeg. rememberProgramPath stores how the renderer was
 * started in a function-local static, which throughFfmpeg later quotes into that command.
 */
#include "render/paths.h"

#include <sys/stat.h>

#include <cctype>

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "song.wav" gives ".", "/song.wav" gives "/", and "a/b/song.wav" gives "a/b".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    const std::string base = baseOf(path);
    const auto dot = base.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives "", while "Song.FLAC"
    // gives "flac".
    if (dot == std::string::npos || dot == 0) return "";
    return lowered(base.substr(dot + 1));
}

std::string lowered(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // Returns false when either path cannot be stat'ed. Equal device and inode numbers also catch
    // hard links and different spellings of one path.
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool fileExists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

std::string shownName(const std::string& path) { return path == "-" ? "standard input" : path; }

namespace {

std::string& programPath() {
    static std::string path = "crossfeed-render";
    return path;
}

// Left bare when every character means itself to a shell.
std::string shellWord(const std::string& word) {
    // Any character outside this set makes the word quoted, and the empty word is quoted too,
    // giving ''.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                 "0123456789_./+-:=,@%") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // A single quote closes the quoting, adds an escaped quote and reopens it: "it's" becomes
    // 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void rememberProgramPath(const char* started) {
    // A bare name was found on the PATH, and will be again; a path with a
    // folder runs from where the listener stands.
    if (started && std::string(started).find('/') != std::string::npos) programPath() = started;
}

std::string throughFfmpeg(const std::string& input, const std::string& ffmpegOptions, const std::string& output) {
    // ffmpegOptions is inserted unquoted, as shell words of its own.
    return "ffmpeg -i " + shellWord(input) + " " + ffmpegOptions + " -f wav - | " + shellWord(programPath()) + " - " +
           (output.empty() ? std::string("OUTPUT") : shellWord(output));
}
