// Opening documents in other programs: an address of a form or posted document in the browser, a
// stored file in a text viewer. Only addresses of the client's own and the web's schemes are opened,
// each as one argument; anything else is refused with the same error box as a failed start.
#pragma once

#include "admin/base/UserPrompt.h"
#include "platform/Launcher.h"

#include <functional>
#include <optional>
#include <string>

namespace admin {

class DocumentOpener {
public:
    // Whether some program opens the addresses of a scheme ("plf", "plfs") when urlProgram is
    // handed one; none: the program is trusted to.
    using SchemeCheck = std::function<bool(const std::string &scheme)>;

    // The programs that open addresses and text files (both kept by the caller's launcher).
    DocumentOpener(platform::Launcher &launcher, UserPrompt &prompt, std::string urlProgram = "xdg-open",
                   std::string textProgram = "xdg-open", SchemeCheck opensScheme = nullptr);

    // Opens an address through the client: "plf:" and "plfs:" as they stand, "http:" as "plf:" and
    // "https:" as "plfs:" (the rest of the address unchanged), the scheme matched without regard to
    // case. Any other text, or a program that does not start: "Cannot show html document:"; an
    // address whose scheme no program opens: the same box, which says so.
    void openUrl(const std::u16string &target);
    // Opens a file of the store in the text viewer; a failed start: "Cannot show text document:".
    void openTextDocument(const std::u16string &path);

    // The address openUrl opens for target, or none when it refuses it.
    static std::optional<std::u16string> clientAddress(const std::u16string &target);

private:
    platform::Launcher &launcher_;
    UserPrompt &prompt_;
    std::string urlProgram_;
    std::string textProgram_;
    SchemeCheck opensScheme_;
};

} // namespace admin
