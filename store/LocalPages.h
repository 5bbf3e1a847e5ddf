// Helpers several components share: the install folder, the XForms page type, writing a DOM node
// to a file, and the local error and navigation pages filled from the install folder's templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace store {

// The content type of XForms pages; parameters such as a character set may follow it.
inline constexpr std::u16string_view FORM_MIME_TYPE = u"application/vnd.tarvex.xhtml+xforms";
// The URL that html/navURLTemplate.html holds where the target URL goes (23 characters).
inline constexpr std::u16string_view NAVIGATION_PLACEHOLDER = u"http://placeholder.url/";

// The install folder (the root's `path` value) ending in a separator; with forwardSlashes every
// backslash becomes "/". A missing or empty value fails with RegistryException 102.
std::u16string getInstallPath(bool forwardSlashes);

bool isFormMimeType(const std::u16string &contentType);

// Empties (or creates) the file at path and serialises node into it; without a writer one is made
// from the node's DOM implementation and released afterwards.
void writeNodeToFile(xercesc::DOMNode *node, const std::u16string &path,
                     xercesc::DOMLSSerializer *writer = nullptr);

// The address of the error icon the error pages show: the install folder's html/errorIcon.jpg.
std::u16string errorIconAddress();

// The error page with the message shown as text (markup in it is escaped), the subject number and
// the error icon.
std::u16string createErrorPage(const std::u16string &message, int32_t subject);

// The navigation page that sends the browser to url. Only http, https, plf, plfs and relative URLs
// are followed; any other (javascript:, data:, file: ...) leads to about:blank.
std::u16string createNavigationPage(const std::u16string &url);

// Text made safe for HTML text and quoted attribute values: & < > " ' become character references.
std::u16string escapeHtml(const std::u16string &text);

} // namespace store
