// The one lock of the client's page engine. The Connector, the page it rendered last and the
// browser controller's pages are the process's own and serve one caller at a time; fetching a
// document takes no part in them, so it runs outside the lock and a slow one holds only itself.
#pragma once

#include <mutex>

namespace browser {

// Held for each use of the engine: a rendering, an event of a page, the release of a page's event
// object. Recursive, since an event may submit and render the page its answer is.
std::unique_lock<std::recursive_mutex> lockEngine();

} // namespace browser
