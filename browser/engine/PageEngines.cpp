// An engine for each form page rendered, the live one and those still running an event, and the
// spare engine of a form likely to be opened again.
#include "browser/engine/PageEngines.h"

#include "browser/common/EngineLock.h"
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"
#include "store/xmlio/SecureXml.h"
#include "xforms/common/XFormsRuntime.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace browser {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.log(level, text, u"Connector", u"PageEngines");
}

std::atomic<bool> sparesStopped{false};

// Called as a spare is queued. The object made on the first call goes at the process's end before
// everything made earlier, the parts of the engine the renderings before made among them: from then
// on no spare is rendered, and one being rendered ends first.
void stopSparesAtExit() {
    static const struct Stop {
        ~Stop() {
            sparesStopped = true;
            const auto engine = lockEngine();
        }
    } stop;
}

} // namespace

PageEngines::~PageEngines() {
    {
        std::lock_guard<std::mutex> hold(quietMutex_);
        stopping_ = true;
    }
    quietWait_.notify_all();
}

size_t PageEngines::leaving() const {
    const auto engine = lockEngine();
    return leaving_.size();
}

void PageEngines::render(const std::u16string &url, const std::u16string &appName, store::Stream &out) {
    const auto engine = lockEngine();
    if (std::unique_ptr<Spare> spare = takeSpare(url, appName)) {
        try {
            spare->engine->showRenderedAhead();
            // An empty memory stream takes the page's buffer as it is.
            auto *memory = dynamic_cast<store::BufferedStream *>(&out);
            if (memory && memory->size() == 0) {
                memory->swap(spare->page);
            } else {
                const uint32_t size = spare->page.size();
                spare->page.rewind();
                uint32_t count = size;
                out.writeFully(size ? spare->page.getData() : nullptr, count);
            }
        } catch (...) {
            // The page is not shown: the live one stays, as after a failed rendering.
            spare_ = std::move(spare);
            dropSpare();
            throw;
        }
        makeLive(std::move(spare->engine));
        rememberOpening(url, appName);
        answered_ = std::chrono::steady_clock::now();
        return;
    }
    renderOnNewEngine([&](Connector &fresh) { fresh.render(url, appName, out); });
    rememberOpening(url, appName);
    answered_ = std::chrono::steady_clock::now();
}

void PageEngines::renderPosted(const std::u16string &url, const std::u16string &postName,
                               const std::u16string &appName, store::Stream &out) {
    const auto engine = lockEngine();
    dropSpare();
    renderOnNewEngine([&](Connector &fresh) { fresh.renderPosted(url, postName, appName, out); });
    answered_ = std::chrono::steady_clock::now();
}

Connector *PageEngines::spare() const {
    const auto engine = lockEngine();
    return spare_ ? spare_->engine.get() : nullptr;
}

void PageEngines::settle() {
    std::promise<void> done;
    destroyer_.post([&done] { done.set_value(); });
    done.get_future().wait();
}

void PageEngines::renderOnNewEngine(const std::function<void(Connector &)> &render) {
    const auto engine = lockEngine();
    // The new engine is this thread's alone until it is the live one: while the rendering waits on
    // the network, the other threads neither see nor change it.
    auto fresh = std::make_unique<Connector>();
    // The values the live page set for the page it leads to (a submission's or a load's).
    if (current_)
        fresh->getHost().takeVariablesOf(current_->getHost());
    render(*fresh);
    makeLive(std::move(fresh));
}

void PageEngines::makeLive(std::unique_ptr<Connector> engine) {
    if (current_)
        retiring_.push_back(std::move(current_));
    current_ = std::move(engine);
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
    destroyLater(std::move(idle));
}

void PageEngines::destroyLater(std::vector<std::unique_ptr<Connector>> engines) {
    if (engines.empty())
        return;
    for (auto &engine : engines)
        leaving_.push_back(std::move(engine));
    // Renderings that never pause would keep every engine they replaced: past the bound the oldest
    // go now, under the lock this rendering holds.
    while (leaving_.size() > LEAVING_AT_MOST)
        leaving_.pop_front();
    // Without the engines' thread they wait for a later rendering's, within the bound above.
    later([this] {
        const auto engine = lockEngine();
        leaving_.clear();
    });
}

