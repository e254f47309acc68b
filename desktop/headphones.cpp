/*
 * Decides whether an output is headphones, with a reason a listener can read, and finds the
 * outputs a listener can choose. classify runs a fixed chain of tests in which the first one that
 * decides wins: the listener's marks, the form factor, a Bluetooth device's other form factor, a
 * Bluetooth headset profile, the icon, the card's active route, then fallbacks. Each property is
 * read from the node first and from its device when the node's is empty. outputsOf keeps the
 * graph's sinks minus the filter's own nodes, and outputByName matches by exact node name before
 * trying shown names case-insensitively.
 */
#include "headphones.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace desktop {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// rfind starting at position 0 can only match there, so this is true exactly when text begins with
// start.
bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// PipeWire's Bluetooth profiles in which the computer is the gateway and
// the device the headset.
bool headsetProfile(const std::string& profile) {
    return profile == "headset-head-unit" || startsWith(profile, "hsp") || startsWith(profile, "hfp") ||
           profile == "bap-duplex";
}

// An empty result means the form factor alone does not settle it; classify tests for emptiness.
std::string saysItIs(const std::string& formFactor) {
    if (formFactor == "headphone") return "its device says it is headphones";
    if (formFactor == "headset") return "its device says it is a headset";
    if (formFactor == "hands-free") return "its device says it is a hands-free headset";
    return "";
}

// The route that drives this output now: one of the card's active routes,
// for the profile device the node plays to.
const Route* activeRoute(const Node& output, const Device& device) {
    // Without card.profile.device no route can be matched, and classify falls through to its last
    // tests.
    const std::string profileDevice = output.property("card.profile.device");
    if (profileDevice.empty()) return nullptr;
    const int wanted = std::atoi(profileDevice.c_str());
    for (const Route& route : device.routes)
        if (route.output && route.device == wanted) return &route;
    return nullptr;
}

bool headphonePort(const Route& route) {
    // A port.type, when present, decides alone; only without one does the route name count, so
    // "analog-output-headphones" matches.
    const std::string type = route.info.count("port.type") ? route.info.at("port.type") : "";
    if (!type.empty()) return type == "headphones" || type == "headset";
    return contains(route.name, "headphone") || contains(route.name, "headset");
}

}  // namespace

Verdict classify(const Node& output, const Device* device, const Settings& settings) {
    const std::string name = output.name();
    // A name in both lists counts as marked, since that list is checked first.
    if (listed(settings.marked, name)) return {true, "you marked it as headphones"};
    if (listed(settings.unmarked, name)) return {false, "you unmarked it as headphones"};

    // The node's own word first, then its device's.
    const auto property = [&](const std::string& key) {
        std::string value = output.property(key);
        if (value.empty() && device) value = device->property(key);
        return value;
    };
    // Any one of the three signs makes the output Bluetooth.
    const bool bluetooth =
        property("device.api") == "bluez5" || !property("api.bluez5.address").empty() || startsWith(name, "bluez_");
    const std::string formFactor = property("device.form-factor");
    if (const std::string reason = saysItIs(formFactor); !reason.empty()) return {true, reason};
    // A Bluetooth device that says what else it is (a speaker, a car) is
    // that, whatever profile it plays in.
    if (bluetooth && !formFactor.empty() && formFactor != "unknown")
        return {false, "its device calls itself \"" + formFactor + "\""};
    // A Bluetooth output gets here only when its form factor is empty or "unknown".
    const std::string profile = property("api.bluez5.profile");
    if (bluetooth && headsetProfile(profile)) return {true, "a Bluetooth headset profile (" + profile + ")"};
    std::string icon = property("device.icon-name");
    if (icon.empty()) icon = property("device.icon_name");
    // substr(6) drops the "audio-" prefix, so "audio-headset" is shown as "headset".
    if (startsWith(icon, "audio-headphones") || startsWith(icon, "audio-headset"))
        return {true, "its device shows itself as " + icon.substr(6)};

    // A matched route decides on its own: a headphone port with nothing plugged in counts as not
    // headphones.
    if (device) {
        if (const Route* route = activeRoute(output, *device)) {
            const std::string port = route->description.empty() ? route->name : route->description;
            if (!headphonePort(*route)) return {false, "the card's active port is " + port};
            if (route->available == Route::Availability::no)
                return {false, "the card's headphone port (" + port + ") is active, but nothing is plugged in"};
            return {true, "the card's headphone port (" + port + ") is its active output"};
        }
    }
    // Reached only when no route matched; a form factor such as "speaker" then says no.
    if (!formFactor.empty()) return {false, "its device calls itself \"" + formFactor + "\""};
    if (bluetooth) return {false, "a Bluetooth device that does not say it is headphones"};
    return {false, "nothing says it is headphones"};
}

bool isOurs(const Node& node) {
    const std::string name = node.name();
    return name == kFilterInputName || name == kFilterOutputName;
}

bool isOutput(const Node& node) { return node.property("media.class") == kAudioSink && !isOurs(node); }

std::vector<const Node*> outputsOf(const Graph& graph) {
    std::vector<const Node*> outputs;
    for (const auto& [id, node] : graph.nodes)
        if (isOutput(node)) outputs.push_back(&node);
    return outputs;
}

const Node* outputByName(const Graph& graph, const std::string& name) {
    const std::vector<const Node*> outputs = outputsOf(graph);
    // An exact node name match wins before any shown-name match is tried.
    for (const Node* node : outputs)
        if (node->name() == name) return node;
    const Node* match = nullptr;
    int matches = 0;
    for (const Node* node : outputs) {
        const std::string wanted = lowered(name);
        if (lowered(node->shownName()) == wanted || lowered(node->property("node.nick")) == wanted ||
            lowered(node->property("node.description")) == wanted) {
            match = node;
            ++matches;
        }
    }
    // When two outputs share a description, neither is returned, and the result is null.
    return matches == 1 ? match : nullptr;
}

}  // namespace desktop
