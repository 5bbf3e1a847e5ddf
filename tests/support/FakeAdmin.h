// The admin program's window as far as its window message goes: answers 1 and records each request
// (wParam, lParam). Started on a thread of its own, so sends from the test cross the socket as
// another process's do.
#pragma once

#include "platform/Ipc.h"
#include "store/net/KovaController.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class FakeAdmin {
public:
    using Seen = std::pair<int64_t, int64_t>; // wParam, lParam

    FakeAdmin() {
        std::thread([this] { window_.start(); }).join();
    }
    uint32_t handle() const { return window_.handle(); }
    void stop() { window_.stop(); }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
    platform::MessageWindow window_{[this](uint32_t message, int64_t wParam, int64_t lParam) -> int64_t {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message != store::KovaController::MESSAGE)
            return 0;
        seen_.emplace_back(wParam, lParam);
        return 1;
    }};
};

} // namespace testsupport
