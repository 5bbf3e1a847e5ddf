// The measurement is the network status's own: measure and record, then read the state back the
// way every other program reads it.
#include "admin/jobs/NetworkWatch.h"

#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"

namespace admin {

NetworkWatch::NetworkWatch(platform::NetProbe &probe, Report report)
    : probe_(probe), report_(std::move(report)), thread_([this](std::stop_token stop) { run(stop); }) {}

NetworkWatch::~NetworkWatch() {
    stop();
}

void NetworkWatch::request() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
    wanted_.notify_all();
}

void NetworkWatch::stop() {
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

void NetworkWatch::run(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wanted_.wait(lock, stop, [&] { return pending_; }))
                return;
            pending_ = false;
        }
        store::NetworkStatus status(probe_);
        Reading reading;
        try {
            status.updateOnlineState();
        } catch (...) {
            // A state that cannot be recorded is read back as it stands.
            store::Log::instance().write(store::LogLevel::ERROR,
                                         u"NetworkWatch: the online state could not be recorded");
        }
        reading.online = status.isOnline();
        reading.forced = status.isForceOffline();
        if (!stop.stop_requested())
            report_(reading);
    }
}

} // namespace admin
