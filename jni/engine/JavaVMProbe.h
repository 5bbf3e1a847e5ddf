// Whether the Java virtual machine can start with an option list, tried first in a child process:
// a machine that fails during its own start (too small a heap, a debugger port in use) ends the
// whole process it starts in instead of returning an error, so the bridge's process must not be
// the first to find out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

struct JavaVMProbeResult {
    bool started = false;
    // What the child wrote (its error when it failed), at most a few kilobytes.
    std::string output;
};

// The Java launcher of the runtime whose virtual machine this process links (bin/java three
// folders above libjvm.so); empty when there is none. useJavaLauncher names another one instead
// (empty: the runtime's own again), for instance one that always starts, so that what follows a
// start that fails only in the process can be seen.
std::string javaLauncher();
void useJavaLauncher(std::string launcher);

// The child's arguments: the launcher, the options with a debugger agent that does not wait for a
// debugger, "-version". Unrecognised options are not ignored: the in-process start ignores only
// those of its own list (which the runtime knows), not those of JAVA_TOOL_OPTIONS and the options
// files it names, and one of those fails the start there as it fails the child.
std::vector<std::string> javaVMProbeArguments(const std::string &launcher,
                                              const std::vector<std::string> &options);

// Runs the launcher with the options and waits for it, at most limit (then it is killed and taken
// as failed), in this process's environment without JDK_JAVA_OPTIONS, which only the launcher reads. None
// when the child could not be started at all.
std::optional<JavaVMProbeResult>
probeJavaVM(const std::string &launcher, const std::vector<std::string> &options, std::chrono::seconds limit);

} // namespace sarnet
