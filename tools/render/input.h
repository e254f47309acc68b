// An input audio file opened through libsndfile, with its checks, and what
// its header promises.
#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "render/ogg_pages.h"
#include "render/stream_pump.h"

// A regular file as libsndfile's virtual I/O sees it, from `base` on, told
// to be `extra` bytes longer than it is. Each system call steps out of the
// library call that makes it (render/library_calls.h).
struct FileView {
    int descriptor = -1;
    sf_count_t base = 0;
    sf_count_t extra = 0;
    sf_count_t position = 0;
    SNDFILE* open(SF_INFO& info);
    // The file's bytes from `base` on.
    std::size_t readAt(std::uint64_t offset, void* into, std::size_t size) const;
    sf_count_t length() const;
};

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // "-" reads standard input. `output` is where the render goes, named in
    // the command a refusal offers.
    bool open(const std::string& path, std::string& error, const std::string& output = "");
    // As messages name it: "standard input" for "-".
    const std::string& name() const { return name_; }
    SNDFILE* file() const { return file_; }
    const SF_INFO& info() const { return info_; }
    // A regular file can be read again (for its tags); a pipe is read once.
    bool regular() const { return regular_; }
    // The input's own descriptor: the very file whose audio is read.
    int descriptor() const { return descriptor_; }
    // The frames a render will read, as far as the file tells before; or
    // kUnknownFrames.
    std::uint64_t expectedFrames() const;
    // After reading `done` frames to the end: why the input ended early or
    // broke off, "" when it did not.
    std::string shortfall(sf_count_t done) const;
    // Whether the input is the regular file `descriptor` writes (standard
    // output appended to the input, say).
    bool sameAs(int descriptor) const;
    // Whether its decoder prints what it meets while reading (libmpg123,
    // libsndfile's MIDI sample dump reader): its reads are then made one
    // at a time, as library calls.
    bool printsWhileReading() const;
    // Before a read made as a library call: waits until a stream has sent
    // what the read may take, so that the call does not wait for it.
    void awaitReadAhead() const;

private:
    bool openRegular(std::string& error);
    bool openStream(std::string& error);
    // The rest of an open, within its library call: libsndfile's error is
    // the last open's.
    bool opened(std::string& error);
    bool check(std::string& error);
    std::string openFailure() const;
    std::string route() const;
    bool oggEnded() const;
    std::string name_;
    std::string path_, output_;  // as given, for the command a refusal offers
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    bool regular_ = false;
    int descriptor_ = -1;  // ours
    FileView view_;        // libsndfile's of a regular file
    std::unique_ptr<StreamPump> pump_;  // its reader of a stream
    OggPages pages_;       // a regular file's
    off_t size_ = 0;
    sf_count_t declared_ = 0;  // frames the header promises, 0 when it promises none
};
