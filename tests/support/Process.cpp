// Child processes for tests: posix_spawn with standard output on a pipe.
#include "tests/support/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {

namespace {

// The argument vector of posix_spawn: the program, its arguments, a null.
std::vector<char *> argumentsOf(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// What is left until deadline, in whole milliseconds for poll; 0 once it has passed.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
}

// Reads what is left in an unlinked file from its start.
std::string readBack(int fd) {
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

// Runs the program with standard output on a pipe and, when errors is given, standard error into
// an unlinked file (read after the end, so that neither stream can block the other).
ProgramResult run(const std::string &program, const std::vector<std::string> &args, bool errors) {
    ProgramResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    int errFd = -1;
    if (errors) {
        char name[] = "/tmp/tvx-stderr-XXXXXX";
        errFd = mkostemp(name, O_CLOEXEC);
        if (errFd < 0) {
            close(fds[0]);
            close(fds[1]);
            return result;
        }
        unlink(name);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<char *> argv = argumentsOf(program, args);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        if (errFd >= 0)
            close(errFd);
        return result;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            result.output.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (errFd >= 0) {
        result.errors = readBack(errFd);
        close(errFd);
    }
    return result;
}

// Appends what fd delivers to text until it closes, stop(text) holds, or deadline passes.
template <class Stop>
void readUntil(int fd, std::string &text, std::chrono::steady_clock::time_point deadline, Stop stop) {
    char buf[4096];
    while (!stop(text)) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
}

// Waits until pid ends or deadline passes (the end waited for as an event, its process file
// descriptor); one still running then is killed, and killed set. Its status, reaped.
int reapBy(pid_t pid, std::chrono::steady_clock::time_point deadline, bool &killed) {
    int status = 0;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (poll(&p, 1, millisecondsLeft(deadline)) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }
    pid_t done = waitpid(pid, &status, WNOHANG);
    killed = done == 0;
    if (killed) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return status;
}

} // namespace

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args) {
    return run(program, args, false);
}

ProgramResult runProgramApart(const std::string &program, const std::vector<std::string> &args) {
    return run(program, args, true);
}

ProgramResult runProgramWithin(const std::string &program, const std::vector<std::string> &args,
                               std::chrono::milliseconds bound, const std::string &input) {
    ProgramResult result;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC | O_NONBLOCK) != 0)
        return result;
    // The input waits in the pipe; the test keeps the reading end too, to see what is left of it.
    // The program's end of the pipe blocks, as a terminal would.
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) & ~O_NONBLOCK);
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    const int left = fcntl(in[0], F_DUPFD_CLOEXEC, 0);
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        close(left);
        return result;
    }
    char name[] = "/tmp/tvx-stderr-XXXXXX";
    int errFd = mkostemp(name, O_CLOEXEC);
    if (errFd >= 0)
        unlink(name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<char *> argv = argumentsOf(program, args);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(left);
        if (errFd >= 0)
            close(errFd);
        return result;
    }
    // Standard output is read until the program closes it or the bound passes; the program is
    // then waited for, for what is left of the bound.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    readUntil(out[0], result.output, deadline, [](const std::string &) { return false; });
    const int status = reapBy(pid, deadline, result.killed);
    // What the program did not read of its input is still in the pipe.
    fcntl(left, F_SETFL, fcntl(left, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = read(left, chunk, sizeof chunk)) > 0;)
        result.inputLeft.append(chunk, static_cast<size_t>(n));
    close(left);
    close(in[1]);
    close(out[0]);
    if (!result.killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (errFd >= 0) {
        result.errors = readBack(errFd);
        close(errFd);
    }
    return result;
}

WatchedProgram::WatchedProgram(const std::string &program, const std::vector<std::string> &args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char *> argv = argumentsOf(program, args);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    out_ = fds[0];
}

WatchedProgram::~WatchedProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        bool killed = false;
        reapBy(pid_, std::chrono::steady_clock::now(), killed);
    }
    if (out_ >= 0)
        close(out_);
}

bool WatchedProgram::waitForOutput(const std::string &text, std::chrono::milliseconds bound) {
    auto seen = [&](const std::string &printed) { return printed.find(text) != std::string::npos; };
    if (out_ >= 0)
        readUntil(out_, output_, std::chrono::steady_clock::now() + bound, seen);
    return seen(output_);
}

int WatchedProgram::finish(std::chrono::milliseconds bound) {
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    readUntil(out_, output_, deadline, [](const std::string &) { return false; });
    bool killed = false;
    const int status = reapBy(pid_, deadline, killed);
    pid_ = -1;
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int startProgram(const std::string &program, const std::vector<std::string> &args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = argumentsOf(program, args);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int waitProgram(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
