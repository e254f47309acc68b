// Hosts that get things wrong: calls out of order, processing before
// activation, zero frames, broken buffers and event lists, unknown
// parameters, events out of order or past the block, no host extensions,
// loads from the main thread while the audio thread runs. Never a crash;
// always a defined output.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "clap/clap_fixture.h"

namespace {

using crossfeed::kDelayParameter;
using crossfeed::kLevelParameter;

// Compares with !(sample == value), so a NaN sample never counts as equal; an empty vector gives
// true.
bool allEqual(const std::vector<float>& samples, float value) {
    for (float sample : samples)
        if (!(sample == value)) return false;
    return true;
}

// Each call out of order must give a defined answer. A process before activate, or after
// deactivate, returns CLAP_PROCESS_ERROR and writes silence. start_processing is refused while
// inactive, and reset, stop_processing and deactivate on an inactive instance must be harmless. A
// second activate is refused, a second init succeeds, and a null clap_process_t pointer is an
// error even while active.
TEST(ClapHostileHost, ProcessingBeforeActivationOrAfterwardsGivesSilence) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    Stereo in(256, 1), out(256);
    // The 7.0 fill tells the zeros the plug-in wrote apart from a buffer it left untouched.
    std::fill(out.left.begin(), out.left.end(), 7.0f);
    EXPECT_EQ(instance.process(in.channels(), out.channels(), 0, 256, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(allEqual(out.left, 0.0f) && allEqual(out.right, 0.0f));
    const clap_plugin_t* plugin = instance.plugin();
    EXPECT_FALSE(plugin->start_processing(plugin)) << "not active";
    plugin->reset(plugin);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    ASSERT_TRUE(instance.activate());
    EXPECT_FALSE(plugin->activate(plugin, 44100.0, 1, 512)) << "already active";
    EXPECT_TRUE(plugin->init(plugin)) << "a second init";
    EXPECT_EQ(instance.process(in.channels(), out.channels(), 0, 256, nullptr), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(plugin->process(plugin, nullptr), CLAP_PROCESS_ERROR);
    instance.deactivate();
    std::fill(out.left.begin(), out.left.end(), 7.0f);
    EXPECT_EQ(instance.process(in.channels(), out.channels(), 0, 256, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(allEqual(out.left, 0.0f));
}

// With zero frames the output keeps its 7.0 fill. The events at offsets 0 and 3 both lie past the
// empty block, yet they still set the values: afterwards the level reads 70 and the delay reads 1.
TEST(ClapHostileHost, ZeroFramesWriteNothingAndStillTakeTheEvents) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.activate());
    Stereo in(16, 1), out(16);
    std::fill(out.left.begin(), out.left.end(), 7.0f);
    EventList events;
    events.add(0, kLevelParameter, 70.0);
    events.add(3, kDelayParameter, 1.0);
    EXPECT_EQ(instance.process(in.channels(), out.channels(), 0, 0, events.list()), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(allEqual(out.left, 7.0f));
    EXPECT_EQ(instance.value(kLevelParameter), 70.0);
    EXPECT_EQ(instance.value(kDelayParameter), 1.0);
}

TEST(ClapHostileHost, BrokenBuffersGiveSilenceWhereThereIsAnOutput) {
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.activate());
    Stereo in(64, 1), out(64);
    float* inputs[2] = {in.left.data(), nullptr};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const clap_plugin_t* plugin = instance.plugin();
    // The output, where there is one, is silent; otherwise left alone.
    const auto check = [&](clap_audio_buffer_t* input, std::uint32_t inputs, clap_audio_buffer_t* output,
                           std::uint32_t outputCount, float left, const char* what) {
        // Only the left channel is filled, so only out.left is checked: it must be 0 where the
        // plug-in can write an output and 7 where it has nowhere to write.
        std::fill(out.left.begin(), out.left.end(), 7.0f);
        // Fields in order: steady time 0, 64 frames, no transport, the input and output buffer
        // arrays and their counts, and no event lists.
        const clap_process_t process{0, 64, nullptr, input, output, inputs, outputCount, nullptr, nullptr};
        EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_ERROR) << what;
        EXPECT_TRUE(allEqual(out.left, left)) << what;
    };
    // Fields in order: 32-bit channel pointers, 64-bit pointers, channel count, latency and
    // constant mask. good serves as both input and output on the same arrays, so in-place use is
    // covered. halfInput has a null right channel, mono claims one channel, and no32 has no 32-bit
    // data.
    clap_audio_buffer_t good{outputs, nullptr, 2, 0, 0};
    clap_audio_buffer_t halfInput{inputs, nullptr, 2, 0, 0};
    clap_audio_buffer_t mono{outputs, nullptr, 1, 0, 0};
    clap_audio_buffer_t no32{nullptr, nullptr, 2, 0, 0};
    check(nullptr, 0, &good, 1, 0.0f, "no input port");
    check(&halfInput, 1, &good, 1, 0.0f, "a null input channel");
    check(&mono, 1, &good, 1, 0.0f, "a mono input");
    check(&no32, 1, &good, 1, 0.0f, "no 32-bit input");
    // Without 32-bit output data there is nowhere to write silence, so the fill stays at 7.
    check(&good, 1, &no32, 1, 7.0f, "no 32-bit output");
    check(&good, 1, nullptr, 0, 7.0f, "no output port");
}

// A list whose entries the host got wrong in every way it can.
TEST(ClapHostileHost, OtherEventsAndUnknownParametersChangeNothing) {
    const Stereo input(3000, 4);
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.activate());
    EventList events;
    // The plug-in must pass over every event below. Parameter id 2 and CLAP_INVALID_ID are
    // unknown. The PARAM_MOD and NOTE_ON types are not value events. Space 7 is not the core
    // space, and size 8 is shorter than a value event.
    events.add(10, 2, 50.0);
    events.add(20, CLAP_INVALID_ID, 50.0);
    events.add(30, kLevelParameter, 90.0, CLAP_EVENT_PARAM_MOD);
    events.add(40, kLevelParameter, 90.0, CLAP_EVENT_NOTE_ON);
    events.add(50, kLevelParameter, 90.0);
    events.events().back().header.space_id = 7;
    events.add(60, kDelayParameter, 9.0);
    events.events().back().header.size = 8;  // too short to be a value
    struct Broken {
        EventList* events;
        clap_input_events_t list;
    } broken{&events, {}};
    broken.list.ctx = &broken;
    // Capture-less lambdas convert to the function pointers the list needs, so the test reaches
    // its data through ctx. The count claims two more events than exist, and get returns null for
    // those two.
    broken.list.size = [](const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<Broken*>(list->ctx)->events->events().size() + 2);
    };
    broken.list.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
        const auto& all = static_cast<Broken*>(list->ctx)->events->events();
        return index < all.size() ? &all[index].header : nullptr;  // the last two are null
    };
    Stereo in = input, out(input.frames());
    instance.process(in.channels(), out.channels(), 0, 3000, &broken.list);
    // The output must be bit-identical to program 0 with no changes at all, so none of the events
    // may have moved a value.
    EXPECT_EQ(bitDifference(out, renderProcessor(input, 0, {})), "");
    clap_input_events_t empty{nullptr, nullptr, nullptr};
    // A list whose size and get are null is processed too; all that is asked of it is a return
    // without a crash.
    instance.process(in.channels(), out.channels(), 0, 3000, &empty);
}

