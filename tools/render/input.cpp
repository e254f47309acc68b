#include "render/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "render/chunks.h"
#include "render/formats.h"
#include "render/library_calls.h"
#include "render/paths.h"

namespace {

// libsndfile's virtual I/O over a FileView.
sf_count_t viewLength(void* self) { return static_cast<FileView*>(self)->length(); }
sf_count_t viewSeek(sf_count_t offset, int whence, void* self) {
    auto* view = static_cast<FileView*>(self);
    const sf_count_t from = whence == SEEK_CUR ? view->position : whence == SEEK_END ? view->length() : 0;
    view->position = from + offset;
    return view->position;
}
sf_count_t viewRead(void* data, sf_count_t bytes, void* self) {
    auto* view = static_cast<FileView*>(self);
    if (view->position < 0 || bytes <= 0) return 0;
    const std::size_t got = view->readAt(std::uint64_t(view->position), data, std::size_t(bytes));
    view->position += sf_count_t(got);
    return sf_count_t(got);
}
sf_count_t viewWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t viewTell(void* self) { return static_cast<FileView*>(self)->position; }

}  // namespace

SNDFILE* FileView::open(SF_INFO& info) {
    static SF_VIRTUAL_IO io = {viewLength, viewSeek, viewRead, viewWrite, viewTell};
    position = 0;
    return sf_open_virtual(&io, SFM_READ, &info, this);
}

std::size_t FileView::readAt(std::uint64_t offset, void* into, std::size_t size) const {
    std::size_t got = 0;
    LibraryWait wait;
    while (got < size) {
        const ssize_t part = pread(descriptor, static_cast<char*>(into) + got, size - got,
                                   off_t(base) + off_t(offset) + off_t(got));
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) break;
        got += std::size_t(part);
    }
    return got;
}

sf_count_t FileView::length() const {
    LibraryWait wait;
    struct stat status {};
    return fstat(descriptor, &status) == 0 ? status.st_size - base + extra : -1;
}

namespace {

// Frames libsndfile finds in the file told to be `extra` bytes longer than
// it is: it then believes the sizes in the header instead of shortening
// them to the file, by its own arithmetic for each format and encoding.
sf_count_t framesIfLonger(const FileView& view, sf_count_t extra) {
    FileView file{view.descriptor, view.base, extra};
    SF_INFO info{};
    SNDFILE* probe = file.open(info);
    if (!probe) return -1;
    sf_close(probe);
    return info.frames;
}

// W64 takes its audio's length from the file's, whatever its data chunk
// says; only the size of the whole, at the start, says what was meant.
sf_count_t w64Length(const FileView& view) {
    static const unsigned char kRiff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                           0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
    unsigned char head[24];
    if (view.readAt(0, head, sizeof head) != sizeof head || std::memcmp(head, kRiff, 16) != 0) return 0;
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | head[16 + i];
    return size > std::uint64_t(INT64_MAX / 2) ? 0 : sf_count_t(size);
}

// Frames the header of a regular file promises; 0 when it states none.
// Only the containers whose header states the audio's size are asked:
// others (SDS and the like) scan the whole file, and told it is far longer
// would scan for ever; the length of FLAC, Ogg and MPEG comes from the
// stream itself, and a cut one ends early.
sf_count_t promisedFrames(const FileView& view, int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_W64: break;
    default: return 0;
    }
    constexpr sf_count_t kFar = sf_count_t(1) << 40;
    const sf_count_t promised = framesIfLonger(view, kFar);
    if (promised == framesIfLonger(view, 2 * kFar)) return promised;
    // The length came from the file's: only W64 says otherwise at its start.
    const sf_count_t whole = w64Length(view), length = view.length();
    if (length < 0 || whole <= length) return 0;
    return framesIfLonger(view, whole - length);
}

int sampleBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return 4;
    default: return integerBits(format) > 0 ? integerBits(format) : 8;
    }
}

