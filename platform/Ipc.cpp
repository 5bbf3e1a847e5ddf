// Window messages over Unix-domain stream sockets. A request is 20 bytes, little-endian: u32 message,
// i64 wParam, i64 lParam; the answer is one little-endian i64. One connection carries one message.
#include "platform/Ipc.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kRequestSize = 20;
constexpr size_t kReplySize = 8;
// How long the window waits for a connected sender to deliver its request.
constexpr std::chrono::milliseconds kRequestTimeout{5000};

// Windows started in this process, for the direct call from a window's own thread.
struct LocalWindow {
    std::thread::id owner;
    std::shared_ptr<MessageHandler> handler;
};
std::mutex localMutex;
std::map<uint32_t, LocalWindow> localWindows;

void putLe(unsigned char *out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getLe(const unsigned char *in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

enum class Io { OK, TIMED_OUT, CLOSED, ERROR };

// Moves exactly size bytes before the deadline. *moved tells how many did move.
Io transfer(int fd, unsigned char *data, size_t size, bool writing,
            std::chrono::steady_clock::time_point deadline, size_t *moved = nullptr) {
    size_t done = 0;
    Io result = Io::OK;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result = Io::TIMED_OUT;
            break;
        }
        pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result = Io::ERROR;
            break;
        }
        if (ready == 0)
            continue;
        const ssize_t n = writing ? send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : recv(fd, data + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            result = n == 0 ? Io::CLOSED : Io::ERROR;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (moved)
        *moved = done;
    return result;
}

// The peer's process id when the peer is a process of this user, else 0.
int32_t peerOfThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid())
        return 0;
    return peer.pid > 0 ? peer.pid : 0;
}

bool peerIsThisUser(int fd) {
    return peerOfThisUser(fd) != 0;
}

std::string socketPath(const std::string &directory, uint32_t handle) {
    return directory + "/window-" + std::to_string(handle);
}

bool fillAddress(sockaddr_un &address, const std::string &path) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A user by name and number ("nobody (65534)"), or by number alone when the system has no name.
std::string userName(uid_t uid) {
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return std::to_string(uid);
}

uint32_t randomHandle() {
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value)
            throw IpcError(errno, "getrandom failed");
        value &= 0x7fffffffu;
        if (value != 0)
            return value;
    }
}

} // namespace

std::string ipcRunDirectory() {
    std::string directory;
    const char *own = std::getenv("TVX_RUN_DIR");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (own && *own)
        directory = own;
    else if (runtime && runtime[0] == '/')
        directory = std::string(runtime) + "/tarvex";
    else
        directory =
            (std::filesystem::temp_directory_path() / ("tarvex-" + std::to_string(geteuid()))).string();
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw IpcError(error, "the run folder " + directory + " cannot be made: " + std::strerror(error));
    }
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0) {
        const int error = errno;
        throw IpcError(error, "the run folder " + directory + " cannot be examined: " + std::strerror(error));
    }
    // Anyone else who could enter the folder could replace a window's socket with their own. Each
    // refusal says what is wrong, so that it can be mended; all of them keep the one code (access
    // refused) that callers have always been given for a run folder that is not private.
    if (!S_ISDIR(st.st_mode))
        throw IpcError(EACCES, "the run folder " + directory + " is not a folder but " +
                                   (S_ISLNK(st.st_mode)   ? "a symbolic link"
                                    : S_ISREG(st.st_mode) ? "a file"
                                                          : "a special file"));
    if (st.st_uid != geteuid())
        throw IpcError(EACCES, "the run folder " + directory + " is owned by user " + userName(st.st_uid) +
                                   ", not by this user " + userName(geteuid()));
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        throw IpcError(EACCES, "the run folder " + directory + " has mode " + mode +
                                   ": other users can enter it (it must be 700)");
    }
    return directory;
}

MessageWindow::MessageWindow(MessageHandler handler)
    : handler_(std::make_shared<MessageHandler>(std::move(handler))) {}

MessageWindow::~MessageWindow() {
    stop();
}

void MessageWindow::start() {
    if (listener_.valid())
        throw IpcError(EALREADY, "the window is already started");
    const std::string directory = ipcRunDirectory();
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        throw IpcError(errno, "socket failed");
    uint32_t handle = 0;
    std::string path;
    // A handle whose name is taken (a live window, or the socket of one that crashed) is skipped.
    for (int attempt = 0;; ++attempt) {
        handle = randomHandle();
        path = socketPath(directory, handle);
        sockaddr_un address;
        if (!fillAddress(address, path))
            throw IpcError(ENAMETOOLONG, "the socket path " + path + " is too long");
        if (bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            break;
        if (errno != EADDRINUSE || attempt == 16)
            throw IpcError(errno, "cannot bind " + path);
    }
    int wake[2];
    if (listen(listener.get(), 16) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        unlink(path.c_str());
        throw IpcError(error, "cannot listen on " + path);
    }
    listener_ = std::move(listener);
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    handle_ = handle;
    path_ = path;
    {
        std::lock_guard<std::mutex> lock(localMutex);
        localWindows[handle_] = {std::this_thread::get_id(), handler_};
    }
    service_ = std::thread([this] { serve(); });
}

void MessageWindow::stop() {
    if (!listener_.valid())
        return;
    {
        std::lock_guard<std::mutex> lock(localMutex);
        localWindows.erase(handle_);
    }
    // Unlinking first makes new senders see "no window" at once.
    unlink(path_.c_str());
    const char stopByte = 0;
    while (write(wakeWrite_.get(), &stopByte, 1) < 0 && errno == EINTR) {
    }
    service_.join();
    listener_.reset();
    wakeRead_.reset();
    wakeWrite_.reset();
    handle_ = 0;
    path_.clear();
}

void MessageWindow::serve() {
    for (;;) {
        pollfd p[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents != 0)
            return;
        if (p[0].revents & POLLIN) {
            UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() >= 0)
                answer(connection.get());
        }
    }
}