bool PageEngines::later(std::function<void()> job) {
    try {
        destroyer_.post([this, job = std::move(job)] {
            // A rendering that answered meanwhile moves the moment on.
            {
                std::unique_lock<std::mutex> hold(quietMutex_);
                for (;;) {
                    if (stopping_)
                        return;
                    const auto quietFrom = answered_.load() + quiet_;
                    if (std::chrono::steady_clock::now() >= quietFrom)
                        break;
                    quietWait_.wait_until(hold, quietFrom);
                }
            }
            job();
        });
        threadFailed_ = false;
        return true;
    } catch (const std::system_error &e) {
        // The page rendered stands: only the engines' own work is put off, not the page failed.
        // Said once until the thread is made.
        if (!threadFailed_)
            log(store::LogLevel::ERROR, u"PageEngines: The engines' own thread could not be made (" +
                                            platform::toUtf16(e.what()) +
                                            u"): the engines replaced wait for a later rendering, and no "
                                            u"form is rendered ahead.");
        threadFailed_ = true;
        return false;
    }
}

std::unique_ptr<PageEngines::Spare> PageEngines::takeSpare(const std::u16string &url,
                                                           const std::u16string &appName) {
    if (!spare_)
        return nullptr;
    if (spare_->url != url || spare_->appName != appName) {
        dropSpare();
        return nullptr;
    }
    // What the rendering read is checked now, as the opening it stands for happens: the registry
    // and the copies as they are, the copies' expiry, the network's state.
    if (!spare_->engine->holdsItsPage() || !spare_->reads->unchanged()) {
        log(store::LogLevel::DEBUG4,
            u"PageEngines: The page rendered ahead for " + url + u" is out of date; it is rendered again.");
        dropSpare();
        return nullptr;
    }
    return std::move(spare_);
}

void PageEngines::dropSpare() {
    if (!spare_)
        return;
    spare_->engine->dropUnshownPage();
    std::vector<std::unique_ptr<Connector>> engines;
    engines.push_back(std::move(spare_->engine));
    spare_.reset();
    destroyLater(std::move(engines));
}

void PageEngines::rememberOpening(const std::u16string &url, const std::u16string &appName) {
    const auto form = std::make_pair(url, appName);
    const auto seen = std::find(opened_.begin(), opened_.end(), form);
    const bool openedBefore = seen != opened_.end();
    if (openedBefore)
        opened_.erase(seen);
    opened_.push_front(form);
    if (opened_.size() > REMEMBERED_FORMS)
        opened_.pop_back();
    if (!openedBefore || spareQueued_ ||
        std::find(unrepeatable_.begin(), unrepeatable_.end(), form) != unrepeatable_.end())
        return;
    stopSparesAtExit();
    // Behind the destruction of the engine this opening replaced, after the opening has answered.
    spareQueued_ = later([this, url, appName] { renderSpare(url, appName); });
}

void PageEngines::renderSpare(const std::u16string &url, const std::u16string &appName) {
    const auto engine = lockEngine();
    spareQueued_ = false;
    if (sparesStopped)
        return;
    // Only the form shown last gets a spare; another one opened meanwhile has made this one moot.
    if (opened_.empty() || opened_.front() != std::make_pair(url, appName) || spare_)
        return;
    auto spare = std::make_unique<Spare>();
    spare->url = url;
    spare->appName = appName;
    bool rendered = false;
    std::u16string failure = u"it failed";
    {
        // Everything the engine is made of is read inside the scope, so that the registry's mark
        // covers it all.
        spare->reads = std::make_unique<platform::ReadOnlyThread>();
        try {
            spare->engine = std::make_unique<Connector>();
            spare->engine->renderAhead(url, appName, spare->page);
            rendered = true;
        } catch (const store::Exception &e) {
            failure = u"it failed: " + e.getMessage();
        } catch (...) {
            // The form is rendered when it is opened, as always, and fails there if it fails.
        }
        spare->reads->end();
    }
    if (rendered && !spare->reads->refused() && !spare->reads->readClock()) {
        spare_ = std::move(spare);
        return;
    }
    // A refusal says why before the failure it caused.
    const std::u16string why = spare->reads->refused()
                                   ? platform::toUtf16(spare->reads->refusal())
                                   : (spare->reads->readClock() ? u"it reads the time" : failure);
    log(store::LogLevel::DEBUG4,
        u"PageEngines: " + url + u" is not rendered ahead of its opening: " + why + u".");
    // A form whose rendering takes an action or reads the time does so each time: not tried again.
    // One that found a copy expired or a page just fetched is tried again after its next opening.
    if (spare->reads->refusedAlways()) {
        unrepeatable_.emplace_front(url, appName);
        if (unrepeatable_.size() > REMEMBERED_FORMS)
            unrepeatable_.pop_back();
    }
    if (spare->engine)
        spare->engine->dropUnshownPage();
    // Destroyed here, on the engines' thread and under the lock, as the others are.
    spare.reset();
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
