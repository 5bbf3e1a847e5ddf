// Parser contexts for the XML library's benchmarks: a UTF-8 context with no handlers (messages to
// standard error), and a document parsed from memory into one.
#pragma once

#include "quillxml/lpx.h"

#include <string>

namespace bench {

// A new UTF-8 parser context, or null when it cannot be made.
inline xmlctx *xmlContext() {
    uint32_t err = 0;
    return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}

// Whether text parsed into ctx (false for a null ctx).
inline bool parseText(xmlctx *ctx, const std::string &text) {
    return ctx && LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(text.data()), text.size(), nullptr,
                                 nullptr, nullptr, 0) == 0;
}

} // namespace bench
