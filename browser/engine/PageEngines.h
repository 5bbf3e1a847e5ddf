// The process's renderer: every form page rendered on an engine (a Connector) of its own, so that a
// rendering or an event that waits on the network (with the engine's lock let go) keeps its state
// whatever other pages render meanwhile. The page rendered last is the live one, as with a single
// engine: the one before it goes as soon as no event of its page runs.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/engine/Connector.h"

#include "platform/WorkerThread.h"

#include <functional>
#include <memory>
#include <vector>

namespace browser {

class PageEngines : public PageRenderer {
public:
    PageEngines() = default;
    // Destroys the engines still waiting to go, after the thread that destroys them has ended.
    ~PageEngines() override = default;
    PageEngines(const PageEngines &) = delete;
    PageEngines &operator=(const PageEngines &) = delete;

    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override;
    void renderPosted(const std::u16string &url, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override;

    // The live page's engine, or none before the first page; engines replaced while an event of
    // their page ran, still kept.
    Connector *current() const { return current_.get(); }
    size_t retiring() const { return retiring_.size(); }

private:
    // Renders on a new engine, which becomes the live one; on a failure the live one stays.
    void renderOnNewEngine(const std::function<void(Connector &)> &render);

    std::unique_ptr<Connector> current_;
    std::vector<std::unique_ptr<Connector>> retiring_;
    // Destroys the engines whose pages have forgotten them, under the engine's lock, after the
    // rendering that let them go has answered: destroying a page's engine costs about a quarter of
    // a rendering. Declared last, so that it ends (and drops the engines still queued) first.
    platform::WorkerThread destroyer_;
};

// The process-wide renderer, made on first use and kept for the process.
PageRenderer &getConnector();

} // namespace browser
