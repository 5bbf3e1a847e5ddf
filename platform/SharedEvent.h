// An auto-reset event that programs of one user find by its name: a four-byte word in a file of the
// private run directory, mapped by every holder, with a futex to wait on it. The file lives while a
// holder keeps it open; the last holder removes it, and one left by a crashed program is replaced.
#pragma once

#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SharedEvent {
public:
    // Opens the event of that name; when none exists, makes it non-signalled if create is allowed,
    // else returns null. Throws IpcError (its code an errno) when the run directory or the file
    // cannot be used.
    static std::unique_ptr<SharedEvent> open(const std::string &name, bool create);
    ~SharedEvent();
    SharedEvent(const SharedEvent &) = delete;
    SharedEvent &operator=(const SharedEvent &) = delete;

    // True when the event was signalled within the time (and is reset again); a negative time waits
    // without end.
    bool wait(std::chrono::milliseconds timeout);
    // Signals the event: releases one waiter, or the next wait. Signalling twice counts once.
    void set();

private:
    SharedEvent(UniqueFd fd, std::string path, void *word);

    UniqueFd fd_;
    std::string path_;
    uint32_t *word_;
};

} // namespace platform
