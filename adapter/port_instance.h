// The processor behind a port-based plug-in interface (LV2, LADSPA): two
// audio inputs, two audio outputs, then one control a parameter, in the
// descriptor's order and its units. Each interface's entry points only
// forward to this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crossfeed/crossfeed_processor.h"
#include "crossfeed/descriptor.h"

namespace crossfeed_ports {

enum AudioPort : std::uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kAudioPortCount };
constexpr std::uint32_t kPortCount = kAudioPortCount + crossfeed::kParameterCount;

enum class PortKind { kAudioInput, kAudioOutput, kControlInput };

struct PortInfo {
    const char* symbol;
    const char* name;          // LV2 shows the unit beside it
    const char* nameWithUnit;  // LADSPA has only the name
    PortKind kind;
};

constexpr PortInfo kAudioPorts[kAudioPortCount] = {
    {"in_left", "Left input", "Left input", PortKind::kAudioInput},
    {"in_right", "Right input", "Right input", PortKind::kAudioInput},
    {"out_left", "Left output", "Left output", PortKind::kAudioOutput},
    {"out_right", "Right output", "Right output", PortKind::kAudioOutput},
};

constexpr bool isControl(std::uint32_t port) { return port >= kAudioPortCount && port < kPortCount; }

// The parameter a control port sets, and the other way round.
constexpr std::int32_t parameterOf(std::uint32_t control) {
    return static_cast<std::int32_t>(control - kAudioPortCount);
}
constexpr std::uint32_t controlOf(std::int32_t parameter) {
    return kAudioPortCount + static_cast<std::uint32_t>(parameter);
}

constexpr PortInfo portInfo(std::uint32_t port) {
    if (!isControl(port)) return kAudioPorts[port];
    const crossfeed::ParameterFacts& facts = crossfeed::kParameters[parameterOf(port)];
    return {facts.symbol, facts.name, facts.nameWithUnit, PortKind::kControlInput};
}

// One plug-in instance: what the host connected, and the processor.
class PortInstance {
public:
    // Null when the processor cannot be made whole.
    static PortInstance* create() noexcept;

    void connect(std::uint32_t port, float* data) noexcept;
    // Starts from silent rings.
    void activate() noexcept;
    void run(std::size_t frames) noexcept;

private:
    PortInstance() noexcept;
    void applyControls() noexcept;
    void silenceOutputs(std::size_t frames) noexcept;

    CrossfeedProcessor processor_;
    float* ports_[kPortCount] = {};
};

}  // namespace crossfeed_ports
