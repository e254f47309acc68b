// What reached an output, judged against renderings: every sounding frame
// of a recording must belong to a run of one of the expected files, bit
// for bit. Prints the runs, so a test can say in what order they came.
//   desktop_audio judge RECORDING.wav NAME=EXPECTED.wav... [--continuous]
//                       [--crossfeed NAME=PROGRAM,INPUT.wav]
//   desktop_audio silent RECORDING.wav
//   desktop_audio signed-zeros IN.wav OUT.wav
// `judge` prints "sequence: NAME NAME..." (the runs' names in order, one
// for consecutive runs of the same file) and
// a line per run; with --continuous each run must take up where the one
// before ended, in the recording and in the expected files (a change made
// in place, losing and repeating nothing).
// NAME given with --crossfeed is the crossfeed at PROGRAM of INPUT: a
// stream that leaves it mid-sound is followed by the crossfeed's echo of
// its last samples, and one that enters it mid-sound starts with delay
// lines still silent; such frames are checked against the effect itself
// (run on INPUT stopped or started there) and count as part of the run.
// Exits 1 when a sounding frame is none of these.
// `signed-zeros` writes IN with every third sample of its left channel,
// where the right one sounds, made -0: a crossfeed at level 0 would give
// them back as +0, a true bypass as they are.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "crossfeed/crossfeed_effect.h"

