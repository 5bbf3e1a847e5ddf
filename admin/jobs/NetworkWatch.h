// The admin program's network measurement, on a thread of its own: a measurement may wait seconds
// for an echo, which the UI thread must never do. Each request is answered by one reading, handed
// to a callback on the watch's thread; requests made while a measurement runs get one more.
#pragma once

#include "platform/NetProbe.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace admin {

class NetworkWatch {
public:
    struct Reading {
        bool online = false; // the network status's answer after the measurement
        bool forced = false; // the user's force-offline switch
    };
    using Report = std::function<void(Reading)>;

    // Measures with probe (kept by the caller); report runs on the watch's thread.
    NetworkWatch(platform::NetProbe &probe, Report report);
    // Stops: a measurement under way ends first.
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch &) = delete;
    NetworkWatch &operator=(const NetworkWatch &) = delete;

    // Asks for a measurement; never waits.
    void request();
    // Ends the thread after the measurement under way; later requests are dropped.
    void stop();

private:
    void run(std::stop_token stop);

    platform::NetProbe &probe_;
    Report report_;
    std::mutex mutex_;
    std::condition_variable_any wanted_;
    bool pending_ = false;
    std::jthread thread_;
};

} // namespace admin
