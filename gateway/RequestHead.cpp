// The checks of a request's head: every line ends with CR LF, no control character in a line, no
// field continued on the next line, one Host, one Content-Length value of digits, and a body framed
// either by its length or chunked, never both. These are the heads two parties could read as
// different requests, so none of them is guessed at.
#include "gateway/RequestHead.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace gateway {

namespace {

// Finds where a request's head ends while its bytes arrive, then reads the finished head into a
// method, the lines to keep and the way the body is framed. The end search accepts bare line
// feeds, and the strict reading afterwards refuses them. Reading goes line by line and stops at
// the first fault with a status and a reason; the rules on Host and body framing wait until all
// fields are known, since fields may come in any order.
bool isTokenChar(char c) {
    // strchr also matches the terminating zero of its set, so a NUL byte has to be ruled out
    // first.
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

// A control character: anything below a space but a tab, and DEL. Bytes above 0x7f are text.
bool isControl(char c) {
    // Where char is signed, a byte such as 0xe9 is negative and would pass as below 0x20 without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // The last search cannot fail here, because a character other than a blank was already found.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The elements of a list field's value, each without the blanks around it; empty ones left out.
std::vector<std::string_view> elements(std::string_view value) {
    std::vector<std::string_view> out;
    // With no comma left, the step past the end makes at size + 1 and ends the loop. "5, ,6" gives
    // "5" and "6".
    for (size_t at = 0; at <= value.size();) {
        size_t comma = value.find(',', at);
        if (comma == std::string_view::npos)
            comma = value.size();
        const std::string_view element = trimmed(value.substr(at, comma - at));
        if (!element.empty())
            out.push_back(element);
        at = comma + 1;
    }
    return out;
}

// The field's name when line is a field line (a token, a colon, a value without control
// characters); empty otherwise.
std::string_view fieldName(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    // A blank is no token character, so "Host : a" has no name and is refused, not read as Host.
    for (size_t i = 0; i < colon; ++i)
        if (!isTokenChar(line[i]))
            return {};
    for (size_t i = colon + 1; i < line.size(); ++i)
        if (isControl(line[i]))
            return {};
    return line.substr(0, colon);
}

} // namespace

// On return without an end, from stays at the start of the unfinished line, so the next call with
// more bytes rescans only that line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n" from moves to 16, then
// 25, and the result is 27, just past the empty line. A line feed as the very first byte does not
// count as an end.
size_t RequestHead::endIn(std::string_view bytes, size_t &from) {
    for (;;) {
        const size_t lf = bytes.find('\n', from);
        if (lf == std::string_view::npos)
            return std::string_view::npos;
        const size_t start = from;
        from = lf + 1;
        if (lf > 0 && (lf == start || (lf == start + 1 && bytes[start] == '\r')))
            return lf + 1;
    }
}

bool RequestHead::isFieldLine(std::string_view line) {
    return !fieldName(line).empty();
}

RequestHead RequestHead::read(std::string_view head) {
    RequestHead out;
    // Returns a copy of the result, so a refused head still carries whatever was read before the
    // fault.
    const auto refuse = [&out](int status, std::string why) {
        out.refusal = status;
        out.reason = std::move(why);
        return out;
    };
    std::string version;
    size_t hosts = 0;
    bool hasLength = false;
    std::vector<std::string> codings;
    for (size_t at = 0;;) {
        const size_t lf = head.find('\n', at);
        if (lf == std::string_view::npos)
            return refuse(400, "the request's head does not end with an empty line");
        // The first test must come first: for a line that is only a line feed, lf - 1 would lie in
        // the line before, or ahead of the head.
        if (lf == at || head[lf - 1] != '\r')
            return refuse(400, "a line of the request's head ends without CR LF");
        const std::string_view line = head.substr(at, lf - 1 - at);
        const std::string_view whole = head.substr(at, lf + 1 - at);
        const bool first = at == 0;
        at = lf + 1;
        if (first) {
            // Tabs pass isControl because field values may hold them, so the request line rules
            // them out separately.
            for (char c : line)
                if (isControl(c) || c == '\t')
                    return refuse(400, "a control character in the request line");
            const size_t space = line.find(' ');
            if (line.empty() || space == 0)
                return refuse(400, "no method in the request line");
            out.method = std::string(line.substr(0, space));
            for (char c : out.method)
                if (!isTokenChar(c))
                    return refuse(400, "a method with a character a method cannot hold");
            // Without a space rfind gives npos, and npos + 1 wraps to 0, so the whole line becomes
            // the version.
            version = std::string(line.substr(line.rfind(' ') + 1));
            out.lineAndFields += whole;
            continue;
        }
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t')
            return refuse(400, "a header field continued on the next line (obs-fold)");
        const std::string_view name = fieldName(line);
        if (name.empty()) {
            const size_t colon = line.find(':');
            // Only picks the better reason: the scan starts at the colon to find a bad value, or
            // at 0 when there is no colon. At most 64 characters of the line are quoted.
            for (size_t i = colon == std::string_view::npos ? 0 : colon; i < line.size(); ++i)
                if (isControl(line[i]))
                    return refuse(400, "a control character in the header field " +
                                           std::string(line.substr(0, std::min(colon, size_t(64)))));
            return refuse(400, "a header field line without a name of its own (a name, then a colon)");
        }
        const std::string key = lower(name);
        const std::string_view value = trimmed(line.substr(name.size() + 1));
        if (key == "host") {
            ++hosts;
        } else if (key == "content-length") {
            const std::vector<std::string_view> values = elements(value);
            if (values.empty())
                return refuse(400, "an empty Content-Length");
            // Repeated equal values count as one, within a field or across several: "5, 5" gives
            // 5, while "5, 6" is refused.
            for (std::string_view text : values) {
                uint64_t length = 0;
                for (char c : text) {
                    if (c < '0' || c > '9')
                        return refuse(400, "Content-Length is not a number of bytes: " + std::string(value));
                    const uint64_t digit = static_cast<uint64_t>(c - '0');
                    // Tests before multiplying, so length never wraps. After 1844674407370955161 a
                    // digit 5 still fits, giving UINT64_MAX, and a 6 is refused.
                    if (length > (UINT64_MAX - digit) / 10)
                        return refuse(400, "Content-Length is too large to be a number of bytes: " +
                                               std::string(value));
                    length = length * 10 + digit;
                }
                if (hasLength && length != out.length)
                    return refuse(400, "two different Content-Length values");
                hasLength = true;
                out.length = length;
            }
            continue;
        } else if (key == "transfer-encoding") {
            // Codings from several fields join one list in the order received, which the checks on
            // the last one rely on.
            for (std::string_view coding : elements(value))
                codings.push_back(lower(coding));
            continue;
        } else if (key == "expect" && lower(value) == "100-continue") {
            out.expectsContinue = true;
            continue;
        }
        // Length, transfer coding and "Expect: 100-continue" lines never get here; they survive
        // only as members of the result. Other Expect values are kept as they came.
        out.lineAndFields += whole;
    }
    if (hosts > 1)
        return refuse(400, "more than one Host field");
    if (hosts == 0 && version == "HTTP/1.1")
        return refuse(400, "no Host field");
    if (!codings.empty()) {
        if (version != "HTTP/1.1")
            return refuse(400, "Transfer-Encoding in a request of " + version);
        if (hasLength)
            return refuse(400, "both Content-Length and Transfer-Encoding");
        if (codings.back() != "chunked")
            return refuse(400, "the body's last transfer coding is not chunked");
        for (size_t i = 0; i + 1 < codings.size(); ++i)
            if (codings[i] == "chunked")
                return refuse(400, "a body chunked more than once");
        // By now the last coding is chunked and no earlier one is, so a longer list starts with
        // something else: "gzip, chunked" gets 501 naming gzip, while "gzip" alone already got
        // 400.
        if (codings.size() > 1)
            return refuse(501, "a transfer coding other than chunked: " + codings.front());
        out.body = Body::CHUNKED;
    } else if (hasLength) {
        out.body = Body::LENGTH;
    }
    return out;
}

} // namespace gateway