namespace {

struct Audio {
    int rate = 0;
    std::vector<std::uint64_t> frames;  // a stereo frame's two floats' bits
};

constexpr std::size_t kShortestRun = 32;  // frames; shorter matches could be chance
constexpr std::size_t kCandidates = 16;
// Blocks the crossfeed may take in without their output reaching the device.
constexpr std::size_t kLostFrames = 8192;
constexpr std::size_t kRing = crossfeed::kRingLength;

std::uint64_t frameOf(float left, float right) {
    std::uint32_t l, r;
    std::memcpy(&l, &left, sizeof l);
    std::memcpy(&r, &right, sizeof r);
    return static_cast<std::uint64_t>(l) << 32 | r;
}

float channelOf(std::uint64_t frame, int channel) {
    const auto bits = static_cast<std::uint32_t>(channel ? frame : frame >> 32);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool read(const char* path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file || info.channels != 2) {
        std::fprintf(stderr, "desktop_audio: %s: %s\n", path, file ? "not stereo" : sf_strerror(nullptr));
        if (file) sf_close(file);
        return false;
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    audio.rate = info.samplerate;
    for (sf_count_t i = 0; i < got; ++i) audio.frames.push_back(frameOf(samples[2 * i], samples[2 * i + 1]));
    return got == info.frames;
}

struct Expected {
    std::string name;
    Audio audio;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> at;  // sounding frame -> positions
    int program = -1;                                                  // the crossfeed's, with --crossfeed
    Audio input;
};

// The effect at `program` over input frames [from, to), its delay lines
// silent at `from`, followed by `silence` frames of silence.
std::vector<std::uint64_t> effectOver(const Expected& crossfeed, std::size_t from, std::size_t to,
                                      std::size_t silence) {
    std::vector<float> left, right;
    for (std::size_t i = from; i < to; ++i) {
        left.push_back(channelOf(crossfeed.input.frames[i], 0));
        right.push_back(channelOf(crossfeed.input.frames[i], 1));
    }
    left.resize(left.size() + silence, 0.0f);
    right.resize(right.size() + silence, 0.0f);
    CrossfeedEffect effect(nullptr);
    effect.setProgram(crossfeed.program);
    float* channels[2] = {left.data(), right.data()};
    effect.processReplacing(channels, channels, static_cast<std::int32_t>(left.size()));
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < left.size(); ++i) out.push_back(frameOf(left[i], right[i]));
    return out;
}

struct Run {
    const Expected* expected;
    std::size_t recorded, from, length;
};

std::size_t matching(const std::vector<std::uint64_t>& heard, std::size_t at, const std::vector<std::uint64_t>& want,
                     std::size_t from) {
    std::size_t length = 0;
    while (at + length < heard.size() && from + length < want.size() && heard[at + length] == want[from + length])
        ++length;
    return length;
}

// Frames right after a run: the echo of its input stopped at most
// kLostFrames after where the run ends. Their number, 0 if not.
std::size_t echoAfter(const std::vector<std::uint64_t>& heard, const Run& run) {
    const Expected& crossfeed = *run.expected;
    const std::size_t end = run.from + run.length, at = run.recorded + run.length;
    for (std::size_t stop = end; stop < end + kLostFrames && stop <= crossfeed.input.frames.size(); ++stop) {
        const std::size_t from = stop > kRing ? stop - kRing : 0;
        const std::vector<std::uint64_t> out = effectOver(crossfeed, from, stop, kRing);
        const std::size_t length = matching(heard, at, out, stop - from);
        if (length >= kShortestRun) return length;
    }
    return 0;
}

// Frames right before a run: the effect started on its input `count`
// frames before where the run starts, its delay lines silent, or holding
// the input up to where it last stopped (at most kLostFrames after the run
// before ended), as when a stream comes back or skips after a dropout.
bool onsetBefore(const std::vector<std::uint64_t>& heard, const Run& run, std::size_t count, const Run* before) {
    if (count > run.from) return false;
    const Expected& crossfeed = *run.expected;
    if (matching(heard, run.recorded - count, effectOver(crossfeed, run.from - count, run.from, 0), 0) >= count)
        return true;
    if (!before || before->expected != run.expected) return false;
    for (std::size_t stop = before->from + before->length; stop < before->from + before->length + kLostFrames; ++stop) {
        if (stop < kRing || stop > crossfeed.input.frames.size()) break;
        Expected joined = crossfeed;
        joined.input.frames.assign(crossfeed.input.frames.begin() + static_cast<std::ptrdiff_t>(stop - kRing),
                                   crossfeed.input.frames.begin() + static_cast<std::ptrdiff_t>(stop));
        joined.input.frames.insert(joined.input.frames.end(),
                                   crossfeed.input.frames.begin() + static_cast<std::ptrdiff_t>(run.from - count),
                                   crossfeed.input.frames.begin() + static_cast<std::ptrdiff_t>(run.from));
        const std::vector<std::uint64_t> out = effectOver(joined, 0, joined.input.frames.size(), 0);
        if (matching(heard, run.recorded - count, out, kRing) >= count) return true;
    }
    return false;
}

int judge(int argc, char** argv) {
    Audio recording;
    if (!read(argv[0], recording)) return 1;
    std::vector<Expected> expected;
    bool continuous = false;
    std::vector<std::string> crossfeeds;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--continuous") {
            continuous = true;
        } else if (argument == "--crossfeed" && i + 1 < argc) {
            crossfeeds.push_back(argv[++i]);
        } else if (const auto equals = argument.find('='); equals != std::string::npos) {
            Expected one;
            one.name = argument.substr(0, equals);
            if (!read(argument.substr(equals + 1).c_str(), one.audio)) return 1;
            expected.push_back(std::move(one));
        } else {
            return std::fprintf(stderr, "desktop_audio: %s is not NAME=FILE\n", argv[i]), 2;
        }
    }
    for (const std::string& given : crossfeeds) {
        const auto equals = given.find('='), comma = given.find(',');
        bool known = false;
        for (Expected& one : expected)
            if (equals != std::string::npos && comma > equals && one.name == given.substr(0, equals)) {
                one.program = std::atoi(given.substr(equals + 1, comma - equals - 1).c_str());
                known = read(given.substr(comma + 1).c_str(), one.input);
            }
        if (!known) return std::fprintf(stderr, "desktop_audio: --crossfeed %s\n", given.c_str()), 2;
    }
    for (Expected& one : expected)
        for (std::size_t i = 0; i < one.audio.frames.size(); ++i)
            if (one.audio.frames[i]) one.at[one.audio.frames[i]].push_back(static_cast<std::uint32_t>(i));

    // The runs: the longest stretch of an expected file from each frame on.
    const std::vector<std::uint64_t>& heard = recording.frames;
    std::vector<Run> runs;
    for (std::size_t i = 0; i < heard.size();) {
        Run best{nullptr, i, 0, 0};
        if (heard[i])
            for (const Expected& one : expected) {
                const auto found = one.at.find(heard[i]);
                if (found == one.at.end()) continue;
                for (std::size_t c = 0; c < found->second.size() && c < kCandidates; ++c) {
                    const std::size_t length = matching(heard, i, one.audio.frames, found->second[c]);
                    if (length > best.length) best = {&one, i, found->second[c], length};
                }
            }
        if (best.length < kShortestRun) {
            ++i;
            continue;
        }
        runs.push_back(best);
        i += best.length;
    }

    // Between the runs: the crossfeed's echo after one, its onset before the
    // next; any other sounding frame is in no run.
    std::size_t sounding = 0, unexplained = 0, firstUnexplained = 0;
    std::vector<bool> explained(heard.size(), false);
    for (std::size_t r = 0; r <= runs.size(); ++r) {
        const std::size_t start = r ? runs[r - 1].recorded + runs[r - 1].length : 0;
        const std::size_t end = r < runs.size() ? runs[r].recorded : heard.size();
        if (r) {
            for (std::size_t k = runs[r - 1].recorded; k < start; ++k) explained[k] = true;
            if (runs[r - 1].expected->program >= 0 && start < end)
                if (const std::size_t echo = echoAfter(heard, runs[r - 1])) {
                    std::size_t heardEcho = 0;
                    for (std::size_t k = start; k < start + echo && k < end; ++k) {
                        explained[k] = true;
                        heardEcho += heard[k] != 0;
                    }
                    if (heardEcho) std::printf("  the crossfeed's echo after run %zu: %zu frames\n", r - 1, heardEcho);
                }
        }
        if (r < runs.size() && runs[r].expected->program >= 0) {
            // The frames from the first sounding one not yet explained.
            std::size_t first = end;
            for (std::size_t k = end; k > start && !explained[k - 1]; --k)
                if (heard[k - 1]) first = k - 1;
            std::size_t count = end - first <= kRing ? end - first : 0;
            if (count && !onsetBefore(heard, runs[r], count, r ? &runs[r - 1] : nullptr)) count = 0;
            if (count) std::printf("  the crossfeed starting on run %zu's input: %zu frames\n", r, count);
            for (std::size_t k = end - count; k < end; ++k) explained[k] = true;
        }
    }
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (!heard[i]) continue;
        ++sounding;
        if (explained[i]) continue;
        if (!unexplained) firstUnexplained = i;
        ++unexplained;
    }

    std::string sequence;
    bool joined = true;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        std::printf("  run %zu: %s, frames %zu to %zu of it, at %.3f s of the recording\n", r,
                    run.expected->name.c_str(), run.from, run.from + run.length,
                    static_cast<double>(run.recorded) / recording.rate);
        // A dropout splits a run; the sequence says what came, in order.
        if (!r || run.expected != runs[r - 1].expected) sequence += (r ? " " : "") + run.expected->name;
        if (r && (run.recorded != runs[r - 1].recorded + runs[r - 1].length ||
                  run.from != runs[r - 1].from + runs[r - 1].length))
            joined = false;
    }
    std::printf("sequence: %s\n", sequence.c_str());
    std::printf("%zu sounding frames, %zu in no run\n", sounding, unexplained);
    if (unexplained)
        std::printf("first frame in no run at %.3f s of the recording\n",
                    static_cast<double>(firstUnexplained) / recording.rate);
    if (continuous) std::printf("%s\n", joined ? "continuous" : "not continuous");
    return !runs.empty() && !unexplained && (!continuous || joined) ? 0 : 1;
}

