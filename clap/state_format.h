// What an instance keeps in a host's session: every parameter's plain
// value and the selected program, as bytes whose meaning no platform
// changes. Every number is little-endian.
//
// Format 2, written, 16 + 8 n bytes:
//   0   4 bytes    "XFst"
//   4   uint32     format, 2
//   8   int32      selected program, 0 to 3
//   12  uint32     n, how many values follow: 1 to the number of parameters
//   16  n float64  plain values, in the order of the descriptor's table
// A state of fewer values (from a version with fewer parameters) leaves
// the others at their defaults.
//
// Format 1, 28 bytes, still read, since hosts have saved it:
//   0   4 bytes    "XFst"
//   4   uint32     format, 1
//   8   2 float64  the first two parameters' plain values
//   24  int32      selected program
#pragma once

#include <clap/stream.h>

#include <cstddef>
#include <cstdint>

#include "crossfeed/descriptor.h"

namespace crossfeed_clap {

struct Settings {
    double plain[crossfeed::kParameterCount];
    std::int32_t program;
};

constexpr std::uint32_t kStateFormat = 2;
constexpr std::size_t kStateHeaderBytes = 16;
constexpr std::size_t kStateBytes = kStateHeaderBytes + 8 * crossfeed::kParameterCount;
constexpr std::size_t kFormat1Bytes = 28;
constexpr std::size_t kFormat1Values = 2;
// What a reader takes in before it knows the format.
constexpr std::size_t kLargestStateBytes = kStateBytes > kFormat1Bytes ? kStateBytes : kFormat1Bytes;

// Both under the module's float settings.
void encodeState(const Settings& settings, std::uint8_t (&bytes)[kStateBytes]) noexcept;

// False for anything but a whole state of a known format with values in
// range: too short or long, another magic, a later format, more values
// than there are parameters or none, NaN, infinities, subnormals.
bool decodeState(const std::uint8_t* bytes, std::size_t size, Settings& settings) noexcept;

// The host's streams may move fewer bytes per call than asked.
bool writeAll(const clap_ostream_t* stream, const std::uint8_t* bytes, std::size_t size) noexcept;
// Reads to the end of the stream or `capacity` + 1 bytes, whichever comes
// first, so a longer stream shows as longer. False on a read error.
bool readToEnd(const clap_istream_t* stream, std::uint8_t* bytes, std::size_t capacity, std::size_t& size) noexcept;

}  // namespace crossfeed_clap
