// Local pages come from templates the install folder holds; everything placed into them (error
// messages carry server text, navigation targets come from redirects) is escaped for its context.
#include "store/pages/LocalPages.h"

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/base/HtmlText.h"
#include "store/io/FileStream.h"
#include "store/log/Log.h"
#include "store/registry/InstallPath.h"

#include <vector>

namespace store {

namespace {

// The template's bytes, each widened to the character of the same code. A failure while reading
// leaves the text read so far.
std::u16string readTemplate(const std::u16string &name) {
    FileStream file;
    file.setName(getInstallPath(true) + u"html/" + name);
    file.open();
    std::vector<char> bytes(file.size());
    std::u16string text;
    try {
        uint32_t count = static_cast<uint32_t>(bytes.size());
        file.readFully(bytes.data(), count);
        text = platform::widenLatin1(std::string_view(bytes.data(), count));
    } catch (const FileStreamException &) {
        Log::instance().write(LogLevel::ERROR, u"LocalPages: the template " + name + u" could not be read");
    }
    return text;
}

bool startsWith(const std::u16string &text, size_t at, std::u16string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

std::u16string lower(std::u16string text) {
    for (auto &c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Whether the browser may be sent to url: no control characters or blanks (browsers drop them
// and would read "java\tscript:" as a scheme), and a scheme, when there is one, of the web or
// of the client.
bool isNavigable(const std::u16string &url) {
    for (char16_t c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    size_t colon = url.find(u':');
    size_t end = url.find_first_of(u"/?#");
    if (colon == std::u16string::npos || (end != std::u16string::npos && end < colon))
        return true;
    std::u16string scheme = lower(url.substr(0, colon));
    return scheme == u"http" || scheme == u"https" || scheme == u"plf" || scheme == u"plfs";
}

} // namespace

bool isFormMimeType(const std::u16string &contentType) {
    return startsWith(contentType, 0, FORM_MIME_TYPE);
}

std::u16string errorIconAddress() {
    return u"file://" + getInstallPath(true) + u"html/errorIcon.jpg";
}

std::u16string createErrorPage(const std::u16string &message, int32_t subject) {
    std::u16string page = readTemplate(u"generalError.html");
    std::u16string result;
    static constexpr std::u16string_view MESSAGE = u"ERROR.MESSAGE%";
    static constexpr std::u16string_view SUBJECT = u"ERROR.SUBJECT%";
    static constexpr std::u16string_view ICON = u"ERROR.ICON%";
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] != u'%') {
            result += page[i];
            continue;
        }
        size_t after = i + 1;
        if (after < page.size() && (page[after] == u'%' || page[after] == u'"')) {
            // "%%" gives one "%"; a "%" before a quote (width="100%") stays.
            result += u'%';
            if (page[after] == u'%')
                i = after;
        } else if (startsWith(page, after, MESSAGE)) {
            result += escapeHtml(message);
            i = after + MESSAGE.size() - 1;
        } else if (startsWith(page, after, SUBJECT)) {
            std::string number = std::to_string(subject);
            result += std::u16string(number.begin(), number.end());
            i = after + SUBJECT.size() - 1;
        } else if (startsWith(page, after, ICON)) {
            result += escapeHtml(errorIconAddress());
            i = after + ICON.size() - 1;
        }
    }
    return result;
}

std::u16string createNavigationPage(const std::u16string &url) {
    std::u16string page = readTemplate(u"navURLTemplate.html");
    size_t at = page.find(NAVIGATION_PLACEHOLDER);
    if (at == std::u16string::npos)
        return page;
    std::u16string target = isNavigable(url) ? url : u"about:blank";
    return page.substr(0, at) + escapeHtml(target) + page.substr(at + NAVIGATION_PLACEHOLDER.size());
}

} // namespace store