int signedZeros(const char* from, const char* to) {
    SF_INFO info{};
    SNDFILE* in = sf_open(from, SFM_READ, &info);
    if (!in || info.channels != 2) return 1;
    const sf_count_t frames = info.frames;
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    const bool read = sf_readf_float(in, samples.data(), frames) == frames;
    sf_close(in);
    for (std::size_t i = 0; i < samples.size(); i += 6)
        if (samples[i + 1] != 0.0f) samples[i] = -0.0f;
    SNDFILE* out = read ? sf_open(to, SFM_WRITE, &info) : nullptr;
    if (!out) return 1;
    const bool written = sf_writef_float(out, samples.data(), frames) == frames;
    return sf_close(out) == 0 && written ? 0 : 1;
}

int silent(const char* path) {
    Audio recording;
    if (!read(path, recording)) return 1;
    std::size_t sounding = 0;
    for (const std::uint64_t frame : recording.frames) sounding += frame != 0;
    std::printf("%zu of %zu frames sounding\n", sounding, recording.frames.size());
    return sounding ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "judge" && argc >= 4) return judge(argc - 2, argv + 2);
    if (command == "silent" && argc == 3) return silent(argv[2]);
    if (command == "signed-zeros" && argc == 4) return signedZeros(argv[2], argv[3]);
    std::fprintf(stderr, "usage: see the comment at the top of desktop_audio.cpp\n");
    return 2;
}
