// Faults in the calls that put an output in place, linked into a test-only
// build of the renderer with the linker's --wrap, so that the renderer's
// own code is the shipped one. RENDER_FAULTS names the calls that fail
// ("fsync", "close", "rename", "folder-sync"); RENDER_CALLS names a file
// that gets a line for each such call made, in order.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
int __real_fsync(int descriptor);
int __real_close(int descriptor);
int __real_rename(const char* from, const char* to);
int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
}

namespace {

bool faulty(const char* call) {
    const char* faults = std::getenv("RENDER_FAULTS");
    return faults && std::strstr(faults, call);
}

// Where the renderer writes an output before it is complete.
bool temporary(const std::string& path) { return path.find(".part-") != std::string::npos; }

std::string pathOf(int descriptor) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t size = readlink(link, path, sizeof path - 1);
    return size > 0 ? std::string(path, std::size_t(size)) : std::string();
}

void record(const std::string& line) {
    const char* log = std::getenv("RENDER_CALLS");
    if (!log) return;
    const int descriptor = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return;
    const std::string text = line + "\n";
    const ssize_t written = write(descriptor, text.data(), text.size());
    static_cast<void>(written);  // a line lost fails the test that reads them
    __real_close(descriptor);
}

int failWith(int error) {
    errno = error;
    return -1;
}

}  // namespace

extern "C" int __wrap_fsync(int descriptor) {
    struct stat status {};
    if (temporary(pathOf(descriptor))) {
        record("fsync output");
        if (faulty("fsync")) return failWith(EIO);
    } else if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        record("fsync folder");
        if (faulty("folder-sync")) return failWith(EIO);
    }
    return __real_fsync(descriptor);
}

// As Linux does, the descriptor is closed even when close fails.
extern "C" int __wrap_close(int descriptor) {
    const bool fails = faulty("close") && temporary(pathOf(descriptor));
    const int closed = __real_close(descriptor);
    return fails ? failWith(EIO) : closed;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
    if (temporary(from)) {
        record("rename");
        if (faulty("rename")) return failWith(EROFS);
    }
    return __real_rename(from, to);
}

extern "C" int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (temporary(from)) {
        record("rename");
        if (faulty("rename")) return failWith(EROFS);
    }
    return __real_renameat2(fromFolder, from, toFolder, to, flags);
}
