/*
 * Turns PipeWire data into the plain graph values and answers lookups on them. routeFromPod walks
 * a Route parameter object's properties into a Route, with readInfo unpacking its nested info
 * struct into key/value pairs. Node and Device read properties through one shared map lookup that
 * gives "" for a missing key. Graph's queries scan its ordered maps and return pointers into them,
 * or null when nothing matches. nameInDefaultValue pulls the node name out of the JSON text that
 * default metadata holds.
 */
#include "graph.h"

#include <spa/param/param.h>
#include <spa/param/route.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/json.h>

#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// A missing key and a key set to an empty value both give "", so callers cannot tell them apart.
std::string lookup(const Properties& properties, const std::string& key) {
    const auto found = properties.find(key);
    return found == properties.end() ? "" : found->second;
}

// Route info: Struct(Int n, (String key, String value) * n).
void readInfo(const spa_pod* pod, Properties& info) {
    spa_pod_parser parser;
    spa_pod_frame frame;
    spa_pod_parser_pod(&parser, pod);
    int32_t count = 0;
    // A pod that is not a struct, or lacks the leading count, leaves info untouched.
    if (spa_pod_parser_push_struct(&parser, &frame) < 0 || spa_pod_parser_get_int(&parser, &count) < 0) return;
    for (int32_t i = 0; i < count; ++i) {
        const char* key = nullptr;
        const char* value = nullptr;
        // Stops at the first pair that fails to parse and keeps the pairs already read, so a count
        // larger than the pairs present ends here too.
        if (spa_pod_parser_get_string(&parser, &key) < 0 || spa_pod_parser_get_string(&parser, &value) < 0) break;
        if (key && value) info[key] = value;
    }
}

}  // namespace

bool routeFromPod(const spa_pod* pod, Route& route) {
    // A null or non-Route pod returns false before route is touched; otherwise route is reset, so
    // fields absent from the pod keep their defaults (index -1, device -1, availability unknown).
    if (!pod || !spa_pod_is_object_type(pod, SPA_TYPE_OBJECT_ParamRoute)) return false;
    route = Route{};
    const auto* object = reinterpret_cast<const spa_pod_object*>(pod);
    const spa_pod_prop* prop;
    // A property whose value has the wrong type is skipped, and its field keeps the default.
    SPA_POD_OBJECT_FOREACH(object, prop) {
        int32_t number = 0;
        uint32_t id = 0;
        const char* text = nullptr;
        switch (prop->key) {
        case SPA_PARAM_ROUTE_index:
            if (spa_pod_get_int(&prop->value, &number) == 0) route.index = number;
            break;
        case SPA_PARAM_ROUTE_direction:
            if (spa_pod_get_id(&prop->value, &id) == 0) route.output = id == SPA_DIRECTION_OUTPUT;
            break;
        case SPA_PARAM_ROUTE_device:
            if (spa_pod_get_int(&prop->value, &number) == 0) route.device = number;
            break;
        case SPA_PARAM_ROUTE_name:
            if (spa_pod_get_string(&prop->value, &text) == 0 && text) route.name = text;
            break;
        case SPA_PARAM_ROUTE_description:
            if (spa_pod_get_string(&prop->value, &text) == 0 && text) route.description = text;
            break;
        case SPA_PARAM_ROUTE_available:
            // Any id other than yes or no maps to unknown.
            if (spa_pod_get_id(&prop->value, &id) == 0)
                route.available = id == SPA_PARAM_AVAILABILITY_yes  ? Route::Availability::yes
                                  : id == SPA_PARAM_AVAILABILITY_no ? Route::Availability::no
                                                                    : Route::Availability::unknown;
            break;
        case SPA_PARAM_ROUTE_info: readInfo(&prop->value, route.info); break;
        default: break;
        }
    }
    return true;
}

std::string Node::property(const std::string& key) const { return lookup(properties, key); }

// Tries the keys in order and skips empty ones; a node with none of them, id 42, shows as "node
// 42".
std::string Node::shownName() const {
    for (const char* key : {"node.description", "node.nick", "node.name"})
        if (std::string shown = property(key); !shown.empty()) return shown;
    return "node " + std::to_string(id);
}

std::string Device::property(const std::string& key) const { return lookup(properties, key); }

// Scans in ascending id order, so when two nodes share a name the lower id wins.
const Node* Graph::nodeByName(const std::string& name) const {
    for (const auto& [id, node] : nodes)
        if (node.name() == name) return &node;
    return nullptr;
}

const Node* Graph::nodeBySerial(std::uint64_t serial) const {
    for (const auto& [id, node] : nodes)
        if (node.serial == serial) return &node;
    return nullptr;
}

const Device* Graph::deviceOf(const Node& node) const {
    // device.id is decimal text; "47" looks up device 47.
    const std::string id = node.property("device.id");
    if (id.empty()) return nullptr;
    const auto found = devices.find(static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10)));
    return found == devices.end() ? nullptr : &found->second;
}

const MetadataValue* Graph::metadata(std::uint32_t subject, const std::string& key) const {
    const auto found = defaults.find({subject, key});
    return found == defaults.end() ? nullptr : &found->second;
}

std::string Graph::defaultSinkName() const {
    // The default sink is read from the entry on subject 0.
    const MetadataValue* value = metadata(0, "default.audio.sink");
    return value ? nameInDefaultValue(value->value) : "";
}

// True if any one link joins the two nodes in that direction, whatever the ports.
bool Graph::linked(std::uint32_t from, std::uint32_t to) const {
    for (const auto& [id, link] : links)
        if (link.outputNode == from && link.inputNode == to) return true;
    return false;
}

// Any outgoing link at all counts, whatever node it goes to.
bool Graph::linkedFrom(std::uint32_t from) const {
    for (const auto& [id, link] : links)
        if (link.outputNode == from) return true;
    return false;
}

std::string nameInDefaultValue(const std::string& json) {
    spa_json document, object;
    spa_json_init(&document, json.data(), json.size());
    // Text that is not a JSON object gives "".
    if (spa_json_enter_object(&document, &object) <= 0) return "";
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        const char* value = nullptr;
        // Fetches the value after the key; a key whose value is not a string is passed over and
        // the loop moves on.
        const int length = spa_json_next(&object, &value);
        if (length <= 0) break;
        if (std::strcmp(key, "name") == 0 && spa_json_is_string(value, length)) {
            // The unescaped string is never longer than its quoted token, so length + 1 bytes hold
            // it and its terminator.
            std::string name(static_cast<std::size_t>(length) + 1, '\0');
            if (spa_json_parse_stringn(value, length, name.data(), static_cast<int>(name.size())) < 0) return "";
            // The parser writes a terminator; trimming to it drops the unused zero bytes. {
            // "name": "alsa_output.x" } gives "alsa_output.x".
            name.resize(std::strlen(name.c_str()));
            return name;
        }
    }
    return "";
}

}  // namespace desktop
