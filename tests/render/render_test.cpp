// The renderer driven as a user runs it, on real files made here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/render_support.h"
#include "support/module_under_test.h"

namespace fs = std::filesystem;

namespace {

using namespace render_support;

// Pairs a file's libsndfile info with its interleaved samples.
struct Audio {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

// For an unreadable file, samples are empty and info stays zeroed.
Audio readAudio(const fs::path& path) {
    Audio audio;
    audio.samples = readFloats(path, &audio.info);
    return audio;
}

// Each mono sample is doubled into a frame, so {a, b} becomes {a, a, b, b}. This is the stereo
// signal the mono render is compared with.
std::vector<float> toStereo(const std::vector<float>& mono) {
    std::vector<float> stereo;
    for (float sample : mono) stereo.insert(stereo.end(), {sample, sample});
    return stereo;
}

// ASSERT_NEAR stops at the first sample out of tolerance and names its index, rather than flooding
// the log.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << ", sample " << i;
}

using Render = RenderWholePaths;

TEST_F(Render, OutputEqualsTheModulesOwnProcessingWhateverTheBlockSize) {
    // Six seconds: long enough for a progress bar, which must stay off
    // when standard error is not a terminal.
    const auto input = noise(2 * 6 * 8000, 7);
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000, input);
    // The reference always runs the module at 44100 Hz. An exact match at an 8000 Hz file
    // therefore shows that the render drives it the same way, so 71 samples last 71 / 8000 = 8.875
    // ms, printed as 8.88.
    const auto expected = processDirectly(input, 1);
    // The empty entry runs with no --block option, testing the default. "1" feeds one frame per
    // call.
    for (const char* block : {"1", "100", "", "4096"}) {
        const std::string option = *block ? std::string("--block ") + block : "";
        const Outcome result = run("--program 1 " + option + " " + at("in.wav") + " " + at("out.wav"));
        ASSERT_EQ(result.status, 0) << result.err;
        // Only the delay at 8 kHz is said; no progress line.
        EXPECT_EQ(result.err, "crossfeed-render: " + (dir / "out.wav").string() +
                                  ": delay 71 samples = 8.88 ms at 8000 Hz (the module shows 1.625396 ms, counted at "
                                  "44.1 kHz)\n");
        const Audio output = readAudio(dir / "out.wav");
        EXPECT_EQ(output.info.samplerate, 8000);
        EXPECT_EQ(output.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(bitDifference(output.samples, expected), "") << std::string("block ") + block;
        // Each output is removed so the next block size does not meet "already exists".
        fs::remove(dir / "out.wav");
    }

    // A program chosen by name, and the two parameters set on top of it.
    const Outcome named = run("--program 'car STEREO' --level 60 --delay 2 " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(named.status, 0) << named.err;
    // Level 60 % is parameter 0.6. A delay of 2 ms is 88.2 samples at 44.1 kHz, and 88.2 / 512
    // gives parameter 0.1723. The mixed-case name must select program 3.
    EXPECT_EQ(bitDifference(readAudio(dir / "out.wav").samples,
                            processDirectly(input, 3, float(60 / 100.0), float(2 * 44.1 / 512))),
              "")
        << "named program";
}

TEST_F(Render, ReadsAndWritesMonoIntegerAndFloatFormats) {
    const auto mono = noise(5000, 3);
    writeAudio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, mono);
    const Outcome monoRun = run(at("mono.wav") + " " + at("mono-out.wav"));
    ASSERT_EQ(monoRun.status, 0) << monoRun.err;
    EXPECT_NE(monoRun.err.find("mono"), std::string::npos) << monoRun.err;
    const Audio monoOut = readAudio(dir / "mono-out.wav");
    EXPECT_EQ(monoOut.info.channels, 2);
    EXPECT_EQ(monoOut.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Audio monoIn = readAudio(dir / "mono.wav");
    // The reference is fed the input as read back, already rounded to 16 bits. The output is
    // rounded again on writing, so one 16-bit step, 1/32768, is allowed.
    expectNear(monoOut.samples, processDirectly(toStereo(monoIn.samples), 0), 1.0 / 32768, "mono 16-bit");

    const auto stereo = noise(2 * 5000, 5);
    writeAudio(dir / "deep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000, stereo);
    const Outcome deepRun = run("--program 2 " + at("deep.wav") + " " + at("deep-out.wav"));
    ASSERT_EQ(deepRun.status, 0) << deepRun.err;
    const Audio deepOut = readAudio(dir / "deep-out.wav");
    EXPECT_EQ(deepOut.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(deepOut.info.samplerate, 96000);
    // The 24-bit output is allowed one 24-bit step, 1 / 2^23.
    expectNear(deepOut.samples, processDirectly(readAudio(dir / "deep.wav").samples, 2), 1.0 / 8388608, "24-bit");

    // Passing through at level 0 must give back every 24-bit sample unchanged.
    const Outcome passRun = run("--level 0 " + at("deep.wav") + " " + at("pass.wav"));
    ASSERT_EQ(passRun.status, 0) << passRun.err;
    EXPECT_EQ(bitDifference(readAudio(dir / "pass.wav").samples, readAudio(dir / "deep.wav").samples), "")
        << "24-bit at level 0";

    // Float in and float out involve no rounding, so this AIFF must match the reference bit for
    // bit.
    writeAudio(dir / "float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 44100, stereo);
    const Outcome floatRun = run(at("float.aiff") + " " + at("float-out.aiff"));
    ASSERT_EQ(floatRun.status, 0) << floatRun.err;
    const Audio floatOut = readAudio(dir / "float-out.aiff");
    // The container and the sample type are masked out and checked separately.
    EXPECT_EQ(floatOut.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(floatOut.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(bitDifference(floatOut.samples, processDirectly(stereo, 0)), "") << "float AIFF";

    // The extension picks the container; FLAC cannot hold floats.
    const Outcome flacRun = run(at("float.aiff") + " " + at("out.flac"));
    ASSERT_EQ(flacRun.status, 0) << flacRun.err;
    EXPECT_EQ(readAudio(dir / "out.flac").info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

TEST_F(Render, EveryFailureNamesItsCauseAndLeavesNoFileBehind) {
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 1000, 9));
    writeAudio(dir / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, noise(3 * 1000, 9));
    std::ofstream(dir / "notes.wav") << "not audio\n";
    std::ofstream(dir / "taken.wav") << "keep me\n";
    const std::string in = at("in.wav"), out = at("out.wav");
    // Each case pairs the arguments with a piece of text its error must contain.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {at("missing.wav") + " " + out, "missing.wav: No such file or directory"},
        {at("notes.wav") + " " + out, "notes.wav: cannot read it as audio"},
        {at("three.wav") + " " + out, "three.wav: 3 channels"},
        {in + " " + in, "in.wav: is the input file"},
        {in + " '" + (dir / "." / "in.wav").string() + "'", "in.wav: is the input file"},
        {in + " " + at("taken.wav"), "taken.wav: already exists (use --force"},
        {in + " " + at("out.opus"), "out.opus: Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz"},
        {in + " " + at("no-such-folder/out.wav"), "no-such-folder/out.wav: cannot create a file in"},
        {"--block 0 " + in + " " + out, "--block '0' is not a frame count"},
        {"--block 2x " + in + " " + out, "--block '2x' is not a frame count"},
        {"--level 101 " + in + " " + out, "--level '101' is not a percentage"},
        {"--level abc " + in + " " + out, "--level 'abc' is not a percentage"},
        {"--delay 12 " + in + " " + out, "--delay '12' is not a delay"},
        {"--program 4 " + in + " " + out, "--program: there is no program 4"},
        {"--program Attic " + in + " " + out, "--program: no program is called 'Attic'"},
        {"--frobnicate " + in + " " + out, "unknown option '--frobnicate'"},
        {in, "needs INPUT and OUTPUT"},
        {"--module " + at("missing.so") + " " + in + " " + out, "missing.so: cannot load the module"},
        {"--module " + at("notes.wav") + " " + in + " " + out, "notes.wav: cannot load the module"},
        {std::string("--module '") + NULL_MAIN_MODULE + "' " + in + " " + out, "the module's main answered null"},
    };
    // The folder's names before any failure must equal those after each failure, so no output or
    // part file may remain.
    const auto before = listing();
    for (const auto& failure : cases) {
        const Outcome result = run(failure.arguments);
        EXPECT_EQ(result.status, 1) << failure.arguments;
        EXPECT_NE(result.err.find(failure.message), std::string::npos) << failure.arguments << "\n" << result.err;
        // Exactly one newline means each failure is reported on a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(listing(), before) << failure.arguments;
    }
    EXPECT_EQ(slurp(dir / "taken.wav"), "keep me\n");

    // --force replaces taken.wav with the 1000-frame render.
    const Outcome forced = run("--force " + in + " " + at("taken.wav"));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readAudio(dir / "taken.wav").info.frames, 1000);
}

// The command a message offers, as it offers it.
std::string offered(const std::string& message) {
    // The offered command runs from "ffmpeg -i " to the end of its line. With no newline after it,
    // substr stops at the message's end.
    const auto start = message.find("ffmpeg -i ");
    if (start == std::string::npos) return "";
    return message.substr(start, message.find('\n', start) - start);
}

TEST_F(Render, WhatCannotBeReadOrWrittenIsSaidWithTheCommandThatDoesIt) {
    const std::string tool = CROSSFEED_RENDER;
    // The space in the name checks that the offered command quotes it.
    ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=d=2 -ac 2 \"in two.m4a\"").status, 0);
    // One second of 6-channel audio at 48000 Hz.
    writeAudio(dir / "six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, noise(6 * 48000, 31));
    // FLAC read from a pipe is refused, unlike AU.
    writeAudio(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 88200, 32));
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 88200, 33));
    // What comes before the offered command (a pipe's writer), and what it
    // then writes.
    const struct {
        // The fields are: the shell line to run, the expected message, the text placed before the
        // offered command when it is rerun, and the file that rerun must produce.
        std::string line, said, before, writes;
    } cases[] = {
        {tool + " \"in two.m4a\" out.wav", "in two.m4a: cannot read it as audio: Format not recognised.", "",
         "out.wav"},
        {tool + " six.wav \"out two.wav\"", "six.wav: 6 channels; only mono and stereo can be crossfed", "",
         "out two.wav"},
        {"cat in.flac | " + tool + " - out.wav",
         "standard input: cannot read it as audio: FLAC cannot come through a pipe", "cat in.flac | ", "out.wav"},
        {tool + " in.wav out.opus", "out.opus: Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz", "",
         "out.opus"},
    };
    for (const auto& item : cases) {
        const Outcome refused = shell(item.line);
        EXPECT_EQ(refused.status, 1) << item.line;
        EXPECT_NE(refused.err.find(item.said), std::string::npos) << item.line << "\n" << refused.err;
        // The command offered names the very files and renderer, and works
        // as typed.
        const std::string command = offered(refused.err);
        ASSERT_NE(command, "") << refused.err;
        // Placeholders such as IN or OUT would mean the command could not run as typed.
        EXPECT_EQ(command.find("IN "), std::string::npos) << command;
        EXPECT_EQ(command.find("OUT"), std::string::npos) << command;
        // The renderer offered is the one started; built for another
        // processor, it runs through the emulator's wrapper the test started.
        const auto bar = command.rfind(" | ");
        const auto input = command.find(" - ", bar + 3);
        ASSERT_NE(input, std::string::npos) << command;
        EXPECT_EQ(command.substr(bar + 3, input - bar - 3), std::string(RENDER_BINARY)) << command;
        // The script rebuilds the offered line with ffmpeg's logging quieted. Everything after
        // "ffmpeg" up to the pipe is kept, and CROSSFEED_RENDER (the started command) replaces the
        // offered renderer.
        std::ofstream(dir / "offered.sh") << item.before << "ffmpeg -loglevel error" << command.substr(6, bar - 6)
                                          << " | " << tool << command.substr(input) << "\n";
        const Outcome works = shell("sh offered.sh");
        EXPECT_EQ(works.status, 0) << command << "\n" << works.err;
        // A non-empty read shows the rerun really wrote playable audio.
        EXPECT_GT(readFloats(dir / item.writes).size(), 0u) << command;
        fs::remove(dir / item.writes);
    }

    // A reader that goes away is said to have gone; the format was right.
    const Outcome gone = shell(tool + " --type au in.wav - | true");
    EXPECT_EQ(gone.status, 0);  // the pipeline's, which is true's
    EXPECT_NE(gone.err.find("standard output: cannot write: the program reading it went away (broken pipe)"),
              std::string::npos)
        << gone.err;
    // The --type hint must not appear when the chosen type could pass through a pipe.
    EXPECT_EQ(gone.err.find("--type"), std::string::npos) << gone.err;
    const Outcome wrong = shell(tool + " --type wav in.wav - | cat > /dev/null");
    EXPECT_NE(wrong.err.find("(--type au, flac, caf, ogg or mp3 can go through a pipe)"), std::string::npos)
        << wrong.err;
}

// Where the processor has no population count instruction (the baseline
// x86-64 build), each count is a call into libgcc: counting clipped samples
// that way, per pair of frames, once took a quarter of a render's time.
// `make bench` times the conversion; this keeps that call out.
TEST(RenderBinary, CountsClippedSamplesWithoutASoftwareBitCount) {
    // libgcc's software bit counts are named __popcount..., so finding no such name in the
    // binary's bytes shows none is called.
    const std::string program = slurp(RENDER_BINARY);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.find("__popcount"), std::string::npos);
}

}  // namespace
