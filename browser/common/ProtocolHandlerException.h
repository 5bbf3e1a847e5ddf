// Failures of the protocol handler itself (a cached document that is not there); every other
// failure it meets belongs to the component that raised it.
#pragma once

#include "store/base/Exception.h"

namespace browser {

class ProtocolHandlerException : public store::Exception {
public:
    static constexpr int32_t NOT_IN_CACHE = 101; // "Document not in cache"

    ProtocolHandlerException(int32_t code, std::u16string message)
        : store::Exception(code, std::move(message)) {}
};

} // namespace browser
