// Named events are the platform's shared events, found by name in the run directory; an anonymous
// event lives in this process only.
#include "store/base/NamedEvent.h"

#include "platform/Ipc.h"
#include "platform/SharedEvent.h"
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/base/StringBuilder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace store {

struct NamedEvent::State {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

namespace {

constexpr uint32_t errorFileNotFound = 2;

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
    try {
        shared_ = platform::SharedEvent::open(platform::toUtf8(name), create);
    } catch (const platform::IpcError &e) {
        if (create)
            throw IpcException(
                IpcException::CREATE_FAILED,
                (StringBuilder(u"Create event failed werc=", false) << static_cast<uint32_t>(e.code()))
                    .str());
        throw IpcException(
            IpcException::OPEN_FAILED,
            (StringBuilder(u"Open event failed werc=", false) << static_cast<uint32_t>(e.code())).str());
    }
    if (!shared_)
        throw IpcException(IpcException::OPEN_FAILED,
                           (StringBuilder(u"Open event failed werc=", false) << errorFileNotFound).str());
}

NamedEvent::~NamedEvent() = default;

uint32_t NamedEvent::wait(uint32_t milliseconds) {
    if (shared_)
        return shared_->wait(milliseconds == infinite ? std::chrono::milliseconds(-1)
                                                      : std::chrono::milliseconds(milliseconds))
                   ? waitObject0
                   : waitTimeout;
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
    if (shared_) {
        shared_->set();
        return true;
    }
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
