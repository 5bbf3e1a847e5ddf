// Which process holds a mark in the shared store (a post in flight): a token naming this process
// by its id and start time, and whether the process a token names still runs.
#pragma once

#include <string>

namespace store {

// "<pid>:<start time>" of the calling process; the start time tells a reused process id apart.
std::u16string currentProcessToken();
// False when the token names no running process (ended, or its id now belongs to another one) or
// cannot be read; a token of the calling process is alive.
bool isProcessAlive(const std::u16string &token);

} // namespace store
