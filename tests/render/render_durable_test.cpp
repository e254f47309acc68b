// Outputs that last: each synced before it takes its name and its folder
// after, and every way of failing to put it in place (a sync, a close or
// a rename that fails, a file that takes the name meanwhile) leaving the
// old file as it was and no temporary one behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "render/render_support.h"
#include "support/module_under_test.h"

namespace fs = std::filesystem;

namespace {

using namespace render_support;

class RenderDurable : public RenderFolder {
protected:
    void SetUp() override {
        RenderFolder::SetUp();
        writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 4000, 41));
    }
    // The renderer whose calls that put an output in place are recorded,
    // and those `faults` names fail (tests/render/output_faults.cpp).
    Outcome faulty(const std::string& faults, const std::string& arguments) {
        fs::remove(root / "calls");
        return shell("RENDER_FAULTS=" + faults + " RENDER_CALLS=" + (root / "calls").string() + " " + FAULTY_RENDER +
                     " " + arguments);
    }
    std::string calls() const { return slurp(root / "calls"); }
};

TEST_F(RenderDurable, EachOutputIsSyncedBeforeItTakesItsNameAndItsFolderAfter) {
    const std::string once = "fsync output\nrename\nfsync folder\n";
    Outcome result = faulty("", "in.wav out.flac");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls(), once);
    result = faulty("", "--force in.wav out.flac");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls(), once) << "replacing";
    result = faulty("", "--jobs 1 -o out in.wav out.flac");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls(), once + once) << "a folder";
    result = faulty("", "--response r.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(calls(), once) << "--response";
    EXPECT_EQ(readFloats(dir / "out.flac").size(), 2u * 4000);
}

TEST_F(RenderDurable, AnOutputThatCannotBePutInPlaceLeavesTheOldOneAlone) {
    const struct {
        const char* fault;
        const char* reason;
    } cases[] = {{"fsync", "cannot write: Input/output error"},
                 {"close", "cannot write: Input/output error"},
                 {"rename", "cannot rename into place: Read-only file system"}};
    for (const auto& item : cases) {
        fs::remove(dir / "out.wav");
        const auto before = listing();
        for (const char* arguments : {"in.wav out.wav", "--response out.wav"}) {
            const Outcome fresh = faulty(item.fault, arguments);
            EXPECT_EQ(fresh.status, 1) << item.fault;
            EXPECT_EQ(fresh.err, std::string("crossfeed-render: out.wav: ") + item.reason + "\n") << item.fault;
            EXPECT_EQ(listing(), before) << item.fault << " " << arguments;
        }
        std::ofstream(dir / "out.wav") << "mine";
        const Outcome forced = faulty(item.fault, "--force in.wav out.wav");
        EXPECT_EQ(forced.status, 1) << item.fault;
        EXPECT_NE(forced.err.find(item.reason), std::string::npos) << forced.err;
        EXPECT_EQ(slurp(dir / "out.wav"), "mine") << item.fault;
        EXPECT_EQ(listing().size(), before.size() + 1) << item.fault;
    }
    // Once renamed, the output is there whole; a folder that cannot be
    // synced is said, since it may not hold the name after a power cut.
    const Outcome unsynced = faulty("folder-sync", "in.wav new.wav");
    EXPECT_EQ(unsynced.status, 1);
    EXPECT_EQ(unsynced.err, "crossfeed-render: new.wav: written, but its folder cannot be synced: Input/output error\n");
    EXPECT_EQ(readFloats(dir / "new.wav").size(), 2u * 4000);
}

TEST_F(RenderDurable, AFileThatTakesTheNameDuringTheRenderIsReplacedOnlyWhenForced) {
    writeAudio(dir / "head.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 4410, 42));
    for (const bool force : {false, true}) {
        fs::remove(dir / "out.wav");
        int feed = -1;
        const pid_t child = renderStalled(dir, "out.wav", slurp(dir / "head.au"), feed,
                                          force ? std::vector<std::string>{"--force"} : std::vector<std::string>{});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(appears(dir, ".out.wav.part-"));
        std::ofstream(dir / "out.wav") << "theirs";
        close(feed);
        const int status = ended(child);
        ASSERT_TRUE(WIFEXITED(status)) << force;
        EXPECT_EQ(WEXITSTATUS(status), force ? 0 : 1) << force;
        if (force) EXPECT_EQ(readFloats(dir / "out.wav").size(), 2u * 4410);
        else EXPECT_EQ(slurp(dir / "out.wav"), "theirs");
        EXPECT_EQ(listing(), (std::set<std::string>{"head.au", "in.wav", "out.wav"})) << force;
    }
}

}  // namespace
