// Tags and pictures carried from input to output, and what is not carried
// because the crossfeed made it untrue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "crossfeed/descriptor.h"
#include "render/render_support.h"
#include "support/module_under_test.h"

namespace fs = std::filesystem;

namespace {

using namespace render_support;

using RenderTags = RenderFolder;

// The fields of a WAV file's RIFF INFO list, by their four-letter names.
std::map<std::string, std::string> infoFields(const fs::path& path) {
    // The whole file is read as bytes; RIFF sizes are little-endian 32-bit values, so the lambda
    // builds each one from its fourth byte down to its first (bytes 10 00 00 00 give 16).
    const std::string bytes = slurp(path);
    auto size = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        return std::size_t(value);
    };
    std::map<std::string, std::string> fields;
    // Chunks start at byte 12, after the RIFF header and its form type. Each step skips an 8-byte
    // header, the body, and one pad byte when the size is odd, so a 5-byte chunk advances 8 + 5 +
    // 1 = 14.
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + size(at + 4) + (size(at + 4) & 1)) {
        // Only LIST chunks whose list type is INFO are read. The loop's step passes over every
        // other chunk.
        if (bytes.compare(at, 4, "LIST") != 0 || bytes.compare(at + 8, 4, "INFO") != 0) continue;
        // The list's end is clamped to the file's length, so a size larger than what remains stops
        // the field loop at the last byte.
        const std::size_t end = std::min(bytes.size(), at + 8 + size(at + 4));
        // Fields begin after the LIST header and its 4-byte INFO type, with the same even padding
        // as top-level chunks.
        for (std::size_t field = at + 12; field + 8 <= end; field += 8 + size(field + 4) + (size(field + 4) & 1)) {
            const std::string text = bytes.substr(field + 8, size(field + 4));
            // INFO strings may end in NUL padding, so the text is cut at the first NUL. A field ID
            // seen twice keeps the later text.
            fields[bytes.substr(field, 4)] = text.substr(0, text.find('\0'));
        }
    }
    return fields;
}

TEST_F(RenderTags, TagsAndPicturesTravelWithTheAudio) {
    // This is 4410 stereo frames, 0.1 s at 44100 Hz, written as 16-bit FLAC for metaflac to tag.
    writeAudio(dir / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 4410, 2));
    // A small PNG-signature picture; metaflac stores the bytes and sizes as given.
    std::ofstream(dir / "cover.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(300, 'p');
    // A script, since the shell line is quoted already.
    std::ofstream(dir / "tag.sh") << "metaflac --remove-all-tags --set-tag=TITLE=Song --set-tag=ARTIST=Band "
                                     "--set-tag=ALBUM=Record --set-tag=DATE=1999 --set-tag=TRACKNUMBER=3 "
                                     "'--set-tag=REPLAYGAIN_TRACK_GAIN=-6.5 dB' --set-tag=REPLAYGAIN_ALBUM_PEAK=0.9 "
                                     "--set-tag=MOOD=calm --set-tag=COMMENT=mine "
                                     "'--import-picture-from=3|image/png|front|500x500x24/7|cover.png' in.flac\n";
    // The script runs in the test's folder, so cover.png and in.flac are found by bare name.
    const Outcome tagged = shell("sh tag.sh");
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    // Program 1 is expected as "Lounge room" in the ENCODER note below, where 71 samples at 44100
    // Hz give 71 / 44100 = 1.61 ms.
    const Outcome flac = run("--program 1 in.flac out.flac");
    ASSERT_EQ(flac.status, 0) << flac.err;
    // ReplayGain measured the input's level, which the crossfeed changed.
    EXPECT_NE(flac.err.find("out.flac: ReplayGain tags not copied, as the crossfeed changed the level"),
              std::string::npos)
        << flac.err;
    // Exported tags come one NAME=value per line. Each check adds "\n" so a tag's value must end
    // there and cannot match a longer one.
    const Outcome exported = shell("metaflac --export-tags-to=- out.flac");
    const std::string note = "crossfeed-render " + std::string(crossfeed::versionText(crossfeed::kVersion).text) +
                             ": crossfeed program \"Lounge room\", delay 71 samples = 1.61 ms at 44100 Hz";
    for (const std::string& tag : std::vector<std::string>{"TITLE=Song", "ARTIST=Band", "ALBUM=Record", "DATE=1999", "TRACKNUMBER=3",
                                  "MOOD=calm", "COMMENT=mine", "ENCODER=" + note})
        EXPECT_NE(exported.out.find(tag + "\n"), std::string::npos) << tag << "\n" << exported.out;
    // Neither the track gain nor the album peak may survive.
    EXPECT_EQ(exported.out.find("REPLAYGAIN"), std::string::npos) << exported.out;
    // The picture's bytes must come out exactly as imported.
    ASSERT_EQ(shell("metaflac --export-picture-to=cover-out.png out.flac").status, 0);
    EXPECT_EQ(slurp(dir / "cover-out.png"), slurp(dir / "cover.png"));
    // The width, height, depth and colours are those declared in the import line, not anything
    // read from the picture's bytes, so they show that the block's fields were copied too.
    const Outcome picture = shell("metaflac --list --block-type=PICTURE out.flac");
    for (const char* line : {"width: 500\n", "height: 500\n", "depth: 24\n", "colors: 7\n"})
        EXPECT_NE(picture.out.find(line), std::string::npos) << line << picture.out;

    // FLAC into WAV: RIFF INFO holds the common tags, date and track too.
    ASSERT_EQ(run("in.flac flac.wav").status, 0);
    // This render uses no options, so the default program applies; only the tags are checked here.
    const auto fields = infoFields(dir / "flac.wav");
    const std::map<std::string, std::string> expected = {
        {"INAM", "Song"}, {"IART", "Band"}, {"IPRD", "Record"}, {"ICRD", "1999"}, {"ITRK", "3"}, {"ICMT", "mine"}};
    for (const auto& [field, text] : expected) {
        const auto found = fields.find(field);
        EXPECT_TRUE(found != fields.end() && found->second == text) << field;
    }
    // The software field must be present once; its text is not compared.
    EXPECT_EQ(fields.count("ISFT"), 1u);

    // ID3 from an MP3 that ffmpeg made, into FLAC; RIFF INFO into WAV.
    ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=d=0.5 -ac 2 -metadata title=Tune -metadata artist=Player "
                    "in.mp3").status, 0);
    ASSERT_EQ(run("in.mp3 mp3.flac").status, 0);
    const Outcome fromMp3 = shell("metaflac --export-tags-to=- mp3.flac");
    EXPECT_NE(fromMp3.out.find("TITLE=Tune\n"), std::string::npos) << fromMp3.out;
    EXPECT_NE(fromMp3.out.find("ARTIST=Player\n"), std::string::npos) << fromMp3.out;
    ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=d=0.5 -ac 2 -metadata title=Take -metadata artist=Crew "
                    "-metadata comment=theirs in.wav").status, 0);
    ASSERT_EQ(run("in.wav out.wav").status, 0);
    const Outcome info = shell("ffprobe -loglevel error -show_entries format_tags -of default=nw=1 out.wav");
    // Only the start of the encoder tag is checked, so the note's version and program text are
    // free to vary.
    for (const char* tag : {"TAG:title=Take", "TAG:artist=Crew", "TAG:comment=theirs", "TAG:encoder=crossfeed-render"})
        EXPECT_NE(info.out.find(tag), std::string::npos) << tag << "\n" << info.out;
}

