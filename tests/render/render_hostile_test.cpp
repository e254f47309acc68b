// The renderer against what a hostile user gives it: samples no encoder
// takes, pipes, full disks, cut files, outputs beyond 4 GiB, its own input
// as its output, modules it cannot drive, long and odd names, signals.
// Each ends in a clean result or one line naming the file, never in a
// signal, a hang, a partial file or a damaged one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the renderer in ways run() does not: under a file-size limit, and checks a refusal
// completely.
class HostileInput : public RenderFolder {
protected:
    // The renderer in the folder with `arguments`, its files limited to
    // `limit` bytes, as `ulimit -f` would; waits at most a minute.
    Outcome runLimited(const std::string& arguments, rlim_t limit) {
        const pid_t child = fork();
        if (child == 0) {
            // RLIMIT_FSIZE is set as both the soft and hard limit; it is inherited through the
            // exec by the shell and the renderer.
            const rlimit size{limit, limit};
            const int out = open((root / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The two files are opened before chdir, from the root folder; any failed step ends
            // the child with 127, which fails the check on the status.
            if (chdir(dir.c_str()) != 0 || out < 0 || err < 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // timeout ends a hung renderer after a minute, giving status 124 instead of a stalled
            // test.
            const std::string line = std::string("exec timeout 60 ") + CROSSFEED_RENDER + " " + arguments;
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Outcome result;
        // A child ended by a signal reads as -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(root / "out");
        result.err = slurp(root / "err");
        return result;
    }

    // Refused: status 1, one line naming `subject` and saying `reason`, the folder as it was.
    void expectRefused(const Outcome& result, const std::string& subject, const std::string& reason,
                       const std::set<std::string>& before, const std::string& what) {
        EXPECT_EQ(result.status, 1) << what << "\n" << result.err;
        // Exactly one newline: the refusal is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << "\n" << result.err;
        EXPECT_NE(result.err.find(subject + ": "), std::string::npos) << what << "\n" << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << what << "\n" << result.err;
        EXPECT_EQ(listing(), before) << what;
    }
};

// Every line is the tool's, names `subject`, and there are few of them.
void expectOwnLines(const std::string& err, const std::string& subject) {
    // Every line of the tool's standard error is read.
    std::istringstream lines(err);
    int count = 0;
    // Each line must start with "crossfeed-render: " and the subject; fewer than 30 lines shows
    // that repeated notes were condensed.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("crossfeed-render: " + subject + ": ", 0), 0u) << err;
    EXPECT_LT(count, 30) << err;
}

bool allFinite(const std::vector<float>& samples) {
    for (float sample : samples)
        if (!std::isfinite(sample)) return false;
    return true;
}

TEST_F(HostileInput, NoEncoderIsHandedNonNumbersOrSamplesBeyondWhatItTakes) {
    // Opus is tried only at 48000 Hz, and the other formats only at 44100.
    for (const int rate : {44100, 48000}) {
        auto odd = noise(2 * 6000, 21);
        // Every 37th sample cycles through six kinds: i = 0 gives NaN, i = 37 gives +infinity, and
        // so on to i = 185, which gives 1e30; i = 222 starts again.
        for (std::size_t i = 0; i < odd.size(); i += 37) {
            const float kinds[] = {NAN, INFINITY, -INFINITY, 1e5f, -3e7f, 1e30f};
            odd[i] = kinds[(i / 37) % 6];
        }
        writeAudio(dir / "odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, odd);
        const std::vector<std::string> outputs =
            rate == 48000 ? std::vector<std::string>{"odd.opus"}
                          : std::vector<std::string>{"odd.mp3", "odd.ogg", "odd.flac", "odd-float.wav"};
        for (const auto& name : outputs) {
            const Outcome result = run("odd.wav " + name);
            ASSERT_EQ(result.status, 0) << name << "\n" << result.err;
            // The notes must be named for the output they concern.
            EXPECT_NE(result.err.find(name + ": "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("samples clipped at full scale"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("samples not a number, written as silence"), std::string::npos) << result.err;
            const auto samples = readFloats(dir / name);
            ASSERT_FALSE(samples.empty()) << name;
            EXPECT_TRUE(allFinite(samples)) << name;
            float loudest = 0.0f;
            for (float sample : samples) loudest = std::fmax(loudest, std::fabs(sample));
            // A float file keeps what is finite; the lossy ones got full scale
            // at most, which their decoders give back with a little overshoot.
            EXPECT_TRUE(name == "odd-float.wav" ? loudest > 1e29f : loudest < 4.0f) << name << ": " << loudest;
        }
    }
    // Only the input and its outputs may remain.
    EXPECT_EQ(listing(), (std::set<std::string>{"odd.wav", "odd.opus", "odd.mp3", "odd.ogg", "odd.flac",
                                                 "odd-float.wav"}));
}

TEST_F(HostileInput, APipeOrFifoAsInputIsReadOnceWithItsTags) {
    // One second of tone with title and artist tags, so tags can be checked after a pipe.
    ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=d=1 -ac 2 -metadata title=Piped -metadata artist=Band "
                    "in.wav").status, 0);
    ASSERT_EQ(run("in.wav file.flac").status, 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // cat fills the FIFO in the background while the renderer reads it as a named input.
    const Outcome fifo = shell("cat in.wav > fifo & " + std::string(CROSSFEED_RENDER) + " fifo fifo.flac");
    ASSERT_EQ(fifo.status, 0) << fifo.err;
    // bash process substitution hands the renderer a path to a pipe; the command changes into the
    // folder itself first.
    const Outcome substituted =
        capture("cd '" + dir.string() + "' && timeout 60 bash -c '" + CROSSFEED_RENDER + " <(cat in.wav) sub.flac'");
    ASSERT_EQ(substituted.status, 0) << substituted.err;
    for (const char* name : {"fifo.flac", "sub.flac"}) {
        // Both must match the file render in samples, and must keep the title and artist tags.
        EXPECT_EQ(readFloats(dir / name), readFloats(dir / "file.flac")) << name;
        const Outcome tags = shell(std::string("metaflac --export-tags-to=- ") + name);
        EXPECT_NE(tags.out.find("TITLE=Piped\n"), std::string::npos) << name << "\n" << tags.out;
        EXPECT_NE(tags.out.find("ARTIST=Band\n"), std::string::npos) << name << "\n" << tags.out;
    }
}

// Little-endian bytes, low byte first: little(44100, 4) gives 0x44, 0xAC, 0, 0.
std::string little(std::uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += char(value >> (8 * i) & 0xff);
    return text;
}

// A short 16-bit stereo WAV (RF64 when asked) whose LIST chunk holds `list`
// after its INFO type, before the audio.
std::string wavWithList(const std::string& list, bool rf64 = false) {
    // 4000 zero bytes: 1000 frames of 16-bit stereo.
    const std::string audio(4000, '\0');
    // A 16-byte PCM format chunk: format tag 1, two channels, 44100 Hz, 176400 bytes a second,
    // 4-byte frames, 16 bits.
    const std::string format = "fmt " + little(16, 4) + little(1, 2) + little(2, 2) + little(44100, 4) +
                               little(44100 * 4, 4) + little(4, 2) + little(16, 2);
    // The LIST size counts "INFO" and the list; in RF64, the data size of all ones sends the
    // reader to the ds64 chunk.
    const std::string chunks = format + "LIST" + little(4 + list.size(), 4) + "INFO" + list + "data" +
                               little(rf64 ? 0xffffffffu : audio.size(), 4) + audio;
    // The RIFF size counts "WAVE" and everything after it.
    if (!rf64) return "RIFF" + little(4 + chunks.size(), 4) + "WAVE" + chunks;
    // A 28-byte ds64 body: the RF64 size (4 for "WAVE", 36 for this chunk, then the rest), the
    // audio's size, 1000 frames, and an empty table.
    const std::string ds64 = "ds64" + little(28, 4) + little(4 + 36 + chunks.size(), 8) + little(audio.size(), 8) +
                             little(1000, 8) + little(0, 4);
    return "RF64" + little(0xffffffffu, 4) + "WAVE" + ds64 + chunks;
}

TEST_F(HostileInput, AHeaderLibsndfileWouldNeverFinishIsRefusedAndTheOthersGoOn) {
    // An INFO sub-chunk of unknown id whose size wraps libsndfile's 32-bit
    // check sends it back to that sub-chunk for ever.
    for (std::uint32_t size = 0xfffffff3u; size <= 0xfffffff8u; ++size) {
        // An unknown sub-chunk id, the size under test, then 16 zero bytes.
        const std::string list = "abcd" + little(size, 4) + std::string(16, '\0');
        std::ofstream(dir / "bad.wav", std::ios::binary) << wavWithList(list);
        std::ofstream(dir / "bad.rf64", std::ios::binary) << wavWithList(list, true);
        const auto before = listing();
        const std::string reason = "damaged header: its 'abcd' chunk at byte ";
        // The message must quote the claimed size exactly.
        const std::string past = " claims " + std::to_string(size) + " bytes, past the end of the LIST chunk";
        for (const char* name : {"bad.wav", "bad.rf64"}) {
            // With a 10-second timeout, a walk that never ends gives status 124 and fails the
            // status-1 check instead of hanging the test.
            const Outcome alone = capture("cd '" + dir.string() + "' && timeout 10 " + CROSSFEED_RENDER + " " +
                                          name + " out.wav");
            expectRefused(alone, name, reason, before, name);
            EXPECT_NE(alone.err.find(past), std::string::npos) << alone.err;
        }
        const Outcome piped =
            capture("cd '" + dir.string() + "' && cat bad.wav | timeout 10 " + CROSSFEED_RENDER + " - out.wav");
        expectRefused(piped, "standard input", reason, before, "through a pipe");
    }
    // A W64 chunk smaller than its own header.
    writeAudio(dir / "small.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 1000, 32));
    std::string w64 = slurp(dir / "small.w64");
    // The audio chunk, found by the start of its 16-byte id; its offset is the byte the message
    // must name.
    const auto audio = w64.find("data\xf3\xac\xd3\x11");
    ASSERT_NE(audio, std::string::npos);
    // A 16-byte id, a size of 8 (less than the 16-byte id plus the 8-byte size), then 8 padding
    // bytes.
    w64.insert(audio, "abcdefghijklmnop" + little(8, 8) + std::string(8, '\0'));
    // The container's 8-byte size at byte 16 is updated, so that only the inserted chunk is wrong.
    w64.replace(16, 8, little(w64.size(), 8));
    std::ofstream(dir / "small.w64", std::ios::binary) << w64;
    expectRefused(run("small.w64 out.wav"), "small.w64",
                  "damaged header: its 'abcd' chunk at byte " + std::to_string(audio) +
                      " claims 8 bytes, fewer than its own 24-byte header",
                  listing(), "W64");
    // Through a pipe the header's end is not known: a chunk sized to the end
    // of every number must end the walk, not wrap it back to the start.
    writeAudio(dir / "huge.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 1000, 32));
    w64 = slurp(dir / "huge.w64");
    // One bit of the audio chunk's id is flipped, so the walk does not stop at the audio.
    w64[w64.find("data\xf3\xac\xd3\x11") + 15] ^= 1;  // no longer the audio's id
    // Padded to a multiple of 8, where W64 chunks start.
    w64.resize((w64.size() + 7) / 8 * 8, '\0');
    // A chunk whose size is the largest 64-bit value.
    w64 += "abcdefghijklmnop" + little(~std::uint64_t(0), 8);
    std::ofstream(dir / "huge.w64", std::ios::binary) << w64;
    const Outcome huge = shell("cat huge.w64 | timeout 10 " + std::string(CROSSFEED_RENDER) + " - out.wav");
    EXPECT_NE(huge.status, 124) << "a W64 chunk sized to the end hangs the walk through a pipe";
    for (const char* name : {"good1.wav", "good2.wav", "good3.wav"})
        writeAudio(dir / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 3000, 30));
    // bad.wav here is the one left by the last pass of the first loop.
    const Outcome folder = capture("cd '" + dir.string() + "' && timeout 20 " + CROSSFEED_RENDER +
                                   " --jobs 2 -o out bad.wav good1.wav good2.wav good3.wav");
    EXPECT_EQ(folder.status, 1) << folder.err;
    EXPECT_NE(folder.err.find("bad.wav: cannot read it as audio: damaged header"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("3 of 4 files rendered into out, 1 failed"), std::string::npos) << folder.err;
    for (const char* name : {"good1.wav", "good2.wav", "good3.wav"})
        EXPECT_EQ(readFloats(dir / "out" / name).size(), 2u * 3000) << name;

    // Sizes that hold together, an odd one with its pad byte among them, are
    // read; so is an ID3 trailer after the RIFF chunk, which is none of it.
    const std::string fine = "INAM" + little(5, 4) + "Tune" + std::string(2, '\0') + "xyzw" + little(2, 4) + "ab";
    // INAM holds 5 bytes plus one pad byte; xyzw holds 2. A 128-byte trailer starting "TAG"
    // follows the RIFF chunk.
    std::ofstream(dir / "fine.wav", std::ios::binary) << wavWithList(fine) + "TAG" + std::string(125, 'x');
    const Outcome read = run("fine.wav fine-out.wav");
    EXPECT_EQ(read.status, 0) << read.err;
    // The audio is 1000 frames, so 2000 samples.
    EXPECT_EQ(readFloats(dir / "fine-out.wav").size(), 2u * 1000);
}

// A writer that sends the start of a WAV into a named pipe and stalls.
TEST_F(HostileInput, AStreamThatStallsHoldsUpOnlyItsOwnFile) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeAudio(dir / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 3000, 31));
    // The FIFO is named first, so it stalls while the others wait to be rendered.
    ASSERT_EQ(mkfifo((dir / "stalled.wav").c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int err = open((root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (chdir(dir.c_str()) != 0 || err < 0) _exit(127);
        dup2(err, STDERR_FILENO);
        execl(CROSSFEED_RENDER, CROSSFEED_RENDER, "--jobs", "2", "-o", "out", "stalled.wav", "a.wav", "b.wav", "c.wav",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // This open blocks until the renderer opens the FIFO for reading.
    const int writer = open((dir / "stalled.wav").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string wav = slurp(dir / "a.wav");
    // Only the first 30 bytes of a.wav: too few for a complete header.
    ASSERT_EQ(write(writer, wav.data(), 30), 30);
    // The other files are rendered while that one waits for its writer.
    bool others = false;
    // Polls for at most 1000 × 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && !others; ++i) {
        others = fs::exists(dir / "out/a.wav") && fs::exists(dir / "out/b.wav") && fs::exists(dir / "out/c.wav");
        if (!others) usleep(10000);
    }
    EXPECT_TRUE(others) << "the other files wait for the stalled one";
    // The rest of a.wav, so that the stalled output must equal a.wav's.
    EXPECT_EQ(write(writer, wav.data() + 30, wav.size() - 30), ssize_t(wav.size() - 30));
    close(writer);
    const int status = ended(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(root / "err");
    EXPECT_NE(slurp(root / "err").find("4 of 4 files rendered into out"), std::string::npos) << slurp(root / "err");
    EXPECT_EQ(readFloats(dir / "out/stalled.wav"), readFloats(dir / "out/a.wav"));
}

TEST_F(HostileInput, AFullDiskFailsTheOutputAndLeavesTheOldOneAlone) {
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 2 * 44100, 22));
    for (const char* extension : {"mp3", "ogg", "flac", "wav"}) {
        const std::string whole = std::string("whole.") + extension, kept = std::string("kept.") + extension;
        ASSERT_EQ(run("in.wav " + whole).status, 0) << whole;
        // The size of a complete output in this format, from which the limits are taken.
        const rlim_t size = rlim_t(fs::file_size(dir / whole));
        std::ofstream(dir / kept) << "a good file";
        const auto before = listing();
        // Early in the audio, near its end (an encoder's last flush) and in
        // the tags written after it.
        for (const rlim_t limit : {size / 3, size - 3000, size - 1500, size - 600, size - 1}) {
            // --force, so that the run would replace kept if it succeeded; the failure must leave
            // it as it was.
            const Outcome result = runLimited("--force in.wav " + kept, limit);
            expectRefused(result, kept, "File too large", before, kept + " limited to " + std::to_string(limit));
            EXPECT_EQ(slurp(dir / kept), "a good file");
        }
    }
}

TEST_F(HostileInput, ACutInputOfAnyEncodingFailsWithTheFramesItsHeaderPromised) {
    const struct {
        const char* name;
        int format;
    } cases[] = {{"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},    {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                 {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},    {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                 {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM}, {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                 {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},      {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
                 {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16}};
    for (const auto& item : cases) {
        writeAudio(dir / item.name, item.format, 2, 44100, noise(2 * 20000, 23));
        SF_INFO info{};
        // Read before the cut, so that info.frames is what the header promises: 20000.
        readFloats(dir / item.name, &info);
        // The file is cut to 70 percent of its bytes.
        fs::resize_file(dir / item.name, fs::file_size(dir / item.name) * 7 / 10);
        const auto before = listing();
        const Outcome result = run(std::string(item.name) + " out.flac");
        expectRefused(result, item.name, "; its header promises " + std::to_string(info.frames) + "; nothing written",
                      before, item.name);
    }

    // Through a pipe: a cut stream fails; a whole one, and one whose writer
    // could not know its length (ffmpeg's all-ones sizes), do not.
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 20000, 24));
    const auto before = listing();
    // 30000 bytes minus the 44-byte header leave 29956 bytes, or 7489 frames of 4 bytes.
    expectRefused(shell("head -c 30000 in.wav | " + std::string(CROSSFEED_RENDER) + " - cut.flac"), "standard input",
                  "ends after 7489 frames; its header promises 20000", before, "cut pipe");
    ASSERT_EQ(shell("cat in.wav | " + std::string(CROSSFEED_RENDER) + " - whole.flac").status, 0);
    // An ffmpeg WAV sent down a pipe, with the all-ones sizes the comment above describes, must
    // still render whole.
    ASSERT_EQ(shell("ffmpeg -loglevel error -i in.wav -f wav - | " + std::string(CROSSFEED_RENDER) + " - streamed.flac")
                  .status,
              0);
    // The same stream saved as a file, with those sizes kept, must also read whole.
    ASSERT_EQ(shell("ffmpeg -loglevel error -i in.wav -f wav - > streamed.wav").status, 0);
    ASSERT_EQ(run("streamed.wav streamed-file.flac").status, 0);
    for (const char* name : {"whole.flac", "streamed.flac", "streamed-file.flac"})
        EXPECT_EQ(readFloats(dir / name).size(), 2u * 20000) << name;
}

TEST_F(HostileInput, WavAudioBeyondFourGibibytesIsWrittenAsRf64AndAiffRefused) {
    // A header promising 3 GiB of 16-bit audio over a sparse file: no disk
    // space, and nothing is rendered for long, since each run is stopped
    // once its output's header shows the decision.
    constexpr std::uint32_t kData = 3u << 30;
    auto little = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i) text += char(value >> (8 * i) & 0xff);
        return text;
    };
    // A 44-byte WAV header whose sizes promise kData bytes of audio.
    std::ofstream(dir / "huge.wav", std::ios::binary)
        << "RIFF" << little(36 + kData, 4) << "WAVEfmt " << little(16, 4) << little(1, 2) << little(2, 2)
        << little(44100, 4) << little(44100 * 4, 4) << little(4, 2) << little(16, 2) << "data" << little(kData, 4);
    // Extending the file without writing leaves it sparse on file systems that support that.
    fs::resize_file(dir / "huge.wav", 44 + std::uintmax_t(kData));
    struct stat status {};
    ASSERT_EQ(stat((dir / "huge.wav").c_str(), &status), 0);
    // More than 1 MiB really allocated means the file is not sparse, so the test is skipped
    // instead of filling the disk.
    if (status.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "the temporary folder's file system has no sparse files";

    const auto before = listing();
    // Written as float, each 2-byte sample takes 4 bytes, so 3 GiB becomes 6.0 GiB.
    expectRefused(run("--bits float huge.wav big.aiff"), "big.aiff",
                  "AIFF holds at most 4 GiB and this audio takes 6.0 GiB", before, "AIFF");
    // 6 GiB as float needs RF64; the same audio as 16-bit fits plain WAV.
    for (const auto& [arguments, magic] : {std::pair<std::string, std::string>{"--bits float huge.wav big.wav", "RF64"},
                                           {"huge.wav fits.wav", "RIFF"}}) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            const int err = open((root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            // exec makes the renderer the forked child itself, so the SIGTERM below reaches it.
            const std::string line = "exec " + std::string(CROSSFEED_RENDER) + " " + arguments;
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string head;
        // Polls for at most 1000 × 5 ms, until the temporary file's first four bytes exist.
        for (int i = 0; i < 1000 && head.size() < 4; ++i) {
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().filename().string().find(".part-") != std::string::npos)
                    head = slurp(entry.path()).substr(0, 4);
            if (head.size() < 4) usleep(5000);
        }
        // SIGTERM is 15, so the renderer must exit with 143.
        kill(child, SIGTERM);
        const int ending = ended(child);
        EXPECT_EQ(head, magic) << arguments;
        ASSERT_TRUE(WIFEXITED(ending)) << arguments;
        EXPECT_EQ(WEXITSTATUS(ending), 128 + SIGTERM);
        // The temporary file must be gone, and no output made.
        EXPECT_EQ(listing(), before) << arguments;
        const std::string said = slurp(root / "err");
        // The RF64 notice must appear for the float run and only for it.
        EXPECT_EQ(said.find("big.wav: more than 4 GiB of audio: writing RF64") != std::string::npos, magic == "RF64")
            << said;
    }
}

TEST_F(HostileInput, StandardOutputIsWrittenThroughTheDescriptorGiven) {
    std::ofstream(dir / "log.csv") << "my log\n";
    // The append redirection must be kept: the CSV goes after "my log" instead of replacing it.
    ASSERT_EQ(shell(std::string(CROSSFEED_RENDER) + " --response - >> log.csv").status, 0);
    const std::string log = slurp(dir / "log.csv");
    EXPECT_EQ(log.rfind("my log\n# Crossfeed responses", 0), 0u) << log.substr(0, 80);

    writeAudio(dir / "in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 5000, 25));
    const std::string input = slurp(dir / "in.au");
    const auto before = listing();
    // Standard output appends to the very file being read; the run is refused and the file keeps
    // its bytes.
    expectRefused(shell(std::string(CROSSFEED_RENDER) + " in.au - >> in.au"), "standard output", "is the input file",
                  before, "appending to the input");
    EXPECT_EQ(slurp(dir / "in.au"), input);

    std::ofstream(dir / "more.au") << "head";
    // Appending to another file works: "head" followed by the AU file's start.
    ASSERT_EQ(shell(std::string(CROSSFEED_RENDER) + " in.au - >> more.au").status, 0);
    EXPECT_EQ(slurp(dir / "more.au").substr(0, 8), "head.snd");
}

TEST_F(HostileInput, AModuleThatCannotBeDrivenIsRefusedBeforeUse) {
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 1000, 26));
    const struct {
        const char* kind;
        const char* reason;
    } cases[] = {{"magic", "its record has the wrong magic number"},
                 {"outputs", "the effect has 2 inputs and 8 outputs; only a stereo effect"},
                 {"no-replacing", "the effect has no replacing entry"},
                 {"programs", "its record declares 2000000000 programs"},
                 {"mono", "the effect has 1 input and 1 output; only a stereo effect"}};
    const auto before = listing();
    // The test module, whose record is spoiled in the way ODD_RECORD names.
    const std::string module = "--module '" + std::string(ODD_RECORD_MODULE) + "' ";
    for (const auto& item : cases) {
        const std::string odd = std::string("ODD_RECORD=") + item.kind + " ";
        // Each refusal must name the module's path, for a render and for --response alike.
        expectRefused(shell(odd + CROSSFEED_RENDER + " " + module + "in.wav out.wav"), ODD_RECORD_MODULE, item.reason,
                      before, item.kind);
        expectRefused(shell(odd + CROSSFEED_RENDER + " " + module + "--response -"), ODD_RECORD_MODULE, item.reason,
                      before, std::string(item.kind) + " --response");
    }
    // --list must refuse the module with the huge program count too.
    expectRefused(shell(std::string("ODD_RECORD=programs ") + CROSSFEED_RENDER + " " + module + "--list"),
                  ODD_RECORD_MODULE, "its record declares 2000000000 programs", before, "--list");
}

TEST_F(HostileInput, NamesOfAnyLengthOrCharacterStayWhole) {
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 1000, 27));
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\xc3\xa9";  // é: its two bytes are never parted
    // Names of 250 and 254 bytes, the second made of two-byte characters.
    for (const std::string& name : {std::string(246, 'n') + ".wav", accents + ".wav"}) {
        const Outcome result = run("in.wav " + name);
        ASSERT_EQ(result.status, 0) << name.size() << "\n" << result.err;
        EXPECT_EQ(readFloats(dir / name).size(), 2000u);
    }
    // A newline in a name is shown escaped, so a failure stays one line.
    const auto before = listing();
    // The shell puts a real newline in the name; the message must show it escaped.
    expectRefused(run("\"$(printf \"a\\nb.wav\")\" out.wav"), "a\\nb.wav", "No such file or directory", before,
                  "newline");
}

TEST_F(HostileInput, EverySignalThatEndsTheRenderRemovesItsTemporaryFile) {
    writeAudio(dir / "head.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 4410, 28));
    // Each signal must end the renderer with 128 plus its number and remove the temporary file.
    for (const int signal : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
        int feed = -1;
        const pid_t child = renderStalled(dir, "out.wav", slurp(dir / "head.au"), feed);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(appears(dir, ".out.wav.part-")) << signal;
        kill(child, signal);
        const int status = ended(child);
        close(feed);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(listing(), (std::set<std::string>{"head.au"})) << signal;
    }
}

TEST_F(HostileInput, WhatTheLibrariesPrintComesAsOurLinesNeverIntoTheAudio) {
    // A two-second MP3 with a title, which ffmpeg gives an ID3 tag at its start.
    ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=d=2 -ac 2 -metadata title=Tune in.mp3").status, 0);
    std::string bytes = slurp(dir / "in.mp3");
    ASSERT_EQ(bytes.substr(0, 3), "ID3");
    // A tag size far beyond the file.
    std::string tag = bytes;
    // Bytes 6 to 9 hold the ID3v2 size in seven bits each; four 0x7f bytes claim 268435455 bytes.
    tag.replace(6, 4, "\x7f\x7f\x7f\x7f");
    std::ofstream(dir / "tag.mp3", std::ios::binary) << tag;
    const auto before = listing();
    const Outcome badTag = run("tag.mp3 out.wav");
    expectRefused(badTag, "tag.mp3", "cannot read it as audio", before, "ID3 size");
    // The failure must not be reported as a missing file.
    EXPECT_EQ(badTag.err.find("does not exist"), std::string::npos) << badTag.err;

    // Frames zeroed in the middle: the decoder's notes come as our lines.
    std::string garbled = bytes;
    garbled.replace(garbled.size() / 2, 600, std::string(600, '\0'));
    std::ofstream(dir / "garbled.mp3", std::ios::binary) << garbled;
    // Only the form of the messages is checked here, not the status.
    const Outcome noisy = run("--keep-partial garbled.mp3 out.wav");
    EXPECT_NE(noisy.err, "");
    expectOwnLines(noisy.err, "garbled.mp3");

    // 38 bytes whose header claims 1302996 frames of a MIDI sample dump, a
    // reader of libsndfile that makes audio up where the file has none, and
    // prints on standard output while the audio would go there.
    const unsigned char dump[] = {0xf0, 0x7e, 0x00, 0x01, 0x00, 0x00, 0x10, 0x48, 0x50, 0x07, 0x54, 0x43, 0x4f,
                                  0x4e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 0xff, 0xff, 0x1f,
                                  0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0x38};
    std::ofstream(dir / "dump.mp3", std::ios::binary).write(reinterpret_cast<const char*>(dump), sizeof dump);
    // A readable dump would send audio to standard output, here dump.au.
    const Outcome made = shell(std::string(CROSSFEED_RENDER) + " --type au dump.mp3 - > dump.au");
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find("dump.mp3: cannot read it as audio: it reads as SDS 16-bit whose header claims 1302996 "
                            "frames, more than its 38 bytes can hold"),
              std::string::npos)
        << made.err;
    // dump.au must stay empty: nothing the library prints reached the audio.
    EXPECT_EQ(fs::file_size(dir / "dump.au"), 0u);
    expectOwnLines(made.err, "dump.mp3");

    // Real dumps, damaged in the middle, read side by side: the reader's
    // complaints, each different, come once each with a count, named for
    // the file they are of, and none reaches the audio.
    const auto tone = noise(20000, 29);
    for (const char mark : {'1', '2', '3'}) {
        const fs::path name = dir / (std::string("damaged") + mark + ".sds");
        writeAudio(name, SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 44100, tone);
        std::string sds = slurp(name);
        // Each file is damaged with its own mark, so each file's complaint differs.
        sds.replace(sds.size() / 2, 600, std::string(600, mark));
        std::ofstream(name, std::ios::binary) << sds;
    }
    // The complaints do not fail the run: all three render.
    const Outcome damaged = run("--type au -o out damaged1.sds damaged2.sds damaged3.sds");
    ASSERT_EQ(damaged.status, 0) << damaged.err;
    for (const char mark : {'1', '2', '3'}) {
        const std::string name = std::string("damaged") + mark + ".sds";
        EXPECT_EQ(readFloats(dir / "out" / (std::string("damaged") + mark + ".au")).size(), 2 * tone.size());
        // The complaint's text includes the file's own mark.
        const std::string complaint = std::string("Error A : 3") + mark;
        // Each complaint must appear once as it was printed, and again with a count in
        // parentheses.
        EXPECT_NE(damaged.err.find("crossfeed-render: " + name + ": " + complaint + "\n"), std::string::npos)
            << damaged.err;
        EXPECT_NE(damaged.err.find("crossfeed-render: " + name + ": " + complaint + " ("), std::string::npos)
            << damaged.err;
        // The first occurrence of the complaint must follow that file's own name, so no other file
        // is blamed for it.
        EXPECT_EQ(damaged.err.find(": " + complaint), damaged.err.find(name + ": " + complaint) + name.size())
            << damaged.err;
    }
    // Fewer than 30 lines in all, so repeated complaints were condensed.
    EXPECT_LT(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 30) << damaged.err;
}

}  // namespace
