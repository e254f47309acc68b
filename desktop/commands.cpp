// `crossfeed-desktop COMMAND`: each command reads or changes the settings
// file, which the service follows, and reads what PipeWire shows now to
// say what happened. Every answer comes within about a second.
#include "commands.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "filter.h"
#include "headphones.h"
#include "service.h"
#include "settings.h"
#include "timer.h"
#include "watcher.h"

// Passed to posix_spawnp in runProgram, so systemctl inherits this process's whole environment, as
// it would if started from the shell.
extern char** environ;

namespace desktop {

namespace {

// The user unit that `on` and `off` enable, disable and query through systemctl.
constexpr char kUnit[] = "crossfeed-desktop.service";
// One name serves both the main loop and the watcher's connection, so the service and other
// clients can tell the command's client apart.
constexpr char kCommandClientName[] = "crossfeed-desktop (command)";
// The one-second limit, used both for reading PipeWire and for waiting until a change is applied.
constexpr long kAnswerMilliseconds = 1000;
// How often waitFor calls its poll: within the one-second answer, that is up to about 25 polls.
constexpr long kPollMilliseconds = 40;
// The extra time read keeps the connection open when PipeWire never settled, for the reason given
// in read.
constexpr long kLingerMilliseconds = 5000;

// Prefixes the program's name and ends the line; the caller still chooses the exit status.
void fail(const std::string& line) { std::fprintf(stderr, "crossfeed-desktop: %s\n", line.c_str()); }

// Where a client looks for PipeWire.
std::string socketPath() {
    // An empty variable counts as unset, so PIPEWIRE_REMOTE="" still means pipewire-0.
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote && *remote ? remote : "pipewire-0";
    // An absolute remote is already the full path and is returned unchanged.
    if (name[0] == '/') return name;
    const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!folder || !*folder) folder = std::getenv("XDG_RUNTIME_DIR");
    // For example, with no PIPEWIRE_REMOTE and XDG_RUNTIME_DIR=/run/user/1000, this gives
    // /run/user/1000/pipewire-0. With neither folder set, the literal text $XDG_RUNTIME_DIR is
    // shown. The path only appears in a message.
    return std::string(folder && *folder ? folder : "$XDG_RUNTIME_DIR") + "/" + name;
}

// What PipeWire shows now, read within a second.
class Live {
public:
    // pw_init comes before anything else PipeWire is made, and the destructor undoes it last.
    Live() { pw_init(nullptr, nullptr); }
    ~Live() {
        // The watcher is built on the main loop's context, so it goes first, then the loop, and
        // only then pw_deinit.
        watcher_.reset();
        pipewire_.reset();
        pw_deinit();
    }

    // False with a line saying why when PipeWire does not answer.
    bool read(std::string& why) {
        // Each call builds a fresh loop; graph(), watcher() and service() are usable only after
        // read has made the watcher.
        pipewire_ = std::make_unique<MainLoop>(kCommandClientName);
        if (!pipewire_->context) {
            // errno is read right away, while it still holds the reason the context could not be
            // made.
            why = std::string("cannot make a PipeWire context: ") + std::strerror(errno);
            return false;
        }
        watcher_ = std::make_unique<Watcher>(pipewire_->context);
        Watcher::Events events;
        // Every graph change re-checks the condition of a waitFor in progress, so the wait can end
        // before its time.
        events.changed = [this] { check(); };
        // The loss is remembered in lost_, so this runFor and every later one report failure.
        events.lost = [this] {
            lost_ = true;
            pw_main_loop_quit(pipewire_->main);
        };
        std::string error;
        if (!watcher_->connect(kCommandClientName, events, error)) {
            why = "PipeWire is not running (nothing answers at " + socketPath() +
                  "); it runs with a desktop session, or after `systemctl --user start pipewire`";
            return false;
        }
        bool settled = false;
        // The callback quits the loop. `settled` tells a real answer apart from a timeout, because
        // runFor also returns after other quits.
        watcher_->settle([this, &settled] {
            settled = true;
            pw_main_loop_quit(pipewire_->main);
        });
        // Failure covers a timeout, a lost connection, or a loop that ended without the settle
        // callback.
        if (!runFor(kAnswerMilliseconds) || !settled) {
            why = "PipeWire does not answer within a second";
            // Not gone before the answer, though: a client that leaves while
            // the session manager has yet to answer its binding of the
            // metadata leaves PipeWire 0.3.65 sending no one metadata changes.
            if (!settled && !lost_) runFor(kLingerMilliseconds);
            return false;
        }
        return true;
    }