// Traced: the level event at 300 applies at frame 300. The event at 100 comes after it in the
// list, so it also takes effect at 300, later in order, leaving 20. The delay event at 99999 lies
// past the 512-frame block, so it applies at frame 512, the block's end, where the second block
// carries on.
TEST(ClapHostileHost, LateEventsTakeEffectAtOnceAndEventsPastTheBlockAtItsEnd) {
    const Stereo input(1024, 6);
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.activate());
    EventList events;
    events.add(300, kLevelParameter, 80.0);
    events.add(100, kLevelParameter, 20.0);  // out of order
    events.add(99999, kDelayParameter, 5.0);
    Stereo in = input, out(input.frames());
    instance.process(in.channels(), out.channels(), 0, 512, events.list());
    instance.process(in.channels(), out.channels(), 512, 512, nullptr);
    const std::vector<Change> expected = {
        {300, kLevelParameter, 80.0}, {300, kLevelParameter, 20.0}, {512, kDelayParameter, 5.0}};
    EXPECT_EQ(bitDifference(out, renderProcessor(input, 0, expected)), "");
}

// Each case pairs a level and a delay with the values they must be held to. NaN and negative
// values go to 0, and values above the range go to its top (100 % or kLongestDelay). Infinities go
// to the nearer end. A subnormal level such as 1e-320 lies inside the range, so it stays as it is.
TEST(ClapHostileHost, ValuesOutsideTheRangeAreHeldAtItsEnds) {
    const Stereo input(2000, 10);
    const double nan = std::nan("");
    const struct {
        double level, delay, levelHeld, delayHeld;
    } cases[] = {{nan, 2.0, 0.0, 2.0},   {-5.0, nan, 0.0, 0.0},           {250.0, 40.0, 100.0, kLongestDelay},
                 {HUGE_VAL, -HUGE_VAL, 100.0, 0.0}, {1e-320, 1e300, 1e-320, kLongestDelay}};
    for (const auto& c : cases) {
        TestHost host;
        ClapInstance instance(clapLibrary(), host);
        ASSERT_TRUE(instance.activate());
        const Stereo out =
            renderClap(instance, input, {700}, {{0, kLevelParameter, c.level}, {0, kDelayParameter, c.delay}});
        EXPECT_EQ(instance.value(kLevelParameter), c.levelHeld);
        EXPECT_EQ(instance.value(kDelayParameter), c.delayHeld);
        const std::vector<Change> held = {{0, kLevelParameter, c.levelHeld}, {0, kDelayParameter, c.delayHeld}};
        // The audio must match a processor given the held values, so the clamped value is also the
        // value the audio uses.
        EXPECT_EQ(bitDifference(out, renderProcessor(input, 0, held)), "") << c.level << " %, " << c.delay << " ms";
    }
}

