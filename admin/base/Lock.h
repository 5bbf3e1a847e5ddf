// A lock interface (lock, unlock, whether locked) and its critical-section form: a recursive lock
// the owning thread may take again, released by its destructor when the owner still holds it.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

namespace admin {

class Lock {
public:
    virtual ~Lock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual bool isLocked() const = 0;
};

class CriticalSectionLock : public Lock {
public:
    CriticalSectionLock() = default;
    // Unlocks what the destroying thread still holds before the lock goes.
    ~CriticalSectionLock() override;
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

    void lock() override;
    // Releases one hold of the calling thread; nothing when it holds none.
    void unlock() override;
    bool isLocked() const override;

private:
    std::recursive_mutex section_;
    // Guards owner_ and depth_, which isLocked reads from any thread.
    mutable std::mutex state_;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};

} // namespace admin