    // Runs until `condition` holds or the time is up; whether it held.
    bool waitFor(std::function<bool()> condition, long milliseconds, std::function<void()> poll = {}) {
        // A condition that already holds returns without running the loop at all.
        if (condition()) return true;
        // Stored so that check(), run on each change event, can quit the loop as soon as the
        // condition holds.
        condition_ = std::move(condition);
        // The poller restarts itself each time it fires, so poll runs every 40 ms until runFor
        // returns. It lives in this frame, so it stops with the wait.
        Timer poller(pipewire_->loop, [&] {
            if (poll) poll();
            poller.start(kPollMilliseconds);
        });
        // With no poll, the timer is never started and only change events end the wait early.
        if (poll) poller.start(kPollMilliseconds);
        // runFor's result is ignored: the condition is evaluated once more afterwards, so a
        // condition met at the very end still counts.
        runFor(milliseconds);
        const bool held = condition_();
        // Cleared so that change events arriving after the wait do not quit a later, unrelated run
        // of the loop.
        condition_ = nullptr;
        return held;
    }

    // All three accessors dereference watcher_, which holds a watcher only after read has got past
    // making one.
    const Graph& graph() const { return watcher_->graph(); }
    Watcher& watcher() { return *watcher_; }
    const Watcher& watcher() const { return *watcher_; }

    // The service's client, if it runs.
    const Client* service() const {
        // The first client whose application.name equals the service's name; a client without that
        // property is skipped.
        for (const auto& [id, client] : graph().clients) {
            const auto name = client.properties.find("application.name");
            if (name != client.properties.end() && name->second == kServiceClientName) return &client;
        }
        return nullptr;
    }
    // Found by the sink name the filter's capture side is given, so it exists only while the
    // service runs a filter.
    const Node* filterInput() const { return graph().nodeByName(kFilterInputName); }

private:
    // False if the time ran out or the connection went.
    bool runFor(long milliseconds) {
        // A one-shot timeout quits the loop. timedOut separates that quit from quits by settle, by
        // a met condition or by a lost connection.
        bool timedOut = false;
        Timer timeout(pipewire_->loop, [&] {
            timedOut = true;
            pw_main_loop_quit(pipewire_->main);
        });
        timeout.start(milliseconds);
        pw_main_loop_run(pipewire_->main);
        // lost_ is never reset, so after a loss every run reports failure.
        return !timedOut && !lost_;
    }
    void check() {
        if (condition_ && condition_()) pw_main_loop_quit(pipewire_->main);
    }

