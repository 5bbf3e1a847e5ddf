// The gateway's HTTP server: a connection holds only itself. Each has a thread of its own (up to a
// bound, made as connections come, each with a stack of a set size), each request must arrive whole
// within a time limit and each answer be taken within another, however slowly its bytes trickle, and
// no request may be larger than a limit (413 for a larger body). A connection that finds no thread
// and for which none can be made is answered 503 and closed; the server goes on.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace gateway {

class BoundedServer : public httplib::Server {
public:
    struct Limits {
        // Threads serving connections at most; a connection beyond waits for one.
        size_t connections = 256;
        // The stack of each thread serving a connection: what reading a request, routing it and
        // writing its answer need, with room to spare.
        size_t connectionStack = 2u << 20;
        // The stack of each thread running the gateway's bindings: what the engines, the
        // transformations and the Java machine are given on a program's main thread.
        size_t bindingStack = 8u << 20;
        // From a request's first byte to its last.
        std::chrono::milliseconds request{std::chrono::seconds(20)};
        // From an answer's first byte to its last.
        std::chrono::milliseconds answer{std::chrono::seconds(60)};
        // A request's body; what the request line and headers may add comes on top.
        size_t body = 16u << 20;
        // How long a kept-alive connection waits for its next request.
        std::chrono::milliseconds idle{std::chrono::seconds(2)};
        size_t requestsPerConnection = 100;
    };

    explicit BoundedServer(Limits limits);

    const Limits &limits() const { return limits_; }

    // Lets as many connections wait to be taken as the system allows, once the server is bound:
    // the library's own queue of five drops the connections a browser opens at once beyond it,
    // and each comes again only after a second.
    void acceptMany();

private:
    // Serves one connection: its requests, each on its own clock, then closes it; or, when no
    // thread could take it, answers 503 and closes it.
    bool process_and_close_socket(socket_t sock) override;

    Limits limits_;
};

} // namespace gateway
