// A connection to PipeWire that keeps a Graph of what the desktop part
// needs: outputs, playback streams, sound devices with their active
// routes, links, clients and the `default` and `settings` metadata. Runs on
// the caller's loop; every change calls `changed`.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph.h"

namespace desktop {

// A filter's controls as its Props report them: "crossfeed:level" -> 45.
using Controls = std::map<std::string, float>;
// Controls to set, in the order the filter applies them.
using ControlList = std::vector<std::pair<std::string, float>>;

// A main loop and a client context on it, made and destroyed together.
struct MainLoop {
    // Connections made by the context itself (a module's) go as `application`.
    explicit MainLoop(const char* application)
        : main(pw_main_loop_new(nullptr)),
          loop(pw_main_loop_get_loop(main)),
          context(pw_context_new(loop, pw_properties_new(PW_KEY_APP_NAME, application, nullptr), 0)) {}
    ~MainLoop() {
        if (context) pw_context_destroy(context);
        pw_main_loop_destroy(main);
    }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    pw_main_loop* main;
    pw_loop* loop;
    pw_context* context;
};

class Watcher {
public:
    struct Events {
        std::function<void()> changed;
        // The connection is gone (PipeWire stopped or restarted).
        std::function<void()> lost;
    };

    explicit Watcher(pw_context* context);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Connects as a client named `application`; false with a reason when
    // PipeWire cannot be reached.
    bool connect(const char* application, Events events, std::string& error);
    void disconnect();
    bool connected() const { return core_ != nullptr; }
    pw_core* core() const { return core_; }

    const Graph& graph() const { return graph_; }
    // The live controls of a node whose Props are watched (the filter's input).
    const Controls* controlsOf(std::uint32_t node) const;

    // Calls `done` once everything asked of PipeWire so far, and whatever
    // that led to asking, has been answered.
    void settle(std::function<void()> done);

    // Value null removes the key.
    bool setMetadata(std::uint32_t subject, const char* key, const char* type, const char* value);
    bool setProps(std::uint32_t node, const ControlList& controls);
    // Asks a node's Props again (the command, while it waits for a change).
    void refreshProps(std::uint32_t node);

private:
    struct Bound;
    static const pw_core_events coreEvents;
    static const pw_registry_events registryEvents;
    static void onDone(void* data, uint32_t id, int seq);
    static void onError(void* data, uint32_t id, int seq, int res, const char* message);
    static void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                         const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    void bindObject(std::uint32_t id, const char* type, std::uint32_t version, const spa_dict* props);
    void notify();
    int sync();

    pw_context* context_;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    Events events_;
    Graph graph_;
    std::map<std::uint32_t, std::unique_ptr<Bound>> bound_;
    std::map<std::uint32_t, Controls> controls_;
    pw_proxy* defaultMetadata_ = nullptr;
    // Route lists being gathered, committed when their sync returns.
    std::map<int, std::vector<std::pair<std::uint32_t, int>>> routeCommits_;  // device, request
    int requests_ = 0;  // grows with each question asked of PipeWire
    std::vector<std::pair<int, std::function<void()>>> settling_;
};

}  // namespace desktop
