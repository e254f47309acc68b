/*
 * Picks the libsndfile format an output file is written in and plans whether its size fits the
 * container. chooseOutputFormat maps the extension to a container, or keeps the input's, takes
 * candidate encodings from candidateSubtypes and keeps the first that sf_format_check accepts for
 * stereo at the rate. planOutputSize then may turn WAV into RF64 or set a 4 GiB ceiling, and
 * formatName names formats for the messages of both.
 */
#include "render/formats.h"

#include <sndfile.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

struct Alias {
    const char* extension;
    int format;
};
// Names libsndfile's own list lacks, or lists for several formats.
constexpr Alias kAliases[] = {
    {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aif", SF_FORMAT_AIFF},     {"aifc", SF_FORMAT_AIFF},
    {"snd", SF_FORMAT_AU},    {"ogg", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},     {"mp3", SF_FORMAT_MPEG},
    {"mp2", SF_FORMAT_MPEG},  {"mpc", SF_FORMAT_MPC2K}, {"nist", SF_FORMAT_NIST},    {"mat", SF_FORMAT_MAT5},
    {"raw", 0},  // header-less audio could not be read back
};

// 0 when libsndfile writes no format by that extension.
int majorFormatFor(const std::string& extension) {
    // Aliases match exactly and win over libsndfile's list, which is then searched by extension
    // ignoring case; "raw" maps to 0 so it is refused like an unknown extension.
    for (const Alias& alias : kAliases)
        if (extension == alias.extension) return alias.format;
    int count = 0;
    // With no file given, sf_command answers about the library's formats.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension && strcasecmp(info.extension, extension.c_str()) == 0) return info.format;
    }
    return 0;
}

bool formatWorks(int format, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    // Only stereo at the given rate is checked.
    return sf_format_check(&info);
}

bool opusTakes(int sampleRate) {
    for (int rate : {8000, 12000, 16000, 24000, 48000})
        if (sampleRate == rate) return true;
    return false;
}

}  // namespace

bool isLossy(int format) {
    // Only the encoding bits matter; the container is masked away.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return true;
    default: return false;
    }
}

int integerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

bool isInteger(int format) { return integerBits(format) > 0; }

namespace {

// The subtypes to try in order: the one asked for, or the input's where the
// container holds it, then the usual ones.
std::vector<int> candidateSubtypes(int major, const std::string& extension, int inputFormat, const std::string& bits) {
    // Ogg holds Opus when the extension says so, or when no extension was given and the input was
    // Opus; otherwise it holds Vorbis.
    if (major == SF_FORMAT_OGG) {
        if (extension == "opus" || (extension.empty() && (inputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS))
            return {SF_FORMAT_OPUS};
        return {SF_FORMAT_VORBIS};
    }
    if (major == SF_FORMAT_MPEG) return {SF_FORMAT_MPEG_LAYER_III};
    // --bits fixes the one candidate: "16", "24" and "32" map to those widths, and any other value
    // to float.
    if (!bits.empty())
        return {bits == "16" ? SF_FORMAT_PCM_16 : bits == "24" ? SF_FORMAT_PCM_24 : bits == "32" ? SF_FORMAT_PCM_32
                                                                                              : SF_FORMAT_FLOAT};
    std::vector<int> candidates;
    const int subtype = inputFormat & SF_FORMAT_SUBMASK;
    // Decoded lossy input came from, and is played as, 16-bit.
    if (!isLossy(inputFormat)) candidates.push_back(subtype);
    // Float or double input tries 24-bit next. Duplicates do no harm because the first that works
    // is kept: float WAV input tries float, 24-bit, 16-bit, 24-bit, then float.
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) candidates.push_back(SF_FORMAT_PCM_24);
    candidates.insert(candidates.end(), {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT});
    return candidates;
}

// Bytes a stereo frame takes at most in this encoding.
std::uint64_t frameBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    // Two channels of three bytes each.
    case SF_FORMAT_PCM_24: return 6;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 8;
    case SF_FORMAT_DOUBLE: return 16;
    default: return integerBits(format) == 8 ? 2 : 4;  // 8-bit and companded; 16-bit; ADPCM and the like less
    }
}

// Containers whose header states sizes in 64 bits, or none at all.
bool holdsAnySize(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: return true;
    default: return false;
    }
}

