// A failure recorded by the event dispatcher: a DOM exception code and its message. The XML
// library's own DOM exception carries only a message number, so the engine keeps its own record.
#pragma once

#include <cstdint>
#include <string>

namespace xforms {

class DOMEventException {
public:
    DOMEventException(int16_t code, std::u16string message) : code_(code), message_(std::move(message)) {}

    int16_t getCode() const { return code_; }
    const std::u16string &getMessage() const { return message_; }
    // A further text, empty after construction.
    const std::u16string &getEventText() const { return eventText_; }

private:
    int16_t code_;
    std::u16string message_;
    std::u16string eventText_;
};

} // namespace xforms
