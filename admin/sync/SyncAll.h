// Synchronises every instance of every deployed application that has a synchronisation address: the
// worker thread's work item 2, queued every minute and after a pushed alert.
#pragma once

#include "admin/base/JobContext.h"

#include <string>

namespace admin {

class SyncAll {
public:
    static constexpr std::chrono::milliseconds START_PAUSE{2000};

    explicit SyncAll(JobContext context = {}) : context_(std::move(context)) {}

    // Nothing while synchronisation is disabled or the program is offline. Never throws; a stop
    // request ends the walk between two instances.
    void run(std::u16string text);

private:
    JobContext context_;
};

} // namespace admin
