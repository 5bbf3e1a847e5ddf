// The Start-menu program group with its shortcuts, and the offer to make the browser the default
// for web pages that ends the install.
#pragma once

#include "installer/SetupState.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

inline constexpr int32_t SHORTCUT_OK = 0;
inline constexpr int32_t SHORTCUT_FAILED = int32_t(0x80004005); // E_FAIL

// Builds the program group folder ("Common Programs", "\" and the project name), creates it and
// writes the program's removal command. A machine without "Common Programs" gets no group.
void createProgramGroup(SetupState &state);
// One shortcut per entry of the section, in the program group folder.
void createShortcuts(SetupState &state, std::string_view header);
// Writes the shortcut file (a Windows path of at most 259 characters), replacing one of the
// same name.
int32_t createShellLink(const std::u16string &target, const std::u16string &file,
                        const std::u16string &description);
// Deletes the section's shortcut files; the folder goes later, when it is empty.
void deleteShortcuts(SetupState &state, std::string_view header);

// Asks, unless ".htm" or ".html" is already "htmlfile" or the machine has no browser path, and
// writes the association when the answer is OK.
void associateBrowser(SetupState &state);

} // namespace installer
