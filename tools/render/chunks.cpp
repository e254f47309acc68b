#include "render/chunks.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kUnbounded = UINT64_MAX;

std::uint64_t number(const unsigned char* bytes, int count, bool bigEndian) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[bigEndian ? i : count - 1 - i];
    return value;
}

bool printable(const unsigned char* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// A four-character id as it reads, anything unprintable escaped.
std::string shown(const unsigned char* id, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (id[i] >= 0x20 && id[i] < 0x7f && id[i] != '\'') {
            text += char(id[i]);
            continue;
        }
        static const char kHex[] = "0123456789abcdef";
        text += std::string("\\x") + kHex[id[i] >> 4] + kHex[id[i] & 15];
    }
    return "'" + text + "'";
}

std::string pastItsParent(const std::string& id, std::uint64_t at, std::uint64_t size, const std::string& parent) {
    return "damaged header: its " + id + " chunk at byte " + std::to_string(at) + " claims " + std::to_string(size) +
           " bytes, past the end of the " + parent + " that holds it";
}

// `a + b + c` without wrapping: sizes come from the file.
std::uint64_t endOf(std::uint64_t at, std::uint64_t header, std::uint64_t size) {
    return size > kUnbounded - at - header ? kUnbounded : at + header + size;
}

// The sub-chunks of a LIST chunk whose list type ends at `from`.
std::string listFault(const ReadAt& read, std::uint64_t from, std::uint64_t end, bool bigEndian) {
    for (std::uint64_t at = from; at < kUnbounded - 8 && at + 8 <= end;) {
        unsigned char head[8];
        if (read(at, head, 8) != 8) break;
        // libsndfile gives up on the rest at a zero id, and backs out at audio.
        if (std::memcmp(head, "\0\0\0\0", 4) == 0 || std::memcmp(head, "data", 4) == 0) break;
        const std::uint64_t size = number(head + 4, 4, bigEndian);
        if (endOf(at, 8, size) > end) return pastItsParent(shown(head, 4), at, size, "LIST chunk");
        // A size that reaches the end of every number ends the walk, rather
        // than wrap back to the start.
        at = endOf(at, 8, size + (size & 1));
    }
    return "";
}

std::string riffFault(const ReadAt& read, const unsigned char* head, std::uint64_t length) {
    const bool bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    std::uint64_t end = endOf(0, 8, number(head + 4, 4, bigEndian));
    // RF64 states the sizes of the whole and of its audio in a ds64 chunk.
    std::uint64_t audio = 0;  // unknown
    unsigned char ds64[8 + 16];
    if (rf64 && read(12, ds64, sizeof ds64) == sizeof ds64 && std::memcmp(ds64, "ds64", 4) == 0 &&
        number(ds64 + 4, 4, false) >= 16) {
        if (number(head + 4, 4, false) == 0xffffffff) end = endOf(0, 8, number(ds64 + 8, 8, false));
        audio = number(ds64 + 16, 8, false);
    }
    // A RIFF size too small for the file is a writer's slip libsndfile
    // forgives; a stream's writer may not have known it at all.
    const std::uint64_t declared = end;
    end = length ? std::max(end, length) : kUnbounded;
    for (std::uint64_t at = 12; at < kUnbounded - 8 && at + 8 <= end;) {
        unsigned char chunk[8];
        if (read(at, chunk, sizeof chunk) != sizeof chunk || !printable(chunk, 4)) break;  // as libsndfile stops
        const bool data = std::memcmp(chunk, "data", 4) == 0;
        std::uint64_t size = number(chunk + 4, 4, bigEndian);
        if (data && rf64 && size == 0xffffffff) size = audio;
        const std::uint64_t chunkEnd = endOf(at, 8, size);
        // Past audio of unknown length (a cut file, a streaming writer's
        // guess) nothing is found; nor is it looked for in a stream.
        if (data && (size == 0 || !length || chunkEnd > end || chunkEnd > length)) break;
        if (chunkEnd > end) {
            // What follows the RIFF chunk is none of it: an ID3 trailer, say.
            if (at >= declared) break;
            return pastItsParent(shown(chunk, 4), at, size, "RIFF chunk");
        }
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            const std::string fault = listFault(read, at + 12, chunkEnd, bigEndian);
            if (!fault.empty()) return fault;
        }
        at = endOf(chunkEnd, 0, size & 1);
    }
    return "";
}

// W64: 16-byte ids, and 64-bit sizes that count the chunk's own 24-byte
// header, each chunk starting on a multiple of 8.
std::string w64Fault(const ReadAt& read, const unsigned char* head, std::uint64_t length) {
    const std::uint64_t declared = number(head + 16, 8, false);
    const std::uint64_t end = length ? std::max(declared, length) : kUnbounded;
    static const unsigned char kData[16] = {'d', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11,
                                            0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    for (std::uint64_t at = 40; at < kUnbounded - 24 && at + 24 <= end;) {
        unsigned char chunk[24];
        if (read(at, chunk, sizeof chunk) != sizeof chunk) break;
        const bool data = std::memcmp(chunk, kData, 16) == 0;
        const std::uint64_t size = number(chunk + 16, 8, false);
        const std::uint64_t chunkEnd = endOf(at, 0, size);
        // What follows the riff chunk is none of it.
        if (at >= declared && (size < 24 || chunkEnd > end)) break;
        if (size < 24)
            return "damaged header: its " + shown(chunk, 4) + " chunk at byte " + std::to_string(at) + " claims " +
                   std::to_string(size) + " bytes, fewer than its own 24-byte header";
        if (data && (!length || chunkEnd > end || chunkEnd > length)) break;
        if (chunkEnd > end) return pastItsParent(shown(chunk, 4), at, size, "riff chunk");
        at = endOf(chunkEnd, 0, (8 - chunkEnd % 8) % 8);
    }
    return "";
}

std::string headerFault(const ReadAt& read, std::uint64_t length) {
    static const unsigned char kW64[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                           0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    static const unsigned char kWave64[16] = {'w', 'a', 'v', 'e', 0xf3, 0xac, 0xd3, 0x11,
                                              0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    unsigned char head[40];
    const std::size_t got = read(0, head, sizeof head);
    if (got >= 40 && std::memcmp(head, kW64, 16) == 0 && std::memcmp(head + 24, kWave64, 16) == 0)
        return w64Fault(read, head, length);
    if (got < 12 || std::memcmp(head + 8, "WAVE", 4) != 0) return "";
    for (const char* magic : {"RIFF", "RIFX", "RF64", "BW64"})
        if (std::memcmp(head, magic, 4) == 0) return riffFault(read, head, length);
    return "";
}

}  // namespace

std::string chunkFault(const ReadAt& given, std::uint64_t length, bool* incomplete) {
    bool shortOf = false;
    const ReadAt read = [&](std::uint64_t offset, void* into, std::size_t size) {
        const std::size_t got = given(offset, into, size);
        shortOf = shortOf || got < size;
        return got;
    };
    const std::string fault = headerFault(read, length);
    if (incomplete) *incomplete = shortOf;
    return fault;
}
