// The instance's life and its processing: parameter events split each block
// at their frames, so a change lands on the very sample it names.
#include "clap/instance.h"

#include <algorithm>
#include <new>

#include "clap/parameters.h"
#include "clap/presets.h"
#include "host/float_environment.h"

namespace crossfeed_clap {

namespace {

// Usable means the first buffer has at least two channels and both of its first two channel
// pointers are set; any further buffers or channels are ignored.
bool stereo(const clap_audio_buffer_t* buffers, std::uint32_t count) noexcept {
    return buffers && count >= 1 && buffers[0].channel_count >= 2 && buffers[0].data32 && buffers[0].data32[0] &&
           buffers[0].data32[1];
}

Channels channelsOf(const clap_process_t& process) noexcept {
    Channels channels;
    if (stereo(process.audio_inputs, process.audio_inputs_count)) {
        channels.in[0] = process.audio_inputs[0].data32[0];
        channels.in[1] = process.audio_inputs[0].data32[1];
    }
    if (stereo(process.audio_outputs, process.audio_outputs_count)) {
        channels.out[0] = process.audio_outputs[0].data32[0];
        channels.out[1] = process.audio_outputs[0].data32[1];
        // Both output channels are about to be written with crossfeed or silence, so no channel is
        // flagged as constant.
        process.audio_outputs[0].constant_mask = 0;
    }
    return channels;
}

void silence(const Channels& channels, std::uint32_t frames) noexcept {
    // Checking out[0] alone suffices because channelsOf sets both outputs or neither.
    if (!channels.out[0]) return;
    std::fill(channels.out[0], channels.out[0] + frames, 0.0f);
    std::fill(channels.out[1], channels.out[1] + frames, 0.0f);
}

std::uint32_t eventCount(const clap_input_events_t* events) noexcept {
    // A missing list, or one without size or get, counts as empty, so the loops below never call a
    // null entry.
    return events && events->size && events->get ? events->size(events) : 0;
}

}  // namespace

// plugin_data carries this, which of() casts back for every trampoline.
Instance::Instance(const clap_host_t* host) noexcept
    : plugin_{&kPluginDescriptor, this,           init,    destroy,   activate, deactivate,
              startProcessing,    stopProcessing, reset,   process,   extension, onMainThread},
      host_(host) {
    // A new instance starts on the first program.
    apply(settingsOfProgram(0));
}

const clap_plugin_t* Instance::create(const clap_host_t* host) noexcept {
    // A null host or one with an incompatible CLAP version gets no instance.
    if (!host || !clap_version_is_compatible(host->clap_version)) return nullptr;
    // Held while the constructor computes and sets the first program's parameter values.
    const ModuleFloatEnvironment environment;
    auto* instance = new (std::nothrow) Instance(host);
    if (instance && !instance->processor_.ready()) {
        delete instance;
        return nullptr;
    }
    // The host holds the address of the embedded record, not of the instance.
    return instance ? &instance->plugin_ : nullptr;
}

Instance* Instance::of(const clap_plugin_t* plugin) noexcept {
    return plugin ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
}

bool Instance::init(const clap_plugin_t* plugin) noexcept {
    Instance* self = of(plugin);
    if (!self) return false;
    self->findHostExtensions();
    return true;
}

// Hosts may offer none of them, or records with empty entries.
void Instance::findHostExtensions() noexcept {
    // A host without get_extension leaves both host extension pointers null, and every later use
    // checks them.
    if (!host_->get_extension) return;
    hostParams_ = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    hostPresetLoad_ = static_cast<const clap_host_preset_load_t*>(host_->get_extension(host_, CLAP_EXT_PRESET_LOAD));
    // The compat identifier is tried only when the host does not offer the final preset-load
    // extension.
    if (!hostPresetLoad_)
        hostPresetLoad_ =
            static_cast<const clap_host_preset_load_t*>(host_->get_extension(host_, CLAP_EXT_PRESET_LOAD_COMPAT));
}

void Instance::destroy(const clap_plugin_t* plugin) noexcept {
    const ModuleFloatEnvironment environment;
    // Deleting the null that of() returns for a null record does nothing.
    delete of(plugin);
}

// Any rate: processing does not depend on it.
bool Instance::activate(const clap_plugin_t* plugin, double, std::uint32_t, std::uint32_t) noexcept {
    Instance* self = of(plugin);
    // A second activate without deactivate is refused. Activation runs on the main thread, so a
    // relaxed read of its own flag is enough.
    if (!self || self->active_.load(std::memory_order_relaxed)) return false;
    const ModuleFloatEnvironment environment;
    // Any posted settings reach the processor before it starts, so the first block runs with the
    // latest load.
    self->takePosted();
    self->processor_.reset();
    // The release store pairs with the acquire loads in startProcessing and run, so the audio
    // thread sees the processor as prepared here.
    self->active_.store(true, std::memory_order_release);
    return true;
}

void Instance::deactivate(const clap_plugin_t* plugin) noexcept {
    Instance* self = of(plugin);
    if (!self || !self->active_.load(std::memory_order_relaxed)) return;
    self->active_.store(false, std::memory_order_release);
    const ModuleFloatEnvironment environment;
    // The main thread owns the processor again. Draining the mailbox now keeps an older post from
    // overriding, at the next activate, settings that a load applies directly while inactive.
    self->takePosted();
}

bool Instance::startProcessing(const clap_plugin_t* plugin) noexcept {
    const Instance* self = of(plugin);
    return self && self->active_.load(std::memory_order_acquire);
}

void Instance::stopProcessing(const clap_plugin_t*) noexcept {}

void Instance::reset(const clap_plugin_t* plugin) noexcept {
    if (Instance* self = of(plugin)) {
        const ModuleFloatEnvironment environment;
        // Only the processor's running state is cleared; plain values and the mailbox are
        // untouched.
        self->processor_.reset();
    }
}

void Instance::onMainThread(const clap_plugin_t*) noexcept {}

clap_process_status Instance::process(const clap_plugin_t* plugin, const clap_process_t* process) noexcept {
    Instance* self = of(plugin);
    if (!self || !process) return CLAP_PROCESS_ERROR;
    // Held for the whole block, so processing and event handling run under the module's float
    // settings.
    const ModuleFloatEnvironment environment;
    return self->run(*process);
}

// Whatever the host gets wrong, the outputs it gave are written: with the
// crossfeed, or with silence.
clap_process_status Instance::run(const clap_process_t& process) noexcept {
    const Channels channels = channelsOf(process);
    if (!active_.load(std::memory_order_acquire)) {
        silence(channels, process.frames_count);
        return CLAP_PROCESS_ERROR;
    }
    // Posted settings go in before this block's events, so an event in the same block overrides an
    // earlier load.
    takePosted();
    // Without usable buffers the block's events are still applied, so parameter changes are not
    // lost.
    if (!channels.in[0] || !channels.out[0]) {
        silence(channels, process.frames_count);
        applyEvents(process.in_events);
        return CLAP_PROCESS_ERROR;
    }
    processSplitAtEvents(channels, process.frames_count, process.in_events);
    return CLAP_PROCESS_CONTINUE;
}

// Each stretch between parameter events with the values of its start. A
// late event takes effect at once; one past the block at its end.
void Instance::processSplitAtEvents(const Channels& channels, std::uint32_t frames,
                                    const clap_input_events_t* events) noexcept {
    const std::uint32_t count = eventCount(events);
    std::uint32_t done = 0;
    // The loop runs count + 1 times; the last pass has no event and processes whatever remains up
    // to frames.
    for (std::uint32_t index = 0; index <= count; ++index) {
        const clap_event_header_t* event = index < count ? events->get(events, index) : nullptr;
        // A null event from get is skipped; it neither splits the block nor is applied.
        if (index < count && !event) continue;
        // Example with 256 frames and events at 0, 100, 90 and 300: at 0 nothing is processed and
        // the first event applies. Frames 0–100 are processed, then the second applies. The third
        // is clamped up to 100 and applies at once. The fourth is clamped to 256, so 100–256 are
        // processed before it applies.
        const std::uint32_t at = event ? std::min(std::max(event->time, done), frames) : frames;
        if (at > done) {
            processor_.process(channels.in[0] + done, channels.in[1] + done, channels.out[0] + done,
                               channels.out[1] + done, at - done, CrossfeedProcessor::Output::replace);
            done = at;
        }
        if (event) applyEvent(event);
    }
}

void Instance::applyEvents(const clap_input_events_t* events) noexcept {
    const std::uint32_t count = eventCount(events);
    // applyEvent ignores a null from get.
    for (std::uint32_t index = 0; index < count; ++index) applyEvent(events->get(events, index));
}

// Only parameter values: the parameters are neither modulated nor per note.
void Instance::applyEvent(const clap_event_header_t* event) noexcept {
    // The size check keeps a shorter record from being read as a parameter-value event.
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return;
    const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
    std::int32_t parameter;
    // An id that names no parameter is ignored.
    if (parameterOfId(change->param_id, parameter)) setPlain(parameter, change->value);
}

void Instance::setPlain(std::int32_t parameter, double plain) noexcept {
    // The stored plain value and the processor's value both come from the held value, so a
    // read-back matches what is processed.
    const double held = heldPlain(parameter, plain);
    plain_[parameter].store(held, std::memory_order_relaxed);
    processor_.setParameter(parameter, crossfeed::parameterFromPlain(parameter, held));
}

Settings Instance::settings() const noexcept {
    Settings now;
    for (int i = 0; i < crossfeed::kParameterCount; ++i) now.plain[i] = plain_[i].load(std::memory_order_relaxed);
    now.program = program_.load(std::memory_order_relaxed);
    return now;
}

// To the processor now; or, while the audio thread owns it, at its next
// block. Either way the plain values the main thread reads back are the
// loaded ones from here on.
bool Instance::load(const Settings& settings) noexcept {
    // Inactive, the main thread owns the processor and applies directly; false means no flush is
    // needed.
    if (!active_.load(std::memory_order_acquire)) {
        apply(settings);
        return false;
    }
    Settings held = settings;
    for (int i = 0; i < crossfeed::kParameterCount; ++i) {
        held.plain[i] = heldPlain(i, settings.plain[i]);
        // Stored here on the main thread, so parameterValue and settings report the loaded values
        // at once, before the audio thread takes the post.
        plain_[i].store(held.plain[i], std::memory_order_relaxed);
    }
    program_.store(settings.program, std::memory_order_relaxed);
    // Taken by the audio thread at its next run, or in flush.
    mailbox_.post(held);
    return true;
}

void Instance::tellHostLoaded(bool posted) const noexcept {
    if (!hostParams_) return;
    // A flush is requested only for posted settings, so the host runs a process or flush that
    // calls takePosted; the rescan always follows so the host re-reads the values.
    if (posted && hostParams_->request_flush) hostParams_->request_flush(host_);
    if (hostParams_->rescan) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
}

void Instance::apply(const Settings& settings) noexcept {
    for (int i = 0; i < crossfeed::kParameterCount; ++i)
        setPlain(i, settings.plain[i]);
    program_.store(settings.program, std::memory_order_relaxed);
}

// The plain values already hold what was posted (or a later event's value):
// only the processor takes it.
void Instance::takePosted() noexcept {
    Settings posted;
    if (!mailbox_.take(posted)) return;
    // plain_ is left alone: load already stored these values, and an event applied since may have
    // replaced them with a newer one.
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        processor_.setParameter(parameter, processorValue(parameter, posted.plain[parameter]));
}

}  // namespace crossfeed_clap
