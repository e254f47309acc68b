// State as a host keeps it in its session: the values and the program, in
// a byte format of their own that carries how many values it holds; states
// of the first format, which hosts have saved, still load. Anything but a
// whole state of a known format is refused and leaves the instance as it
// was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "clap/clap_fixture.h"

namespace {

using crossfeed::kDelayParameter;
using crossfeed::kLevelParameter;

using Bytes = std::vector<std::uint8_t>;

// Appends the lowest `size` bytes of value, low byte first. For example, 0x0102 with size 4 gives
// 02 01 00 00, so every field in these states is little-endian.
void put(Bytes& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putDouble(Bytes& bytes, double value) {
    std::uint64_t bits;
    // Copies the double's bit pattern so its exact IEEE bytes go into the state. A cast would
    // convert the value instead.
    std::memcpy(&bits, &value, 8);
    put(bytes, bits, 8);
}

// The documented layouts, written out by hand: the first format's,
Bytes stateOf(double level, double delay, std::int32_t program, std::uint32_t format = 1) {
    // First format: magic, format, level, delay, then program. That is 4+4+8+8+4 = 28 bytes.
    Bytes bytes = {'X', 'F', 's', 't'};
    put(bytes, format, 4);
    putDouble(bytes, level);
    putDouble(bytes, delay);
    put(bytes, static_cast<std::uint32_t>(program), 4);
    return bytes;
}

// and the second's, whose count may say otherwise than the values given.
Bytes countedStateOf(const std::vector<double>& values, std::int32_t program, std::uint32_t format = 2,
                     std::uint32_t count = 0) {
    // Second format: magic, format, program, count, then the values. With two values that is 16 +
    // 2*8 = 32 bytes, and the bytes always hold values.size() doubles whatever the count says.
    Bytes bytes = {'X', 'F', 's', 't'};
    put(bytes, format, 4);
    put(bytes, static_cast<std::uint32_t>(program), 4);
    // A count of 0 means "as many as given", so this helper can't write a zero count alongside
    // values.
    put(bytes, count ? count : static_cast<std::uint32_t>(values.size()), 4);
    for (double value : values) putDouble(bytes, value);
    return bytes;
}

// Both changes are at frame 0 and go through one flush, so the instance's values change without
// any audio being processed.
void setValues(ClapInstance& instance, double level, double delay) {
    EventList events;
    events.add(0, kLevelParameter, level);
    events.add(0, kDelayParameter, delay);
    instance.flush(events);
}

TEST(ClapState, IsTheDocumentedBytesAndCarriesValuesAndProgramToAnotherInstance) {
    TestHost host;
    ClapInstance first(clapLibrary(), host);
    ASSERT_TRUE(first.loadPreset("1"));
    // The default program's values are expected to save exactly as these doubles, in the second
    // format with program 1 and count 2.
    EXPECT_EQ(first.saveState(), countedStateOf({45.0, 1.6253968}, 1))
        << "the shortest decimals of the program's values";
    setValues(first, 63.25, 7.5);
    const Bytes saved = first.saveState();
    EXPECT_EQ(saved, countedStateOf({63.25, 7.5}, 1)) << "the program stays selected after an edit";

    ClapInstance second(clapLibrary(), host);
    // The second argument makes the loader get the state through reads of a single byte. Loading
    // must therefore assemble fields across partial reads.
    ASSERT_TRUE(second.loadState(saved, 1)) << "a byte at a time";
    EXPECT_EQ(second.value(kLevelParameter), 63.25);
    EXPECT_EQ(second.value(kDelayParameter), 7.5);
    EXPECT_EQ(second.saveState(), saved);
    ASSERT_TRUE(second.activate());
    const Stereo input(1500, 7);
    const std::vector<Change> values = {{0, kLevelParameter, 63.25}, {0, kDelayParameter, 7.5}};
    // bitDifference returns an empty string only when the two renders agree bit for bit. That
    // proves the loaded values drive the audio exactly as if they had been set at frame 0.
    EXPECT_EQ(bitDifference(renderClap(second, input, {256}, {}), renderProcessor(input, 0, values)), "");

    // Loaded while active, it holds from the next block.
    ASSERT_TRUE(second.loadState(stateOf(12.5, 0.25, 3)));
    EXPECT_EQ(second.value(kLevelParameter), 12.5);
    // Resets before rendering so this render and the fresh processor it is compared with both
    // start without earlier audio.
    second.plugin()->reset(second.plugin());
    const std::vector<Change> loaded = {{0, kLevelParameter, 12.5}, {0, kDelayParameter, 0.25}};
    EXPECT_EQ(bitDifference(renderClap(second, input, {300}, {}), renderProcessor(input, 0, loaded)), "");
    // A state read in the first format is written back in the second, with count 2 and its program
    // kept.
    EXPECT_EQ(second.saveState(), countedStateOf({12.5, 0.25}, 3));

    // The longest delay as an 8-character text gives, a hair above the
    // range: held to its end, active or not.
    for (bool active : {true, false}) {
        // The first pass loads while active; the second loads after deactivating.
        if (!active) second.deactivate();
        // The 11.7 delay among the refused cases below shows that only values this close above the
        // range are clamped to kLongestDelay. Anything further is refused.
        ASSERT_TRUE(second.loadState(stateOf(40.0, 11.60998, 2)));
        EXPECT_EQ(second.value(kDelayParameter), kLongestDelay) << (active ? "active" : "inactive");
    }
}

// What hosts saved before the count came: loaded as it was, saved anew
// with the count. One of fewer values than there are parameters, as a
// version with fewer would write, leaves the others at their defaults.
TEST(ClapState, FirstFormatStatesAndStatesOfFewerValuesLoad) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    // Program 2 comes from the state, not from a preset.
    ASSERT_TRUE(instance.loadState(stateOf(63.25, 7.5, 2)));
    EXPECT_EQ(instance.value(kLevelParameter), 63.25);
    EXPECT_EQ(instance.value(kDelayParameter), 7.5);
    EXPECT_EQ(instance.saveState(), countedStateOf({63.25, 7.5}, 2));
    ASSERT_TRUE(instance.activate());
    // Loading five bytes per read while active must give the same result as loading whole.
    ASSERT_TRUE(instance.loadState(stateOf(12.5, 0.25, 3), 5));
    EXPECT_EQ(instance.saveState(), countedStateOf({12.5, 0.25}, 3));
    const Stereo input(1000, 3);
    const std::vector<Change> loaded = {{0, kLevelParameter, 12.5}, {0, kDelayParameter, 0.25}};
    instance.plugin()->reset(instance.plugin());
    EXPECT_EQ(bitDifference(renderClap(instance, input, {250}, {}), renderProcessor(input, 0, loaded)), "");

    // Only the level is given, so saving fills in the delay's default as the second value.
    ASSERT_TRUE(instance.loadState(countedStateOf({80.0}, 1)));
    EXPECT_EQ(instance.saveState(), countedStateOf({80.0, 2.089796}, 1)) << "the delay at its default";
}

TEST(ClapState, AnythingButAWholeStateIsRefusedAndChangesNothing) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.loadPreset("2"));
    setValues(instance, 33.0, 4.0);
    // Every refused load below is checked against these bytes, so a refusal that changed anything
    // shows up.
    const Bytes before = instance.saveState();
    std::vector<std::pair<Bytes, std::string>> refused;
    for (const Bytes& good : {stateOf(50.0, 5.0, 0), countedStateOf({50.0, 5.0}, 0)}) {
        // good[4] is the low byte of the format field, which labels the cases "format 1 " or
        // "format 2 ".
        const std::string format = "format " + std::to_string(good[4]) + " ";
        // Every proper prefix, including the empty one, is tried. That is 28 cuts for the first
        // format and 32 for the second.
        for (std::size_t size = 0; size < good.size(); ++size)
            refused.push_back({Bytes(good.begin(), good.begin() + size), format + "cut at " + std::to_string(size)});
        Bytes longer = good;
        longer.push_back(0);
        refused.push_back({longer, format + "a byte too many"});
        // Together with the zero already pushed, this adds one whole extra double of zeros.
        longer.resize(good.size() + 8, 0);
        refused.push_back({longer, format + "a value too many"});
    }
    refused.push_back({stateOf(50.0, 5.0, 0, 3), "a later format"});
    refused.push_back({countedStateOf({50.0, 5.0}, 0, 3), "a later format with a count"});
    refused.push_back({stateOf(50.0, 5.0, 0, 0), "format 0"});
    refused.push_back({countedStateOf({}, 0), "no values"});
    refused.push_back({countedStateOf({50.0, 5.0, 1.0}, 0), "more values than parameters"});
    // The count must match the number of doubles actually present, in either direction.
    refused.push_back({countedStateOf({50.0, 5.0}, 0, 2, 1), "counting fewer values than it holds"});
    refused.push_back({countedStateOf({50.0}, 0, 2, 2), "counting more values than it holds"});
    // A count this large must be refused rather than lead to reading or allocating that many
    // values.
    refused.push_back({countedStateOf({50.0, 5.0}, 0, 2, 0xFFFFFFFF), "counting four billion values"});
    refused.push_back({countedStateOf({50.0, std::nan("")}, 0), "format 2 NaN delay"});
    refused.push_back({countedStateOf({HUGE_VAL, 5.0}, 0), "format 2 infinite level"});
    // 4.9e-320 is a subnormal double, refused like NaN and infinity.
    refused.push_back({countedStateOf({4.9e-320, 5.0}, 0), "format 2 subnormal level"});
    refused.push_back({countedStateOf({50.0, 11.7}, 0), "format 2 delay above the range"});
    refused.push_back({countedStateOf({50.0, 5.0}, 4), "format 2 program 4"});
    Bytes otherMagic = stateOf(50.0, 5.0, 0);
    otherMagic[0] = 'x';
    refused.push_back({otherMagic, "another magic"});
    refused.push_back({stateOf(std::nan(""), 5.0, 0), "NaN level"});
    refused.push_back({stateOf(50.0, std::nan(""), 0), "NaN delay"});
    refused.push_back({stateOf(100.5, 5.0, 0), "level above the range"});
    refused.push_back({stateOf(-1.0, 5.0, 0), "negative level"});
    refused.push_back({stateOf(50.0, 11.7, 0), "delay above the range"});
    refused.push_back({stateOf(50.0, HUGE_VAL, 0), "infinite delay"});
    refused.push_back({stateOf(50.0, 5.0, 4), "program 4"});
    refused.push_back({stateOf(50.0, 5.0, -1), "program -1"});
    // Each garbage case uses its own 40-float slice: the first float sets the length, and the
    // floats after it give the bytes.
    const std::vector<float> random = noise(64 * 40, 99);
    for (int i = 0; i < 64; ++i) {
        Bytes garbage(static_cast<std::size_t>(std::abs(random[i * 40]) * 39));
        for (std::size_t b = 0; b < garbage.size(); ++b)
            garbage[b] = static_cast<std::uint8_t>(random[i * 40 + 1 + b] * 127.0f + 128.0f);
        // Odd cases begin with as much of the magic as fits, so refusal must come from what
        // follows it.
        if (i % 2) std::memcpy(garbage.data(), "XFst", std::min<std::size_t>(4, garbage.size()));
        refused.push_back({garbage, "garbage " + std::to_string(i)});
    }
    for (const auto& [bytes, what] : refused) {
        // Each refusal must both return false and leave the saved state byte for byte as before.
        EXPECT_FALSE(instance.loadState(bytes)) << what;
        EXPECT_EQ(instance.saveState(), before) << what;
    }
    // The instance still accepts a valid state of either format after all those refusals.
    EXPECT_TRUE(instance.loadState(stateOf(50.0, 5.0, 0)));
    EXPECT_TRUE(instance.loadState(countedStateOf({50.0, 5.0}, 0)));
}

