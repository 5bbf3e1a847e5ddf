// SIGTERM and SIGINT as an event a program's main loop can wait for: the signals no longer end the
// process, they make a descriptor readable, so the program can run its own orderly exit instead.
#pragma once

#include <vector>

namespace platform {

class TerminationSignal {
public:
    // Installs the handler for SIGTERM and SIGINT; one object per process. Throws std::system_error
    // when the pipe cannot be made.
    TerminationSignal();
    // Restores the default handlers.
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal &) = delete;
    TerminationSignal &operator=(const TerminationSignal &) = delete;

    // Readable once a signal has arrived; non-blocking.
    int fd() const { return readFd_; }
    // Takes what arrived off the descriptor; the number of the last signal, 0 when none.
    int take();
    // The same for one more signal (SIGUSR1, say), which a program answers without ending: the
    // numbers that arrived, in order, then come from takeAll. Restored with the others.
    void also(int number);
    std::vector<int> takeAll();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    std::vector<int> more_;
};

} // namespace platform
