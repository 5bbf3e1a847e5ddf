// The self-pipe: the handler writes the signal number (one byte, async-signal-safe); the loop reads.
#include "platform/TerminationSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// A handler gets nothing but the signal number, so the pipe's write end is kept here; -1 means
// there is none.
std::atomic<int> signalWriteFd{-1};

extern "C" void onTerminationSignal(int number) {
    // The write may change errno under the code that was interrupted, so it is put back at the
    // end.
    const int saved = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already says "a signal came"; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

void setHandler(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignal::TerminationSignal() {
    int fds[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the reading loops
    // stop once it is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    signalWriteFd = writeFd_;
    setHandler(SIGTERM, onTerminationSignal);
    setHandler(SIGINT, onTerminationSignal);
}

TerminationSignal::~TerminationSignal() {
    // The default actions return before the descriptor is withdrawn and closed, so later signals
    // no longer reach the handler.
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    for (int number : more_)
        setHandler(number, SIG_DFL);
    signalWriteFd = -1;
    close(readFd_);
    close(writeFd_);
}

void TerminationSignal::also(int number) {
    more_.push_back(number);
    setHandler(number, onTerminationSignal);
}

// Empties the pipe in order of arrival: 20 waiting bytes come as 16, then 4, and the next read
// ends the loop.
std::vector<int> TerminationSignal::takeAll() {
    std::vector<int> numbers;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(readFd_, bytes, sizeof bytes)) > 0)
        numbers.insert(numbers.end(), bytes, bytes + n);
    return numbers;
}

// Empties the pipe too but keeps only the latest number; 0 means no signal was waiting.
int TerminationSignal::take() {
    int last = 0;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(readFd_, bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    return last;
}

} // namespace platform
