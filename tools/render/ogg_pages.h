// The pages of an Ogg stream as they go by, read no further than their
// headers: whether the first logical stream (the one libsndfile decodes)
// came to its end-of-stream page. A stream cut short, in a file or a pipe,
// never does; libsndfile takes its length from the last granule position
// it finds, and would call a cut stream whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class OggPages {
public:
    void feed(const unsigned char* data, std::size_t size);
    // Whether that page has come, whole.
    bool ended() const { return ended_; }

private:
    void pageHeader();
    std::string header_;     // the current page's header, as far as it came
    std::uint64_t body_ = 0;  // bytes of the current page's body still to come
    bool last_ = false;       // the current page ends the first stream
    bool ended_ = false;
    bool known_ = false;
    std::uint32_t serial_ = 0;  // the first stream's
};