// A writer that streams audio cannot know its length, and puts a stand-in
// into the header: all ones (ffmpeg), 0x7f000000 bytes (sox), or a length
// libsndfile then takes from a pipe's. Such a size promises nothing.
bool placeholder(sf_count_t frames, const SF_INFO& info) {
    if (frames >= (sf_count_t(1) << 40)) return true;
    const std::uint64_t bytes =
        std::uint64_t(frames) * std::uint64_t(info.channels) * std::uint64_t(sampleBits(info.format)) / 8;
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF: return false;
    default: return bytes >= 0x7e000000u;
    }
}

// Bits each sample takes at least in the file; 0 where compression makes
// it vary.
int leastSampleBits(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: return 0;
    default: break;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_GSM610: return 1;
    case SF_FORMAT_NMS_ADPCM_16: return 2;
    case SF_FORMAT_G723_24:
    case SF_FORMAT_NMS_ADPCM_24: return 3;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_NMS_ADPCM_32: return 4;
    case SF_FORMAT_G723_40: return 5;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_DPCM_8: return 8;
    case SF_FORMAT_DPCM_16: return 16;
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    default: return integerBits(format);
    }
}

}  // namespace

InputFile::~InputFile() {
    if (file_) sf_close(file_);
    pump_.reset();
    if (descriptor_ > STDIN_FILENO) close(descriptor_);
}

bool InputFile::open(const std::string& path, std::string& error, const std::string& output) {
    info_ = SF_INFO{};
    path_ = path;
    output_ = output;
    name_ = shownName(path);
    descriptor_ = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a directory";
        return false;
    }
    regular_ = S_ISREG(status.st_mode);
    return regular_ ? openRegular(error) : openStream(error);
}

bool InputFile::openRegular(std::string& error) {
    // Standard input may come part-read: libsndfile starts where it stands.
    const off_t base = lseek(descriptor_, 0, SEEK_CUR);
    view_ = FileView{descriptor_, base > 0 ? base : 0};
    size_ = off_t(std::max<sf_count_t>(view_.length(), 0));
    const std::string fault = chunkFault(
        [&](std::uint64_t offset, void* into, std::size_t size) { return view_.readAt(offset, into, size); },
        std::uint64_t(size_));
    if (!fault.empty()) {
        error = "cannot read it as audio: " + fault;
        return false;
    }
    // An Ogg file's pages as far as the end of its stream.
    unsigned char magic[4];
    if (view_.readAt(0, magic, sizeof magic) == sizeof magic && std::memcmp(magic, "OggS", 4) == 0) {
        std::vector<unsigned char> bytes(256 * 1024);
        for (std::uint64_t at = 0; !pages_.ended();) {
            const std::size_t got = view_.readAt(at, bytes.data(), bytes.size());
            if (got == 0) break;
            pages_.feed(bytes.data(), got);
            at += got;
        }
    }
    LibraryCall call(name_);
    file_ = view_.open(info_);
    return opened(error);
}

bool InputFile::openStream(std::string& error) {
    pump_ = std::make_unique<StreamPump>();
    // libsndfile closes what it is given, also when it fails to open it.
    const int handed = pump_->start(descriptor_, error);
    if (handed < 0) return false;
    // The header is checked as far as it reaches, which is waited for.
    std::string fault;
    bool incomplete = true;
    for (std::size_t seen = 0, now; fault.empty() && incomplete && (now = pump_->awaitHead(seen)) > seen;) {
        seen = now;
        fault = chunkFault(
            [&](std::uint64_t offset, void* into, std::size_t size) { return pump_->head(offset, into, size); }, 0,
            &incomplete);
    }
    if (!fault.empty()) {
        close(handed);
        error = "cannot read it as audio: " + fault;
        return false;
    }
    awaitReadAhead();
    LibraryCall call(name_);
    file_ = sf_open_fd(handed, SFM_READ, &info_, SF_TRUE);
    return opened(error);
}

