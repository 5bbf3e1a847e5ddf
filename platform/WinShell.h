// The few Windows shell services a setup program uses: message boxes, shortcut files and the
// settings-change broadcast. There is no desktop here: a message box is answered by a handler (a
// test's, or the answers listed in TVX_MESSAGEBOX_ANSWERS) or on the console, a shortcut is a
// small text file, and a broadcast is recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Button sets and answers, with the Windows numbers.
inline constexpr unsigned MB_OK = 0;
inline constexpr unsigned MB_OKCANCEL = 1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

using MessageBoxHandler =
    std::function<int(std::u16string_view text, std::u16string_view caption, unsigned type)>;

// Installs the handler that answers every message box of the process from now on (an empty one
// restores the default) and returns the one it replaces.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// Shows a message and returns the button chosen. Without a handler the box is written to standard
// error as "caption: text"; its answer is the next one of TVX_MESSAGEBOX_ANSWERS ("ok" or
// "cancel", separated by commas, taken in order), and when none is left the box is answered
// without reading any input: OK for a box that has only OK, Cancel otherwise.
int messageBox(std::u16string_view text, std::u16string_view caption, unsigned type);

// A shortcut: the path it points at and its description.
struct ShellLink {
    std::u16string target;
    std::u16string description;
};

// Writes the shortcut file at file (a host path) as the lines "Target=..." and "Description=...",
// replacing any file there in one step. False when it cannot be written.
bool saveShellLink(const std::string &file, const ShellLink &link);
// Reads a shortcut file written by saveShellLink; nothing when it is missing or not one.
std::optional<ShellLink> loadShellLink(const std::string &file);

// Tells running programs that a part of the settings changed ("Environment"). Nothing listens
// here; the call is recorded so that callers can be checked.
void broadcastSettingChange(std::u16string_view area);
// The areas broadcast so far in this process, in order.
std::vector<std::u16string> settingChangesBroadcast();

} // namespace platform