// With TestHost(false) the host offers no extensions. Presets, states and audio still work, and
// key 9 is refused as it would be with any host.
TEST(ClapHostileHost, AHostWithoutExtensionsGetsEverythingButNews) {
    TestHost host(false);
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance.loadPreset("3"));
    EXPECT_FALSE(instance.loadPreset("9"));
    const std::vector<std::uint8_t> state = instance.saveState();
    EXPECT_TRUE(instance.loadState(state));
    ASSERT_TRUE(instance.activate());
    EXPECT_TRUE(instance.loadPreset("1"));
    const Stereo input(800, 2);
    EXPECT_EQ(bitDifference(renderClap(instance, input, {100}, {}), renderProcessor(input, 1, {})), "");

    // Nor even a way to ask for them.
    clap_host_t bare = *host.record();
    bare.get_extension = nullptr;
    const clap_plugin_factory_t* factory = clapLibrary().pluginFactory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, &bare, "org.crossfeed.crossfeed");
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->init(plugin));
    EXPECT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    plugin->destroy(plugin);  // still active: the host's mistake, not a crash
}

// The audio thread processes while the main thread loads programs and
// states; afterwards the last load holds.
TEST(ClapHostileHost, LoadsFromTheMainThreadReachTheAudioThreadWhole) {
    // The audio thread loops over 128-frame blocks while the main thread alternates loads. Even
    // rounds load the state saved from program 2 on another instance; odd rounds load program
    // round % 4, which is 1 or 3.
    TestHost host;
    ClapInstance instance(clapLibrary(), host);
    ASSERT_TRUE(instance.activate());
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Stereo in(128, 3), out(128);
        while (!stop.load()) instance.process(in.channels(), out.channels(), 0, 128, nullptr);
    });
    ClapInstance other(clapLibrary(), host);
    ASSERT_TRUE(other.loadPreset("2"));
    const std::vector<std::uint8_t> bigHead = other.saveState();
    for (int round = 0; round < 2000; ++round) {
        if (round % 2)
            instance.loadPreset(std::to_string(round % 4).c_str());
        else
            instance.loadState(bigHead);
    }
    instance.loadPreset("3");
    stop = true;
    audio.join();
    // Reset before comparing, so that the instance and the fresh processor of renderProcessor
    // start alike, whatever the audio thread left behind.
    instance.plugin()->reset(instance.plugin());
    const Stereo input(600, 4);
    EXPECT_EQ(bitDifference(renderClap(instance, input, {600}, {}), renderProcessor(input, 3, {})), "");
    // Program 3's level, as the last load left it.
    EXPECT_EQ(instance.value(kLevelParameter), 25.0);
}

