#include "service.h"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "filter.h"
#include "headphones.h"
#include "settings.h"
#include "timer.h"
#include "watcher.h"

namespace desktop {

namespace {

constexpr char kTargetKey[] = "target.object";
constexpr char kTargetNodeKey[] = "target.node";
// A filter that is gone this soon after it was made is not made again at once.
constexpr auto kQuickLoss = std::chrono::seconds(2);
constexpr long kRetryMilliseconds = 3000;
// PipeWire is tried again soon after it went, then less and less often.
constexpr long kFirstReconnectMilliseconds = 100;
constexpr long kLastReconnectMilliseconds = 2000;
constexpr long kStopMilliseconds = 2000;

void say(const std::string& line) { std::fprintf(stderr, "crossfeed-desktop: %s\n", line.c_str()); }

bool truthy(const std::string& value) { return value == "true" || value == "1"; }

std::string streamName(const Node& node) {
    for (const char* key : {"application.name", "media.name", "node.name"})
        if (std::string name = node.property(key); !name.empty()) return name + " (node " + std::to_string(node.id) + ")";
    return "node " + std::to_string(node.id);
}

// A stream we moved into the filter: what its target was before, to put back.
struct Moved {
    std::uint64_t serial = 0;  // the stream's: its id may come back as another's
    std::optional<MetadataValue> previous;
    std::string ours;
    bool confirmed = false;  // PipeWire has shown our value back
};

class Service {
public:
    Service();
    ~Service();
    int run();

private:
    void connectNow();
    void lose();
    void scheduleReconcile() { reconcileTimer_.start(0); }
    void reconcile();
    const Node* filterInput() const;
    const Node* currentOutput() const;
    void claimStreams(const Node& output, const Node& input);
    bool eligible(const Node& stream) const;
    bool followsDefault(const Node& stream) const;
    void release();
    void retireFilter();
    void filterGone();
    void applySettings(const Node& input);
    void publishProblem(const std::string& problem);
    void report(const std::string& state);
    void watchSettings();
    void readSettings();
    static void onSettingsEvent(void* data, int fd, uint32_t mask);
    static void onSignal(void* data, int signal);
    void stop();

