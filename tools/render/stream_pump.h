// An input that is a stream (a pipe, a socket, a terminal), read by a
// thread of its own into a pipe that libsndfile reads. The waits for the
// stream's writer happen in that thread: a library call that reads the
// stream (its open, a printing decoder's reads) begins only once enough of
// it has arrived, or all of it, and so never holds up the others while the
// writer stalls (render/library_calls.h). On the way, the stream's first
// bytes are kept for the header check, and its Ogg pages are followed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "render/ogg_pages.h"

class StreamPump {
public:
    StreamPump() = default;
    ~StreamPump() { stop(); }
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    // Starts reading `source` (not owned). Answers the descriptor to read
    // from instead, the caller's to own and close; -1 with `error`.
    int start(int source, std::string& error);
    // Waits until as much has arrived as a library call may read at once
    // (half of the pipe's capacity, 512 KiB where the system allows), or
    // the stream has ended.
    void awaitReadAhead();
    // The first bytes of the stream, as far as they have arrived (a ReadAt).
    std::size_t head(std::uint64_t offset, void* into, std::size_t size);
    // Waits until more than `seen` of the first bytes have arrived, or no
    // more will; answers how many have.
    std::size_t awaitHead(std::size_t seen);
    // Whether the stream's Ogg pages came to the end of its first stream.
    bool oggEnded();
    void stop();

private:
    void pump(int source);
    std::size_t waiting() const;
    int readEnd_ = -1, writeEnd_ = -1;
    int stopRead_ = -1, stopWrite_ = -1;
    std::size_t enough_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool ended_ = false;
    std::string head_;
    OggPages pages_;
};
