// Waits until the PipeWire graph is in a state, and says how long it took:
//   desktop_probe [--since NANOSECONDS] [--timeout MS] CONDITION...
// CONDITION is one of
//   crossfed STREAM DEVICE  the stream plays into the crossfeed, which plays to DEVICE
//   direct STREAM DEVICE    the stream plays to DEVICE itself, not through the crossfeed
//   filter DEVICE           the crossfeed's output is linked to DEVICE
//   nofilter                no crossfeed nodes
//   control NAME VALUE      the crossfeed's control NAME has VALUE
// STREAM is a node name or application name, DEVICE a node name. Prints
// the milliseconds from --since (a CLOCK_REALTIME time, as `date +%s%N`
// gives it) or from its own start; on a timeout, what it saw, and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "headphones.h"
#include "timer.h"
#include "watcher.h"

using namespace desktop;

namespace {

long long nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::vector<const Node*> streams(const Graph& graph, const std::string& name) {
    std::vector<const Node*> found;
    for (const auto& [id, node] : graph.nodes)
        if (node.property("media.class") == kAudioPlayback && !isOurs(node) &&
            (node.name() == name || node.property("application.name") == name))
            found.push_back(&node);
    return found;
}

struct Probe {
    std::vector<std::string> condition;
    const Watcher* watcher = nullptr;

    bool holds() const {
        const Graph& graph = watcher->graph();
        const std::string& what = condition[0];
        const Node* input = graph.nodeByName(kFilterInputName);
        const Node* output = graph.nodeByName(kFilterOutputName);
        if (what == "nofilter") return !input && !output;
        if (what == "control") {
            const Controls* controls = input ? watcher->controlsOf(input->id) : nullptr;
            if (!controls) return false;
            const auto found = controls->find(condition[1]);
            return found != controls->end() && found->second == std::strtof(condition[2].c_str(), nullptr);
        }
        const Node* device = graph.nodeByName(condition.back());
        if (!device) return false;
        const bool filterPlays = output && graph.linked(output->id, device->id);
        if (what == "filter") return filterPlays;
        for (const Node* stream : streams(graph, condition[1])) {
            const bool intoFilter = input && graph.linked(stream->id, input->id);
            if (what == "crossfed" && intoFilter && filterPlays && !graph.linked(stream->id, device->id)) return true;
            if (what == "direct" && graph.linked(stream->id, device->id) && !intoFilter) return true;
        }
        return false;
    }
};

bool valid(const std::vector<std::string>& c) {
    if (c.empty()) return false;
    if (c[0] == "nofilter") return c.size() == 1;
    if (c[0] == "filter") return c.size() == 2;
    return (c[0] == "crossfed" || c[0] == "direct" || c[0] == "control") && c.size() == 3;
}

}  // namespace

int main(int argc, char** argv) {
    long long since = nowNanoseconds();
    long timeout = 10000;
    Probe probe;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--since" && i + 1 < argc)
            since = std::atoll(argv[++i]);
        else if (argument == "--timeout" && i + 1 < argc)
            timeout = std::atol(argv[++i]);
        else
            probe.condition.push_back(argument);
    }
    if (!valid(probe.condition)) {
        std::fprintf(stderr, "usage: see the comment at the top of desktop_probe.cpp\n");
        return 2;
    }
    pw_init(nullptr, nullptr);
    int status = 1;
    {
        MainLoop pipewire("desktop_probe");
        Watcher watcher(pipewire.context);
        probe.watcher = &watcher;
        bool held = false, settled = false;
        Watcher::Events events;
        // Judged only once the first answers are in: a client that leaves
        // before the session manager has answered its binding of the
        // metadata leaves PipeWire 0.3.65 sending no one metadata changes.
        events.changed = [&] {
            if (settled && !held && probe.holds()) {
                held = true;
                pw_main_loop_quit(pipewire.main);
            }
        };
        events.lost = [&] { pw_main_loop_quit(pipewire.main); };
        std::string error;
        if (!watcher.connect("desktop_probe", events, error)) {
            std::fprintf(stderr, "desktop_probe: no PipeWire: %s\n", error.c_str());
            return 1;
        }
        watcher.settle([&] {
            settled = true;
            events.changed();
        });
        // A control shows only when asked for again.
        Timer poll(pipewire.loop, [&] {
            if (const Node* input = watcher.graph().nodeByName(kFilterInputName)) watcher.refreshProps(input->id);
            poll.start(20);
        });
        if (probe.condition[0] == "control") poll.start(20);
        Timer end(pipewire.loop, [&] { pw_main_loop_quit(pipewire.main); });
        end.start(timeout);
        pw_main_loop_run(pipewire.main);
        const double elapsed = static_cast<double>(nowNanoseconds() - since) / 1e6;
        if (held) {
            std::printf("%.0f ms\n", elapsed);
            status = 0;
        } else {
            std::printf("not within %ld ms; the graph's links:\n", timeout);
            const Graph& graph = watcher.graph();
            auto name = [&](std::uint32_t id) {
                const auto found = graph.nodes.find(id);
                return found == graph.nodes.end() ? "node " + std::to_string(id) : found->second.name();
            };
            for (const auto& [id, link] : graph.links)
                std::printf("  %s -> %s\n", name(link.outputNode).c_str(), name(link.inputNode).c_str());
        }
    }
    pw_deinit();
    return status;
}
