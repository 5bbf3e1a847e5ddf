// The XForms page type, and the local error and navigation pages filled from the install folder's
// templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// The content type of XForms pages; parameters such as a character set may follow it.
inline constexpr std::u16string_view FORM_MIME_TYPE = u"application/vnd.tarvex.xhtml+xforms";
// The URL that html/navURLTemplate.html holds where the target URL goes (23 characters).
inline constexpr std::u16string_view NAVIGATION_PLACEHOLDER = u"http://placeholder.url/";

bool isFormMimeType(const std::u16string &contentType);

// The address of the error icon the error pages show: the install folder's html/errorIcon.jpg.
std::u16string errorIconAddress();

// The error page with the message shown as text (markup in it is escaped), the subject number and
// the error icon.
std::u16string createErrorPage(const std::u16string &message, int32_t subject);

// The navigation page that sends the browser to url. Only http, https, plf, plfs and relative URLs
// are followed; any other (javascript:, data:, file: ...) leads to about:blank.
std::u16string createNavigationPage(const std::u16string &url);

} // namespace store
