// `crossfeed-desktop run`: the service. It watches the outputs and the
// `default` metadata; while the output chosen is headphones it runs the
// crossfeed in front of them and moves the streams that play to them into
// it, with the `target.object` metadata a desktop's own "move" uses, and
// gives them back when the output is not headphones or the service stops.
// Settings follow the settings file as it changes.
#pragma once

#include <string>

namespace desktop {

// Runs until SIGTERM or SIGINT; the exit status.
int runService();

// The file whose lock the running service holds, its process id inside.
std::string serviceLockPath();
// The running service's process id, or 0 when none runs.
int runningServicePid();

// The client name the service connects with; the command finds it by it.
constexpr char kServiceClientName[] = "crossfeed-desktop";
// The filter's own connection.
constexpr char kFilterClientName[] = "crossfeed-desktop filter";
// What the service cannot do, in its client's properties, for `status`.
constexpr char kProblemProperty[] = "crossfeed.desktop.problem";

}  // namespace desktop
