// plfgate: serves the client to an ordinary browser on 127.0.0.1 until SIGINT or SIGTERM.
//   plfgate [--port N] [--address-file FILE]
// Prints the address to open in a browser: the start page (the deployed applications, saved
// documents and post queue) with the run's one-time sign-in secret; --address-file also writes it
// to FILE (readable by its owner only) for the programs that start it. Exits 0 after a signal, 1 when the
// port cannot be bound, 2 on a bad command line.
#include "gateway/Gateway.h"
#include "platform/TerminationSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: plfgate [--port N] [--address-file FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int port = 0;
    std::string addressFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--port") {
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || errno || n < 1 || n > 65535)
                return usage();
            port = static_cast<int>(n);
        } else if (option == "--address-file") {
            addressFile = value;
        } else {
            return usage();
        }
    }
    platform::TerminationSignal signal;
    gateway::Gateway gate(port);
    if (!gate.start()) {
        std::fprintf(stderr, "plfgate: cannot listen on 127.0.0.1:%d: the port is in use or not allowed\n",
                     port);
        return 1;
    }
    const std::string address = gate.loginAddress();
    if (!addressFile.empty()) {
        // The address carries the secret: the file is its owner's alone from the moment it exists.
        const std::string temporary = addressFile + ".tmp";
        unlink(temporary.c_str());
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return 1;
        const std::string line = address + "\n";
        const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (close(fd) != 0 || !written || std::rename(temporary.c_str(), addressFile.c_str()) != 0)
            return 1;
    }
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    pollfd wait{signal.fd(), POLLIN, 0};
    while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    signal.take();
    gate.stop();
    return 0;
}
