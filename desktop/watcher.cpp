/*
 * Keeps a Graph mirror of a PipeWire session by listening to the registry, binding proxies for the
 * objects it cares about and updating graph_ from their info, param and metadata events, calling
 * notify after each change. onGlobal hands every global to bindObject, which records links and
 * clients directly and, for audio sink and playback nodes, audio devices, the service's client and
 * the default and settings metadata, keeps a Bound holding the proxy and its hooks in bound_.
 * Device routes arrive one param at a time and are committed in onDone when a later core sync
 * returns. settle uses the same sync round trip and the requests_ counter to wait until nothing
 * new was asked. connect must come before anything else, and disconnect resets all state.
 */
#include "watcher.h"

#include "headphones.h"
#include "service.h"

#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/parser.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// Copies each pair whose key and value are both non-null; a null dict gives an empty map, and a
// repeated key keeps its last value.
Properties propertiesOf(const spa_dict* dict) {
    Properties properties;
    if (!dict) return properties;
    for (std::uint32_t i = 0; i < dict->n_items; ++i)
        if (dict->items[i].key && dict->items[i].value) properties[dict->items[i].key] = dict->items[i].value;
    return properties;
}

std::string lookup(const spa_dict* dict, const char* key) {
    const char* value = dict ? spa_dict_lookup(dict, key) : nullptr;
    // A null dict or an absent key gives an empty string, which the strtoul callers turn into 0.
    return value ? value : "";
}

// Props { params: Struct(String name, value)* }, as filter-chain reports its controls.
bool controlsFromPod(const spa_pod* pod, Controls& controls) {
    if (!pod || !spa_pod_is_object_type(pod, SPA_TYPE_OBJECT_Props)) return false;
    const auto* object = reinterpret_cast<const spa_pod_object*>(pod);
    const spa_pod_prop* prop = spa_pod_object_find_prop(object, nullptr, SPA_PROP_params);
    if (!prop || !spa_pod_is_struct(&prop->value)) return false;
    spa_pod_parser parser;
    spa_pod_frame frame;
    spa_pod_parser_pod(&parser, &prop->value);
    if (spa_pod_parser_push_struct(&parser, &frame) < 0) return false;
    const char* name = nullptr;
    // Reads name/value pairs until the struct ends or a name is not a string; a value that is not
    // float, double or int is skipped without ending the loop.
    while (spa_pod_parser_get_string(&parser, &name) == 0 && name) {
        spa_pod* value = nullptr;
        if (spa_pod_parser_get_pod(&parser, &value) < 0 || !value) break;
        float number = 0.0f;
        double wide = 0.0;
        int32_t whole = 0;
        if (spa_pod_get_float(value, &number) == 0)
            controls[name] = number;
        else if (spa_pod_get_double(value, &wide) == 0)
            controls[name] = static_cast<float>(wide);
        else if (spa_pod_get_int(value, &whole) == 0)
            controls[name] = static_cast<float>(whole);
    }
    // True even when no pair was read, so an empty params struct still counts as a report.
    return true;
}

// Gives 0 for anything that is not raw audio or does not parse, and nodeParam takes 0 as no news
// and keeps the old rate.
int rateOf(const spa_pod* pod) {
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (!pod || spa_format_parse(pod, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return 0;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(pod, &info) < 0) return 0;
    return static_cast<int>(info.rate);
}

}  // namespace

// One object the watcher listens to: a node, a device or a metadata.
struct Watcher::Bound {
    // Nodes keep the default kind; the other kinds are set by bindObject.
    enum class Kind { node, device, client, defaults, settings };
    Watcher* watcher = nullptr;
    std::uint32_t id = 0;
    Kind kind = Kind::node;
    pw_proxy* proxy = nullptr;
    spa_hook proxyListener{};
    spa_hook objectListener{};
    // Sequence of the latest Route enumeration; params carrying any other sequence belong to a
    // superseded request and are dropped.
    int routeRequest = 0;
    std::vector<Route> routes;  // being gathered

