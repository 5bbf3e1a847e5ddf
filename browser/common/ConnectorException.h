// The browser integration's member of the system's exception family: failures of the connector
// and of the document services it owns (entity resolution, page rewriting).
#pragma once

#include "store/base/Exception.h"

namespace browser {

class ConnectorException : public store::Exception {
public:
    ConnectorException(int32_t code, std::u16string message) : store::Exception(code, std::move(message)) {}
};

} // namespace browser
