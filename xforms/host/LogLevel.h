// The levels of the engine's log messages, which every host filters by (its own level comes from
// the embedding program: the registry's xfplevel in the client library).
#pragma once

#include <cstdint>

namespace xforms {

// The levels of the engine's messages; a host keeps a message whose level does not exceed its own.
enum class LogLevel : int32_t {
    ERROR = 0,
    WARNING = 1,
    PROGRESS = 2,   // progress of the main operations
    EVENTS = 3,     // events and change lists
    OPERATIONS = 4, // entry into the facade operations
    RETRIEVAL = 5,  // repeat and retrieval detail
    DETAIL = 6,     // destruction ("~" + class name + " called") and other fine detail
    VALUES = 7,     // value and binding detail
    TRACE = 8,      // traces: every handled event with its change list
};

} // namespace xforms
