// Rebasing a URL onto the mid-tier an application was deployed with.
#pragma once

#include "store/net/xurl.h"

#include <string>

namespace store {

// Applies xurl::mapToMidtier with the application's midtierURI and midtierParams; the URL stays as
// it is when the application is not registered or has no mid-tier. Never throws.
void mapToApplicationMidtier(xurl &url, const std::u16string &appName);

} // namespace store
