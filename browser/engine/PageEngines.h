// The process's renderer: every form page rendered on an engine (a Connector) of its own, so that a
// rendering or an event that waits on the network (with the engine's lock let go) keeps its state
// whatever other pages render meanwhile. The page rendered last is the live one, as with a single
// engine: the one before it goes as soon as no event of its page runs.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/engine/Connector.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace browser {

class PageEngines : public PageRenderer {
public:
    PageEngines() = default;
    // Destroys the engines still waiting to go, after the thread that destroys them has ended.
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

private:
    // Renders on a new engine, which becomes the live one; on a failure the live one stays.
    void renderOnNewEngine(const std::function<void(Connector &)> &render);
    // The thread that destroys the engines let go of, under the engine's lock, in turn.
    void destroyLetGo();

    std::unique_ptr<Connector> current_;
    std::vector<std::unique_ptr<Connector>> retiring_;
    // Engines whose pages have forgotten them, to be destroyed after the rendering that let them
    // go has answered: destroying a page's engine costs about a quarter of a rendering.
    std::mutex letGoMutex_;
    std::condition_variable letGoChanged_;
    std::vector<std::unique_ptr<Connector>> letGo_;
    bool stopping_ = false;
    // Started with the first engine let go of.
    std::thread destroyer_;
};

// The process-wide renderer, made on first use and kept for the process.
PageRenderer &getConnector();

} // namespace browser
