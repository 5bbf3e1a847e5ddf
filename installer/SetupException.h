// The installer's own failures, beside those of the registry and file streams: a bad setup
// information file, a removal command without an installation directory, a Java runtime without
// its library, a copy or registration that cannot be done.
#pragma once

#include "store/base/Exception.h"

namespace installer {

enum SetupError : int32_t {
    INF_LINE_TOO_LONG = 1,
    INF_ENTRY_INCOMPLETE = 2,
    NO_INSTALL_DIRECTORY = 3,
    NO_RUNTIME_LIBRARY = 4,
    COPY_ONTO_ITSELF = 5,
    PATH_NOT_MAPPED = 6,
    ENVIRONMENT_UNREADABLE = 7,
    REGISTRATION_FAILED = 8,
    INF_ENTRY_OUTSIDE = 9,
};

class SetupException : public store::Exception {
public:
    // The message is the error's fixed text, then ": " and the detail when one is given.
    SetupException(SetupError code, std::u16string_view detail = {});
};

} // namespace installer
