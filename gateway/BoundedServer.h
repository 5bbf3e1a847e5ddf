// The gateway's HTTP server: a connection holds only itself. One thread takes the connections and
// gathers their requests' heads, however many wait and however slowly their bytes come; only a
// request whose head has come whole, and passed HTTP/1.1's checks, goes to a thread of its own (up
// to a bound, made as requests come, each with a stack of a set size), which reads its body, has it
// answered and gives the connection back to wait for its next request. A head must come within a
// short time of its first byte, the whole request within a longer one, and the answer be taken
// within another; no body may be larger than a limit, however it is framed (413). A request no
// thread can take, because none runs and none can be made, is answered 503; the server goes on.
#pragma once

#include "gateway/GrowingThreads.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace gateway {

class BoundedServer : public httplib::Server {
public:
    struct Limits {
        // Threads serving requests at most; a request beyond waits for one.
        size_t connections = 256;
        // The stack of each thread serving a request (and of the one gathering heads): what reading
        // a request, routing it and writing its answer need, with room to spare.
        size_t connectionStack = 2u << 20;
        // The stack of each thread running the gateway's bindings: what the engines, the
        // transformations and the Java machine are given on a program's main thread.
        size_t bindingStack = 8u << 20;
        // From a request's first byte to the end of its head (its line and header fields).
        std::chrono::milliseconds head{std::chrono::seconds(10)};
        // A request's head at most (431 for a larger one).
        size_t headBytes = 64u << 10;
        // From a request's first byte to its last.
        std::chrono::milliseconds request{std::chrono::seconds(20)};
        // From an answer's first byte to its last.
        std::chrono::milliseconds answer{std::chrono::seconds(60)};
        // A request's body, with Content-Length or chunked.
        size_t body = 16u << 20;
        // How long a connection waits for the first byte of its next (or first) request.
        std::chrono::milliseconds idle{std::chrono::seconds(2)};
        size_t requestsPerConnection = 100;
    };

    // makeThread: how the server's threads are made; the system's way unless a test stands in.
    explicit BoundedServer(Limits limits, GrowingThreads::MakeThread makeThread = {});
    // Stops serving, as stopServing does.
    ~BoundedServer() override;

    const Limits &limits() const { return limits_; }

    // Lets as many connections wait to be taken as the system allows, once the server is bound:
    // the library's own queue of five drops the connections a browser opens at once beyond it,
    // and each comes again only after a second.
    void acceptMany();
    // Serves on threads of its own once bound (instead of the library's listen): false when the
    // thread that takes the connections cannot be made.
    bool startServing();
    // Stops taking connections and closes those that wait; returns once every request taken is
    // answered.
    void stopServing();

private:
    class Loop;

    Limits limits_;
    GrowingThreads::MakeThread makeThread_;
    std::unique_ptr<Loop> loop_;
};

} // namespace gateway