    // Hooks are removed before the proxy is destroyed, so no callback reaches this Bound while it
    // is being torn down.
    ~Bound() {
        spa_hook_remove(&objectListener);
        spa_hook_remove(&proxyListener);
        if (proxy) pw_proxy_destroy(proxy);
    }

    static void nodeInfo(void* data, const pw_node_info* info) {
        auto* self = static_cast<Bound*>(data);
        auto found = self->watcher->graph_.nodes.find(self->id);
        // Info without the props bit is ignored; complete is set only once props have come from
        // the bound proxy, not merely from the registry global.
        if (found == self->watcher->graph_.nodes.end() || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS)) return;
        found->second.properties = propertiesOf(info->props);
        found->second.complete = true;
        self->watcher->notify();
    }

    static void nodeParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
        auto* self = static_cast<Bound*>(data);
        Watcher& watcher = *self->watcher;
        auto found = watcher.graph_.nodes.find(self->id);
        if (found == watcher.graph_.nodes.end()) return;
        if (id == SPA_PARAM_Format) {
            if (const int rate = rateOf(param)) found->second.rate = rate;
        } else if (id == SPA_PARAM_Props) {
            Controls controls;
            if (!controlsFromPod(param, controls)) return;
            // A node may report its Props as several objects, each with some.
            for (const auto& [name, value] : controls) watcher.controls_[self->id][name] = value;
        } else {
            // Params other than Format and Props change nothing and cause no notify.
            return;
        }
        watcher.notify();
    }

    static void deviceInfo(void* data, const pw_device_info* info) {
        auto* self = static_cast<Bound*>(data);
        Watcher& watcher = *self->watcher;
        auto found = watcher.graph_.devices.find(self->id);
        if (found == watcher.graph_.devices.end()) return;
        if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) found->second.properties = propertiesOf(info->props);
        if (info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS) {
            // The active routes come one param at a time: gather them, and
            // take the whole list when the sync sent after the request returns.
            self->routes.clear();
            // Each params change starts a new request, superseding a pending one: with request 7
            // pending and a change giving 9, params for 7 are dropped and the commit for 7 finds
            // routeRequest 9 and is skipped.
            self->routeRequest = ++watcher.requests_;
            pw_device_enum_params(reinterpret_cast<pw_device*>(self->proxy), self->routeRequest, SPA_PARAM_Route, 0,
                                  UINT32_MAX, nullptr);
            // The sync goes out after the enumeration, so its done event arrives after every param
            // reply; the commit is keyed by that sync's sequence.
            watcher.routeCommits_[watcher.sync()].push_back({self->id, self->routeRequest});
        }
        watcher.notify();
    }

    static void clientInfo(void* data, const pw_client_info* info) {
        auto* self = static_cast<Bound*>(data);
        auto found = self->watcher->graph_.clients.find(self->id);
        if (found == self->watcher->graph_.clients.end() || !(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)) return;
        found->second.properties = propertiesOf(info->props);
        self->watcher->notify();
    }

    static void deviceParam(void* data, int seq, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
        auto* self = static_cast<Bound*>(data);
        Route route;
        // Only Route params answering the current request are gathered.
        if (id == SPA_PARAM_Route && seq == self->routeRequest && routeFromPod(param, route))
            self->routes.push_back(route);
    }

    static int metadataProperty(void* data, uint32_t subject, const char* key, const char* type,
                                const char* value) {
        auto* self = static_cast<Bound*>(data);
        Graph& graph = self->watcher->graph_;
        // Of the settings metadata only clock.rate on the core subject is kept; a null or
        // non-numeric value gives 0.
        if (self->kind == Kind::settings) {
            if (subject == PW_ID_CORE && key && std::strcmp(key, "clock.rate") == 0)
                graph.clockRate = value ? std::atoi(value) : 0;
            return 0;
        }
        if (!key) {
            // A null key clears every default of that subject, or all defaults when the subject is
            // PW_ID_ANY.
            for (auto it = graph.defaults.begin(); it != graph.defaults.end();)
                it = subject == PW_ID_ANY || it->first.first == subject ? graph.defaults.erase(it) : std::next(it);
        } else if (!value) {
            // A null value removes one key.
            graph.defaults.erase({subject, key});
        } else {
            // A null type is stored as an empty string.
            graph.defaults[{subject, key}] = {type ? type : "", value};
        }
        self->watcher->notify();
        return 0;
    }

    // The Bound stays in bound_ until onGlobalRemove; only its object events stop here.
    static void proxyRemoved(void* data) {
        // The object is gone before its global_remove: hear nothing more of it.
        auto* self = static_cast<Bound*>(data);
        spa_hook_remove(&self->objectListener);
        // The hook is zeroed after removal so the destructor's later removal finds nothing left
        // linked.
        self->objectListener = spa_hook{};
    }

    // Each events table is built once on first use; the version tells PipeWire which fields are
    // filled.
    static const pw_node_events& nodeEvents() {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = nodeInfo;
            e.param = nodeParam;
            return e;
        }();
        return events;
    }
    static const pw_device_events& deviceEvents() {
        static const pw_device_events events = [] {
            pw_device_events e{};
            e.version = PW_VERSION_DEVICE_EVENTS;
            e.info = deviceInfo;
            e.param = deviceParam;
            return e;
        }();
        return events;
    }
    // Clients get no param handler, since they are only watched for property changes.
    static const pw_client_events& clientEvents() {
        static const pw_client_events events = [] {
            pw_client_events e{};
            e.version = PW_VERSION_CLIENT_EVENTS;
            e.info = clientInfo;
            return e;
        }();
        return events;
    }
    static const pw_metadata_events& metadataEvents() {
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = metadataProperty;
            return e;
        }();
        return events;
    }
    static const pw_proxy_events& proxyEvents() {
        static const pw_proxy_events events = [] {
            pw_proxy_events e{};
            e.version = PW_VERSION_PROXY_EVENTS;
            e.removed = proxyRemoved;
            return e;
        }();
        return events;
    }
};

