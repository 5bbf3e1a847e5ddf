// Windows paths on this machine: drive letters stand for folders of a configurable map, and the
// Windows and system folders are configured strings. Programs that keep Windows paths in their
// settings turn them into host paths here, and nowhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder a drive letter stands for. TVX_DRIVES lists the map as "C=/folder;D=/other"; without
// it, C: is the folder tarvex/drives/c of the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), so nothing outside the user's own files is ever touched by default. Other
// letters are unmapped. Read at each call.
std::optional<std::string> driveFolder(char16_t letter);

// The host path of a Windows path: "X:\a\b" is the drive's folder followed by "/a/b"; "\a" is
// rooted on drive C:; a path already starting with "/" is a host path and stays; any other path
// is relative to the current folder. Backslashes become "/". A UNC path ("\\server\share") or an
// unmapped drive has no host path.
std::optional<std::string> hostPath(std::u16string_view windowsPath);

// The Windows folder as the system reports it: TVX_WINDIR, else "C:\Windows".
std::u16string windowsDirectory();
// The system folder: the Windows folder followed by "\system32".
std::u16string systemDirectory();

} // namespace platform
