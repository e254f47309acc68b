// The LADSPA plug-in: one constant descriptor, made from the effect's
// descriptor and the shared port layout, whose entries forward to the port
// instance, each holding the module's float settings while effect code runs.
#include <ladspa.h>

#include <array>

#include "adapter/port_instance.h"
#include "host/float_environment.h"

using crossfeed_ports::isControl;
using crossfeed_ports::kPortCount;
using crossfeed_ports::parameterOf;
using crossfeed_ports::portInfo;
using crossfeed_ports::PortInstance;
using crossfeed_ports::PortKind;

namespace {

PortInstance* instanceOf(LADSPA_Handle handle) { return static_cast<PortInstance*>(handle); }

// Processing does not depend on the sample rate.
LADSPA_Handle instantiate(const LADSPA_Descriptor*, unsigned long) {
    const ModuleFloatEnvironment environment;
    return PortInstance::create();
}

void connectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
    if (port < kPortCount) instanceOf(handle)->connect(static_cast<std::uint32_t>(port), data);
}

void activate(LADSPA_Handle handle) {
    const ModuleFloatEnvironment environment;
    instanceOf(handle)->activate();
}

void run(LADSPA_Handle handle, unsigned long frames) {
    const ModuleFloatEnvironment environment;
    instanceOf(handle)->run(frames);
}

void cleanup(LADSPA_Handle handle) {
    const ModuleFloatEnvironment environment;
    delete instanceOf(handle);
}

constexpr LADSPA_PortDescriptor descriptorOf(std::uint32_t port) {
    switch (portInfo(port).kind) {
    case PortKind::kAudioInput: return LADSPA_PORT_AUDIO | LADSPA_PORT_INPUT;
    case PortKind::kAudioOutput: return LADSPA_PORT_AUDIO | LADSPA_PORT_OUTPUT;
    case PortKind::kControlInput: break;
    }
    return LADSPA_PORT_CONTROL | LADSPA_PORT_INPUT;
}

// LADSPA's default hints name a few points of the range only; the first
// program's values lie between them, so the lower quarter is offered.
constexpr LADSPA_PortRangeHint hintOf(std::uint32_t port) {
    if (!isControl(port)) return {0, 0.0f, 0.0f};
    return {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_LOW, 0.0f,
            static_cast<LADSPA_Data>(crossfeed::kParameters[parameterOf(port)].maximum)};
}

constexpr const char* nameOf(std::uint32_t port) { return portInfo(port).nameWithUnit; }

template <typename T>
constexpr std::array<T, kPortCount> perPort(T (*of)(std::uint32_t)) {
    std::array<T, kPortCount> all{};
    for (std::uint32_t port = 0; port < kPortCount; ++port) all[port] = of(port);
    return all;
}

// Constant, so nothing runs when the library is loaded.
constexpr std::array<const char*, kPortCount> kPortNames = perPort(nameOf);
constexpr std::array<LADSPA_PortDescriptor, kPortCount> kPortDescriptors = perPort(descriptorOf);
constexpr std::array<LADSPA_PortRangeHint, kPortCount> kPortHints = perPort(hintOf);

const LADSPA_Descriptor kDescriptor = {
    crossfeed::kLadspaUniqueId,
    crossfeed::kLadspaLabel,
    LADSPA_PROPERTY_HARD_RT_CAPABLE,
    crossfeed::kEffectName,
    crossfeed::kVendorName,
    crossfeed::kLicence,
    kPortCount,
    kPortDescriptors.data(),
    kPortNames.data(),
    kPortHints.data(),
    nullptr,
    instantiate,
    connectPort,
    activate,
    run,
    nullptr,
    nullptr,
    nullptr,
    cleanup,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
    return index == 0 ? &kDescriptor : nullptr;
}
