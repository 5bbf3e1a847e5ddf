// The process's renderer: every form page rendered on an engine (a Connector) of its own, so that a
// rendering or an event that waits on the network (with the engine's lock let go) keeps its state
// whatever other pages render meanwhile. The page rendered last is the live one, as with a single
// engine: the one before it goes as soon as no event of its page runs.
// A form opened again is likely to be opened once more (a new order after the last one): after
// such an opening the same form is rendered again on a spare engine, on a thread that may only
// read, and the next opening of that form takes the spare at once if nothing the rendering read
// has changed since (the registry, the store's copies, the network's state) and the rendering
// neither read the clock nor tried to change anything. Otherwise the spare goes and the form is
// rendered as always.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/engine/Connector.h"
#include "platform/JobThread.h"
#include "platform/ReadOnlyThread.h"
#include "store/io/BufferedStream.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace browser {

class PageEngines : public PageRenderer {
public:
    // How many of the forms opened last are remembered (one of them opened again gets a spare), and
    // how many of those that may not have one.
    static constexpr size_t REMEMBERED_FORMS = 8;
    // How long after a page's rendering the engines' own work (destroying engines, rendering a spare)
    // waits: meanwhile the page goes on its way to the browser, which that work would slow (it frees
    // and takes much memory at once), and a browser takes far longer to show the page.
    static constexpr std::chrono::milliseconds QUIET_AFTER_RENDERING{20};
    // How many engines replaced by later pages may wait for that quiet; past it the oldest goes at
    // once, so that renderings without a pause do not pile engines up.
    static constexpr size_t LEAVING_AT_MOST = 2;

    // quiet: how long the engines' own work waits after a rendering.
    explicit PageEngines(std::chrono::milliseconds quiet = QUIET_AFTER_RENDERING) : quiet_(quiet) {}
    // Ends the wait for a quiet moment; destroys the engines still waiting to go after the thread
    // that destroys them has ended.
    ~PageEngines() override;
    PageEngines(const PageEngines &) = delete;
    PageEngines &operator=(const PageEngines &) = delete;

    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override;
    void renderPosted(const std::u16string &url, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override;

    // The live page's engine, or none before the first page; engines replaced while an event of
    // their page ran, still kept.
    Connector *current() const { return current_.get(); }
    size_t retiring() const { return retiring_.size(); }
    // How many engines replaced by later pages wait to be destroyed.
    size_t leaving() const;
    // The spare engine, which holds its form rendered (its url and application name), or none.
    Connector *spare() const;
    // Returns once the work queued on the engines' own thread so far (destroying engines, rendering
    // a spare) is done. Not to be called with the engine's lock held: that work takes it.
    void settle();

private:
    // A form rendered ahead of its opening, with what its rendering read.
    struct Spare {
        std::u16string url, appName;
        std::unique_ptr<Connector> engine;
        std::unique_ptr<platform::ReadOnlyThread> reads;
        store::BufferedStream page;
    };

    // Renders on a new engine, which becomes the live one; on a failure the live one stays.
    void renderOnNewEngine(const std::function<void(Connector &)> &render);
    // Makes engine the live one; the one before it goes as renderOnNewEngine says.
    void makeLive(std::unique_ptr<Connector> engine);
    // The spare for url and appName, taken when it still stands; otherwise it goes.
    std::unique_ptr<Spare> takeSpare(const std::u16string &url, const std::u16string &appName);
    // Lets the spare go (its page was never shown), if any.
    void dropSpare();
    // Queues the rendering of a spare for the form just opened, when it was opened before.
    void rememberOpening(const std::u16string &url, const std::u16string &appName);
    void renderSpare(const std::u16string &url, const std::u16string &appName);
    // Destroys the engines on the engines' own thread, under the engine's lock.
    void destroyLater(std::vector<std::unique_ptr<Connector>> engines);
    // Queues job for the engines' own thread, to run once no rendering has answered for a while;
    // false (and logged) when that thread cannot be made, and the job is dropped.
    bool later(std::function<void()> job);

    std::unique_ptr<Connector> current_;
    std::vector<std::unique_ptr<Connector>> retiring_;
    std::unique_ptr<Spare> spare_;
    // The forms opened last, the newest first.
    std::deque<std::pair<std::u16string, std::u16string>> opened_;
    // Forms whose rendering did or read what a spare may not, the newest first: not rendered ahead
    // again while they are remembered.
    std::deque<std::pair<std::u16string, std::u16string>> unrepeatable_;
    bool spareQueued_ = false;
    // Since the engines' thread could not be made, until it is.
    bool threadFailed_ = false;
    const std::chrono::milliseconds quiet_;
    // The engines whose pages have forgotten them, the oldest first, waiting for the quiet.
    std::deque<std::unique_ptr<Connector>> leaving_;
    // Set as the renderer goes: the work still waiting for its quiet moment is not done.
    std::mutex quietMutex_;
    std::condition_variable quietWait_;
    bool stopping_ = false;
    // When the last rendering answered.
    std::atomic<std::chrono::steady_clock::time_point> answered_{std::chrono::steady_clock::time_point{}};
    // Destroys the engines whose pages have forgotten them, under the engine's lock, after the
    // rendering that let them go has answered: destroying a page's engine costs about a quarter of
    // a rendering; and renders the spares. Declared last, so that it ends (and drops the jobs still
    // queued) first.
    platform::JobThread destroyer_;
};

// The process-wide renderer, made on first use and kept for the process.
PageRenderer &getConnector();

} // namespace browser