void MessageWindow::answer(int connection) {
    // Only processes of this user may talk to the window; others are dropped without an answer.
    if (!peerIsThisUser(connection))
        return;
    unsigned char request[kRequestSize];
    if (transfer(connection, request, sizeof request, false,
                 std::chrono::steady_clock::now() + kRequestTimeout) != Io::OK)
        return;
    const auto message = static_cast<uint32_t>(getLe(request, 4));
    const auto wParam = static_cast<int64_t>(getLe(request + 4, 8));
    const auto lParam = static_cast<int64_t>(getLe(request + 12, 8));
    int64_t result = 0;
    try {
        result = (*handler_)(message, wParam, lParam);
    } catch (...) {
        // A failing handler answers 0, like a window procedure that did not handle the message.
        result = 0;
    }
    unsigned char reply[kReplySize];
    putLe(reply, static_cast<uint64_t>(result), 8);
    // The sender may have given up; its closed end is not an error here.
    transfer(connection, reply, sizeof reply, true, std::chrono::steady_clock::now() + kRequestTimeout);
}

int64_t sendMessageTimeout(uint32_t handle, uint32_t message, int64_t wParam, int64_t lParam,
                           std::chrono::milliseconds timeout, SendOutcome *outcome, int32_t *receiverPid) {
    SendOutcome ignored;
    SendOutcome &result = outcome ? *outcome : ignored;
    result = SendOutcome::NO_RECEIVER;
    int32_t ignoredPid;
    int32_t &receiver = receiverPid ? *receiverPid : ignoredPid;
    receiver = 0;
    if (handle == 0 || handle > 0x7fffffffu)
        return 0;
    std::shared_ptr<MessageHandler> direct;
    {
        std::lock_guard<std::mutex> lock(localMutex);
        const auto it = localWindows.find(handle);
        if (it != localWindows.end() && it->second.owner == std::this_thread::get_id())
            direct = it->second.handler;
    }
    if (direct) {
        // The window's own thread would wait for itself: call the handler as a window procedure.
        result = SendOutcome::DELIVERED;
        receiver = static_cast<int32_t>(getpid());
        return (*direct)(message, wParam, lParam);
    }

    std::string directory;
    try {
        directory = ipcRunDirectory();
    } catch (const IpcError &) {
        result = SendOutcome::FAILED;
        return 0;
    }
    sockaddr_un address;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fillAddress(address, socketPath(directory, handle)) || fd.get() < 0) {
        result = SendOutcome::FAILED;
        return 0;
    }
    if (connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        result = (errno == ENOENT || errno == ECONNREFUSED) ? SendOutcome::NO_RECEIVER : SendOutcome::FAILED;
        return 0;
    }
    receiver = peerOfThisUser(fd.get());
    if (receiver == 0) {
        result = SendOutcome::FAILED;
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char request[kRequestSize];
    putLe(request, message, 4);
    putLe(request + 4, static_cast<uint64_t>(wParam), 8);
    putLe(request + 12, static_cast<uint64_t>(lParam), 8);
    unsigned char reply[kReplySize];
    size_t received = 0;
    Io io = transfer(fd.get(), request, sizeof request, true, deadline);
    if (io == Io::OK)
        io = transfer(fd.get(), reply, sizeof reply, false, deadline, &received);
    switch (io) {
    case Io::OK:
        result = SendOutcome::DELIVERED;
        return static_cast<int64_t>(getLe(reply, 8));
    case Io::TIMED_OUT:
        result = SendOutcome::TIMED_OUT;
        return 0;
    case Io::CLOSED:
        // Closed without a word: the window went away while the message waited.
        result = received == 0 ? SendOutcome::NO_RECEIVER : SendOutcome::FAILED;
        return 0;
    case Io::ERROR:
        break;
    }
    result = SendOutcome::FAILED;
    return 0;
}

int64_t sendMessage(uint32_t handle, uint32_t message, int64_t wParam, int64_t lParam) {
    return sendMessageTimeout(handle, message, wParam, lParam, std::chrono::milliseconds(5000));
}

} // namespace platform
