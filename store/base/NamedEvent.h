// Auto-reset events that threads and programs of one user find by name (mdrWorkerStart ...), or
// anonymous ones. A wait answers with the Windows wait codes, so callers test results as they always have.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class SharedEvent;
}

namespace store {

class NamedEvent {
public:
    static constexpr uint32_t waitObject0 = 0;
    static constexpr uint32_t waitTimeout = 258;
    static constexpr uint32_t waitFailed = 0xFFFFFFFF;
    static constexpr uint32_t infinite = 0xFFFFFFFF;

    // An anonymous event, non-signalled.
    NamedEvent();
    // The event of that name, shared with the other programs of the user through the run directory;
    // when it does not exist it is created (non-signalled) if allowed, else IpcException 1 "Open
    // event failed werc=2". When the event cannot be made: IpcException 0 "Create event failed
    // werc=<errno>" (code 1 with the errno when only opening was allowed).
    NamedEvent(const std::u16string &name, bool create);
    ~NamedEvent();
    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;

    // 0 when the event was signalled (it is reset again), 258 when the time ran out first.
    uint32_t wait(uint32_t milliseconds);
    uint32_t waitForever() { return wait(infinite); }
    // Signals the event: releases one waiter, or the next wait. Signalling twice counts once.
    bool set();

    struct State;

private:
    std::shared_ptr<State> state_;                  // an anonymous event
    std::unique_ptr<platform::SharedEvent> shared_; // a named one
};

} // namespace store