// A tagger or a sync tool replaces INPUT (writes a new file, renames it
// into place) or deletes it while its audio is being rendered: the output
// keeps the tags of the audio it holds.
TEST_F(RenderTags, TagsComeFromTheVeryFileWhoseAudioWasRendered) {
    // Two one-minute sines differ in pitch and in their title and artist. The length keeps the
    // render running long enough to be stopped mid-file.
    for (const auto& [name, frequency, title] : {std::tuple<const char*, int, const char*>{"old.flac", 440, "Old"},
                                                 {"new.flac", 660, "New"}})
        ASSERT_EQ(shell("ffmpeg -loglevel error -f lavfi -i sine=f=" + std::to_string(frequency) +
                        ":d=60 -ac 2 -metadata title=" + title + " -metadata artist=" + title + "Band " + name)
                      .status,
                  0);
    // An uninterrupted render of old.flac gives the audio each interrupted render must match.
    ASSERT_EQ(run("old.flac reference.flac").status, 0);
    const auto reference = readFloats(dir / "reference.flac");
    for (const bool replaced : {true, false}) {
        // Each round starts from a copy of old.flac. overwrite_existing is needed because the
        // previous round leaves a file at in.flac (or not, after the delete round).
        fs::copy_file(dir / "old.flac", dir / "in.flac", fs::copy_options::overwrite_existing);
        // The last round's output is removed, since without --force the renderer refuses an OUTPUT
        // that already exists.
        fs::remove(dir / "out.flac");
        // fork and execl keep the renderer's own pid, which the test needs to stop and resume it.
        // Its standard error goes to root/err.
        const pid_t child = fork();
        if (child == 0) {
            // root is the absolute mkdtemp path, so opening it before chdir still lands in the
            // test's root.
            const int err = open((root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (chdir(dir.c_str()) != 0 || err < 0) _exit(127);
            dup2(err, STDERR_FILENO);
            execl(CROSSFEED_RENDER, CROSSFEED_RENDER, "in.flac", "out.flac", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Stopped while it renders, once its output has begun.
        ASSERT_TRUE(appears(dir, ".out.flac.part-"));
        kill(child, SIGSTOP);
        int status = 0;
        // WUNTRACED makes waitpid report the stop, so in.flac is touched only once the renderer is
        // really halted.
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the render ended before it could be stopped";
        if (replaced) {
            // Copying to a temporary name and renaming it swaps in.flac for a different file in
            // one step, as a tagger or sync tool does.
            fs::copy_file(dir / "new.flac", dir / "in.flac.tmp");
            fs::rename(dir / "in.flac.tmp", dir / "in.flac");
        } else {
            fs::remove(dir / "in.flac");
        }
        kill(child, SIGCONT);
        // ended kills a renderer still running after five seconds and returns -1, which WIFEXITED
        // rejects.
        status = ended(child);
        const std::string what = replaced ? "replaced" : "deleted";
        ASSERT_TRUE(WIFEXITED(status)) << what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << what << "\n" << slurp(root / "err");
        // The audio must equal the reference: the renderer kept reading the file it had opened,
        // not whatever the name now points to.
        EXPECT_EQ(readFloats(dir / "out.flac"), reference) << what;
        const Outcome tags = shell("metaflac --export-tags-to=- out.flac");
        // The "Old" tags show the tags came from that same opened file. After replacement the path
        // holds "New"; after deletion it holds nothing.
        EXPECT_NE(tags.out.find("TITLE=Old\n"), std::string::npos) << what << "\n" << tags.out;
        EXPECT_NE(tags.out.find("ARTIST=OldBand\n"), std::string::npos) << what << "\n" << tags.out;
    }
}

}  // namespace
