// The live page: engine, rendering, initial instructions and the fake browser wired together.
#include "browser/headless/LivePage.h"

#include "browser/frontdoor/VeltoEventProc.h"
#include "browser/live/NormalIEDOMManipulator.h"
#include "platform/Text.h"
#include "store/io/BufferedStream.h"

#include <stdexcept>

#include <xercesc/dom/DOMElement.hpp>

namespace browser {

namespace {

// Hands the renderer's requests for linked documents to the reader the page was built with.
class ReaderNodeFactory : public ListNodeFactory {
public:
    ReaderNodeFactory(ControllableNodeList &list, LivePage::LinkedReader reader)
        : ListNodeFactory(list), reader_(std::move(reader)) {}
    std::string readLinkedDocument(const std::u16string &href) override {
        // Calling an empty std::function would throw bad_function_call; this gives a failure that
        // names the cause.
        if (!reader_)
            throw std::runtime_error("no linked documents");
        return reader_(href);
    }

private:
    LivePage::LinkedReader reader_;
};

} // namespace

// Starts the engine, renders its document, and loads the resulting HTML into the fake browser
// last, once the runtime state and the object factory are in place.
LivePage::LivePage(xforms::HostPlatformInterface &host, const std::u16string &pageUrl,
                   const std::u16string &address, LinkedReader linked, Build build) {
    nodes_.setEventHandler(this);
    controller_.setRenderingExtension(build.extension);
    processor_ = std::make_unique<xforms::XFormsProcessor>(pageUrl, &host);
    processor_->start();
    InstructionList initial;
    // The engine's initial changes are collected before rendering, but render creates the state
    // that holds them, so they wait in a local list until then.
    bridge_.processInitialChangeInstructions(initial, *processor_, processor_->getChangeList());
    store::BufferedStream out;
    RuntimeState *state =
        controller_.render(processor_->getDocument()->getDocumentElement(),
                           std::make_unique<ReaderNodeFactory>(nodes_, std::move(linked)), out);
    state->pendingInstructions = std::move(initial);
    browserId_ = state->browserId;
    const uint32_t size = out.size();
    out.rewind();
    const unsigned char *bytes = size ? out.getData() : nullptr;
    // Joins byte pairs, low byte first, into UTF-16 units: 0x3C 0x00 becomes 0x003C, '<'. An odd
    // last byte is dropped, and size 0 never enters the loop.
    for (uint32_t i = 0; i + 1 < size; i += 2)
        html_.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    // Zero units at the end are cut, so html_ ends with the page's last real character.
    while (!html_.empty() && html_.back() == 0)
        html_.pop_back();
    controller_.setInstructionObserver([this](const BrowserInstruction &instruction) {
        applied_.push_back(BrowserInstruction::getActionName(instruction.getAction()));
    });
    // The build's objects are asked first; the native event object serves only its own class id
    // when they give none, and any other class stays null.
    browser_ = std::make_unique<platform::dom::FakeBrowser>([this, objects = std::move(build.objects)](
                                                                const std::u16string &classId) {
        com::ComPtr<com::IDispatch> object;
        // Class ids are compared as text, so the id is put in braces and a to z raised to upper
        // case: ab-1f becomes {AB-1F}.
        std::u16string wanted = u"{" + classId + u"}";
        for (char16_t &c : wanted)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        if (objects)
            object = objects(wanted, controller_);
        if (!object && wanted == CLSID_VeltoEventProc.toString())
            object =
                com::ComPtr<com::IDispatch>(static_cast<IVeltoEventProc *>(new CVeltoEventProc(controller_)));
        return object;
    });
    browser_->load(html_, address);
}

LivePage::~LivePage() {
    // The page's objects let go of its runtime state; the states point at the nodes, the nodes
    // into the engine's page.
    browser_.reset();
    controller_.removeAllBrowsers();
    nodes_.clear();
}

// Does nothing unless the page still has a runtime state whose manipulator is a
// NormalIEDOMManipulator.
void LivePage::keepMessagePages(const std::u16string &templatePath) {
    RuntimeState *runtime = state();
    auto *manipulator =
        runtime ? dynamic_cast<NormalIEDOMManipulator *>(runtime->manipulator.get()) : nullptr;
    if (!manipulator)
        return;
    manipulator->setTemplatePath(templatePath);
    manipulator->setMessagePagePublisher([this](const std::u16string &html) {
        // Numbered from the pages already kept: an empty map gives 1.html, the next page 2.html.
        // This class removes no entry, so an address is not reused.
        const std::u16string url = u"plf://.xpage/message/" +
                                   platform::widenLatin1(std::to_string(messagePages_.size() + 1)) + u".html";
        messagePages_[url] = html;
        return url;
    });
}

// The first match in the order of all() wins when ids repeat; null when there is none.
platform::dom::Element *LivePage::byId(const std::u16string &id) {
    for (platform::dom::Element *e : page().documentElement()->all())
        if (e->getAttribute(u"id") == id)
            return e;
    return nullptr;
}

std::vector<platform::dom::Element *> LivePage::byXid(int32_t xid) {
    std::vector<platform::dom::Element *> found;
    // The attribute is compared as decimal text, so 12 matches "12" but not "012".
    const std::u16string text = platform::widenLatin1(std::to_string(xid));
    for (platform::dom::Element *e : page().documentElement()->all())
        if (e->getAttribute(u"_xid") == text)
            found.push_back(e);
    return found;
}

void LivePage::handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions,
                           ControllableNodeImpl &node) {
    // Recorded before the bridge runs, so the event is listed even if its handling throws.
    sent_.push_back(domEventName(eventsMask));
    bridge_.handleEvent(browserId, eventsMask, instructions, node, processor_.get());
}

void LivePage::handleSelectEvent(int32_t browserId, const SelectValue &value, InstructionList &instructions,
                                 ControllableNodeImpl &node) {
    // A selection arrives with a value instead of an event mask, so its name is fixed here.
    sent_.push_back(domEventName(DOM_SELECT));
    bridge_.handleSelectEvent(browserId, value, instructions, node, processor_.get());
}

} // namespace browser
