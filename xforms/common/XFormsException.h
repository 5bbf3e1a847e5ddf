// The XForms engine's one exception type: a message and a code, thrown by value and caught by the
// browser integration around every facade call.
#pragma once

#include <cstdint>
#include <string>

namespace xforms {

class XFormsException {
public:
    // Tabs and line ends in the message become spaces, so the text fits one log line or page field.
    XFormsException(std::u16string message, int32_t code) : message_(std::move(message)), code_(code) {
        for (auto &c : message_)
            if (c == u'\t' || c == u'\n' || c == u'\r')
                c = u' ';
    }

    const std::u16string &getMessage() const { return message_; }
    int32_t getCode() const { return code_; }

private:
    std::u16string message_;
    int32_t code_;
};

} // namespace xforms
