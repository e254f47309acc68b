// The crossfeed in front of one output: PipeWire's filter-chain module,
// loaded into the service's own context, running the LV2 plug-in. Its input
// is a sink streams are moved to; its output is pinned to the headphones
// and never falls back to another device, so when the headphones go it goes
// with them, and when the service goes its nodes go too.
#pragma once

#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>

#include <functional>
#include <string>

#include "graph.h"
#include "settings.h"
#include "watcher.h"

namespace desktop {

class Filter {
public:
    explicit Filter(pw_context* context) : context_(context) {}
    ~Filter() { destroy(); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // `gone` is called when the module ends by itself (its output lost the
    // headphones, or PipeWire went away).
    bool create(const Node& headphones, const Settings& settings, std::function<void()> gone, std::string& error);
    void destroy();
    bool exists() const { return module_ != nullptr; }
    // The node name of the headphones it plays to.
    const std::string& target() const { return target_; }
    // The settings the filter runs with, once sent.
    const Settings& applied() const { return applied_; }
    void setApplied(const Settings& settings) { applied_ = settings; }

    // The module's arguments (exposed for the tests).
    static std::string arguments(const Node& headphones, const Settings& settings);
    // The controls that take the filter from one setting to the next, in
    // an order that never plays the crossfed and the direct sound at once.
    static ControlList changes(const Settings& from, const Settings& to);
    // The control a parameter is under: "crossfeed:level".
    static std::string controlName(int parameter);
    // The mixers' gains with the bypass on or off, the sound that stops first.
    static ControlList gains(bool bypass);

private:
    static void onDestroy(void* data);

    pw_context* context_;
    pw_impl_module* module_ = nullptr;
    spa_hook listener_{};
    std::string target_;
    Settings applied_;
    std::function<void()> gone_;
};

}  // namespace desktop