    // Both are made in read; the destructor resets them in reverse order.
    std::unique_ptr<MainLoop> pipewire_;
    std::unique_ptr<Watcher> watcher_;
    // Set only for the length of a waitFor.
    std::function<bool()> condition_;
    bool lost_ = false;
};

std::string settingText(int parameter, float control) {
    // A value followed by its parameter's unit, with a space between them.
    return floatText(control) + " " + crossfeed::kParameters[parameter].unit;
}

std::string valuesText(const Settings& settings) {
    // Each parameter as its symbol, value and unit, joined by ", ", in parameter order.
    std::string text;
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        text += std::string(parameter ? ", " : "") + crossfeed::kParameters[parameter].symbol + " " +
                settingText(parameter, settings.controls[parameter]);
    return text;
}

std::string programsText() {
    // Each preset as its index and name, for example "0 NAME, 1 NAME", listed in error messages.
    std::string text;
    for (int program = 0; program < crossfeed::kPresetCount; ++program)
        text += std::string(program ? ", " : "") + std::to_string(program) + " " + crossfeed::kPresets[program].name;
    return text;
}

// The name people see first, then the node name in parentheses, because headphones add takes
// either.
std::string outputText(const Node& output) { return output.shownName() + " (" + output.name() + ")"; }

// The output the filter plays to, if one runs.
std::string filterTarget(const Graph& graph) {
    // Empty when no filter is running: the playback node's target.object is the headphones the
    // filter was pinned to.
    const Node* output = graph.nodeByName(kFilterOutputName);
    return output ? output->property("target.object") : "";
}

// The output the session manager plays to now; if it is our own sink,
// chosen by hand, the headphones behind it.
const Node* currentOutput(const Graph& graph) {
    std::string name = graph.defaultSinkName();
    // When the user chose the filter's own sink as the default, the headphones it plays to are the
    // real output.
    if (name == kFilterInputName) name = filterTarget(graph);
    const Node* node = graph.nodeByName(name);
    // Null when there is no default sink, when it is missing from the graph, or when isOutput
    // rejects it.
    return node && isOutput(*node) ? node : nullptr;
}

// Only an unreadable file fails. Lines it could not use are reported as ignored, and the rest of
// the settings are used.
bool loadForCommand(Settings& settings) {
    std::vector<std::string> problems;
    std::string error;
    if (!loadSettings(configPath(), settings, problems, error)) {
        fail(error);
        return false;
    }
    for (const std::string& problem : problems) fail(configPath() + ": " + problem + " (ignored)");
    return true;
}

// Whether the filter's live controls are these settings'.
bool applied(const Live& live, const Settings& settings) {
    // Without the filter's input node or its known controls, nothing counts as applied.
    const Node* input = live.filterInput();
    const Controls* controls = input ? live.watcher().controlsOf(input->id) : nullptr;
    if (!controls) return false;
    // The expected values are the four mixer gains for the bypass state plus one value per
    // parameter; any missing or different one fails.
    ControlList wanted = Filter::gains(settings.bypass);
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        wanted.emplace_back(Filter::controlName(parameter), settings.controls[parameter]);
    for (const auto& [name, value] : wanted) {
        const auto found = controls->find(name);
        // Values are compared exactly, so the service must have set the very float that was saved.
        if (found == controls->end() || found->second != value) return false;
    }
    return true;
}

// Says what a change did: heard now, or kept for later and why.
int confirm(const std::string& said, const Settings& settings) {
    // The change is already saved. Every outcome except "not applied in time" exits 0, because a
    // stopped PipeWire, service or filter takes it later.
    Live live;
    std::string why;
    if (!live.read(why)) {
        std::printf("%s: saved; %s\n", said.c_str(), why.c_str());
        return 0;
    }
    if (!live.service()) {
        std::printf("%s: saved; the service is not running (crossfeed-desktop on starts it)\n", said.c_str());
        return 0;
    }
    const Node* input = live.filterInput();
    if (!input) {
        std::printf("%s: saved; the crossfeed takes it when headphones are the output\n", said.c_str());
        return 0;
    }
    // Each poll calls refreshProps for the filter input, or for id 0 once that node has gone. Each
    // change event re-checks whether the controls match.
    if (live.waitFor([&] { return applied(live, settings); }, kAnswerMilliseconds,
                     [&] { live.watcher().refreshProps(live.filterInput() ? live.filterInput()->id : 0); })) {
        std::printf("%s: playing now\n", said.c_str());
        return 0;
    }
    std::printf("%s: saved, but the service has not applied it within a second (see `crossfeed-desktop status`)\n",
                said.c_str());
    // Status 1: the service and its filter run, but the controls still differ after a second.
    return 1;
}

// Reads the settings, changes them and writes them back, one command at a time.
int change(const std::function<bool(Settings&, std::string&)>& edit) {
    std::string error;
    // The folder is made first because both the lock and the settings file live in it.
    const std::string folder = configFolder();
    if (!makeFolders(folder, error)) {
        fail(error);
        return 1;
    }
    Settings settings;
    std::string said;
    {
        // The lock's scope covers load, edit and save, so two commands cannot each save over the
        // other's edit. It ends before confirm, so the wait of up to a second runs without it.
        SettingsLock lock(folder);
        if (!loadForCommand(settings)) return 1;
        // Status 2 means the edit was refused; nothing is written.
        if (!edit(settings, said)) return 2;
        if (!saveSettings(configPath(), settings, error)) {
            fail(error);
            return 1;
        }
    }
    // Confirms with the settings just written, not with a fresh read.
    return confirm(said, settings);
}

int showSetting(int parameter) {
    Settings settings;
    if (!loadForCommand(settings)) return 1;
    std::printf("%s %s (%s)\n", crossfeed::kParameters[parameter].name,
                settingText(parameter, settings.controls[parameter]).c_str(), rangeText(parameter).c_str());
    return 0;
}

int setParameter(int parameter, const std::string& text) {
    float control = 0.0f;
    const crossfeed::ParameterFacts& facts = crossfeed::kParameters[parameter];
    // The text is checked before the lock is taken, so a bad value exits 2 and touches no file.
    if (!controlFromText(parameter, text, control)) {
        fail(std::string(facts.symbol) + " takes a number from " + rangeText(parameter) + ", not \"" + text + "\"");
        return 2;
    }
    // change runs the edit before it returns, so capturing by reference is sound here.
    return change([&](Settings& settings, std::string& said) {
        settings.controls[parameter] = control;
        said = std::string(facts.name) + " " + settingText(parameter, control);
        return true;
    });
}

int program(const std::vector<std::string>& words) {
    // With no words, the programs are listed; the one programOf matches in the saved settings gets
    // a star.
    if (words.empty()) {
        Settings settings;
        if (!loadForCommand(settings)) return 1;
        const int current = programOf(settings);
        for (int program = 0; program < crossfeed::kPresetCount; ++program) {
            // A copy, with only its controls replaced, so valuesText shows each program's own
            // values.
            Settings values = settings;
            for (int parameter = 0; parameter < kParameterCount; ++parameter)
                values.controls[parameter] = programControl(program, parameter);
            std::printf("%c %d %-16s %s\n", program == current ? '*' : ' ', program,
                        crossfeed::kPresets[program].name, valuesText(values).c_str());
        }
        return 0;
    }
    std::string name;
    // Words are joined with single spaces, so a name given unquoted, such as `program a b`, is
    // looked up as "a b".
    for (const std::string& word : words) name += (name.empty() ? "" : " ") + word;
    const int chosen = programByText(name);
    // A negative index means nothing matched; the message lists the valid programs.
    if (chosen < 0) {
        fail("no program \"" + name + "\": the programs are " + programsText());
        return 2;
    }
    return change([&](Settings& settings, std::string& said) {
        for (int parameter = 0; parameter < kParameterCount; ++parameter)
            settings.controls[parameter] = programControl(chosen, parameter);
        said = "Program " + std::to_string(chosen) + ", " + crossfeed::kPresets[chosen].name + " (" +
               valuesText(settings) + ")";
        return true;
    });
}

int bypass(const std::vector<std::string>& words) {
    // No word switches the bypass. Exactly "on" or "off" sets it. Anything else, or more than one
    // word, is refused with status 2.
    if (words.size() > 1 || (words.size() == 1 && words[0] != "on" && words[0] != "off")) {
        fail("bypass takes on, off or nothing (to switch it)");
        return 2;
    }
    return change([&](Settings& settings, std::string& said) {
        // With no word, a saved bypass of on becomes off and off becomes on; otherwise the word
        // decides.
        settings.bypass = words.empty() ? !settings.bypass : words[0] == "on";
        said = settings.bypass ? "Bypass on: the headphones hear the sound as it is"
                               : "Bypass off: the headphones hear the crossfeed";
        return true;
    });
}

void listOutputs(const Graph& graph, const Settings& settings, FILE* out) {
    // The star marks the output currentOutput picks, compared by pointer within the same graph.
    const Node* current = currentOutput(graph);
    const std::vector<const Node*> outputs = outputsOf(graph);
    if (outputs.empty()) std::fprintf(out, "No outputs.\n");
    for (const Node* output : outputs) {
        const Verdict verdict = classify(*output, graph.deviceOf(*output), settings);
        std::fprintf(out, "%c %s: %s, %s\n", output == current ? '*' : ' ', outputText(*output).c_str(),
                     verdict.headphones ? "headphones" : "not headphones", verdict.reason.c_str());
    }
    // Names remembered in the settings but absent from the graph are listed last, so a mark on an
    // unplugged device stays visible and can be removed.
    for (const auto* names : {&settings.marked, &settings.unmarked})
        for (const std::string& name : *names)
            if (!graph.nodeByName(name))
                std::fprintf(out, "  %s: %s by you, not connected now\n", name.c_str(),
                             names == &settings.marked ? "marked as headphones" : "unmarked");
}

int headphones(const std::vector<std::string>& words) {
    Settings saved;
    if (!loadForCommand(saved)) return 1;
    Live live;
    std::string why;
    // PipeWire is read before the words are checked. Listing needs it; removing a remembered mark
    // does not.
    const bool running = live.read(why);
    if (words.empty()) {
        if (!running) {
            fail(why);
            return 1;
        }
        std::printf("Outputs (* plays now):\n");
        listOutputs(live.graph(), saved, stdout);
        return 0;
    }
    const std::string verb = words[0];
    std::string name;
    // Every word after the verb joins the name, so names with spaces work unquoted.
    for (std::size_t i = 1; i < words.size(); ++i) name += (name.empty() ? "" : " ") + words[i];
    if ((verb != "add" && verb != "remove") || name.empty()) {
        fail("headphones takes nothing, add NAME or remove NAME");
        return 2;
    }
    const Node* output = running ? outputByName(live.graph(), name) : nullptr;
    const bool markedName = std::find(saved.marked.begin(), saved.marked.end(), name) != saved.marked.end();
    // Removing a name on the marked list works without the device present. An add, or removing any
    // other name, needs a live output by that name.
    if (!output && !(verb == "remove" && markedName)) {
        // When PipeWire is down, the message says why it could not be reached rather than that the
        // name is unknown.
        fail(running ? "no output is called \"" + name + "\"; the outputs are:" : why);
        if (running) listOutputs(live.graph(), saved, stderr);
        return 1;
    }
    // The node name is the key stored in the settings, even when the user gave the shown name.
    const std::string node = output ? output->name() : name;
    const Device* device = output ? live.graph().deviceOf(*output) : nullptr;
    return change([&](Settings& settings, std::string& said) {
        auto drop = [&](std::vector<std::string>& names) {
            names.erase(std::remove(names.begin(), names.end(), node), names.end());
        };
        // The name leaves both lists first, so classify below judges the output without any
        // earlier mark of the user's.
        drop(settings.marked);
        drop(settings.unmarked);
        // A mark only where the output's own word differs from the listener's.
        const bool detected = output && classify(*output, device, settings).headphones;
        if (verb == "add" && !detected) settings.marked.push_back(node);
        if (verb == "remove" && detected) settings.unmarked.push_back(node);
        const std::string shown = output ? outputText(*output) : node;
        said = shown + (verb == "add" ? " counts as headphones" : " does not count as headphones");
        return true;
    });
}

int status() {
    Settings settings;
    if (!loadForCommand(settings)) return 1;
    Live live;
    std::string why;
    // Unlike the changing commands, status fails with 1 when PipeWire cannot be read.
    if (!live.read(why)) {
        fail(why);
        return 1;
    }
    const Graph& graph = live.graph();
    const Client* service = live.service();
    const Node* output = currentOutput(graph);
    const Verdict verdict = output ? classify(*output, graph.deviceOf(*output), settings) : Verdict{};
    // Engaged only when the filter exists and is pinned to exactly the output playing now.
    const bool engaged = output && live.filterInput() && filterTarget(graph) == output->name();

    if (service) {
        // The process id is printed only when the client carries that property.
        const auto pid = service->properties.find("pipewire.sec.pid");
        std::printf("Service:   running%s\n",
                    pid == service->properties.end() ? "" : (" (process " + pid->second + ")").c_str());
        const auto problem = service->properties.find(kProblemProperty);
        if (problem != service->properties.end() && !problem->second.empty())
            std::printf("Problem:   %s\n", problem->second.c_str());
    } else {
        std::printf("Service:   not running (crossfeed-desktop on starts it)\n");
    }
    std::printf("Output:    %s\n", output ? outputText(*output).c_str() : "none");
    std::string crossfed;
    // The first case that applies wins, so, for example, a bypass is only reported once the filter
    // is engaged.
    if (!output)
        crossfed = "no: there is no output";
    else if (!verdict.headphones)
        crossfed = "no: not headphones (" + verdict.reason + ")";
    else if (!service)
        crossfed = "no: headphones (" + verdict.reason + "), but the service is not running";
    else if (!engaged)
        crossfed = "not yet: headphones (" + verdict.reason + "); the service has not put the crossfeed in front "
                   "of them (see its journal: journalctl --user -u crossfeed-desktop)";
    else if (settings.bypass)
        crossfed = "bypassed: headphones (" + verdict.reason + "); crossfeed-desktop bypass turns it on again";
    else
        crossfed = "yes: headphones (" + verdict.reason + ")";
    std::printf("Crossfed:  %s\n", crossfed.c_str());
    if (engaged) {
        // Playback streams linked to the filter's input, leaving out the program's own nodes. Each
        // is shown by its application name, or else by its node name.
        std::vector<std::string> streams;
        for (const auto& [id, node] : graph.nodes)
            if (node.property("media.class") == kAudioPlayback && !isOurs(node) &&
                graph.linked(id, live.filterInput()->id)) {
                const std::string name = node.property("application.name");
                streams.push_back(name.empty() ? node.name() : name);
            }
        std::string list;
        for (const std::string& stream : streams) list += (list.empty() ? "" : ", ") + stream;
        std::printf("Streams:   %zu crossfed%s\n", streams.size(), list.empty() ? "" : (": " + list).c_str());
    }
    // A negative value means the saved values match no program.
    const int current = programOf(settings);
    std::printf("Program:   %s\n",
                current < 0 ? "none (own values)"
                            : (std::to_string(current) + ", " + crossfeed::kPresets[current].name).c_str());
    // The rate the output runs at; the graph's when it is idle.
    int rate = output && output->rate ? output->rate : graph.clockRate;
    for (int parameter = 0; parameter < kParameterCount; ++parameter) {
        std::string line = settingText(parameter, settings.controls[parameter]);
        // The sample count and time are added only for parameters countsSamples accepts, and only
        // when some rate is known.
        if (countsSamples(parameter) && rate > 0) {
            const std::int32_t samples = samplesOf(parameter, settings.controls[parameter]);
            char at[64];
            std::snprintf(at, sizeof at, "%.2f ms at %d Hz", 1000.0 * samples / rate, rate);
            line += " = " + std::to_string(samples) + " samples = " + at;
        }
        std::printf("%-10s %s\n", (std::string(crossfeed::kParameters[parameter].name) + ":").c_str(), line.c_str());
    }
    std::printf("Bypass:    %s\n", settings.bypass ? "on" : "off");
    // The note appears only when the filter is engaged but its controls still differ from the
    // saved ones.
    if (engaged && !applied(live, settings))
        std::printf("           (the service is still applying these)\n");
    std::printf("Settings:  %s\n", configPath().c_str());
    return 0;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH, only /usr/bin and /bin are searched.
    std::string folders = path ? path : "/usr/bin:/bin";
    // The loop runs up to the size inclusive, so the entry after the last colon is tried. Empty
    // entries are skipped: "/usr/bin::/bin" tries /usr/bin and then /bin.
    for (std::size_t start = 0; start <= folders.size();) {
        // When no colon is left, find returns npos, and min makes that the string's end.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Its exit status; with `quiet`, what it says on standard error is dropped.
int runProgram(const std::vector<std::string>& arguments, bool quiet = false) {
    std::vector<char*> argv;
    // The pointers point into `arguments`, which outlives the spawn; the const_cast is only for
    // posix_spawnp's signature.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opening /dev/null on descriptor 2 in the child hides systemctl's messages and leaves the
    // command's own stderr alone.
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // 127 for a program that could not be started, as a shell reports a missing command.
    if (spawned != 0) return 127;
    int status = 0;
    // Waits again only when a signal interrupted waitpid; any other error ends the loop.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 128 when the child did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked every 20 ms, about 150 times in three seconds. It is checked before
    // the deadline, so a limit of zero still checks once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int on() {
    // Without systemctl on PATH, the service can still be run by hand, as the message says.
    if (findProgram("systemctl").empty()) {
        fail("there is no systemd here to start the service at every login; start `crossfeed-desktop run` "
             "with your session instead (it runs in the foreground)");
        return 1;
    }
    // systemctl's own messages stay visible here; the hint below points to them.
    if (runProgram({"systemctl", "--user", "enable", "--now", kUnit}) != 0) {
        fail("systemd did not start the service (its message is above). Without the unit, install crossfeed "
             "(its Debian package, or make install); without a systemd user session, start it by hand: "
             "crossfeed-desktop run &");
        return 1;
    }
    // enable --now can return before the service has registered, so this polls until
    // runningServicePid reports a process.
    if (!waitUntil([] { return runningServicePid() > 0; }, std::chrono::seconds(3))) {
        fail("the service did not start; see journalctl --user -u crossfeed-desktop");
        return 1;
    }
    std::printf("On: the service runs now and at every login; crossfeed-desktop status says what it does\n");
    return 0;
}

int off() {
    // Quietly: where there is no unit or no user session, there is nothing to
    // disable; whether it is still enabled says if that failed.
    const bool systemd = !findProgram("systemctl").empty();
    // The result of disable is ignored; the is-enabled check below decides whether disabling
    // worked.
    if (systemd) runProgram({"systemctl", "--user", "--quiet", "disable", "--now", kUnit}, true);
    // is-enabled exits 0 only while the unit is still enabled.
    if (systemd && runProgram({"systemctl", "--user", "--quiet", "is-enabled", kUnit}, true) == 0) {
        fail("systemd still starts the service at login; see systemctl --user status crossfeed-desktop");
        return 1;
    }
    // One started by hand stops too.
    if (const int pid = runningServicePid(); pid > 0) {
        // SIGTERM asks the process to end; the wait below is what confirms that it did.
        kill(pid, SIGTERM);
        if (!waitUntil([] { return runningServicePid() == 0; }, std::chrono::seconds(3))) {
            fail("the service did not stop; see journalctl --user -u crossfeed-desktop");
            return 1;
        }
    }
    std::printf("Off: the service is stopped and the desktop plays as it did before\n");
    return 0;
}

// The same text goes to stdout for help and to stderr after a mistake.
void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: crossfeed-desktop COMMAND\n"
                 "The crossfeed for the whole desktop, on headphones only.\n"
                 "  on                      start the service, now and at every login\n"
                 "  off                     stop it; the desktop plays as it did before\n"
                 "  status                  the output now, whether it is crossfed and why, the settings\n"
                 "  program [NAME|NUMBER]   choose a program; without one, list them\n");
    // One line per parameter, built from the parameter table. %-23s lines its text up with the
    // fixed lines.
    for (int parameter = 0; parameter < kParameterCount; ++parameter) {
        const std::string command = std::string(crossfeed::kParameters[parameter].symbol) + " [VALUE]";
        std::fprintf(out, "  %-23s %s, %s\n", command.c_str(), crossfeed::kParameters[parameter].name,
                     rangeText(parameter).c_str());
    }
    std::fprintf(out,
                 "  bypass [on|off]         hear the sound as it is, to compare; without on or off, switch\n"
                 "  headphones              the outputs, and which count as headphones and why\n"
                 "  headphones add NAME     count an output as headphones (NAME as wpctl status shows it)\n"
                 "  headphones remove NAME  stop counting it\n"
                 "  run                     the service itself, in the foreground (what `on` starts)\n"
                 "Settings are kept in %s. See crossfeed-desktop(1).\n",
                 configPath().c_str());
}

}  // namespace