std::string gibibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1ull << 30));
    return text;
}

}  // namespace

bool chooseOutputFormat(const std::string& extension, int inputFormat, int sampleRate, const std::string& bits,
                        const std::string& route, int& format, std::string& error) {
    const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
    int major = inputMajor;
    if (!extension.empty()) {
        major = majorFormatFor(extension);
        if (major == 0) {
            error = "libsndfile writes no '." + extension + "' files";
            return false;
        }
    }
    const std::vector<int> candidates = candidateSubtypes(major, extension, inputFormat, bits);
    // Lossy candidates come only from Ogg or MPEG, where --bits has no meaning.
    if (isLossy(candidates.front()) && !bits.empty()) {
        error = "--bits applies only to uncompressed and FLAC output";
        return false;
    }
    if (candidates.front() == SF_FORMAT_OPUS && !opusTakes(sampleRate)) {
        error = "Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(sampleRate) +
                " Hz; resample on the way: " + route;
        return false;
    }
    // Keep the input's byte order only within its own container.
    const int endian = major == inputMajor ? (inputFormat & SF_FORMAT_ENDMASK) : 0;
    // Each subtype is tried in the kept byte order, then in the default; when both are 0 the same
    // format is tried twice.
    for (int subtype : candidates)
        for (int order : {endian, 0})
            if (formatWorks(major | subtype | order, sampleRate)) {
                format = major | subtype | order;
                return true;
            }
    // The error names the first candidate, the one asked for or preferred.
    error = "cannot write " + formatName(major | candidates.front()) + " as stereo at " + std::to_string(sampleRate) +
            " Hz";
    return false;
}

bool planOutputSize(int& format, std::uint64_t frames, int sampleRate, OutputSize& size, std::string& error) {
    // Reset first, so containers that hold any size return with no limit and no downgrade.
    size = OutputSize{};
    if (holdsAnySize(format)) return true;
    const int major = format & SF_FORMAT_TYPEMASK;
    const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    const int rf64 = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    const bool known = frames != kUnknownFrames;
    // More frames than the limit already take more bytes than it, since a frame takes at least 2
    // bytes, so bytes becomes UINT64_MAX and the multiplication cannot overflow; unknown length
    // counts as 0 bytes.
    const std::uint64_t bytes = !known ? 0 : frames > kClassicLimit ? UINT64_MAX : frames * frameBytes(format);
    // WAV of unknown or too large a size becomes RF64 with the same encoding if libsndfile can
    // write that at the rate; otherwise it goes on to the error or the limit below like any other
    // container.
    if (wav && (!known || bytes > kClassicLimit) && formatWorks(rf64, sampleRate)) {
        // Of unknown length, RF64 that libsndfile writes as WAV if it stays small.
        format = rf64;
        size.downgrade = !known;
        return true;
    }
    const std::string name = formatName(major);
    if (known && bytes > kClassicLimit) {
        error = name + " holds at most 4 GiB and this audio takes " + gibibytes(bytes) +
                " (.rf64, .w64 and .caf hold more)";
        return false;
    }
    // Audio of unknown length, or known to fit, is written with kClassicLimit as its ceiling and
    // the reason to give when that is reached.
    size.limit = kClassicLimit;
    size.reason = name + " holds at most 4 GiB (.rf64, .w64 and .caf hold more)";
    return true;
}

std::string formatName(int format) {
    std::string name = "audio";
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    // SFC_GET_FORMAT_INFO answers 0 when it knows the container, whose extension, upper-cased,
    // names it: "wav" gives "WAV 16-bit".
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.extension) {
        name = info.extension;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Ogg and MPEG get names of their own; MP3 below stands alone, without the container's name.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) name = "Ogg";
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) name = "MPEG";
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return name + " 8-bit";
    case SF_FORMAT_PCM_16: return name + " 16-bit";
    case SF_FORMAT_PCM_24: return name + " 24-bit";
    case SF_FORMAT_PCM_32: return name + " 32-bit";
    case SF_FORMAT_FLOAT: return name + " float";
    case SF_FORMAT_DOUBLE: return name + " double";
    case SF_FORMAT_VORBIS: return name + " Vorbis";
    case SF_FORMAT_OPUS: return name + " Opus";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    default: return name;
    }
}
