// New files that are locked from the moment they have a name: a sweep of a folder tells a file that
// a running program is still writing (locked) from one a killed program left behind (unlocked).
#pragma once

#include <sys/types.h>

#include <string>

namespace store {

// Creates path (a name in folder that must not exist yet) with mode, already holding an exclusive
// flock on it: the file is made unnamed, locked and only then given its name, so there is no moment
// at which another program could find it unlocked. Where the file system cannot make unnamed files,
// the file is created and locked at once. The descriptor (open for reading and writing, closed on
// exec), or -1 with errno; EEXIST when the name is taken.
int createLockedFile(const std::string &folder, const std::string &path, mode_t mode);

} // namespace store