bool InputFile::opened(std::string& error) {
    if (file_) return check(error);
    error = "cannot read it as audio: " + openFailure();
    return false;
}

// What decodes anything ffmpeg reads into what can be crossfed.
std::string InputFile::route() const { return throughFfmpeg(path_, "-ac 2", output_); }

std::string InputFile::openFailure() const {
    const int code = sf_error(nullptr);
    const std::string text = sf_strerror(nullptr);
    if (!regular_ && lowered(text).find("flac") != std::string::npos)
        return std::string("FLAC cannot come through a pipe, as libsndfile must seek in it; name the file, or "
                           "decode it on the way: ") + route();
    if (code == SF_ERR_UNRECOGNISED_FORMAT)
        return text + " For anything ffmpeg reads: " + route();
    // For a file that is there, libsndfile's text for a header it could not
    // follow ("File does not exist...") would mislead.
    return regular_ && code > SF_ERR_UNSUPPORTED_ENCODING ? "damaged or unreadable header" : text;
}

bool InputFile::check(std::string& error) {
    if (info_.channels > 2) {
        error = std::to_string(info_.channels) + " channels; only mono and stereo can be crossfed. To mix it down "
                "to stereo on the way: " + route();
        return false;
    }
    if (info_.channels < 1 || info_.samplerate < 1) {
        error = "reports no channels or no sample rate";
        return false;
    }
    // A header whose length the file cannot hold would be read as minutes
    // of made-up audio by readers that do not check (the MIDI sample dump's).
    const std::uint64_t bits = std::uint64_t(leastSampleBits(info_.format)) * std::uint64_t(info_.channels);
    if (regular_ && bits > 0 && info_.frames > 0 && info_.frames != SF_COUNT_MAX &&
        std::uint64_t(info_.frames) > std::uint64_t(size_) * 8 / bits) {
        error = "cannot read it as audio: it reads as " + formatName(info_.format) + " whose header claims " +
                std::to_string(info_.frames) + " frames, more than its " + std::to_string(size_) +
                " bytes can hold";
        return false;
    }
    declared_ = regular_ ? promisedFrames(view_, info_.format) : info_.frames;
    if (declared_ < 0 || placeholder(declared_, info_)) declared_ = 0;
    return true;
}

void InputFile::awaitReadAhead() const {
    if (pump_ && libraryCallsShared()) pump_->awaitReadAhead();
}

bool InputFile::oggEnded() const {
    return pump_ ? pump_->oggEnded() : pages_.ended();
}

bool InputFile::printsWhileReading() const {
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_MPEG || major == SF_FORMAT_SDS;
}

std::uint64_t InputFile::expectedFrames() const {
    if (!regular_) return declared_ > 0 ? std::uint64_t(declared_) : kUnknownFrames;
    return info_.frames > 0 && info_.frames < SF_COUNT_MAX ? std::uint64_t(info_.frames) : kUnknownFrames;
}

std::string InputFile::shortfall(sf_count_t done) const {
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        return "cannot read past frame " + std::to_string(done) + ": " + sf_strerror(file_);
    if (declared_ > done)
        return "ends after " + std::to_string(done) + " frames; its header promises " + std::to_string(declared_);
    if (regular_ && info_.frames > done && info_.frames != SF_COUNT_MAX)
        return "ends after " + std::to_string(done) + " of the " + std::to_string(info_.frames) + " frames it declares";
    // Its length is the last granule position libsndfile found, which a
    // cut stream has too.
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !oggEnded())
        return "ends after " + std::to_string(done) + " frames, without the page that ends its stream";
    return "";
}

bool InputFile::sameAs(int descriptor) const {
    struct stat mine {}, theirs {};
    if (fstat(descriptor_, &mine) != 0 || fstat(descriptor, &theirs) != 0 || !S_ISREG(mine.st_mode)) return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}
