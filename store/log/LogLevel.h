// The levels of the process log's lines, apart from the log so that a header can name a level
// without taking in the log's files.
#pragma once

#include <cstdint>

namespace store {

// The levels of the process log's lines, named as the admin program's Logging page names the
// configured level ("0 - Disabled" to "9 - Debug All"). A line is written when its level does not
// exceed the configured one, so the lower the level the more important the line; DEBUG5 holds the
// traces of single calls.
enum class LogLevel : uint32_t {
    DISABLED = 0,
    FATAL = 1,
    ERROR = 2,
    WARNING = 3,
    DEBUG1 = 4,
    DEBUG2 = 5,
    DEBUG3 = 6,
    DEBUG4 = 7,
    DEBUG5 = 8,
    DEBUG_ALL = 9,
};

} // namespace store
