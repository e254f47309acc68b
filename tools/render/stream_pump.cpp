#include "render/stream_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// What the header check may see: libsndfile finds the audio within it.
constexpr std::size_t kHead = 64 * 1024;
constexpr int kPipeSize = 1024 * 1024;

// Until the descriptor is ready for `events` (true), or `stop` is readable.
bool await(int descriptor, short events, int stop) {
    pollfd watched[2] = {{descriptor, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        return watched[1].revents == 0;
    }
}

}  // namespace

int StreamPump::start(int source, std::string& error) {
    int ends[2], stops[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (pipe2(stops, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    stopRead_ = stops[0];
    stopWrite_ = stops[1];
    // The larger the pipe, the more of a long header libsndfile finds at
    // once; a user may be limited to less.
    fcntl(writeEnd_, F_SETPIPE_SZ, kPipeSize);
    const int capacity = fcntl(writeEnd_, F_GETPIPE_SZ);
    enough_ = capacity > 0 ? std::size_t(capacity) / 2 : 2048;
    fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) | O_NONBLOCK);
    const int handed = fcntl(readEnd_, F_DUPFD_CLOEXEC, 0);
    if (handed < 0) {
        error = std::strerror(errno);
        stop();
        return -1;
    }
    thread_ = std::thread(&StreamPump::pump, this, source);
    return handed;
}

void StreamPump::pump(int source) {
    // Writing a pipe libsndfile has closed fails, rather than ending the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::vector<unsigned char> bytes(64 * 1024);
    unsigned char* buffer = bytes.data();
    for (bool going = true; going;) {
        if (!await(source, POLLIN, stopRead_)) break;
        const ssize_t got = read(source, buffer, bytes.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (head_.size() < kHead)
                head_.append(reinterpret_cast<char*>(buffer), std::min(std::size_t(got), kHead - head_.size()));
            pages_.feed(buffer, std::size_t(got));
        }
        arrived_.notify_all();
        for (ssize_t sent = 0; going && sent < got;) {
            going = await(writeEnd_, POLLOUT, stopRead_);
            const ssize_t wrote = going ? write(writeEnd_, buffer + sent, std::size_t(got - sent)) : 0;
            if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (wrote < 0) going = false;  // libsndfile is done with it
            else sent += wrote;
            // Past the waiter's look at the pipe, or before it: never between.
            { std::lock_guard<std::mutex> lock(mutex_); }
            arrived_.notify_all();
        }
    }
    // libsndfile reads the end of the stream once it has read the rest.
    close(writeEnd_);
    writeEnd_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

std::size_t StreamPump::waiting() const {
    int bytes = 0;
    return ioctl(readEnd_, FIONREAD, &bytes) == 0 && bytes > 0 ? std::size_t(bytes) : 0;
}

void StreamPump::awaitReadAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return ended_ || waiting() >= enough_; });
}

std::size_t StreamPump::head(std::uint64_t offset, void* into, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset >= head_.size()) return 0;
    const std::size_t got = std::min(size, head_.size() - std::size_t(offset));
    std::memcpy(into, head_.data() + offset, got);
    return got;
}

std::size_t StreamPump::awaitHead(std::size_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return ended_ || head_.size() > seen || head_.size() >= kHead; });
    return head_.size();
}

bool StreamPump::oggEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.ended();
}

void StreamPump::stop() {
    if (thread_.joinable()) {
        const char stop = 0;
        while (write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int* descriptor : {&readEnd_, &writeEnd_, &stopRead_, &stopWrite_}) {
        if (*descriptor >= 0) close(*descriptor);
        *descriptor = -1;
    }
}
