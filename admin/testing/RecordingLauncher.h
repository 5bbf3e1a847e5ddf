// A launcher for tests: records every start and starts nothing; a test can make starts fail.
#pragma once

#include "platform/Launcher.h"

#include <string>
#include <vector>

namespace admin::testing {

class RecordingLauncher : public platform::Launcher {
public:
    bool start(const std::vector<std::string> &argv) override {
        started.push_back(argv);
        return succeed;
    }

    std::vector<std::vector<std::string>> started;
    bool succeed = true;
};

} // namespace admin::testing
