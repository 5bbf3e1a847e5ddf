// plfgate: serves the client to an ordinary browser on 127.0.0.1 until SIGINT or SIGTERM.
//   plfgate [--port N] [--address-file FILE]
// Prints the address to open in a browser: the start page (the deployed applications, saved
// documents and post queue) with the run's one-time sign-in secret; --address-file also writes it
// to FILE (readable by its owner only) for the programs that start it. SIGUSR1 makes a fresh address
// (the last one no longer signs in; browsers signed in stay so) and writes it to FILE, for a browser
// that is not signed in yet. Exits 0 after SIGINT or SIGTERM, 1 when the port cannot be bound (or no
// thread be made to take connections), 2 on a bad command line.
#include "gateway/Gateway.h"
#include "platform/TerminationSignal.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: plfgate [--port N] [--address-file FILE]\n");
    return 2;
}

// Writes address to file: the address carries the secret, so the file is its owner's alone from the
// moment it exists, and it is replaced whole.
bool writeAddress(const std::string &file, const std::string &address) {
    const std::string temporary = file + ".tmp";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string line = address + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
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
    // Each thread that allocates would otherwise reserve an allocation arena of its own, 64 MB of
    // address space each, up to eight per processor: with the gateway's many threads that, more
    // than their stacks, is what exhausts a bounded address space.
    mallopt(M_ARENA_MAX, 8);
    platform::TerminationSignal signal;
    signal.also(SIGUSR1);
    gateway::Gateway gate(port);
    if (!gate.start()) {
        std::fprintf(stderr, "plfgate: cannot listen on 127.0.0.1:%d: %s\n", port,
                     gate.startFailure().c_str());
        return 1;
    }
    const std::string address = gate.loginAddress();
    if (!addressFile.empty() && !writeAddress(addressFile, address)) {
        std::fprintf(stderr, "plfgate: cannot write %s\n", addressFile.c_str());
        return 1;
    }
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    for (bool ending = false; !ending;) {
        pollfd wait{signal.fd(), POLLIN, 0};
        if (poll(&wait, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int number : signal.takeAll()) {
            if (number != SIGUSR1) {
                ending = true;
            } else if (!addressFile.empty() && !writeAddress(addressFile, gate.renewLoginAddress())) {
                // The fresh address is never printed: the output may be a log.
                std::fprintf(stderr, "plfgate: cannot write a fresh address to %s\n", addressFile.c_str());
            }
        }
    }
    gate.stop();
    return 0;
}
