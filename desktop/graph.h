// What the desktop part knows of the PipeWire graph, as plain values: the
// outputs and the streams, the devices with their active routes, the links
// and the `default` metadata. The service and the command fill it from
// PipeWire (watcher.h); the tests fill it from recorded object dumps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct spa_pod;

namespace desktop {

using Properties = std::map<std::string, std::string>;

// A device's route (a sound card's port) as its Route parameter gives it.
struct Route {
    enum class Availability { unknown, no, yes };
    int index = -1;
    bool output = false;
    int device = -1;  // the card's profile device the route drives
    std::string name;
    std::string description;
    Availability available = Availability::unknown;
    Properties info;  // port.type and the like
};

// False when the pod is not a Route object.
bool routeFromPod(const spa_pod* pod, Route& route);

struct Node {
    std::uint32_t id = 0;
    std::uint64_t serial = 0;
    std::uint32_t clientId = 0;
    Properties properties;
    bool complete = false;  // its full properties have arrived
    int rate = 0;           // of its negotiated format, when known

    std::string property(const std::string& key) const;
    std::string name() const { return property("node.name"); }
    // What wpctl and the desktop's sound settings show.
    std::string shownName() const;
};

struct Device {
    std::uint32_t id = 0;
    Properties properties;
    std::vector<Route> routes;  // the active ones

    std::string property(const std::string& key) const;
};

struct Link {
    std::uint32_t outputNode = 0;
    std::uint32_t inputNode = 0;
};

struct Client {
    std::uint32_t id = 0;
    Properties properties;
};

struct MetadataValue {
    std::string type;
    std::string value;
};

struct Graph {
    std::map<std::uint32_t, Node> nodes;
    std::map<std::uint32_t, Device> devices;
    std::map<std::uint32_t, Link> links;
    std::map<std::uint32_t, Client> clients;
    // The `default` metadata, by subject and key.
    std::map<std::pair<std::uint32_t, std::string>, MetadataValue> defaults;
    int clockRate = 0;  // the `settings` metadata's clock.rate

    const Node* nodeByName(const std::string& name) const;
    const Node* nodeBySerial(std::uint64_t serial) const;
    const Device* deviceOf(const Node& node) const;
    const MetadataValue* metadata(std::uint32_t subject, const std::string& key) const;
    // The node name in default.audio.sink, or "".
    std::string defaultSinkName() const;
    bool linked(std::uint32_t from, std::uint32_t to) const;
    bool linkedFrom(std::uint32_t from) const;
};

// The name in a default-node value: { "name": "alsa_output..." }.
std::string nameInDefaultValue(const std::string& json);

constexpr char kAudioSink[] = "Audio/Sink";
constexpr char kAudioPlayback[] = "Stream/Output/Audio";

}  // namespace desktop
