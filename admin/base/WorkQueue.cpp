// The work queue.
#include "admin/base/WorkQueue.h"

namespace admin {

void WorkQueue::push(WorkItem item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
    }
    // The lock is already released here, so a woken thread need not block on it.
    ready_.notify_all();
}

bool WorkQueue::pop(WorkItem &item, std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // After a stop request the wait still returns the predicate's value, so queued items keep
    // coming out; false means stopped and empty.
    if (!ready_.wait(lock, stop, [&] { return !items_.empty(); }))
        return false;
    item = std::move(items_.front());
    items_.pop_front();
    return true;
}

size_t WorkQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts waiting items only: pop has already removed the one being worked on.
    return items_.size();
}

WorkQueue &workQueue() {
    static WorkQueue queue;
    return queue;
}

void queueWorkItem(int32_t command, std::u16string text) {
    workQueue().push({command, std::move(text)});
}

} // namespace admin