// A stream of the host's that fails, or claims more than it was asked for.
struct Faulty {
    // Returned by every read or write on the stream, whatever size was asked for.
    std::int64_t answer;
};

TEST(ClapState, StreamErrorsAreFailuresAndShortWritesAreFinished) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    const auto* state = instance.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);
    // -1 is a stream error, and 1000 claims more bytes than any request here. Both must make load
    // and save report failure.
    for (std::int64_t answer : {std::int64_t{-1}, std::int64_t{1000}}) {
        Faulty faulty{answer};
        const clap_istream_t in{&faulty, [](const clap_istream_t* stream, void*, std::uint64_t) {
                                    return static_cast<Faulty*>(stream->ctx)->answer;
                                }};
        EXPECT_FALSE(state->load(instance.plugin(), &in)) << answer;
        const clap_ostream_t out{&faulty, [](const clap_ostream_t* stream, const void*, std::uint64_t) {
                                     return static_cast<Faulty*>(stream->ctx)->answer;
                                 }};
        EXPECT_FALSE(state->save(instance.plugin(), &out)) << answer;
    }
    // Null streams are refused, not dereferenced.
    EXPECT_FALSE(state->load(instance.plugin(), nullptr));
    EXPECT_FALSE(state->save(instance.plugin(), nullptr));

    Bytes written;
    // Accepts at most three bytes per write. Saving the 32-byte state therefore needs at least 11
    // calls, and save must keep writing the remainder after each short write.
    const clap_ostream_t threeAtATime{&written, [](const clap_ostream_t* stream, const void* data, std::uint64_t size) {
                                          auto* into = static_cast<Bytes*>(stream->ctx);
                                          const auto* from = static_cast<const std::uint8_t*>(data);
                                          const std::uint64_t count = size < 3 ? size : 3;
                                          into->insert(into->end(), from, from + count);
                                          return static_cast<std::int64_t>(count);
                                      }};
    ASSERT_TRUE(state->save(instance.plugin(), &threeAtATime));
    // Equality with a normal save shows the short writes lost and repeated nothing.
    EXPECT_EQ(written, instance.saveState());
}

}  // namespace
