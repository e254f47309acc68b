#include "render/ogg_pages.h"

#include <algorithm>

namespace {

// A page header: "OggS", version, flags, granule position (8), serial
// number (4), sequence number (4), checksum (4), segment count, then that
// many segment sizes, which add up to the body's.
constexpr std::size_t kFixed = 27;
constexpr unsigned char kEndOfStream = 0x04;

}  // namespace

void OggPages::feed(const unsigned char* data, std::size_t size) {
    while (size > 0 && !ended_) {
        if (body_ > 0) {
            const std::size_t skipped = std::size_t(std::min<std::uint64_t>(body_, size));
            body_ -= skipped;
            data += skipped;
            size -= skipped;
            if (body_ == 0 && last_) ended_ = true;
            continue;
        }
        const std::size_t whole =
            header_.size() < kFixed ? kFixed : kFixed + static_cast<unsigned char>(header_[kFixed - 1]);
        const std::size_t taken = std::min(whole - header_.size(), size);
        header_.append(reinterpret_cast<const char*>(data), taken);
        data += taken;
        size -= taken;
        if (header_.size() >= 4 && header_.compare(0, 4, "OggS") != 0) {
            // Lost: on at the next capture pattern, as libogg goes on.
            const auto next = header_.find("OggS", 1);
            header_.erase(0, next == std::string::npos ? header_.size() - 3 : next);
            continue;
        }
        if (header_.size() >= kFixed && header_.size() == kFixed + static_cast<unsigned char>(header_[kFixed - 1]))
            pageHeader();
    }
}

void OggPages::pageHeader() {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(header_[at]); };
    const std::uint32_t serial = std::uint32_t(byte(14)) | std::uint32_t(byte(15)) << 8 |
                                 std::uint32_t(byte(16)) << 16 | std::uint32_t(byte(17)) << 24;
    if (!known_) {
        serial_ = serial;
        known_ = true;
    }
    body_ = 0;
    for (std::size_t i = kFixed; i < header_.size(); ++i) body_ += byte(i);
    last_ = serial == serial_ && (byte(5) & kEndOfStream);
    if (body_ == 0 && last_) ended_ = true;
    header_.clear();
}
