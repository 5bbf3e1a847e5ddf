// A form page live in the fake browser, for tests, benchmarks and plfpage: the engine runs the page
// over a host, the page is rendered through a browser controller of its own, its first messages
// wait in its runtime state, and the fake browser shows it at a plf address with the scriptable
// event object bound, so that user events go through the event object, the browser controller,
// the event bridge and the engine, and come back through the DOM manipulator.
#pragma once

#include "browser/engine/EventBridge.h"
#include "browser/live/BrowserController.h"
#include "browser/render/ControllableNode.h"
#include "platform/dom/FakeBrowser.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/host/HostPlatformInterface.h"

#include <functional>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace browser {

// What a build of the client library changes in a live page: what its controller adds to the
// rendering, and the page's objects it makes itself (a class id in braces, upper case, for the
// page's controller; null leaves the class to the native build's event object, or none).
struct PageBuild {
    const RenderingExtension *extension = nullptr;
    std::function<platform::com::ComPtr<platform::com::IDispatch>(const std::u16string &classId,
                                                                  BrowserController &)>
        objects;
};

class LivePage : public NodeEventHandler {
public:
    // Reads a document the page links to (its form style sheet); throws when there is none.
    using LinkedReader = std::function<std::string(const std::u16string &href)>;

    using Build = PageBuild;

    // pageUrl: the page as the host serves it; address: where the browser shows it.
    LivePage(xforms::HostPlatformInterface &host, const std::u16string &pageUrl,
             const std::u16string &address = u"plf://localhost/form.xhtml", LinkedReader linked = {},
             Build build = {});
    ~LivePage() override;
    LivePage(const LivePage &) = delete;
    LivePage &operator=(const LivePage &) = delete;

    platform::dom::FakeBrowser &browser() { return *browser_; }
    platform::dom::ScriptedWindow &window() { return browser_->window(); }
    platform::dom::HtmlDocument &page() { return browser_->page(); }
    BrowserController &controller() { return controller_; }
    EventBridge &bridge() { return bridge_; }
    xforms::XFormsProcessor &engine() { return *processor_; }
    ControllableNodeList &nodes() { return nodes_; }
    RuntimeState *state() { return controller_.getRuntimeState(browserId_); }
    const std::u16string &html() const { return html_; }
    // The instructions applied so far, as "ACT_NAME" texts in order; cleared on request.
    std::vector<std::u16string> &applied() { return applied_; }
    // The events the page sent to the engine, as DOM_* names ("DOM_SELECT" for a selection).
    std::vector<std::u16string> &sent() { return sent_; }

    // Message and help pages: filled from the template at path, kept here in memory under
    // plf://.xpage/message/N.html instead of in the store.
    void keepMessagePages(const std::u16string &templatePath);
    const std::map<std::u16string, std::u16string> &messagePages() const { return messagePages_; }

    // The page element with the HTML id, or none.
    platform::dom::Element *byId(const std::u16string &id);
    // The elements carrying the page id, in document order.
    std::vector<platform::dom::Element *> byXid(int32_t xid);

    void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions,
                     ControllableNodeImpl &node) override;
    void handleSelectEvent(int32_t browserId, const SelectValue &value, InstructionList &instructions,
                           ControllableNodeImpl &node) override;

private:
    std::unique_ptr<xforms::XFormsProcessor> processor_;
    ControllableNodeList nodes_;
    EventBridge bridge_;
    BrowserController controller_;
    std::unique_ptr<platform::dom::FakeBrowser> browser_;
    int32_t browserId_ = 0;
    std::u16string html_;
    std::vector<std::u16string> applied_;
    std::vector<std::u16string> sent_;
    std::map<std::u16string, std::u16string> messagePages_;
};

} // namespace browser