// done drives both route commits and settle; error reports a lost connection.
const pw_core_events Watcher::coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = Watcher::onDone;
    e.error = Watcher::onError;
    return e;
}();

const pw_registry_events Watcher::registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = Watcher::onGlobal;
    e.global_remove = Watcher::onGlobalRemove;
    return e;
}();

Watcher::Watcher(pw_context* context) : context_(context) {}

Watcher::~Watcher() { disconnect(); }

// Disconnects first so a reconnect starts from empty state with the new events; globals then
// arrive on the loop after this returns.
bool Watcher::connect(const char* application, Events events, std::string& error) {
    disconnect();
    events_ = std::move(events);
    pw_properties* properties = pw_properties_new(PW_KEY_APP_NAME, application, nullptr);
    // pw_context_connect takes ownership of properties, including on failure.
    core_ = pw_context_connect(context_, properties, 0);
    if (!core_) {
        error = std::strerror(errno);
        return false;
    }
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    return true;
}

// Bound proxies are destroyed first, while the core is still connected, then the registry, then
// the core; requests_ is left counting.
void Watcher::disconnect() {
    if (!core_) return;
    bound_.clear();
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
    registry_ = nullptr;
    defaultMetadata_ = nullptr;
    graph_ = Graph{};
    controls_.clear();
    routeCommits_.clear();
    settling_.clear();
}

// Null until the node has reported Props with a params list.
const Controls* Watcher::controlsOf(std::uint32_t node) const {
    const auto found = controls_.find(node);
    return found == controls_.end() ? nullptr : &found->second;
}

// The sync counts as a question itself; its return value is the sequence onDone will see.
int Watcher::sync() {
    ++requests_;
    return pw_core_sync(core_, PW_ID_CORE, 0);
}

// Example: asked 10, the sync makes 11; two globals bound meanwhile make 13, so when the sync
// returns another round starts from 13, and done runs once a round ends with requests_ at exactly
// asked plus one.
void Watcher::settle(std::function<void()> done) {
    const int asked = requests_;
    const int seq = sync();
    settling_.push_back({seq, [this, asked, done = std::move(done)]() mutable {
                             // What the answers led to asking needs its own round.
                             if (requests_ != asked + 1)
                                 settle(std::move(done));
                             else
                                 done();
                         }});
}

