// Replaces a file whole: the new content goes into a fresh file made beside the target, which is
// then renamed onto it, so readers see the old file or the new one and a link at the target is
// replaced rather than written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace store {

// Makes the fresh file ("t" + unique part + ".tmp" beside the target) exclusively with the given
// mode, locked (flock) until it has taken the target's place, and hands its descriptor to write, which
// writes everything and returns whether it could. The descriptor is synced and closed here. False
// (and the fresh file removed) when the file could not be made, written or moved into place; write
// may throw, which counts as a failure.
bool replaceFile(const std::u16string &target, const std::function<bool(int fd)> &write, mode_t mode);

// The same with the given bytes as the new content.
bool replaceFile(const std::u16string &target, const void *bytes, size_t length, mode_t mode);

// Writes every byte to fd, retrying after interrupts; false on an error.
bool writeAll(int fd, const void *bytes, size_t length);

} // namespace store
