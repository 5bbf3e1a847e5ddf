// Program start with posix_spawnp: no shell, argv passed as given, descriptors above 2 closed in
// the child, and a failed exec reported to the caller.
#include "platform/Launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

extern char **environ;

namespace platform {

std::optional<pid_t> ProcessLauncher::spawn(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty())
        return std::nullopt;
    std::vector<char *> args;
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // glibc reports an exec that fails (no such file, not executable) as the call's result.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    return pid;
}

bool ProcessLauncher::start(const std::vector<std::string> &argv) {
    std::lock_guard lock(mutex_);
    reapEnded();
    auto pid = spawn(argv);
    if (!pid)
        return false;
    running_.push_back(*pid);
    return true;
}

void ProcessLauncher::reapEnded() {
    std::erase_if(running_, [](pid_t pid) {
        int status = 0;
        pid_t rc = waitpid(pid, &status, WNOHANG);
        return rc == pid || rc < 0;
    });
}

ProcessLauncher::~ProcessLauncher() {
    std::lock_guard lock(mutex_);
    reapEnded();
}

} // namespace platform
