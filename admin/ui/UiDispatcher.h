// How the admin program's background threads reach its user-interface thread: the worker and push
// threads never touch the window themselves, they hand work to the UI thread through this interface.
#pragma once

#include <functional>

namespace admin {

class UiDispatcher {
public:
    using Task = std::function<void()>;

    virtual ~UiDispatcher() = default;

    // Runs the task on the UI thread later, in the order posted; never waits. After shutdown the
    // task is dropped.
    virtual void post(Task task) = 0;
    // Runs the task on the UI thread and waits until it has run; called on the UI thread itself it
    // runs the task at once. Returns false, without running it, when the UI has shut down or shuts
    // down while the caller waits, so a background thread never waits for a UI that is gone.
    virtual bool invoke(Task task) = 0;
};

} // namespace admin