    // The filter-chain module makes a connection of its own, as this
    // context's application: Props set over the service's connection, which
    // the module would otherwise share, never reached the filter (PipeWire
    // 0.3.65).
    MainLoop pipewire_{kFilterClientName};
    pw_main_loop* mainLoop_;
    pw_loop* loop_;
    pw_context* context_;
    // The filter goes before the context it was loaded into.
    std::unique_ptr<Watcher> watcher_;
    std::unique_ptr<Filter> filter_;
    Timer reconcileTimer_;
    Timer reconnectTimer_;
    Timer loseTimer_;
    Timer retryTimer_;
    Timer quitTimer_;
    Settings settings_ = defaultSettings();
    std::map<std::uint32_t, Moved> moved_;
    // Serials of a filter's nodes being destroyed: ids come back at once.
    std::set<std::uint64_t> retired_;
    std::chrono::steady_clock::time_point filterMade_{};
    int quickLosses_ = 0;   // filters gone by themselves just after they were made
    bool holdOff_ = false;  // after a failed or quickly lost filter, until the retry
    bool stopping_ = false;
    bool waiting_ = false;
    long reconnectDelay_ = kFirstReconnectMilliseconds;
    std::string state_;
    std::string problem_;
    int inotify_ = -1;
    spa_source* inotifySource_ = nullptr;
    spa_source* signalSources_[2] = {};
};

Service::Service()
    : mainLoop_(pipewire_.main),
      loop_(pipewire_.loop),
      context_(pipewire_.context),
      watcher_(std::make_unique<Watcher>(context_)),
      filter_(std::make_unique<Filter>(context_)),
      reconcileTimer_(loop_, [this] { reconcile(); }),
      reconnectTimer_(loop_, [this] { connectNow(); }),
      loseTimer_(loop_, [this] { lose(); }),
      retryTimer_(loop_, [this] { holdOff_ = false; scheduleReconcile(); }),
      quitTimer_(loop_, [this] { pw_main_loop_quit(mainLoop_); }) {}

Service::~Service() {
    filter_.reset();
    watcher_.reset();
    if (inotifySource_) pw_loop_destroy_source(loop_, inotifySource_);
    for (spa_source* source : signalSources_)
        if (source) pw_loop_destroy_source(loop_, source);
    if (inotify_ >= 0) close(inotify_);
}

int Service::run() {
    if (!context_) {
        say(std::string("cannot make a PipeWire context: ") + std::strerror(errno));
        return 1;
    }
    signalSources_[0] = pw_loop_add_signal(loop_, SIGTERM, onSignal, this);
    signalSources_[1] = pw_loop_add_signal(loop_, SIGINT, onSignal, this);
    watchSettings();
    readSettings();
    connectNow();
    pw_main_loop_run(mainLoop_);
    return 0;
}

void Service::connectNow() {
    if (stopping_) return;
    Watcher::Events events;
    events.changed = [this] { scheduleReconcile(); };
    // Not from inside the connection's own error handling.
    events.lost = [this] { loseTimer_.start(0); };
    std::string error;
    if (!watcher_->connect(kServiceClientName, events, error)) {
        if (!waiting_) say("waiting for PipeWire (" + error + ")");
        waiting_ = true;
        reconnectTimer_.start(reconnectDelay_);
        reconnectDelay_ = std::min(2 * reconnectDelay_, kLastReconnectMilliseconds);
        return;
    }
    reconnectDelay_ = kFirstReconnectMilliseconds;
    say("connected to PipeWire");
    waiting_ = false;
    state_.clear();
    publishProblem(problem_);
    scheduleReconcile();
}

void Service::lose() {
    if (!watcher_->connected()) return;
    say("PipeWire went away; the crossfeed comes back with it");
    filter_->destroy();
    moved_.clear();
    retired_.clear();
    watcher_->disconnect();
    if (stopping_) {
        pw_main_loop_quit(mainLoop_);
        return;
    }
    waiting_ = true;
    reconnectTimer_.start(reconnectDelay_);
}

const Node* Service::filterInput() const {
    for (const auto& [id, node] : watcher_->graph().nodes)
        if (node.name() == kFilterInputName && !retired_.count(node.serial)) return &node;
    return nullptr;
}

// The output the listener chose, as the session manager applies it. If they
// chose our own sink, the output is the headphones behind it.
const Node* Service::currentOutput() const {
    const Graph& graph = watcher_->graph();
    const std::string name = graph.defaultSinkName();
    if (name.empty()) return nullptr;
    if (name == kFilterInputName) return filter_->exists() ? graph.nodeByName(filter_->target()) : nullptr;
    const Node* node = graph.nodeByName(name);
    return node && isOutput(*node) ? node : nullptr;
}

void Service::reconcile() {
    if (!watcher_->connected() || stopping_) return;
    const Graph& graph = watcher_->graph();

    // Streams that went, and streams someone else has moved since.
    for (auto it = moved_.begin(); it != moved_.end();) {
        const MetadataValue* now = graph.metadata(it->first, kTargetKey);
        const bool ours = now && now->value == it->second.ours;
        if (ours) it->second.confirmed = true;
        const auto stream = graph.nodes.find(it->first);
        if (stream == graph.nodes.end() || stream->second.serial != it->second.serial || (it->second.confirmed && !ours))
            it = moved_.erase(it);
        else
            ++it;
    }

    const Node* output = currentOutput();
    const Verdict verdict = output ? classify(*output, graph.deviceOf(*output), settings_) : Verdict{};
    const bool headphones = output && verdict.headphones;
    // Not kept idle for later: it would keep the last moment's sound in its
    // delay lines and play it when streams came back.
    const bool stays = filter_->exists() && headphones && filter_->target() == output->name();
    if (!moved_.empty() && !stays) release();
    if (filter_->exists() && !stays) {
        retireFilter();
        filter_->destroy();
    }

    if (!output) {
        report("off: no output");
        return;
    }
    if (!headphones) {
        report("off: " + output->shownName() + " (" + output->name() + ") is not headphones: " + verdict.reason);
        return;
    }
    if (!filter_->exists()) {
        if (holdOff_) return;
        std::string error;
        retireFilter();
        if (!filter_->create(*output, settings_, [this] { filterGone(); }, error)) {
            publishProblem("cannot load the crossfeed filter (" + error +
                           "): is the LV2 plug-in installed (lv2ls lists " + crossfeed::kLv2Uri + ")?");
            say(problem_);
            holdOff_ = true;
            retryTimer_.start(kRetryMilliseconds);
            return;
        }
        filterMade_ = std::chrono::steady_clock::now();
        publishProblem("");
    }
    const Node* input = filterInput();
    if (!input || !input->serial) return;  // still being made
    applySettings(*input);
    claimStreams(*output, *input);
    report(std::string(settings_.bypass ? "bypassed" : "on") + " for " + output->shownName() + " (" +
           output->name() + "): " + verdict.reason);
}

void Service::retireFilter() {
    // Its nodes stay in the graph until PipeWire says they are gone; they
    // must not be taken for a new filter's.
    std::set<std::uint64_t> present;
    for (const auto& [id, node] : watcher_->graph().nodes) {
        present.insert(node.serial);
        if (isOurs(node)) retired_.insert(node.serial);
    }
    for (auto it = retired_.begin(); it != retired_.end();) it = present.count(*it) ? std::next(it) : retired_.erase(it);
}

// The module ended by itself: its headphones went, or something keeps
// taking it away, in which case it is not made again at once.
void Service::filterGone() {
    retireFilter();
    quickLosses_ = std::chrono::steady_clock::now() - filterMade_ < kQuickLoss ? quickLosses_ + 1 : 0;
    if (quickLosses_ >= 3) {
        say("the crossfeed filter keeps going away as soon as it is made; trying again in a while");
        holdOff_ = true;
        retryTimer_.start(kRetryMilliseconds);
    }
    scheduleReconcile();
}

bool Service::eligible(const Node& stream) const {
    if (!stream.complete || isOurs(stream) || stream.property("media.class") != kAudioPlayback) return false;
    // Streams pinned on purpose, or linked by hand: not ours to move. A
    // pinned stream moved into the filter would be destroyed with it. And
    // no filter's own output (a drop-in crossfeed sink, an equaliser):
    // what plays through it is its own; it is crossfed once, at most.
    return !truthy(stream.property("node.dont-reconnect")) && !truthy(stream.property("node.dont-move")) &&
           stream.property("node.autoconnect") != "false" && stream.property("node.link-group").empty();
}

bool Service::followsDefault(const Node& stream) const {
    for (const char* key : {"target.object", "node.target"}) {
        const std::string target = stream.property(key);
        if (!target.empty() && target != "-1") return false;
    }
    for (const char* key : {kTargetKey, kTargetNodeKey}) {
        const MetadataValue* target = watcher_->graph().metadata(stream.id, key);
        if (target && target->value != "-1") return false;
    }
    return true;
}

void Service::claimStreams(const Node& output, const Node& input) {
    const Graph& graph = watcher_->graph();
    // By name: WirePlumber 0.4 and 0.5 both take one, and WirePlumber's
    // memory of each application's output, which resolves serials only,
    // then keeps nothing of a move made for the listener, not by them.
    const std::string ours = input.name();
    for (const auto& [id, stream] : graph.nodes) {
        if (moved_.count(id) || !eligible(stream)) continue;
        // Playing to the headphones, or new and about to: the session
        // manager links a new stream to the default output.
        const bool playing = graph.linked(id, output.id);
        const bool coming = !graph.linkedFrom(id) && followsDefault(stream);
        if (!playing && !coming) continue;
        Moved moved;
        moved.serial = stream.serial;
        if (const MetadataValue* before = graph.metadata(id, kTargetKey)) moved.previous = *before;
        moved.ours = ours;
        if (!watcher_->setMetadata(id, kTargetKey, "", ours.c_str())) return;
        moved_[id] = moved;
        say("moved " + streamName(stream) + " into the crossfeed");
    }
}

void Service::release() {
    const Graph& graph = watcher_->graph();
    for (const auto& [id, moved] : moved_) {
        const auto node = graph.nodes.find(id);
        if (node == graph.nodes.end() || node->second.serial != moved.serial) continue;
        const MetadataValue* now = graph.metadata(id, kTargetKey);
        if (moved.confirmed && !(now && now->value == moved.ours)) continue;  // moved since, by someone else
        if (moved.previous)
            watcher_->setMetadata(id, kTargetKey, moved.previous->type.c_str(), moved.previous->value.c_str());
        else
            watcher_->setMetadata(id, kTargetKey, nullptr, nullptr);
        say("gave " + streamName(node->second) + " back");
    }
    moved_.clear();
    // Targets at our filter we did not set (a session manager restoring an
    // application's last output): without the filter they lead nowhere.
    for (const auto& [id, node] : graph.nodes) {
        if (!isOurs(node)) continue;
        const std::string serial = std::to_string(node.serial), nodeId = std::to_string(node.id);
        for (const auto& [key, value] : graph.defaults) {
            if (key.first == 0) continue;
            if ((key.second == kTargetKey && (value.value == serial || value.value == node.name())) ||
                (key.second == kTargetNodeKey && value.value == nodeId))
                watcher_->setMetadata(key.first, key.second.c_str(), nullptr, nullptr);
        }
    }
}

void Service::applySettings(const Node& input) {
    const ControlList changes = Filter::changes(filter_->applied(), settings_);
    if (changes.empty()) return;
    if (watcher_->setProps(input.id, changes)) filter_->setApplied(settings_);
}

void Service::publishProblem(const std::string& problem) {
    problem_ = problem;
    if (!watcher_->connected()) return;
    const spa_dict_item item = SPA_DICT_ITEM_INIT(kProblemProperty, problem_.c_str());
    const spa_dict dict = SPA_DICT_INIT(&item, 1);
    pw_core_update_properties(watcher_->core(), &dict);
}

void Service::report(const std::string& state) {
    if (state == state_) return;
    state_ = state;
    say(state);
}

void Service::watchSettings() {
    std::string error;
    const std::string folder = configFolder();
    if (!makeFolders(folder, error)) say("cannot make " + error + "; settings are read at start only");
    if (inotify_ < 0) {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) {
            say(std::string("cannot watch the settings: ") + std::strerror(errno));
            return;
        }
        inotifySource_ = pw_loop_add_io(loop_, inotify_, SPA_IO_IN, false, onSettingsEvent, this);
    }
    if (inotify_add_watch(inotify_, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF) <
        0)
        say("cannot watch " + folder + ": " + std::strerror(errno));
}

void Service::onSettingsEvent(void* data, int fd, uint32_t) {
    auto* self = static_cast<Service*>(data);
    alignas(inotify_event) char buffer[4096];
    bool settings = false, folderGone = false;
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folderGone = true;
            if (event->len && std::strcmp(event->name, "desktop.conf") == 0) settings = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (folderGone) self->watchSettings();
    if (settings || folderGone) self->readSettings();
}

void Service::readSettings() {
    Settings settings;
    std::vector<std::string> problems;
    std::string error;
    const std::string path = configPath();
    if (!loadSettings(path, settings, problems, error)) {
        say(error + "; keeping the settings in use");
        return;
    }
    for (const std::string& problem : problems) say(path + ": " + problem);
    if (settings == settings_) return;
    settings_ = settings;
    holdOff_ = false;
    scheduleReconcile();
}

void Service::onSignal(void* data, int) { static_cast<Service*>(data)->stop(); }

// Everything as it was: the streams' targets given back, then the filter
// gone, and only once PipeWire has taken both in, the end.
void Service::stop() {
    if (stopping_) return;
    stopping_ = true;
    quitTimer_.start(kStopMilliseconds);
    if (!watcher_->connected()) {
        pw_main_loop_quit(mainLoop_);
        return;
    }
    release();
    filter_->destroy();
    watcher_->settle([this] { pw_main_loop_quit(mainLoop_); });
}

// Held by the running service; its process id inside, for `off`.
int lockService(std::string& error) {
    const std::string path = serviceLockPath();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        error = "the service already runs (process " + std::to_string(runningServicePid()) + ")";
        return -1;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string serviceLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/crossfeed-desktop.pid";
    return configFolder() + "/service.pid";
}

int runningServicePid() {
    const int fd = open(serviceLockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    int pid = 0;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        char text[32] = {};
        if (read(fd, text, sizeof text - 1) > 0) pid = std::atoi(text);
        if (pid <= 0) pid = -1;  // running, but not yet written
    }
    close(fd);
    return pid;
}

int runService() {
    std::string error;
    if (!makeFolders(configFolder(), error)) {
        say(error);
        return 1;
    }
    const int lock = lockService(error);
    if (lock < 0) {
        say(error);
        return 1;
    }
    // Blocked in every thread, from before the first: the loop takes them
    // as events, and no other thread ends the process on them.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    pw_init(nullptr, nullptr);
    int status;
    {
        Service service;
        status = service.run();
    }
    pw_deinit();
    close(lock);
    return status;
}

}  // namespace desktop
