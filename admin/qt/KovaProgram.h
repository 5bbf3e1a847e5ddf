// The admin program from start to end: the application object's start-up (single instance, the
// stored placement, shown or hidden), the event loop, and the exit steps also on SIGTERM.
#pragma once

namespace adminqt {

// Returns the program's exit code: 0 also when another admin program already runs.
int runKova(int argc, char **argv);

} // namespace adminqt
