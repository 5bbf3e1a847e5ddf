// The fixed texts of the installer's own failures.
#include "installer/SetupException.h"

namespace installer {

namespace {

// No default case, so that a compiler can warn when a new code has no text here.
const char16_t *fixedText(SetupError code) {
    switch (code) {
    case INF_LINE_TOO_LONG:
        return u"Line too long in the setup information file";
    case INF_ENTRY_INCOMPLETE:
        return u"Entry without a second field in the setup information file";
    case NO_INSTALL_DIRECTORY:
        return u"The setup package's removal command names no installation directory";
    case NO_RUNTIME_LIBRARY:
        return u"Please install JDK 1.3 later verion!";
    case COPY_ONTO_ITSELF:
        return u"A file cannot be copied onto itself";
    case PATH_NOT_MAPPED:
        return u"The path names no folder of this machine";
    case ENVIRONMENT_UNREADABLE:
        return u"The environment's PATH cannot be read";
    case REGISTRATION_FAILED:
        return u"Registration failed";
    case INF_ENTRY_OUTSIDE:
        return u"Entry that leaves the installation folder in the setup information file";
    }
    // Reached only by a value that is none of the enumerators.
    return u"Setup failed";
}

// INF_ENTRY_INCOMPLETE with the detail "nofield" gives "Entry without a second field in the setup
// information file: nofield"; an empty detail adds nothing, not even the colon.
std::u16string messageOf(SetupError code, std::u16string_view detail) {
    std::u16string text = fixedText(code);
    if (!detail.empty())
        text.append(u": ").append(detail);
    return text;
}

} // namespace

// The code reaches getCode unchanged, which isParseFailure compares and the failure message shows
// in brackets.
SetupException::SetupException(SetupError code, std::u16string_view detail)
    : store::Exception(code, messageOf(code, detail)) {}

} // namespace installer
