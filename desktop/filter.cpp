#include "filter.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "adapter/port_instance.h"
#include "headphones.h"

namespace desktop {

namespace {

using crossfeed_ports::kAudioPorts;

// The graph: each channel is split to the plug-in and around it, and a
// mixer per channel takes the crossfed sound (In 1) or the direct one
// (In 2). The mixer copies a single input at gain 1, so either way the
// output is that input bit for bit; the bypass is two gains, not a
// rebuilt graph.
constexpr char kPlugin[] = "crossfeed";
constexpr const char* kSplit[2] = {"split_left", "split_right"};
constexpr const char* kMix[2] = {"mix_left", "mix_right"};
constexpr crossfeed_ports::AudioPort kPluginIn[2] = {crossfeed_ports::kInLeft, crossfeed_ports::kInRight};
constexpr crossfeed_ports::AudioPort kPluginOut[2] = {crossfeed_ports::kOutLeft, crossfeed_ports::kOutRight};
constexpr char kWet[] = "Gain 1";
constexpr char kDry[] = "Gain 2";

// A string as SPA's JSON reads it.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

std::string port(const char* node, const char* name) { return quoted(std::string(node) + ":" + name); }

std::string mixerControls(bool bypass) {
    return std::string("{ ") + quoted(kWet) + " = " + (bypass ? "0.0" : "1.0") + " " + quoted(kDry) + " = " +
           (bypass ? "1.0" : "0.0") + " }";
}

}  // namespace

std::string Filter::controlName(int parameter) {
    return std::string(kPlugin) + ":" + crossfeed::kParameters[parameter].symbol;
}

std::string Filter::arguments(const Node& headphones, const Settings& settings) {
    const std::string title = "Crossfeed (" + headphones.shownName() + ")";
    std::ostringstream out;
    out << "{ node.description = " << quoted(title) << " media.name = " << quoted(title)
        << " filter.graph = { nodes = [";
    for (int channel = 0; channel < 2; ++channel)
        out << " { type = builtin name = " << kSplit[channel] << " label = copy }";
    out << " { type = lv2 name = " << kPlugin << " plugin = " << quoted(crossfeed::kLv2Uri) << " control = {";
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        out << " " << crossfeed::kParameters[parameter].symbol << " = " << floatText(settings.controls[parameter]);
    out << " } }";
    for (int channel = 0; channel < 2; ++channel)
        out << " { type = builtin name = " << kMix[channel] << " label = mixer control = " << mixerControls(settings.bypass)
            << " }";
    out << " ] links = [";
    for (int channel = 0; channel < 2; ++channel)
        out << " { output = " << port(kSplit[channel], "Out") << " input = "
            << port(kPlugin, kAudioPorts[kPluginIn[channel]].symbol) << " }"
            << " { output = " << port(kSplit[channel], "Out") << " input = " << port(kMix[channel], "In 2") << " }"
            << " { output = " << port(kPlugin, kAudioPorts[kPluginOut[channel]].symbol) << " input = "
            << port(kMix[channel], "In 1") << " }";
    out << " ] inputs = [ " << port(kSplit[0], "In") << " " << port(kSplit[1], "In") << " ] outputs = [ "
        << port(kMix[0], "Out") << " " << port(kMix[1], "Out") << " ] }"
        << " audio.channels = 2 audio.position = [ FL FR ]"
        // A sink the streams are moved to, never one a session manager picks
        // by itself.
        << " capture.props = { node.name = " << kFilterInputName
        << " media.class = Audio/Sink priority.session = 0 }"
        // Pinned to the headphones (WirePlumber 0.4 and 0.5 both read
        // these), and passive: it wakes nothing when nothing plays.
        << " playback.props = { node.name = " << kFilterOutputName << " target.object = " << quoted(headphones.name())
        << " node.dont-reconnect = true node.dont-fallback = true node.dont-move = true node.passive = true"
        << " stream.dont-remix = true } }";
    return out.str();
}

ControlList Filter::changes(const Settings& from, const Settings& to) {
    ControlList list;
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        if (std::memcmp(&from.controls[parameter], &to.controls[parameter], sizeof(float)) != 0)
            list.emplace_back(controlName(parameter), to.controls[parameter]);
    if (from.bypass != to.bypass)
        for (const auto& gain : gains(to.bypass)) list.push_back(gain);
    return list;
}

ControlList Filter::gains(bool bypass) {
    // The sound that stops goes first: between the two a block may be
    // silent, but it never plays both at once.
    const char* off = bypass ? kWet : kDry;
    const char* on = bypass ? kDry : kWet;
    ControlList list;
    for (const char* mix : kMix) list.emplace_back(std::string(mix) + ":" + off, 0.0f);
    for (const char* mix : kMix) list.emplace_back(std::string(mix) + ":" + on, 1.0f);
    return list;
}

bool Filter::create(const Node& headphones, const Settings& settings, std::function<void()> gone,
                    std::string& error) {
    destroy();
    const std::string args = arguments(headphones, settings);
    module_ = pw_context_load_module(context_, "libpipewire-module-filter-chain", args.c_str(), nullptr);
    if (!module_) {
        error = std::strerror(errno);
        return false;
    }
    static const pw_impl_module_events events = [] {
        pw_impl_module_events e{};
        e.version = PW_VERSION_IMPL_MODULE_EVENTS;
        e.destroy = onDestroy;
        return e;
    }();
    pw_impl_module_add_listener(module_, &listener_, &events, this);
    target_ = headphones.name();
    applied_ = settings;
    gone_ = std::move(gone);
    return true;
}

void Filter::destroy() {
    if (!module_) return;
    spa_hook_remove(&listener_);
    listener_ = spa_hook{};
    pw_impl_module* module = module_;
    module_ = nullptr;
    target_.clear();
    pw_impl_module_destroy(module);
}

void Filter::onDestroy(void* data) {
    auto* self = static_cast<Filter*>(data);
    spa_hook_remove(&self->listener_);
    self->listener_ = spa_hook{};
    self->module_ = nullptr;
    self->target_.clear();
    if (self->gone_) self->gone_();
}

}  // namespace desktop
