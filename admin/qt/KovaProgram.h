// The admin program from start to end: the application object's start-up (single instance, the
// stored placement, shown or hidden), the event loop, and the exit steps also on SIGTERM.
#pragma once

#include <memory>
#include <string>

class QMessageBox;

namespace adminqt {

// The box that says the program cannot run because its registry cannot be used, with the problem
// (what is wrong with which file) as its detail; made, not shown.
std::unique_ptr<QMessageBox> registryProblemBox(const std::u16string &problem);

// Returns the program's exit code: 0 also when another admin program already runs, 1 when the
// registry cannot be used (after a box that says why, closed by Ok or SIGTERM).
int runKova(int argc, char **argv);

} // namespace adminqt
