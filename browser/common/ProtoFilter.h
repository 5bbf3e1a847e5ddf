// What the protocol handler and the two MIME filters share: the prepared response the browser reads,
// made from the UTF-16 text of a generated page (sent as UTF-8) or from bytes as they are, and the
// small page that sends the browser to the local error page with a subject and a message.
#pragma once

#include "store/io/Stream.h"

#include <memory>
#include <string>

namespace browser {

class ProtoFilter {
public:
    // The local error page; it shows the subject and message carried behind "#" in its address.
    static constexpr const char16_t *ERROR_PAGE_URL = u"plf://.xpage/html/generalError.html";

    virtual ~ProtoFilter();

    // Prepares the response from source, which it closes. narrow: source holds UTF-16 text, sent as
    // UTF-8 whole (zero characters, such as a writer's terminator, are left out); otherwise the bytes
    // are sent as they are.
    void setData(store::Stream &source, bool narrow);

    // A page whose script sends the browser to the error page with subject and message. Both travel
    // percent-encoded in the address's fragment, so nothing in them can end the script's string, the
    // script element or the fragment's ";" separator.
    static std::u16string writeErrorPage(const std::u16string &subject, const std::u16string &message);
    // The address of the error page for subject and message.
    static std::u16string errorPageUrl(const std::u16string &subject, const std::u16string &message);
    // The line of the log that says what an error page shown for address says: a form's author
    // finds each page that failed, and why, in the client's log.
    static void logErrorPage(const std::u16string &address, const std::u16string &subject,
                             const std::u16string &message);

protected:
    std::unique_ptr<store::Stream> preparedStream;
};

// Percent-encodes every byte of the UTF-8 form of text except letters, digits and "-_.~".
std::u16string percentEncode(const std::u16string &text);
// Percent-encodes every byte of the UTF-8 form of text for which isSafe is false.
std::u16string percentEncode(const std::u16string &text, bool (*isSafe)(unsigned char));

} // namespace browser
