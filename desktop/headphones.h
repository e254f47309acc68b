// Which outputs count as headphones, and why: the listener's marks first,
// then what the device says of itself (a Bluetooth headset profile, its
// form factor or icon), then a sound card's active port.
#pragma once

#include <string>
#include <vector>

#include "graph.h"
#include "settings.h"

namespace desktop {

struct Verdict {
    bool headphones = false;
    std::string reason;  // "its device says it is a headset"
};

Verdict classify(const Node& output, const Device* device, const Settings& settings);

// Outputs the listener can choose: sinks, not our own filter.
bool isOutput(const Node& node);
// Nodes the service itself made.
bool isOurs(const Node& node);
std::vector<const Node*> outputsOf(const Graph& graph);

// An output by what wpctl or the desktop shows for it, or its node name;
// null if none or several match.
const Node* outputByName(const Graph& graph, const std::string& name);

// The filter's node names; its input is the sink the streams are moved to.
constexpr char kFilterInputName[] = "effect_input.crossfeed_desktop";
constexpr char kFilterOutputName[] = "effect_output.crossfeed_desktop";

}  // namespace desktop
