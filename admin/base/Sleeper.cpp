// The real-time sleeper.
#include "admin/base/Sleeper.h"

#include <condition_variable>
#include <mutex>

namespace admin {

namespace {

class SystemSleeper : public Sleeper {
public:
    bool sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the stop request only: the predicate turns true on it, never by itself.
        wake.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

} // namespace

Sleeper &systemSleeper() {
    static SystemSleeper sleeper;
    return sleeper;
}

} // namespace admin
