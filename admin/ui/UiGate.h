// Calls from background threads that wait for the UI thread: the caller waits until its task has
// run there, and no longer. Closing the gate (at exit, before the threads are stopped) releases every
// waiting caller at once, so a thread never waits for a UI thread that is itself waiting for it.
#pragma once

#include "admin/ui/UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace admin {

class UiGate {
public:
    static constexpr std::chrono::milliseconds NO_LIMIT = std::chrono::milliseconds::max();

    // Made on the UI thread; the dispatcher carries the tasks there.
    explicit UiGate(UiDispatcher &dispatcher);
    // Closes the gate.
    ~UiGate();
    UiGate(const UiGate &) = delete;
    UiGate &operator=(const UiGate &) = delete;

    // Runs task on the UI thread and waits until it has run; on the UI thread itself it runs at once.
    // False when the gate is closed or closes before the task has run, or when the UI thread did not
    // start it within startLimit (it then never runs). Once started, the task is waited for however
    // long it takes, unless the gate closes meanwhile: then the caller leaves and the task finishes
    // on its own, so it must hold (by value or shared) whatever it uses.
    bool call(UiDispatcher::Task task, std::chrono::milliseconds startLimit = NO_LIMIT);
    // Releases every waiting caller and refuses later calls; tasks not yet started never run.
    void close();
    bool closed() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };

    UiDispatcher &dispatcher_;
    std::thread::id uiThread_;
    std::shared_ptr<Shared> shared_;
};

} // namespace admin
