// Hosts call with floating-point settings of their own: every exception
// unmasked, directed rounding, flush-to-zero. Through every entry of the
// plug-in, nothing may trap, the host's settings must come back as they
// were, and every answer (defaults, values, texts, states, audio) must have
// the bits it has under the defaults. Damaged states are refused there too,
// and leave the instance as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "clap/clap_fixture.h"
#include "support/thread_float_settings.h"

namespace {

using crossfeed::kDelayParameter;
using crossfeed::kLevelParameter;
using Bytes = std::vector<std::uint8_t>;

// A state of the 28-byte format with the values' bits as given.
Bytes stateOf(double level, double delay, std::int32_t program) {
    Bytes bytes = {'X', 'F', 's', 't', 1, 0, 0, 0};
    for (double value : {level, delay}) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    const auto number = static_cast<std::uint32_t>(program);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return bytes;
}

std::uint64_t bitsOf64(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

#if CROSSFEED_FLOAT_GUARDED

using Host = FloatSettingsHost;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSignallingNaN = std::numeric_limits<double>::signaling_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();
const double kSubnormal = 4.9e-320;

// States no instance writes: each must be refused.
std::vector<std::pair<Bytes, std::string>> damagedStates() {
    return {{stateOf(kNaN, 5.0, 0), "NaN level"},
            {stateOf(kSignallingNaN, 5.0, 0), "signalling NaN level"},
            {stateOf(-kNaN, 5.0, 0), "negative NaN level"},
            {stateOf(50.0, kNaN, 0), "NaN delay"},
            {stateOf(kSubnormal, 5.0, 0), "subnormal level"},
            {stateOf(-DBL_MIN / 2, 5.0, 0), "negative subnormal level"},
            {stateOf(50.0, DBL_MIN / 4, 0), "subnormal delay"},
            {stateOf(kInfinity, 5.0, 0), "infinite level"},
            {stateOf(50.0, -kInfinity, 0), "minus infinite delay"},
            {stateOf(DBL_MAX, 5.0, 0), "largest level"},
            {stateOf(50.0, -DBL_MAX, 0), "most negative delay"}};
}

// What a host reads back from one instance's life, as bits and texts.
std::vector<std::string> session(Host& host) {
    std::vector<std::string> seen;
    const auto note = [&](const std::string& what, double value) {
        seen.push_back(what + " " + std::to_string(bitsOf64(value)));
    };
    TestHost record;
    ClapInstance* instance = nullptr;
    host.call([&] { instance = new ClapInstance(clapLibrary(), record); });
    if (!*instance) return {"no instance"};
    const clap_plugin_t* plugin = instance->plugin();
    const clap_plugin_params_t& params = instance->params();

    for (clap_id id = 0; id < 2; ++id) {
        clap_param_info_t info;
        bool described = false;
        host.call([&] { described = params.get_info(plugin, id, &info); });
        if (!described) return {"no parameter info"};
        note("minimum", info.min_value);
        note("maximum", info.max_value);
        note("default", info.default_value);
        double value = -1.0;
        host.call([&] { value = instance->value(id); });
        note("value", value);
    }

    // Texts of special and ordinary values, and what typed texts read as.
    const double values[] = {kNaN, kInfinity, -kInfinity, kSubnormal, -0.0, 1e300, -3.0, 45.0, 75.97045, 1.625396,
                             11.60998, 1e-6, DBL_MIN};
    for (clap_id id = 0; id < 2; ++id) {
        for (double value : values) {
            char text[64] = "(refused)";
            host.call([&] { params.value_to_text(plugin, id, value, text, sizeof text); });
            seen.push_back(text);
            double back = -1.0;
            bool read = false;
            host.call([&] { read = params.text_to_value(plugin, id, text, &back); });
            note(std::string("reads ") + (read ? "" : "not "), back);
        }
        for (const char* typed : {"75.97045", "0.000001", "11.60998", "2 ms", "1e-320", "nan", "100.5", ".5"}) {
            double back = -1.0;
            bool read = false;
            host.call([&] { read = params.text_to_value(plugin, id, typed, &back); });
            note(std::string(typed) + (read ? " reads" : " refused"), back);
        }
    }

    // Damaged states are refused and change nothing; a good one loads.
    Bytes before;
    host.call([&] { before = instance->saveState(); });
    for (const auto& [bytes, what] : damagedStates()) {
        bool loaded = true;
        Bytes after;
        host.call([&] { loaded = instance->loadState(bytes); });
        host.call([&] { after = instance->saveState(); });
        seen.push_back(what + (loaded ? " taken" : " refused") + (after == before ? "" : ", settings changed"));
    }
    bool loaded = false;
    host.call([&] { loaded = instance->loadState(stateOf(63.25, 7.5, 2)); });
    seen.push_back(loaded ? "good state taken" : "good state refused");

    // Programs and audio, with events of every kind of value.
    bool active = false;
    host.call([&] { active = instance->activate(); });
    if (!active) return {"not active"};
    Stereo in(300, 17), out(300);
    const float specials[] = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 1e-40f, -1e-45f, FLT_MAX, 1e-38f, -0.0f};
    for (std::size_t i = 0; i < in.frames(); i += 9) in.left[i] = in.right[i / 2] = specials[(i / 9) % 8];
    EventList events;
    for (std::uint32_t i = 0; i < 8; ++i)
        events.add(i * 30, i % 2, i % 3 == 0 ? values[i] : std::abs(values[i + 4]));
    for (std::int32_t program = 0; program < crossfeed::kPresetCount; ++program) {
        const std::string key = std::to_string(program);
        host.call([&] { instance->loadPreset(key.c_str()); });
        for (clap_id id = 0; id < 2; ++id) {
            double value = -1.0;
            host.call([&] { value = instance->value(id); });
            note("program value", value);
        }
        host.call([&] { instance->process(in.channels(), out.channels(), 0, 150, events.list()); });
        host.call([&] { instance->process(in.channels(), out.channels(), 150, 150, nullptr); });
        for (std::size_t i = 0; i < out.frames(); ++i)
            seen.push_back(std::to_string(bitsOf(out.left[i])) + " " + std::to_string(bitsOf(out.right[i])));
        std::uint32_t tail = 0;
        const auto* tailExtension = instance->extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
        host.call([&] { tail = tailExtension->get(plugin); });
        seen.push_back("tail " + std::to_string(tail));
        host.call([&] { instance->flush(events); });
        host.call([&] { plugin->reset(plugin); });
        Bytes saved;
        host.call([&] { saved = instance->saveState(); });
        seen.push_back(std::string(saved.begin(), saved.end()));
    }
    host.call([&] { instance->deactivate(); });
    host.call([&] { delete instance; });
    return seen;
}

TEST(ClapFloatSettings, EveryEntryUnderAHostsSettingsGivesTheDefaultsBitsWithoutATrap) {
    Host quiet(nullptr);
    const std::vector<std::string> expected = session(quiet);
    ASSERT_GT(expected.size(), 100u);
    for (const auto& [bytes, what] : damagedStates())
        EXPECT_NE(std::find(expected.begin(), expected.end(), what + " refused"), expected.end()) << what;
    for (const HostileFloatSettings& hostile : hostileFloatSettings()) {
        Host host(&hostile.settings);
        const std::vector<std::string> seen = session(host);
        EXPECT_EQ(seen, expected) << hostile.name;
        EXPECT_EQ(host.changedSettings, 0) << hostile.name << ": the host's settings changed";
    }
}

// Under directed rounding a default used to come out a last bit off.
TEST(ClapFloatSettings, DefaultsAreTheSameUnderEveryRounding) {
    for (const HostileFloatSettings& hostile : hostileFloatSettings()) {
        TestHost record;
        ClapInstance instance(clapLibrary(), record);
        Host host(&hostile.settings);
        clap_param_info_t info[2];
        host.call([&] {
            instance.params().get_info(instance.plugin(), 0, &info[0]);
            instance.params().get_info(instance.plugin(), 1, &info[1]);
        });
        EXPECT_EQ(bitsOf64(info[0].default_value), bitsOf64(30.0)) << hostile.name;
        EXPECT_EQ(bitsOf64(info[1].default_value), bitsOf64(2.089796)) << hostile.name;
    }
}

#else

TEST(ClapFloatSettings, EveryEntryUnderAHostsSettingsGivesTheDefaultsBitsWithoutATrap) {
    GTEST_SKIP() << "the module holds no float settings of its own on this architecture";
}

#endif

std::string textOf(const ClapInstance& instance, clap_id id, double value) {
    char text[64];
    return instance.params().value_to_text(instance.plugin(), id, value, text, sizeof text) ? text : "(refused)";
}

// A host shows the text of a value, its user types that text back in, and
// the host shows the text of what it read: the same text, for floats all
// over each range and every float near a few awkward ones. The display cuts
// digits off, so a decimal's own value can show a last digit lower.
TEST(ClapParameters, EveryValuesTextReadsBackAsTheSameText) {
    TestHost record;
    ClapInstance instance(clapLibrary(), record);
    const auto check = [&](clap_id id, double plain, int& failures) {
        const std::string text = textOf(instance, id, plain);
        double back = -1.0;
        const bool read = instance.params().text_to_value(instance.plugin(), id, text.c_str(), &back);
        const std::string again = read ? textOf(instance, id, back) : "(not read)";
        if (again != text && ++failures <= 5) ADD_FAILURE() << text << " reads back as a value shown as " << again;
    };
    for (clap_id id = 0; id < 2; ++id) {
        const auto parameter = static_cast<crossfeed::Parameter>(id);
        int failures = 0;
        // Every parameter value a float takes, in steps, and around values
        // whose texts used to read back a step lower.
        for (std::uint32_t bits = 0; bits <= bitsOf(1.0f); bits += 4099)
            check(id, crossfeed::plainFromParameter(parameter, floatFromBits(bits)), failures);
        for (float around : {0.7597045f, 1e-8f, 0.5f, 0.18f, 1.0f})
            for (std::int32_t step = -3000; step <= 3000; ++step)
                check(id, crossfeed::plainFromParameter(parameter, floatFromBits(bitsOf(around) + step)), failures);
        // Plain values that are no float's exact plain value.
        const std::vector<float> random = noise(20000, 41 + id);
        for (float unit : random) check(id, std::abs(unit) * crossfeed::kParameters[id].maximum, failures);
        EXPECT_EQ(failures, 0) << crossfeed::kParameters[id].name;
    }
    EXPECT_EQ(textOf(instance, kLevelParameter, 75.97045), "75.97044 %") << "its own value shows lower";
    double typed = -1.0;
    ASSERT_TRUE(instance.params().text_to_value(instance.plugin(), kLevelParameter, "75.97045 %", &typed));
    EXPECT_EQ(textOf(instance, kLevelParameter, typed), "75.97045 %");
    EXPECT_NEAR(typed, 75.97045, 1e-5);
}

}  // namespace
