// A request's head (its request line and header fields) as the gateway takes it off the connection:
// checked as HTTP/1.1 asks of a server before any of it is used, with how its body is framed, and
// the head the request handling reads, whose framing the connection has already dealt with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

struct RequestHead {
    enum class Body { NONE, LENGTH, CHUNKED };

    // Where a head that starts bytes ends (past the empty line that closes it); npos while the
    // empty line has not come. The search starts at from, the start of a line, and leaves from at
    // the start of the line it stopped in, so that bytes that come one by one are looked at once.
    static size_t endIn(std::string_view bytes, size_t &from);
    // Reads head (up to and with its empty line). A head HTTP/1.1 says to refuse has a refusal.
    static RequestHead read(std::string_view head);
    // Whether line is a header field line: a name, a colon and a value without control characters.
    // Trailer fields of chunked bodies are checked with it.
    static bool isFieldLine(std::string_view line);

    std::string method;
    Body body = Body::NONE;
    // The body's length when it is framed by Content-Length.
    uint64_t length = 0;
    // Whether the client waits for "100 Continue" before it sends the body.
    bool expectsContinue = false;
    // The request line and the header fields as they came, each line with its CRLF, without the
    // fields that frame the body (Content-Length, Transfer-Encoding) and Expect.
    std::string lineAndFields;

    // 0 when the request may be served; else the status it is refused with, and why.
    int refusal = 0;
    std::string reason;
};

} // namespace gateway
