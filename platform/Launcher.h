// Starting another program, in the place of the shell's "open": the program and each argument are
// handed over as they stand, never through a shell, so no text a server sent can become a command.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts argv[0] (looked up on PATH when it holds no "/") with the further elements as its
    // arguments; true when the program was started. Does not wait for it to end.
    virtual bool start(const std::vector<std::string> &argv) = 0;
};

// Starts real processes. They inherit the environment and the standard streams but no other file
// descriptor, so a started browser cannot keep this program's locks or sockets alive.
class ProcessLauncher : public Launcher {
public:
    ProcessLauncher() = default;
    ProcessLauncher(const ProcessLauncher &) = delete;
    ProcessLauncher &operator=(const ProcessLauncher &) = delete;
    // Children still running are left to run on; they are reaped by the system once this process ends.
    ~ProcessLauncher() override;

    bool start(const std::vector<std::string> &argv) override;

    // Starts the program and hands its process id to the caller, who must wait for it; none when
    // it could not be started (no such program, not executable, an empty argv).
    static std::optional<pid_t> spawn(const std::vector<std::string> &argv);

private:
    // Collects the exit status of started children that have ended, so none stays a zombie.
    void reapEnded();

    std::mutex mutex_;
    std::vector<pid_t> running_;
};

} // namespace platform
