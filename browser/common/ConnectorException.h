// The browser integration's member of the system's exception family: failures of the connector
// and of the document services it owns (entity resolution, page rewriting).
#pragma once

#include "store/base/Exception.h"

namespace browser {

class ConnectorException : public store::Exception {
public:
    static constexpr int32_t PAGE_FAILED = 0;     // the engine could not load or start the page
    static constexpr int32_t PAGE_NOT_PARSED = 1; // the page did not parse and was left as it came
    static constexpr int32_t OPEN_FAILED = 2;     // a document could not be opened (entity resolution)
    static constexpr int32_t EVENT_FAILED = 5;    // the engine failed on a page event

    ConnectorException(int32_t code, std::u16string message) : store::Exception(code, std::move(message)) {}
};

} // namespace browser
