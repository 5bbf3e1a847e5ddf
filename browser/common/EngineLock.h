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
#include <deque>
#include <mutex>
#include <thread>

namespace browser {

// Recursive, since an event may render or ask the page while it runs; and it can be let go of
// wholly for a wait, whatever the depth, and taken back to the same depth. Threads get it in the
// order they asked for it: the thread letting it go hands it to the one that has waited longest,
// so that many pages asked for at once are rendered in turn and none waits for ever behind others
// that came later.
class EngineMutex {
public:
    void lock();
    void unlock();
    // Lets go of the lock when the calling thread holds it; how often it held it (0: not).
    uint32_t letGo();
    // Takes the lock back as often as it was held (nothing for 0).
    void takeBack(uint32_t depth);
    // How many threads wait for the lock.
    size_t waiting();

private:
    // A thread waiting for the lock, to hold it depth times.
    struct Waiter {
        Waiter(std::thread::id t, uint32_t d) : thread(t), depth(d) {}
        const std::thread::id thread;
        const uint32_t depth;
        bool given = false;
        std::condition_variable turn;
    };
    // Takes the lock depth times for the calling thread, after those waiting already.
    void take(std::unique_lock<std::mutex> &hold, uint32_t depth);
    // The lock is free: it goes to the thread that has waited longest, if any.
    void handOver();

    std::mutex mutex_;
    std::deque<Waiter *> waiting_;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};

// Held for each use of the engine: a rendering, an event of a page, the release of a page's event
// object, a deployment, a queued post or local page served.
std::unique_lock<EngineMutex> lockEngine();

} // namespace browser
