// Whether the desktop has a program for the addresses of a scheme: what xdg-open starts for them,
// the default the desktop's database names for "x-scheme-handler/SCHEME" (asked of xdg-mime).
#pragma once

#include <string>

namespace platform {

// True when the query program (xdg-mime, looked up on PATH) names a default program for the
// scheme; false when it names none, fails or cannot be run.
bool desktopOpensScheme(const std::string &scheme, const std::string &queryProgram = "xdg-mime");

} // namespace platform
