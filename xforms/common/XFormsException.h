// The XForms engine's one exception type: a message and a code, thrown by value and caught by the
// browser integration around every facade call.
#pragma once

#include <cstdint>
#include <string>

namespace xforms {

class XFormsException {
public:
    // The engine's codes.
    static constexpr int32_t BINDING = 0;          // a binding error (xforms-bind-exception ...)
    static constexpr int32_t LINK = 1;             // a link error: an instance or schema not loaded
    static constexpr int32_t SUBMISSION = 3;       // an unrecoverable failure during a submission
    static constexpr int32_t COMPUTE = 4;          // a compute error: an XPath failure ...
    static constexpr int32_t MUST_UNDERSTAND = 6;  // an element marked mustUnderstand the engine lacks
    static constexpr int32_t PARSE = 7;            // the page could not be parsed
    static constexpr int32_t HOST = 8;             // the host failed while the page was loaded
    static constexpr int32_t NOT_REPEAT_ITEM = 10; // a repeat item removal aimed at another element
    static constexpr int32_t PROCESSING = 11;      // a processing failure or an unsupported construct
    static constexpr int32_t NO_NODESET = 12;      // a nodeset-bound element with neither nodeset nor bind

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
