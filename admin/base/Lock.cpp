// The critical-section lock.
#include "admin/base/Lock.h"

namespace admin {

CriticalSectionLock::~CriticalSectionLock() {
    // The count is copied out first because unlock takes state_ itself, and a std::mutex must not
    // be locked twice by one thread.
    uint32_t held = 0;
    {
        std::lock_guard<std::mutex> guard(state_);
        if (owner_ == std::this_thread::get_id())
            held = depth_;
    }
    while (held-- > 0)
        unlock();
}

void CriticalSectionLock::lock() {
    // section_ comes first: waiting for it while holding state_ would block the owner's unlock,
    // and neither thread could go on.
    section_.lock();
    std::lock_guard<std::mutex> guard(state_);
    owner_ = std::this_thread::get_id();
    ++depth_;
}

void CriticalSectionLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(state_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return;
        // Ownership is cleared before section_ is released, so the next owner's entry cannot be
        // overwritten.
        if (--depth_ == 0)
            owner_ = std::thread::id();
    }
    section_.unlock();
}

bool CriticalSectionLock::isLocked() const {
    std::lock_guard<std::mutex> guard(state_);
    return depth_ > 0;
}

} // namespace admin