void Watcher::onDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<Watcher*>(data);
    // Only syncs sent to the core are answered here.
    if (id != PW_ID_CORE) return;
    if (auto commits = self->routeCommits_.find(seq); commits != self->routeCommits_.end()) {
        for (const auto& [device, request] : commits->second) {
            const auto bound = self->bound_.find(device);
            const auto known = self->graph_.devices.find(device);
            if (bound != self->bound_.end() && known != self->graph_.devices.end() &&
                bound->second->routeRequest == request)
                known->second.routes = bound->second->routes;
        }
        self->routeCommits_.erase(commits);
        self->notify();
    }
    // Only the first entry with this sequence runs; breaking out matters because done may call
    // settle, which appends to settling_ and invalidates the iterator.
    for (auto it = self->settling_.begin(); it != self->settling_.end(); ++it) {
        if (it->first != seq) continue;
        // Moved out before the erase, which would destroy it.
        auto done = std::move(it->second);
        self->settling_.erase(it);
        done();
        break;
    }
}

void Watcher::onError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<Watcher*>(data);
    pw_log_debug("crossfeed-desktop: error on %u: %d %s", id, res, message ? message : "");
    // Every error is logged, but only EPIPE on the core is taken as the connection being gone.
    if (id == PW_ID_CORE && res == -EPIPE && self->events_.lost) self->events_.lost();
}

void Watcher::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t version,
                       const spa_dict* props) {
    auto* self = static_cast<Watcher*>(data);
    self->bindObject(id, type, version, props);
}

void Watcher::bindObject(std::uint32_t id, const char* type, std::uint32_t version, const spa_dict* props) {
    auto bound = std::make_unique<Bound>();
    bound->watcher = this;
    bound->id = id;
    const std::string mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
    // Links of any kind are recorded with no binding; a missing node id reads as 0.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        Link link;
        link.outputNode = static_cast<std::uint32_t>(std::strtoul(lookup(props, PW_KEY_LINK_OUTPUT_NODE).c_str(), nullptr, 10));
        link.inputNode = static_cast<std::uint32_t>(std::strtoul(lookup(props, PW_KEY_LINK_INPUT_NODE).c_str(), nullptr, 10));
        graph_.links[id] = link;
        notify();
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        graph_.clients[id] = Client{id, propertiesOf(props)};
        notify();
        // The service's own properties say what it cannot do.
        if (lookup(props, PW_KEY_APP_NAME) != kServiceClientName) return;
        bound->kind = Bound::Kind::client;
        bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, PW_VERSION_CLIENT, 0));
        if (!bound->proxy) return;
        pw_proxy_add_object_listener(bound->proxy, &bound->objectListener, &Bound::clientEvents(), bound.get());
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && (mediaClass == kAudioSink || mediaClass == kAudioPlayback)) {
        Node node;
        node.id = id;
        node.serial = std::strtoull(lookup(props, PW_KEY_OBJECT_SERIAL).c_str(), nullptr, 10);
        node.clientId = static_cast<std::uint32_t>(std::strtoul(lookup(props, PW_KEY_CLIENT_ID).c_str(), nullptr, 10));
        node.properties = propertiesOf(props);
        graph_.nodes[id] = node;
        bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, PW_VERSION_NODE, 0));
        if (!bound->proxy) return;
        pw_proxy_add_object_listener(bound->proxy, &bound->objectListener, &Bound::nodeEvents(), bound.get());
        // The rate for the status; the controls of our own filter.
        std::uint32_t ids[] = {SPA_PARAM_Format, SPA_PARAM_Props};
        const bool filter = lookup(props, PW_KEY_NODE_NAME) == kFilterInputName;
        // Only the filter's input node also subscribes to Props; other nodes get just the first
        // id, Format.
        pw_node_subscribe_params(reinterpret_cast<pw_node*>(bound->proxy), ids, filter ? 2 : 1);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0 && mediaClass == "Audio/Device") {
        graph_.devices[id] = Device{id, propertiesOf(props), {}};
        bound->kind = Bound::Kind::device;
        bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, PW_VERSION_DEVICE, 0));
        if (!bound->proxy) return;
        pw_proxy_add_object_listener(bound->proxy, &bound->objectListener, &Bound::deviceEvents(), bound.get());
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const std::string name = lookup(props, PW_KEY_METADATA_NAME);
        // Any other metadata is ignored.
        if (name != "default" && name != "settings") return;
        bound->kind = name == "default" ? Bound::Kind::defaults : Bound::Kind::settings;
        bound->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(registry_, id, type, version < PW_VERSION_METADATA ? version : PW_VERSION_METADATA, 0));
        if (!bound->proxy) return;
        pw_proxy_add_object_listener(bound->proxy, &bound->objectListener, &Bound::metadataEvents(), bound.get());
        // Remembered so setMetadata has a target.
        if (bound->kind == Bound::Kind::defaults) defaultMetadata_ = bound->proxy;
    } else {
        return;
    }
    pw_proxy_add_listener(bound->proxy, &bound->proxyListener, &Bound::proxyEvents(), bound.get());
    // The bind counts as a question, so a pending settle waits for the answers it brings.
    ++requests_;
    // A Bound already under this id is replaced and destroyed.
    bound_[id] = std::move(bound);
    notify();
}

