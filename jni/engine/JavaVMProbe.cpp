// The trial start of the Java virtual machine in a child process: the runtime's own launcher with
// the bridge's options, its output kept for the log.
#include "jni/engine/JavaVMProbe.h"

#include <jni.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

// Runs a Java launcher as a child with a given option list and tells from its exit whether those
// options work. javaLauncher finds the program, javaVMProbeArguments shapes its command line, and
// probeJavaVM spawns it with both outputs on one pipe. It then reads until the pipe ends and
// collects the child, all under a single deadline.
extern char **environ;

namespace sarnet {

namespace {

// Output past this bound is still read but dropped, since a child writing to a full pipe would
// block and miss the deadline.
constexpr std::size_t keptOutput = 4096;

// The descriptor closes when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Setting -1 makes a second reset harmless; without it the destructor could close a number
    // that another open has been given since.
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Searching backwards from position 0 tries that one place, so a long text is not scanned.
bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string chosenLauncher;

} // namespace

void useJavaLauncher(std::string launcher) {
    chosenLauncher = std::move(launcher);
}

// A launcher named by useJavaLauncher wins. Otherwise dladdr gives the library file that holds
// JNI_CreateJavaVM, and canonical resolves links first, because the three parent steps are right
// only from the real place.
std::string javaLauncher() {
    if (!chosenLauncher.empty())
        return chosenLauncher;
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&JNI_CreateJavaVM), &info) || !info.dli_fname)
        return "";
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    if (error)
        return "";
    // <runtime>/lib/server/libjvm.so beside <runtime>/bin/java
    const std::filesystem::path launcher = library.parent_path().parent_path().parent_path() / "bin" / "java";
    return ::access(launcher.c_str(), X_OK) == 0 ? launcher.string() : "";
}

std::vector<std::string> javaVMProbeArguments(const std::string &launcher,
                                              const std::vector<std::string> &options) {
    std::vector<std::string> arguments{launcher};
    for (std::string option : options) {
        // The trial must not wait for a debugger; it only has to take the agent's port.
        if (startsWith(option, "-Xrunjdwp:") || startsWith(option, "-agentlib:jdwp="))
            if (std::size_t at = option.find("suspend=y"); at != std::string::npos)
                option.replace(at, 9, "suspend=n");
        arguments.push_back(std::move(option));
    }
    // This makes the launcher start the machine, print its version and end, so no main class is
    // needed.
    arguments.push_back("-version");
    return arguments;
}

std::optional<JavaVMProbeResult> probeJavaVM(const std::string &launcher,
                                             const std::vector<std::string> &options,
                                             std::chrono::seconds limit) {
    int ends[2];
    // Close-on-exec keeps the writing end out of other children, which would hold the pipe open
    // and hide its end.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    Descriptor reading(ends[0]), writing(ends[1]);

    std::vector<std::string> arguments = javaVMProbeArguments(launcher, options);
    // These pointers lead into arguments, which must stay unchanged until the spawn is done.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, writing.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, writing.get(), 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The launcher alone reads JDK_JAVA_OPTIONS; the start in the process never sees it.
    std::vector<char *> environment;
    for (char **entry = environ; *entry; ++entry)
        if (!startsWith(*entry, "JDK_JAVA_OPTIONS="))
            environment.push_back(*entry);
    environment.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    // The parent's writing end has to go before the loop, or read would not report the end when
    // the child closes its own.
    writing.reset();

    JavaVMProbeResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    for (;;) {
        // The time left is worked out anew in each round, so a child that keeps writing cannot
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{reading.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[1024];
        const ssize_t n = ::read(reading.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            answered = true; // the child closed its output: it has ended, or is about to
            break;
        }
        // With 4000 bytes kept and 1024 read, 96 are appended; once 4096 are kept, none.
        result.output.append(chunk, std::min(static_cast<std::size_t>(n),
                                             keptOutput - std::min(keptOutput, result.output.size())));
    }
    // A child that closed its output ends at once; one that does not by the deadline is killed.
    int status = 0;
    bool ended = false;
    while (answered && !ended && std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        ended = done == pid || (done < 0 && errno != EINTR);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        // The killed child is still waited for, so that it does not stay behind as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.output += "(no answer within " + std::to_string(limit.count()) + " s)";
        return result;
    }
    // An end by signal or a code other than 0 counts as not started, and output then holds what
    // the child wrote.
    result.started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace sarnet
