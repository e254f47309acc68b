// What every interface and tool says about the effect, in one place: its
// identity and version, the length of its delay rings, its programs, and
// a table of its parameters (names, units, ranges, defaults, and the scale
// that converts a control's value and gives the displayed number). The VST
// texts, the LV2, LADSPA and CLAP descriptions and the renderer all take
// their facts from here.
#pragma once

#include <cmath>
#include <cstdint>

#include "crossfeed/version.h"

namespace crossfeed {

// ---- identity ----

constexpr char kEffectName[] = "Crossfeed";
constexpr char kProductName[] = "Crossfeed";
constexpr char kVendorName[] = "The Crossfeed developers";
constexpr char kDescription[] =
    "A stereo crossfeed for headphone listening: each output is its own input, slightly attenuated, plus the "
    "other channel's input delayed and scaled by the level.";
constexpr char kLicence[] = "MIT";
constexpr char kLicenceUri[] = "https://opensource.org/licenses/MIT";

// Each interface's identifiers. The VST identifier is four characters,
// packed most significant first; LADSPA's "Zm" is its first two.
constexpr char kVstUniqueId[] = "Zmyr";
constexpr std::int32_t kVstCategoryEffect = 1;  // an effect, not an instrument
constexpr char kLv2Uri[] = "urn:crossfeed:crossfeed";
constexpr char kLv2Class[] = "SpatialPlugin";
constexpr unsigned long kLadspaUniqueId = 0x5A6D;
constexpr char kLadspaLabel[] = "crossfeed";
// CLAP's plug-in identifier (reverse DNS) and its preset provider's: hosts
// keep sessions and preset lists by them, so they never change.
constexpr char kClapId[] = "org.crossfeed.crossfeed";
constexpr char kClapPresetProviderId[] = "org.crossfeed.crossfeed.programs";

// ---- version ----

struct Version {
    int major;
    int minor;
    int patch;
};

constexpr Version kVersion{CROSSFEED_VERSION_MAJOR, CROSSFEED_VERSION_MINOR, CROSSFEED_VERSION_PATCH};

// VST hosts read the vendor version digit by digit: 1230 is 1.2.3.0. So
// each part is one digit.
constexpr bool singleDigits(Version v) noexcept {
    return v.major >= 0 && v.major <= 9 && v.minor >= 0 && v.minor <= 9 && v.patch >= 0 && v.patch <= 9;
}
static_assert(singleDigits(kVersion), "each part of the version is one digit");

constexpr std::int32_t vendorVersionOf(Version v) noexcept { return v.major * 1000 + v.minor * 100 + v.patch * 10; }

// False for a number that is not of that form (another module's, say).
constexpr bool versionOfVendorVersion(std::int32_t number, Version& version) noexcept {
    if (number <= 0 || number > 9999 || number % 10 != 0) return false;
    version = {number / 1000, number / 100 % 10, number / 10 % 10};
    return true;
}

// LV2 has only minor.micro (its URI stands for the major), and an odd
// number, or a minor of 0, marks a development version there. So release
// M.m.p is minor 2 (10 M + m) and micro 2 p: even, ordered as the releases
// are, and never 0 from 1.0.0 on. The bundle states "M.m.p" beside them.
constexpr int lv2MinorVersionOf(Version v) noexcept { return 2 * (10 * v.major + v.minor); }
constexpr int lv2MicroVersionOf(Version v) noexcept { return 2 * v.patch; }

struct VersionText {
    char text[16];
};

// "1.2.3"; parts of any size from 0 to 999.
constexpr VersionText versionText(Version v) noexcept {
    VersionText out{};
    const int parts[3] = {v.major, v.minor, v.patch};
    int at = 0;
    for (int part = 0; part < 3; ++part) {
        const int value = parts[part] < 0 ? 0 : parts[part] > 999 ? 999 : parts[part];
        if (value >= 100) out.text[at++] = static_cast<char>('0' + value / 100);
        if (value >= 10) out.text[at++] = static_cast<char>('0' + value / 10 % 10);
        out.text[at++] = static_cast<char>('0' + value % 10);
        if (part < 2) out.text[at++] = '.';
    }
    return out;
}

// ---- the delay rings ----

// Samples in each ring, whatever the sample rate. The delay is a fraction
// of it, a number of samples, shown as milliseconds at 44.1 kHz.
constexpr std::int32_t kRingLength = 512;
// A whole ring's delay would land back on the current sample.
constexpr std::int32_t kLongestDelay = kRingLength - 1;
constexpr double kDisplayRateKilohertz = 44.1;

// The delay in samples that processing applies for a delay parameter.
// Out-of-range and NaN delays must not move the read position out of the
// ring.
inline std::int32_t delaySamplesFor(float delay) noexcept {
    if (!(delay > 0.0f)) delay = 0.0f;
    if (delay > 1.0f) delay = 1.0f;
    const auto samples = static_cast<std::int32_t>(static_cast<float>(kRingLength) * delay);
    return samples < kLongestDelay ? samples : kLongestDelay;
}

// ---- parameters ----

// Each parameter has a value from 0 to 1 (what the VST interface carries
// and the processor takes) and a plain value in its unit (what LV2, LADSPA,
// CLAP and the renderer's options carry). Interfaces and tools loop over
// kParameters by index; only the effect itself names one.
enum Parameter : std::int32_t { kLevelParameter = 0, kDelayParameter = 1, kParameterCount = 2 };

// A program: parameter values, as the parameters take them.
struct Preset {
    const char* name;
    float level;
    float delay;
};

constexpr std::int32_t kPresetCount = 4;
constexpr Preset kPresets[kPresetCount] = {
    {"Bedroom studio", 0.3f, 0.18f},
    {"Lounge room", 0.45f, 0.14f},
    {"Big Head", 0.2f, 1.0f},
    {"Car stereo", 0.25f, 0.1f},
};

// How a value and its plain value relate, which is also the display rule.
// The value 1 is `span` steps of what the display counts (percent; samples
// of the ring), and the plain value counts them `stepsPerUnit` to its unit
// (1 a percent; 44.1 samples a millisecond). Every range starts at 0.
struct Scale {
    float span;
    double stepsPerUnit;
};

// LV2 names some units itself; the bundle defines the others.
struct Lv2Unit {
    const char* standard;  // LV2's own ("pc"), or null for one of ours:
    const char* id;        // its URI's last part
    const char* label;
    const char* symbol;
    double framesPerUnit;  // its conversion to LV2's frames
};

// How the renderer's option for a parameter reads: "--level PERCENT
// crossfeed level, 0 to 100 %", "is not a percentage from ...".
struct OptionText {
    const char* argument;  // "PERCENT"
    const char* summary;   // "crossfeed level"
    const char* noun;      // what a typed value must be: "percentage"
    const char* column;    // its shown text's column in measurements: "level_shown"
};

struct ParameterFacts {
    const char* symbol;        // LV2 port symbol and renderer option: "level"
    const char* name;          // LV2 port and CLAP parameter name: "Level"
    const char* nameWithUnit;  // LADSPA port name: "Level (%)"
    const char* vstName;       // VST parameter name (opcode 8): "Inter-Aural"
    const char* vstLabel;      // VST unit label (opcode 6): "X-Over (%)"
    const char* unit;          // after a number: "%"
    Scale scale;
    double maximum;  // plain, for the value 1
    // How far above the maximum a typed plain value is still taken: the
    // maximum's 8-character text may round up past it.
    double typedSlack;
    float Preset::*inPreset;  // its value in a program; the first's is the default
    Lv2Unit lv2Unit;
    const char* description;
    OptionText option;
};

constexpr ParameterFacts kParameters[kParameterCount] = {
    {"level", "Level", "Level (%)", "Inter-Aural", "X-Over (%)", "%", {100.0f, 1.0}, 100.0, 0.0,
     &Preset::level, {"pc", nullptr, nullptr, nullptr, 0.0},
     "How much of each channel reaches the other ear: 0 % keeps the channels apart, 100 % gives both ears the "
     "same mix.",
     {"PERCENT", "crossfeed level", "percentage", "level_shown"}},
    {"delay", "Delay", "Delay (ms at 44.1 kHz)", "Inter-Aural", "Delay (ms)", "ms at 44.1 kHz",
     {kRingLength, kDisplayRateKilohertz}, kRingLength / kDisplayRateKilohertz, 5e-6, &Preset::delay,
     {nullptr, "ms-at-44.1khz", "milliseconds at 44.1 kHz", "ms@44.1kHz", kDisplayRateKilohertz},
     "How much later the other ear hears each channel. The delay is a number of samples (0 to 511), shown as "
     "milliseconds at 44.1 kHz: at other sample rates the real delay scales by 44100 / rate.",
     {"MS", "cross delay", "delay", "delay_shown_ms"}},
};

constexpr bool maximaAreTheScalesSpans() noexcept {
    for (const ParameterFacts& facts : kParameters)
        if (facts.maximum != facts.scale.span / facts.scale.stepsPerUnit) return false;
    return true;
}
static_assert(maximaAreTheScalesSpans(), "each maximum is the plain value of the value 1");

constexpr bool isParameter(std::int32_t index) noexcept { return index >= 0 && index < kParameterCount; }

// Whether the parameter's value is the delay of the rings, a number of
// samples (delaySamplesFor): what it means in time depends on the rate,
// so tools state it in samples and in milliseconds at each rate.
constexpr bool isRingDelay(std::int32_t parameter) noexcept { return parameter == kDelayParameter; }

// Plain value to parameter value. A maximum shown rounded up lies a hair
// above the value 1, so values are held at 1.
inline float parameterFromPlain(std::int32_t parameter, double plain) noexcept {
    const Scale& scale = kParameters[parameter].scale;
    return std::fmin(static_cast<float>(plain * scale.stepsPerUnit / scale.span), 1.0f);
}

// The inverse, in double: what to write for a plain value.
inline double plainFromParameter(std::int32_t parameter, float value) noexcept {
    const Scale& scale = kParameters[parameter].scale;
    return static_cast<double>(value) * scale.span / scale.stepsPerUnit;
}

// The plain value a parameter value is shown as: the number the VST
// display texts write, the steps counted in single precision. A delay's is
// the untruncated ring fraction, so it can differ from the delay
// processing applies (delaySamplesFor).
inline float shownValue(std::int32_t parameter, float value) noexcept {
    const Scale& scale = kParameters[parameter].scale;
    const float steps = scale.span * value;
    return static_cast<float>(steps / scale.stepsPerUnit);
}

// A control's value (an LV2 or LADSPA port) as the parameter it sets. NaN
// and values outside the range land on the nearest bound, NaN on the lower
// one, so a host cannot push the effect where its controls do not reach.
inline float parameterFromControl(std::int32_t parameter, float control) noexcept {
    const double value = control;
    const double maximum = kParameters[parameter].maximum;
    return parameterFromPlain(parameter, !(value > 0.0) ? 0.0 : value < maximum ? value : maximum);
}

// A plain value typed by a user.
inline bool plainInRange(std::int32_t parameter, double plain) noexcept {
    return plain >= 0.0 && plain <= kParameters[parameter].maximum + kParameters[parameter].typedSlack;
}

inline float presetValue(std::int32_t program, std::int32_t parameter) noexcept {
    return kPresets[program].*kParameters[parameter].inPreset;
}

// A new instance starts on the first program.
inline float defaultValue(std::int32_t parameter) noexcept { return presetValue(0, parameter); }

// How many samples the effect rings on for after its input stops: the
// other channel arrives that much later.
inline std::int32_t tailSamplesFor(const float (&values)[kParameterCount]) noexcept {
    return delaySamplesFor(values[kDelayParameter]);
}

}  // namespace crossfeed
