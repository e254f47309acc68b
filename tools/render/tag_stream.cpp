/*
 * Presents a descriptor to TagLib as a stream, reading and writing with pread and pwrite at a
 * position of its own, so the descriptor's offset is left alone. insert and removeBlock resize the
 * file by shifting its tail with moveTail, then write the new bytes or truncate. Writes,
 * truncation and moveTail stop once error_ is set, so the first errno is the one kept.
 */
#include "render/tag_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// 1 MiB per piece moved, which bounds the memory moveTail uses.
constexpr long kChunk = 1 << 20;

}  // namespace

// Reads until `length` bytes or end of file; a short read at the end shrinks the result, and the
// position moves only by what was read.
TagLib::ByteVector TagStream::readBlock(unsigned long length) {
    TagLib::ByteVector data(static_cast<unsigned int>(length), '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t part = pread(descriptor_, data.data() + got, length - got, position_ + long(got));
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) break;
        got += std::size_t(part);
    }
    position_ += long(got);
    data.resize(static_cast<unsigned int>(got));
    return data;
}

void TagStream::writeBlock(const TagLib::ByteVector& data) {
    // A read-only stream records EBADF and writes nothing.
    if (readOnly_ && !error_) error_ = EBADF;
    std::size_t done = 0;
    while (done < data.size() && !error_) {
        const ssize_t part = pwrite(descriptor_, data.data() + done, data.size() - done, position_ + long(done));
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) error_ = part < 0 ? errno : EIO;
        else done += std::size_t(part);
    }
    position_ += long(done);
}

// Replacing 10 bytes at 100 with 30: grow is 20, so the tail from 110 moves to 130, then the 30
// bytes go in at 100. When grow is negative, the tail moves down first and the file is then cut
// short by that amount.
void TagStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const long grow = long(data.size()) - long(replace);
    if (grow != 0) {
        const long end = length();
        moveTail(long(start + replace), long(start + replace) + grow);
        if (grow < 0) truncate(end + grow);
    }
    seek(long(start));
    writeBlock(data);
}

void TagStream::removeBlock(unsigned long start, unsigned long length) {
    const long end = this->length();
    moveTail(long(start + length), long(start));
    truncate(end - long(length));
}

void TagStream::moveTail(long from, long to) {
    const long end = length();
    if (from >= end || from == to) return;
    // Growing moves the last chunk first, so nothing is overwritten unread.
    const bool backwards = to > from;
    for (long done = 0; done < end - from && !error_;) {
        const long size = std::min(kChunk, end - from - done);
        const long offset = backwards ? end - done - size : from + done;
        seek(offset);
        const TagLib::ByteVector part = readBlock(static_cast<unsigned long>(size));
        // A short read stops the move with EIO rather than write a partial tail.
        if (long(part.size()) != size) {
            error_ = EIO;
            return;
        }
        seek(offset + (to - from));
        writeBlock(part);
        done += size;
    }
}

void TagStream::seek(long offset, Position p) {
    if (p == Current) offset += position_;
    else if (p == End) offset += length();
    // A position before the start is clamped to 0.
    position_ = std::max(0L, offset);
}

long TagStream::length() {
    struct stat status {};
    // A failed fstat reads as an empty file.
    return fstat(descriptor_, &status) == 0 ? long(status.st_size) : 0;
}

void TagStream::truncate(long length) {
    if (readOnly_) {
        if (!error_) error_ = EBADF;
        return;
    }
    if (ftruncate(descriptor_, length) != 0 && !error_) error_ = errno;
}
