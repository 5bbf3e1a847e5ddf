// The FTP test server: one thread accepts control connections and runs each session to its end.
#include "tests/support/FtpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Serves both the control replies and the file data; the size is passed along, so content with
// zero bytes goes out whole.
void sendText(int fd, const std::string &text) {
    sendAll(fd, text.data(), text.size());
}

// One line from the control connection, with its line end; empty when the peer went or stalled.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (line.empty() || line.back() != '\n') {
        pollfd readable{fd, POLLIN, 0};
        // Reading one byte at a time leaves the next command in the socket. The five seconds apply
        // to each byte, and a line cut short is dropped.
        if (poll(&readable, 1, 5000) <= 0 || read(fd, &c, 1) != 1)
            return {};
        line += c;
    }
    return line;
}

} // namespace

FtpServer::FtpServer() {
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns.
    listener_ = listenOnLoopback(port_, "FtpServer");
    thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the listener closes, since it still polls that descriptor. An idle
// server notices the flag within 50 ms, but a running session is first played to its end.
FtpServer::~FtpServer() {
    stopping_ = true;
    thread_.join();
    close(listener_);
}

// The path must equal the RETR argument exactly, leading slash included or not, as the client
// sends it.
void FtpServer::file(const std::string &path, std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(content);
}

// While the expected password is empty, any password logs in.
void FtpServer::password(const std::string &expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    password_ = expected;
}

// Each command keeps its line end, as in "QUIT\r\n".
std::vector<std::string> FtpServer::commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::string FtpServer::url(const std::string &path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

void FtpServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int control = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            continue;
        session(control);
        close(control);
    }
}

void FtpServer::session(int control) {
    // The greeting comes in two lines, as a multi-line reply.
    sendText(control, "220-test server\r\n220 ready\r\n");
    int passive = -1;
    for (;;) {
        std::string line = readLine(control);
        if (line.empty())
            break;
        // The lock covers only the copying, so a slow client never blocks the test's own calls.
        std::string expected, content;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(line);
            expected = password_;
        }
        // "RETR /a b.txt" splits at the first space into RETR and "/a b.txt". Verbs are compared
        // as sent, so lower case gets 502.
        std::string text = line.substr(0, line.find_first_of("\r\n"));
        std::string verb = text.substr(0, text.find(' '));
        std::string argument = text.size() > verb.size() ? text.substr(verb.size() + 1) : "";
        if (verb == "USER") {
            sendText(control, "331 password please\r\n");
        } else if (verb == "PASS") {
            sendText(control, expected.empty() || argument == expected ? "230 logged in\r\n"
                                                                       : "530 wrong password\r\n");
        } else if (verb == "TYPE") {
            sendText(control, "200 type set\r\n");
        } else if (verb == "PASV") {
            int port = 0;
            if (passive >= 0)
                close(passive);
            try {
                passive = listenOnLoopback(port, "FtpServer");
            } catch (const std::runtime_error &) {
                passive = -1; // the client is told port 0 and its data connection fails
            }
            // The port is sent as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
            sendText(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                                  std::to_string(port % 256) + ")\r\n");
        } else if (verb == "RETR") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = files_.find(argument);
                known = it != files_.end();
                if (known)
                    content = it->second;
            }
            // The data connection is awaited before any reply to RETR, even for an unknown file,
            // so the client has to connect first.
            pollfd waiting{passive, POLLIN, 0};
            int data = -1;
            if (passive >= 0 && poll(&waiting, 1, 5000) > 0)
                data = accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
            if (!known || data < 0) {
                sendText(control, "550 no such file\r\n");
            } else {
                sendText(control, "150 sending\r\n");
                sendText(data, content);
                sendText(control, "226 done\r\n");
            }
            if (data >= 0)
                close(data);
        } else if (verb == "QUIT") {
            sendText(control, "221 bye\r\n");
            break;
        } else {
            sendText(control, "502 not implemented\r\n");
        }
    }
    // Reached after QUIT and also when the peer goes silent, so the last passive listener is
    // closed either way.
    if (passive >= 0)
        close(passive);
}

} // namespace testsupport
