// The events live in a process-wide table of names; an entry lives while any NamedEvent holds it,
// like a kernel object that closes with its last handle. Only one process uses them.
#include "store/NamedEvent.h"

#include "store/Exception.h"
#include "store/StringBuilder.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

namespace store {

struct NamedEvent::State {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
    bool named = false;
    std::u16string name;
};

namespace {

constexpr uint32_t errorFileNotFound = 2;

struct EventTable {
    std::mutex mutex;
    std::map<std::u16string, std::weak_ptr<NamedEvent::State>> events;
};

EventTable &table() {
    static EventTable events;
    return events;
}

} // namespace

NamedEvent::NamedEvent() {
    // Creating an anonymous event reports no failure: the event is then unusable and waits fail.
    try {
        state_ = std::make_shared<State>();
    } catch (const std::bad_alloc &) {
        // No state: the event is unusable, as said above.
    }
}

NamedEvent::NamedEvent(const std::u16string &name, bool create) {
    EventTable &events = table();
    std::lock_guard<std::mutex> hold(events.mutex);
    auto found = events.events.find(name);
    if (found != events.events.end())
        state_ = found->second.lock();
    if (state_)
        return;
    if (!create)
        throw IpcException(1, (StringBuilder(u"Open event failed werc=", false) << errorFileNotFound).str());
    state_ = std::make_shared<State>();
    state_->named = true;
    state_->name = name;
    events.events[name] = state_;
}

NamedEvent::~NamedEvent() {
    if (!state_ || !state_->named)
        return;
    // Drop the table's entry with the last holder, so a later open-only of the name fails again.
    // Holders are only added under the table's lock, so the count cannot grow meanwhile.
    EventTable &events = table();
    std::lock_guard<std::mutex> hold(events.mutex);
    if (state_.use_count() == 1)
        events.events.erase(state_->name);
    state_.reset();
}

uint32_t NamedEvent::wait(uint32_t milliseconds) {
    if (!state_)
        return waitFailed;
    std::unique_lock<std::mutex> hold(state_->mutex);
    auto isSet = [this] { return state_->set; };
    if (milliseconds == infinite) {
        state_->signalled.wait(hold, isSet);
    } else if (!state_->signalled.wait_for(hold, std::chrono::milliseconds(milliseconds), isSet)) {
        return waitTimeout;
    }
    state_->set = false;
    return waitObject0;
}

bool NamedEvent::set() {
    if (!state_)
        return false;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->set = true;
    }
    state_->signalled.notify_one();
    return true;
}

} // namespace store
