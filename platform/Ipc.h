// Synchronous window messages between processes of one user: a receiving "window" listens on a
// Unix-domain socket in a private run directory, named by its handle, and answers each message with
// its handler's result; a sender waits for that result, or gets 0 when the window is gone.
#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform {

// A failure to set up a receiving window (run directory unsafe, socket calls failed); code() is errno.
class IpcError : public std::runtime_error {
public:
    IpcError(int code, const std::string &what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The private folder of the sockets: $TVX_RUN_DIR when set, else $XDG_RUNTIME_DIR/tarvex, else
// tarvex-UID in the temporary folder. Created with mode 0700 when missing; throws IpcError when it is
// not a directory of this user that only this user can enter.
std::string ipcRunDirectory();

using MessageHandler = std::function<int64_t(uint32_t message, int64_t wParam, int64_t lParam)>;

// The receiving side. Messages from other threads and processes are handled one at a time, in order
// of arrival, on the window's own service thread; a message sent from the thread that started the
// window calls the handler directly on that thread, as a window procedure would be called.
class MessageWindow {
public:
    explicit MessageWindow(MessageHandler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    // Creates the socket under a fresh random handle and starts serving; the calling thread becomes
    // the window's own thread. Throws IpcError.
    void start();
    // Stops serving and removes the socket; later sends to the handle return 0.
    void stop();

    // The window's handle: a random number in 1..2^31-1, 0 before start.
    uint32_t handle() const { return handle_; }

private:
    void serve();
    void answer(int connection);

    std::shared_ptr<MessageHandler> handler_;
    uint32_t handle_ = 0;
    std::string path_;
    UniqueFd listener_;
    UniqueFd wakeRead_, wakeWrite_; // a byte on this pipe ends the service thread
    std::thread service_;
};

enum class SendOutcome {
    DELIVERED,   // the handler ran and answered
    NO_RECEIVER, // no window under that handle (never was, or gone)
    TIMED_OUT,   // the window did not answer in time
    FAILED       // the run directory or the socket failed, or the answer was cut off
};

// Sends a message and waits for the window's answer; 0 when there is no such window, the time-out
// passes first or the exchange fails. outcome, when given, tells these cases apart. receiverPid, when
// given, gets the process id of the process that serves the window (0 when none was reached), so a
// caller can tell whether the window belongs to the process it expects.
int64_t sendMessageTimeout(uint32_t handle, uint32_t message, int64_t wParam, int64_t lParam,
                           std::chrono::milliseconds timeout, SendOutcome *outcome = nullptr,
                           int32_t *receiverPid = nullptr);

// sendMessageTimeout with a time-out of five seconds.
int64_t sendMessage(uint32_t handle, uint32_t message, int64_t wParam, int64_t lParam);

} // namespace platform
