// Command-line splitting and posix_spawn behind WinProcess.h.
#include "platform/WinProcess.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns a Windows-style command line into a running child process and waits for its result.
// runProcess splits the line into UTF-8 arguments, settles the program's path, merges the
// environment and hands null-terminated pointer arrays to posix_spawn. The argument and
// environment strings must stay alive and unchanged until the spawn call returns, since the arrays
// only point into them. quoteArgument is the inverse of the splitting for every argument after the
// program.
extern char **environ;

namespace platform {

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// posix_spawn's file actions live as long as this object.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Copies the caller's environment without the entries that are overridden, then appends the
// overrides. The comparison includes the "=", so "V=given" replaces "V=parent" but leaves "VAR=x"
// alone. An override without "=" replaces nothing and is still appended.
std::vector<std::string> childEnvironment(const std::vector<std::string> &overrides) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string &o : overrides) {
            size_t eq = o.find('=');
            if (eq != std::string::npos && entry.size() > eq &&
                entry.substr(0, eq + 1) == o.substr(0, eq + 1))
                replaced = true;
        }
        if (!replaced)
            env.emplace_back(entry);
    }
    for (const std::string &o : overrides)
        env.push_back(o);
    return env;
}

// The result points into the given strings, so that vector must outlive it and not be changed
// meanwhile. The closing null marks the end of the array for posix_spawn.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

std::vector<std::string> splitCommandLine(std::u16string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    if (i == n)
        return args;
    std::u16string arg;
    if (line[i] == u'"') {
        size_t close = line.find(u'"', i + 1);
        size_t end = close == std::u16string_view::npos ? n : close;
        arg = line.substr(i + 1, end - i - 1);
        // Parsing goes on right behind the closing quote even without a blank, so "a"b gives the
        // program a and the argument b.
        i = close == std::u16string_view::npos ? n : close + 1;
    } else {
        size_t end = i;
        while (end < n && !isBlank(line[end]))
            ++end;
        arg = line.substr(i, end - i);
        i = end;
    }
    args.push_back(toUtf8(arg));
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i == n)
            break;
        arg.clear();
        // Quoting starts afresh for each argument but may change inside one: a"b c"d becomes the
        // single argument ab cd. An unclosed quote takes the rest of the line.
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            char16_t c = line[i];
            if (c == u'\\') {
                size_t count = 0;
                while (i < n && line[i] == u'\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(count / 2, u'\\');
                    // Three backslashes and a quote give one backslash and a literal quote, both
                    // consumed here. With two, the quote is left in place so that the next round
                    // treats it as opening or closing.
                    if (count % 2 == 1) {
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(count, u'\\');
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(c);
                ++i;
            }
        }
        // Pushed even when empty, so that "" on the line arrives as an empty argument.
        args.push_back(toUtf8(arg));
    }
    return args;
}

std::u16string quoteArgument(std::u16string_view argument) {
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            // The run of backslashes is already in the output once. Adding the same number again
            // and one more turns n into 2n+1: one backslash before a quote is written as three.
            out.append(backslashes + 1, u'\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out.push_back(c);
    }
    // Doubles a trailing run so that the closing quote is not read as a literal one.
    out.append(backslashes, u'\\');
    out.push_back(u'"');
    return out;
}

std::string findProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos)
        return {};
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t end = rest.find(':');
        std::string_view folder = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (folder.empty() || folder[0] != '/')
            continue;
        std::string candidate = std::string(folder) + "/" + name;
        struct stat st {};
        // The regular-file test is needed because folders usually pass the X_OK check as well.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int runProcess(std::u16string_view commandLine, const ProcessOptions &options) {
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return -1;
    // A bare name is looked up in the caller's PATH; a PATH among the options only reaches the
    // child.
    std::string program = args[0].find('/') != std::string::npos ? args[0] : findProgram(args[0]);
    if (program.empty())
        return -1;
    std::vector<std::string> env = childEnvironment(options.environment);
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The folder change happens in the child before the program is started, so a relative program
    // path containing "/" is resolved from workingFolder.
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workingFolder.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A signal handled by the caller can interrupt the wait; it is then repeated, so that the
    // child is still reaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by signal 9, for example, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace platform
