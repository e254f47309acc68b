// The chunk structure of RIFF (WAV), RF64 and W64 headers, checked before
// libsndfile reads them: libsndfile 1.2 checks a size inside a LIST chunk
// in 32-bit arithmetic that wraps, is sent back to the sub-chunk it just
// read and never finishes opening the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads up to `size` bytes at `offset`; answers how many it got, fewer
// where what there is ends.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t size)>;

// Why the header is unfit to be read: a chunk or a LIST's sub-chunk whose
// size runs past the chunk that holds it. "" for a header that holds
// together, and for any other kind of file. `length` is the file's, or 0
// for a stream, whose chunks before its audio are all `read` can give;
// a stream's writer may not know the sizes of the whole, so there only
// the sub-chunks are held to their LIST's. `incomplete`, when given, tells
// whether the answer came for want of bytes `read` did not give.
std::string chunkFault(const ReadAt& read, std::uint64_t length, bool* incomplete = nullptr);
