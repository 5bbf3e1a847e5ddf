// The one lock of the client's page engine. Every engine object (the page engines, the browser
// controller and its pages' runtime states, the event objects, the XForms processors and the XML
// libraries' shared tables) is used by a thread that holds it. A thread lets go of it only while it
// waits on the network (a store::NetworkWait: an instance, a resource, a submission's server), and
// takes it back before it goes on; fetching a document for the browser takes no part in it at all.
// So a slow server holds only the request that waits for it, and each page's engine is its own
// (see PageEngines), so that what other threads do meanwhile leaves the waiting one's state alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace browser {

// Recursive, since an event may render or ask the page while it runs; and it can be let go of
// wholly for a wait, whatever the depth, and taken back to the same depth.
class EngineMutex {
public:
    void lock();
    void unlock();
    // Lets go of the lock when the calling thread holds it; how often it held it (0: not).
    uint32_t letGo();
    // Takes the lock back as often as it was held (nothing for 0).
    void takeBack(uint32_t depth);

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};

// Held for each use of the engine: a rendering, an event of a page, the release of a page's event
// object, a deployment, a queued post or local page served.
std::unique_lock<EngineMutex> lockEngine();

} // namespace browser