// A host loads a program and at once a state, then refreshes its display
// and saves its session, while the audio thread processes: it reads back
// the state it loaded, whole, every time, and never waits for a block.
// Three instances, each with its own audio thread, so that one runs beside
// the loads however the machine shares its cores out.
TEST(ClapHostileHost, ALoadReadsBackWholeAtOnceWhileTheAudioThreadProcesses) {
    constexpr int kInstances = 3;
    TestHost host(false);  // keeps no log of its own that grows
    std::vector<std::unique_ptr<ClapInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<ClapInstance>(clapLibrary(), host));
        ASSERT_TRUE(instances.back()->activate());
    }
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::vector<std::thread> audio;
    for (auto& instance : instances)
        audio.emplace_back([&, plugin = instance.get()] {
            // Short blocks: the audio thread looks in the mailbox often.
            Stereo in(4, 3), out(4);
            while (!stop.load()) {
                plugin->process(in.channels(), out.channels(), 0, 4, nullptr);
                blocks.fetch_add(1);
            }
        });
    // States of 97 settings, made beforehand so that the loads follow at once.
    ClapInstance source(clapLibrary(), host);
    // State i has level 0.5 + i and delay 0.25 × (i % 41). For example, state 45 gives 45.5 % and
    // 1.0 ms, since 45 % 41 = 4.
    std::vector<std::vector<std::uint8_t>> states;
    for (int i = 0; i < 97; ++i) {
        EventList values;
        values.add(0, kLevelParameter, 0.5 + i);
        values.add(0, kDelayParameter, 0.25 * (i % 41));
        source.flush(values);
        states.push_back(source.saveState());
    }
    while (blocks.load() < kInstances) std::this_thread::yield();
    // Until the audio threads have run beside the loads for a while.
    const int blocksBefore = blocks.load();
    int mixed = 0, rounds = 0;
    // Run at least 20000 rounds, then keep going until the audio threads together have run 3000000
    // blocks since the loads began, with a cap of 3000000 rounds in all.
    for (; rounds < 20000 || (blocks.load() - blocksBefore < 3000000 && rounds < 3000000); ++rounds) {
        // For example, round 100 uses instance 1, state 3 (3.5 %, 0.75 ms) and preset 0. It loads
        // the program, then the state, which must read back exactly at once.
        ClapInstance& instance = *instances[rounds % kInstances];
        const int i = rounds % 97;
        const double level = 0.5 + i, delay = 0.25 * (i % 41);
        instance.loadPreset(std::to_string(rounds % 4).c_str());
        ASSERT_TRUE(instance.loadState(states[i]));
        const double readLevel = instance.value(kLevelParameter), readDelay = instance.value(kDelayParameter);
        const std::vector<std::uint8_t> saved = instance.saveState();
        // Only the first five mismatches are reported, but mixed still counts every one of them.
        if ((readLevel != level || readDelay != delay || saved != states[i]) && ++mixed <= 5)
            ADD_FAILURE() << "round " << rounds << ": loaded " << level << " %, " << delay << " ms; read "
                          << readLevel << " %, " << readDelay << " ms"
                          << (saved == states[i] ? "" : "; saved otherwise");
    }
    stop = true;
    for (std::thread& thread : audio) thread.join();
    EXPECT_EQ(mixed, 0) << "loads read back otherwise, of " << rounds;
    // The audio threads took the last loads too.
    const Stereo input(600, 4);
    for (auto& instance : instances) {
        // Each instance must render the values it reads back, so the audio thread's copy agrees
        // with the main thread's after the last load.
        instance->plugin()->reset(instance->plugin());
        const double level = instance->value(kLevelParameter), delay = instance->value(kDelayParameter);
        EXPECT_EQ(bitDifference(renderClap(*instance, input, {600}, {}),
                                renderProcessor(input, 0, {{0, kLevelParameter, level}, {0, kDelayParameter, delay}})),
                  "");
    }
}

}  // namespace
