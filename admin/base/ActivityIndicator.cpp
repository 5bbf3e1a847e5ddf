// The activity animation's state machine; every change is made under one lock, and the change
// callback runs outside it so that it may read the state again.
#include "admin/base/ActivityIndicator.h"

namespace admin {

// Keeps the animation's state and moves it one frame per tick until it is stopped or its tick
// limit is used up. Starting, stopping and ticking change the state under the mutex, then call
// changed, which copies the callback under the same mutex and calls it after unlocking. That order
// matters because the mutex is not recursive: a callback reading state() would otherwise lock it
// twice.
void ActivityIndicator::setChangeCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
}

void ActivityIndicator::changed() {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = callback_;
    }
    if (callback)
        callback();
}

void ActivityIndicator::startAnimation(int32_t kind, int32_t tickLimit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind >= POSTING && kind <= PUSH) {
            state_.currentImages = kind;
            state_.frameCount = FRAMES;
            state_.frame = 0;
        }
        state_.tickLimit = tickLimit;
        state_.ticks = 0;
    }
    changed();
}

void ActivityIndicator::stopAnimation() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.frameCount = 0;
        state_.frame = 0;
    }
    changed();
}

// An idle tick returns before changed, so it causes no callback. The limit is compared before
// counting: with limit 2, two ticks advance the frame and the third stops the animation.
void ActivityIndicator::tick() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.frameCount == 0)
            return;
        if (state_.tickLimit != 0) {
            if (state_.ticks >= state_.tickLimit) {
                state_.frameCount = 0;
                state_.frame = 0;
            } else {
                ++state_.ticks;
            }
        }
        if (state_.frameCount != 0)
            state_.frame = (state_.frame + 1) % state_.frameCount;
    }
    changed();
}

ActivityIndicator::State ActivityIndicator::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

} // namespace admin
