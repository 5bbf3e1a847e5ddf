// An engine for each form page rendered, the live one and those still running an event.
#include "browser/engine/PageEngines.h"

#include "browser/common/EngineLock.h"
#include "store/SecureXml.h"
#include "xforms/common/XFormsRuntime.h"

namespace browser {

void PageEngines::render(const std::u16string &url, const std::u16string &appName, store::Stream &out) {
    renderOnNewEngine([&](Connector &fresh) { fresh.render(url, appName, out); });
}

void PageEngines::renderPosted(const std::u16string &url, const std::u16string &postName,
                               const std::u16string &appName, store::Stream &out) {
    renderOnNewEngine([&](Connector &fresh) { fresh.renderPosted(url, postName, appName, out); });
}

void PageEngines::renderOnNewEngine(const std::function<void(Connector &)> &render) {
    const auto engine = lockEngine();
    // The new engine is this thread's alone until it is the live one: while the rendering waits on
    // the network, the other threads neither see nor change it.
    auto fresh = std::make_unique<Connector>();
    render(*fresh);
    if (current_)
        retiring_.push_back(std::move(current_));
    current_ = std::move(fresh);
    // An engine goes (its page forgets it and its nodes at once, so that a late event of the page
    // finds neither) once no event of its page runs; one that runs now stays until a later page
    // comes. It is destroyed after this rendering has answered, on a thread of its own.
    std::vector<std::unique_ptr<Connector>> idle;
    for (auto old = retiring_.begin(); old != retiring_.end();) {
        if ((*old)->isRunningEvents()) {
            ++old;
            continue;
        }
        (*old)->leavePage();
        idle.push_back(std::move(*old));
        old = retiring_.erase(old);
    }
    if (idle.empty())
        return;
    auto batch = std::make_shared<std::vector<std::unique_ptr<Connector>>>(std::move(idle));
    destroyer_.post([batch] {
        const auto engine = lockEngine();
        batch->clear();
    });
}

PageRenderer &getConnector() {
    // The runtimes and the browser controller first, so that they end after the engines at exit
    // (an engine's last reset still reads the controller's pages).
    store::initializeXml();
    xforms::initializeXFormsRuntime();
    BrowserController::instance();
    static PageEngines engines;
    return engines;
}

} // namespace browser
