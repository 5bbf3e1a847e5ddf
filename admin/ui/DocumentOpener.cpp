// The admin program's two "open" helpers over the launcher.
#include "admin/ui/DocumentOpener.h"

#include "platform/Text.h"

#include <array>
#include <utility>

namespace admin {

namespace {

bool startsWithNoCase(const std::u16string &text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

DocumentOpener::DocumentOpener(platform::Launcher &launcher, UserPrompt &prompt, std::string urlProgram,
                               std::string textProgram, SchemeCheck opensScheme)
    : launcher_(launcher), prompt_(prompt), urlProgram_(std::move(urlProgram)),
      textProgram_(std::move(textProgram)), opensScheme_(std::move(opensScheme)) {}

std::optional<std::u16string> DocumentOpener::clientAddress(const std::u16string &target) {
    // Each scheme with the one the client serves it under; "https:" must be tried before "http:".
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 4> schemes{{
        {u"plfs:", u"plfs:"},
        {u"plf:", u"plf:"},
        {u"https:", u"plfs:"},
        {u"http:", u"plf:"},
    }};
    for (const auto &[scheme, client] : schemes)
        if (startsWithNoCase(target, scheme))
            return std::u16string(client) + target.substr(scheme.size());
    return std::nullopt;
}

void DocumentOpener::openUrl(const std::u16string &target) {
    auto address = clientAddress(target);
    if (address && opensScheme_) {
        // The opener would start and find nothing to hand the address to, and nobody would know.
        const std::u16string scheme = address->substr(0, address->find(u':'));
        if (!opensScheme_(platform::toUtf8(scheme))) {
            prompt_.messageBox(u"Cannot show html document:\n" + target +
                                   u"\n\nNo program on this system opens " + scheme + u": addresses.",
                               u"Error", UserPrompt::Buttons::OK, UserPrompt::Icon::ERROR);
            return;
        }
    }
    if (!address || !launcher_.start({urlProgram_, platform::toUtf8(*address)}))
        prompt_.messageBox(u"Cannot show html document:\n" + target, u"Error", UserPrompt::Buttons::OK,
                           UserPrompt::Icon::ERROR);
}

void DocumentOpener::openTextDocument(const std::u16string &path) {
    std::string file = platform::toUtf8(path);
    // A name that begins with "-" would be read as an option by the viewer.
    if (!file.empty() && file[0] == '-')
        file = "./" + file;
    if (file.empty() || !launcher_.start({textProgram_, file}))
        prompt_.messageBox(u"Cannot show text document:\n" + path, u"Error", UserPrompt::Buttons::OK,
                           UserPrompt::Icon::ERROR);
}

} // namespace admin
