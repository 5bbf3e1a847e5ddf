// The network access methods as the input layer installs them, and the pieces of them the tests
// reach directly.
#pragma once

#include "xml/parser/input/lpxbuf.h"

namespace quillxml {

// The built-in method of scheme 3 (HTTP) or 4 (FTP), null for another.
const lpxaccess *netMethod(int scheme);

// Reads http_proxy and no_proxy once per context: 0, 278 or 279 (reported).
int readProxySettings(xmlctx *ctx);

// True when host and port are reached directly under the context's no_proxy entries.
bool noProxyMatch(const xmlctx *ctx, const char *host, uint16_t port);

} // namespace quillxml