int commandMain(int argc, char** argv) {
    // argv[0], the program's name, is skipped when present. With argc 0, both ends are argv and
    // the list is empty.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : argc), argv + argc);
    if (words.empty()) {
        usage(stderr);
        return 2;
    }
    const std::string& command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // For commands that take no arguments: any extra word exits 2 before the command runs.
    const auto none = [&](int (*run)()) {
        if (!rest.empty()) {
            fail(command + " takes nothing more");
            return 2;
        }
        return run();
    };
    // The comma operator prints the usage and then returns 0.
    if (command == "--help" || command == "help") return usage(stdout), 0;
    if (command == "--version") {
        std::printf("crossfeed-desktop %s\n", crossfeed::versionText(crossfeed::kVersion).text);
        return 0;
    }
    if (command == "run") return none(runService);
    if (command == "on") return none(on);
    if (command == "off") return none(off);
    if (command == "status") return none(status);
    if (command == "program") return program(rest);
    if (command == "bypass") return bypass(rest);
    if (command == "headphones") return headphones(rest);
    // Parameter symbols are tried only after the fixed command names, so a fixed name wins when
    // the spellings are the same.
    if (const int parameter = parameterBySymbol(command); parameter >= 0) {
        // No value shows the setting, one value sets it, and more are refused with status 2.
        if (rest.empty()) return showSetting(parameter);
        if (rest.size() == 1) return setParameter(parameter, rest[0]);
        fail(command + " takes one number, from " + rangeText(parameter));
        return 2;
    }
    // An unknown command gets the message and then the full usage, both on stderr.
    fail("no command \"" + command + "\"");
    usage(stderr);
    return 2;
}

}  // namespace desktop
