// The socket work the hand-written test servers share: a listener on 127.0.0.1 with a port the
// system picks, a request read up to its blank line, and bytes sent whole.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// A listening socket on 127.0.0.1; port receives its port. Throws std::runtime_error naming who.
int listenOnLoopback(int &port, const char *who);

// The next connection to listener, or -1 when none came within ms milliseconds: a server's accept
// loop waits in short steps, so that it sees its stop.
int acceptWithin(int listener, int ms);

// Reads from connection until request holds a blank line; false when the peer closes first or
// sends nothing for five seconds.
bool readRequestHead(int connection, std::string &request);

// Sends every byte (without SIGPIPE); false when the connection fails first.
bool sendAll(int connection, const char *data, size_t size);

} // namespace testsupport