void Watcher::onGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<Watcher*>(data);
    if (auto found = self->bound_.find(id); found != self->bound_.end()) {
        // When the default metadata goes, its defaults no longer have a source and are cleared.
        if (found->second->proxy == self->defaultMetadata_) {
            self->defaultMetadata_ = nullptr;
            self->graph_.defaults.clear();
        }
        self->bound_.erase(found);
    }
    // Summing rather than using || erases the id from every map; notify runs only if some map held
    // it.
    const bool known = self->graph_.nodes.erase(id) + self->graph_.devices.erase(id) + self->graph_.links.erase(id) +
                       self->graph_.clients.erase(id) + self->controls_.erase(id);
    if (known) self->notify();
}

void Watcher::notify() {
    if (events_.changed) events_.changed();
}

bool Watcher::setMetadata(std::uint32_t subject, const char* key, const char* type, const char* value) {
    // True means the request was sent; the new value comes back through metadataProperty.
    if (!defaultMetadata_) return false;
    pw_metadata_set_property(reinterpret_cast<pw_metadata*>(defaultMetadata_), subject, key, type, value);
    return true;
}

bool Watcher::setProps(std::uint32_t node, const ControlList& controls) {
    const auto found = bound_.find(node);
    if (found == bound_.end() || found->second->kind != Bound::Kind::node) return false;
    // Sized at 4096 bytes plus 128 per control, 4480 for three controls.
    std::vector<std::uint8_t> buffer(4096 + 128 * controls.size());
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    spa_pod_frame object, list;
    // Same shape controlsFromPod reads: a Props object whose params struct holds string/float
    // pairs.
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop(&builder, SPA_PROP_params, 0);
    spa_pod_builder_push_struct(&builder, &list);
    for (const auto& [name, value] : controls) {
        spa_pod_builder_string(&builder, name.c_str());
        spa_pod_builder_float(&builder, value);
    }
    spa_pod_builder_pop(&builder, &list);
    const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
    // The pop gives null when the object did not fit the buffer.
    if (!pod) return false;
    pw_node_set_param(reinterpret_cast<pw_node*>(found->second->proxy), SPA_PARAM_Props, 0, pod);
    return true;
}

void Watcher::refreshProps(std::uint32_t node) {
    const auto found = bound_.find(node);
    if (found == bound_.end() || found->second->kind != Bound::Kind::node) return;
    // The answer arrives in nodeParam and merges into controls_; unknown or non-node ids are
    // ignored.
    pw_node_enum_params(reinterpret_cast<pw_node*>(found->second->proxy), 0, SPA_PARAM_Props, 0, UINT32_MAX, nullptr);
}

}  // namespace desktop
