// The command line: `crossfeed-desktop COMMAND [ARGUMENTS]`.
#pragma once

namespace desktop {

// The exit status: 0 done, 1 failed, 2 not understood.
int commandMain(int argc, char** argv);

}  // namespace desktop
