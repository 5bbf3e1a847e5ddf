// Each call has its own small state, shared with the task posted for it, so a caller that gave up
// (or a gate that is gone) leaves nothing behind that the UI thread could touch later.
#include "admin/ui/UiGate.h"

namespace admin {

namespace {

enum class Step { WAITING, RUNNING, DONE, ABANDONED };

} // namespace

UiGate::UiGate(UiDispatcher &dispatcher)
    : dispatcher_(dispatcher), uiThread_(std::this_thread::get_id()), shared_(std::make_shared<Shared>()) {}

UiGate::~UiGate() {
    close();
}

bool UiGate::call(UiDispatcher::Task task, std::chrono::milliseconds startLimit) {
    if (std::this_thread::get_id() == uiThread_) {
        if (closed())
            return false;
        task();
        return true;
    }
    auto step = std::make_shared<Step>(Step::WAITING);
    std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed)
            return false;
    }
    dispatcher_.post([shared, step, task = std::move(task)] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->closed || *step != Step::WAITING)
                return;
            *step = Step::RUNNING;
        }
        task();
        std::lock_guard<std::mutex> lock(shared->mutex);
        *step = Step::DONE;
        shared->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    const auto started = [&] { return *step != Step::WAITING || shared->closed; };
    if (startLimit == NO_LIMIT)
        shared->changed.wait(lock, started);
    else if (!shared->changed.wait_for(lock, startLimit, started)) {
        *step = Step::ABANDONED;
        return false;
    }
    shared->changed.wait(lock, [&] { return *step == Step::DONE || shared->closed; });
    if (*step == Step::WAITING)
        *step = Step::ABANDONED;
    return *step == Step::DONE;
}

void UiGate::close() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    shared_->changed.notify_all();
}

bool UiGate::closed() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->closed;
}

} // namespace admin
