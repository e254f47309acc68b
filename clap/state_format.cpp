/*
 * Converts settings to and from a fixed little-endian byte layout, and moves those bytes through
 * the host's streams. encodeState always writes the current format; decodeState also accepts the
 * older two-value format and refuses any state it cannot take as a whole. readToEnd reads one byte
 * past the buffer so that a stream which is too long arrives with a size decodeState rejects.
 * writeAll loops until the host's stream has taken every byte.
 */
#include "clap/state_format.h"

#include <cmath>
#include <cstring>

#include "clap/presets.h"

namespace crossfeed_clap {

namespace {

constexpr std::uint8_t kMagic[4] = {'X', 'F', 's', 't'};

// Byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01 on every platform.
void put32(std::uint8_t* at, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put64(std::uint8_t* at, double value) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* at) noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// A subnormal plain value sets the processor exactly as 0 does; written as
// 0, no state of ours is one a reader refuses.
double written(double plain) noexcept { return std::fpclassify(plain) == FP_SUBNORMAL ? 0.0 : plain; }

// Only a host's or a disk's damage gives NaN, infinities or subnormals.
bool readable(std::int32_t parameter, double plain) noexcept {
    return std::fpclassify(plain) != FP_SUBNORMAL && crossfeed::plainInRange(parameter, plain);
}

double get64(const std::uint8_t* at) noexcept {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void encodeState(const Settings& settings, std::uint8_t (&bytes)[kStateBytes]) noexcept {
    std::memcpy(bytes, kMagic, sizeof kMagic);
    put32(bytes + 4, kStateFormat);
    put32(bytes + 8, static_cast<std::uint32_t>(settings.program));
    put32(bytes + 12, crossfeed::kParameterCount);
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        put64(bytes + kStateHeaderBytes + 8 * parameter, written(settings.plain[parameter]));
}

bool decodeState(const std::uint8_t* bytes, std::size_t size, Settings& settings) noexcept {
    if (!bytes || size < 8 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    const std::uint32_t format = get32(bytes + 4);
    std::size_t count, valuesAt, programAt;
    if (format == 1) {
        count = kFormat1Values;
        valuesAt = 8;
        programAt = 24;
        // Format 1 has a fixed length, so any other size is refused before a single value is read.
        if (size != kFormat1Bytes) return false;
    } else if (format == kStateFormat && size >= kStateHeaderBytes) {
        count = get32(bytes + 12);
        valuesAt = kStateHeaderBytes;
        programAt = 8;
        // The size must match the count exactly: n = 2 needs 16 + 16 = 32 bytes.
        if (count < 1 || count > static_cast<std::size_t>(crossfeed::kParameterCount) ||
            size != kStateHeaderBytes + 8 * count)
            return false;
    } else {
        return false;
    }
    // Starting from program 0 leaves each parameter a state does not carry at its default. The
    // caller's settings change only once every check has passed.
    Settings read = settingsOfProgram(0);
    for (std::int32_t parameter = 0; parameter < static_cast<std::int32_t>(count); ++parameter) {
        read.plain[parameter] = get64(bytes + valuesAt + 8 * parameter);
        if (!readable(parameter, read.plain[parameter])) return false;
    }
    const std::uint32_t program = get32(bytes + programAt);
    // Read as unsigned, a negative program number becomes a very large one and is refused by the
    // same check.
    if (program >= static_cast<std::uint32_t>(crossfeed::kPresetCount)) return false;
    read.program = static_cast<std::int32_t>(program);
    settings = read;
    return true;
}

bool writeAll(const clap_ostream_t* stream, const std::uint8_t* bytes, std::size_t size) noexcept {
    if (!stream || !stream->write) return false;
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t wrote = stream->write(stream, bytes + done, size - done);
        // A write that reports zero or fewer bytes, or more than were asked for, ends the loop as
        // a failure, so a stream that stalls cannot make it spin forever.
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > size - done) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool readToEnd(const clap_istream_t* stream, std::uint8_t* bytes, std::size_t capacity, std::size_t& size) noexcept {
    if (!stream || !stream->read) return false;
    size = 0;
    std::uint8_t extra;
    // With a capacity of 32 and a 33-byte stream, 32 bytes go into the buffer and one more into
    // `extra`; size then reaches 33 and the loop ends.
    while (size <= capacity) {
        std::uint8_t* into = size < capacity ? bytes + size : &extra;
        const std::uint64_t wanted = size < capacity ? capacity - size : 1;
        const std::int64_t got = stream->read(stream, into, wanted);
        // A read of zero bytes marks the end of the stream, so whatever has been read so far is
        // the whole state.
        if (got == 0) return true;
        if (got < 0 || static_cast<std::uint64_t>(got) > wanted) return false;
        size += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace crossfeed_clap
