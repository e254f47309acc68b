#include "render/samples.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>

#include "render/formats.h"
#include "render/library_calls.h"

SampleWriter::SampleWriter(SNDFILE* file, int format, bool dither)
    : file_(file), bits_(integerBits(format)), lossy_(isLossy(format)), dither_(dither && bits_ > 0 && bits_ <= 16) {}

bool SampleWriter::write(const float* left, const float* right, sf_count_t frames) {
    const std::size_t count = static_cast<std::size_t>(frames);
    if (bits_ == 0) {
        keepInRange(left, right, count);
        return sf_writef_float(file_, floats_.data(), frames) == frames;
    }
    // Without SSE2 the exact rounding below gives the same integers.
#if defined(__SSE2__)
    if ((bits_ == 16 || bits_ == 24) && !dither_) {
        roundFourAtATime(left, right, count);
        if (bits_ == 16) return sf_writef_short(file_, shorts_.data(), frames) == frames;
        return sf_writef_int(file_, buffer_.data(), frames) == frames;
    }
#endif
    roundExactly(left, right, count);
    return sf_writef_int(file_, buffer_.data(), frames) == frames;
}

#if defined(__SSE2__)
namespace {

// Lanes of a comparison are all ones (-1) where it holds: subtracting the
// masks counts them, four lanes at a time, without a population count
// (which the baseline x86-64 build would call libgcc for, per group).
inline __m128i countWhere(__m128i counts, __m128 mask) { return _mm_sub_epi32(counts, _mm_castps_si128(mask)); }

inline std::uint64_t lanesSum(__m128i counts) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    return std::uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Gives `convert` the frames as interleaved pairs (left0 right0 left1
// right1) with their place in the interleaved output. A last pair short of
// frames is filled with silence, whose lanes land only in the output's
// padding (8 samples past its end).
template <typename Convert>
void inPairs(const float* left, const float* right, std::size_t count, Convert convert) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        convert(_mm_unpacklo_ps(l, r), 2 * i);
        convert(_mm_unpackhi_ps(l, r), 2 * i + 4);
    }
    if (i == count) return;
    alignas(16) float l[4] = {}, r[4] = {};
    for (std::size_t k = 0; i + k < count; ++k) {
        l[k] = left[i + k];
        r[k] = right[i + k];
    }
    const __m128 lv = _mm_load_ps(l), rv = _mm_load_ps(r);
    convert(_mm_unpacklo_ps(lv, rv), 2 * i);
    convert(_mm_unpackhi_ps(lv, rv), 2 * i + 4);
}

}  // namespace

void SampleWriter::keepInRange(const float* left, const float* right, std::size_t count) {
    floats_.resize(count * 2 + 8);
    // Lossy encoders take full scale at most (LAME asserts beyond it); a
    // float file keeps every finite value. Neither gets a non-number.
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), infinity = _mm_set1_ps(INFINITY);
    __m128i clipped = _mm_setzero_si128(), notNumbers = _mm_setzero_si128();
    const bool lossy = lossy_;
    inPairs(left, right, count, [&](__m128 value, std::size_t at) {
        const __m128 size = _mm_andnot_ps(sign, value);
        const __m128 beyond = lossy ? _mm_cmpgt_ps(size, one) : _mm_cmpeq_ps(size, infinity);
        const __m128 notNumber = _mm_cmpunord_ps(value, value);
        clipped = countWhere(clipped, beyond);
        notNumbers = countWhere(notNumbers, notNumber);
        const __m128 full = _mm_or_ps(_mm_and_ps(value, sign), one);  // copysign(1, value)
        value = _mm_or_ps(_mm_and_ps(beyond, full), _mm_andnot_ps(beyond, value));
        _mm_storeu_ps(floats_.data() + at, _mm_andnot_ps(notNumber, value));  // NaN becomes silence
    });
    clipped_ += lanesSum(clipped);
    notNumbers_ += lanesSum(notNumbers);
}

