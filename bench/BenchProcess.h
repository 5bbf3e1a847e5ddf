// Running a program from a benchmark: no shell, its output to /dev/null, as a user's pipe would
// take it; the resource use it reports back (peak memory). And the peak memory one piece of work
// adds, measured in a forked child.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

inline rusage runProgram(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return usage;
}

// A field of /proc/self/status (VmRSS:, VmHWM:) in bytes, or -1.
inline long statusBytes(const char *field) {
    std::ifstream in("/proc/self/status");
    const std::string name(field);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size())) * 1024;
    return -1;
}

// The resident memory work() adds at its peak over what the process holds before it, in bytes
// (-1 when it cannot be measured). It runs once in a forked child, after setup() there, with the
// child's free heap pages given back and its peak reset first, so that neither the benchmark's own
// runs nor what setup() leaves behind count.
template <class Setup, class Work> double addedPeakBytes(Setup setup, Work work) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        setup();
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusBytes("VmRSS:");
        work();
        const double added = static_cast<double>(statusBytes("VmHWM:") - before);
        const ssize_t w = write(fds[1], &added, sizeof added);
        _exit(w == sizeof added ? 0 : 1);
    }
    close(fds[1]);
    double added = -1;
    if (read(fds[0], &added, sizeof added) != sizeof added)
        added = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return added;
}

template <class Work> double addedPeakBytes(Work work) {
    return addedPeakBytes([] {}, work);
}

} // namespace bench
