// What the gateway says of its own state (a thread it could not make, a connection it could not
// take): a line on standard error, where the programs that start it keep its output, and the same
// in the process's log, which the user reads on the start page.
#pragma once

#include <cstddef>
#include <string>

namespace gateway {

// Writes "plfgate: TEXT" to standard error and to the process's log (as an error).
void report(const std::string &text);
// Reports that a thread for what (as "serve requests") could not be made, with the system's error
// number and how many such threads run; or, for error 0, that one was made again.
void reportThreads(const std::string &what, int error, size_t running);

} // namespace gateway
