/*
 * Holds one plug-in instance for port-based hosts. connect stores raw buffer pointers by port
 * index. Each run first copies every connected control into the processor, then either processes
 * all four audio buffers in one pass or zeroes whichever outputs exist. The constructor seeds
 * every parameter with its default, so unconnected controls start defined.
 */
#include "adapter/port_instance.h"

#include <algorithm>
#include <new>

namespace crossfeed_ports {

PortInstance::PortInstance() noexcept {
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        processor_.setParameter(parameter, crossfeed::defaultValue(parameter));
}

PortInstance* PortInstance::create() noexcept {
    auto* instance = new (std::nothrow) PortInstance;
    // The nothrow new yields null rather than throwing, and a processor that reports not ready is
    // discarded, so the host gets null and no half-made instance.
    if (instance && !instance->processor_.ready()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void PortInstance::connect(std::uint32_t port, float* data) noexcept {
    // Indices at or past kPortCount are ignored instead of writing beyond ports_.
    if (port < kPortCount) ports_[port] = data;
}

void PortInstance::activate() noexcept { processor_.reset(); }

// An unconnected control keeps the value last applied, at first the first
// program's.
void PortInstance::applyControls() noexcept {
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        if (const float* control = ports_[controlOf(parameter)])
            processor_.setParameter(parameter, crossfeed::parameterFromControl(parameter, *control));
}

void PortInstance::silenceOutputs(std::size_t frames) noexcept {
    for (std::uint32_t port : {kOutLeft, kOutRight})
        if (float* out = ports_[port]) std::fill(out, out + frames, 0.0f);
}

void PortInstance::run(std::size_t frames) noexcept {
    applyControls();
    // Controls were already applied above, so their values carry over even through blocks that
    // only silence.
    if (!ports_[kInLeft] || !ports_[kInRight] || !ports_[kOutLeft] || !ports_[kOutRight]) {
        silenceOutputs(frames);
        return;
    }
    processor_.process(ports_[kInLeft], ports_[kInRight], ports_[kOutLeft], ports_[kOutRight], frames,
                       CrossfeedProcessor::Output::replace);
}

}  // namespace crossfeed_ports
