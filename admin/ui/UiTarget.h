// A window-side object reached from background threads: calls for it are posted to the UI thread and
// run there only while the object is still attached, so a dialog closed (or a view destroyed) in the
// meantime is never touched by a report that was already on its way.
#pragma once

#include "admin/ui/UiDispatcher.h"

#include <functional>
#include <memory>

namespace admin {

template <class T> class UiTarget : public std::enable_shared_from_this<UiTarget<T>> {
public:
    // Made on the UI thread; the dispatcher outlives every call posted through it.
    static std::shared_ptr<UiTarget> make(UiDispatcher &dispatcher, T &target) {
        return std::shared_ptr<UiTarget>(new UiTarget(dispatcher, target));
    }

    // On the UI thread: later calls, and those already posted, no longer reach the object.
    void detach() { target_ = nullptr; }
    bool attached() const { return target_ != nullptr; }

    // From any thread: runs call on the UI thread, in posting order, if the object is still attached.
    void post(std::function<void(T &)> call) {
        dispatcher_.post([self = this->shared_from_this(), call = std::move(call)] {
            if (self->target_)
                call(*self->target_);
        });
    }

private:
    UiTarget(UiDispatcher &dispatcher, T &target) : dispatcher_(dispatcher), target_(&target) {}

    UiDispatcher &dispatcher_;
    T *target_; // read and written on the UI thread only
};

} // namespace admin