void SampleWriter::roundFourAtATime(const float* left, const float* right, std::size_t count) {
    // Scaling by a power of two is exact in float, and so is rounding the
    // scaled value: four samples at a time give the same integers.
    const float scale = bits_ == 16 ? 32768.0f : 8388608.0f;
    const __m128 high = _mm_set1_ps(scale - 1.0f), low = _mm_set1_ps(-scale);
    const __m128 clipHigh = _mm_set1_ps(scale - 0.5f), clipLow = _mm_set1_ps(-scale - 0.5f);
    const __m128 factor = _mm_set1_ps(scale);
    // Per lane at most a call's samples, far below 2^32.
    __m128i clipped = _mm_setzero_si128(), notNumbers = _mm_setzero_si128();
    const bool shorts = bits_ == 16;
    if (shorts) shorts_.resize(count * 2 + 8);
    else buffer_.resize(count * 2 + 8);
    inPairs(left, right, count, [&](__m128 value, std::size_t at) {
        value = _mm_mul_ps(value, factor);
        const __m128 number = _mm_cmpord_ps(value, value);
        notNumbers = countWhere(notNumbers, _mm_cmpunord_ps(value, value));
        value = _mm_and_ps(value, number);  // NaN becomes silence
        clipped = countWhere(clipped, _mm_or_ps(_mm_cmpge_ps(value, clipHigh), _mm_cmplt_ps(value, clipLow)));
        const __m128i whole = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(value, low), high));
        if (shorts)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(shorts_.data() + at), _mm_packs_epi32(whole, whole));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer_.data() + at), _mm_slli_epi32(whole, 8));
    });
    clipped_ += lanesSum(clipped);
    notNumbers_ += lanesSum(notNumbers);
}
#else
void SampleWriter::keepInRange(const float* left, const float* right, std::size_t frames) {
    floats_.resize(frames * 2);
    // Lossy encoders take full scale at most (LAME asserts beyond it); a
    // float file keeps every finite value. Neither gets a non-number.
    std::uint64_t clipped = 0, notNumbers = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        float value = (i & 1) ? right[i / 2] : left[i / 2];
        if (value != value) {
            value = 0.0f;
            ++notNumbers;
        } else if (lossy_ ? std::fabs(value) > 1.0f : std::isinf(value)) {
            value = std::copysign(1.0f, value);
            ++clipped;
        }
        floats_[i] = value;
    }
    clipped_ += clipped;
    notNumbers_ += notNumbers;
}
#endif

void SampleWriter::roundExactly(const float* left, const float* right, std::size_t frames) {
    buffer_.resize(frames * 2);
    const double scale = std::ldexp(1.0, bits_ - 1);
    const double high = scale - 1.0, low = -scale;
    const int shift = 32 - bits_;
    std::uint64_t clipped = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        double value = static_cast<double>((i & 1) ? right[i / 2] : left[i / 2]) * scale;
        if (dither_) {
            // Triangular: the difference of two uniform values in 0..1 LSB.
            noise_ = noise_ * 1664525u + 1013904223u;
            const double first = static_cast<double>(noise_ >> 8) * (1.0 / 16777216.0);
            noise_ = noise_ * 1664525u + 1013904223u;
            const double second = static_cast<double>(noise_ >> 8) * (1.0 / 16777216.0);
            value += first - second;
        }
        std::int32_t sample;
        if (value >= high + 0.5) {
            sample = static_cast<std::int32_t>(high);
            ++clipped;
        } else if (value < low - 0.5) {
            sample = static_cast<std::int32_t>(low);
            ++clipped;
        } else if (value != value) {
            sample = 0;
            ++notNumbers_;
        } else {
            // In range now, so the conversion (to nearest, ties to even) is defined.
#if defined(__SSE2__)
            sample = _mm_cvtsd_si32(_mm_set_sd(value));
#else
            sample = static_cast<std::int32_t>(std::nearbyint(value));
#endif
        }
        buffer_[i] = static_cast<int>(static_cast<std::uint32_t>(sample) << shift);
    }
    clipped_ += clipped;
}

SampleReader::SampleReader(const InputFile& input)
    : input_(input), file_(input.file()), channels_(input.info().channels),
      shorts_((input.info().format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {}

sf_count_t SampleReader::read(float* left, float* right, sf_count_t frames) {
    if (!input_.printsWhileReading()) return readSamples(left, right, frames);
    input_.awaitReadAhead();
    LibraryCall call(input_.name());
    return readSamples(left, right, frames);
}

sf_count_t SampleReader::readSamples(float* left, float* right, sf_count_t frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    sf_count_t got;
    if (shorts_) {
        shortBuffer_.resize(samples);
        got = sf_readf_short(file_, shortBuffer_.data(), frames);
        const std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
        constexpr float unit = 1.0f / 32768.0f;  // libsndfile's own scale for 16-bit
        if (channels_ == 1) {
            for (std::size_t i = 0; i < count; ++i) left[i] = right[i] = shortBuffer_[i] * unit;
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                left[i] = shortBuffer_[2 * i] * unit;
                right[i] = shortBuffer_[2 * i + 1] * unit;
            }
        }
        return got;
    }
    floatBuffer_.resize(samples);
    got = sf_readf_float(file_, floatBuffer_.data(), frames);
    const std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (channels_ == 1) {
        for (std::size_t i = 0; i < count; ++i) left[i] = right[i] = floatBuffer_[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            left[i] = floatBuffer_[2 * i];
            right[i] = floatBuffer_[2 * i + 1];
        }
    }
    return got;
}
