// The one object between the engine side and the pages the browser shows: a runtime state per
// rendered page under its browser id (its rendering processor, its DOM manipulator, the
// instructions waiting for the page to bind), and the first rendering of a page.
#pragma once

#include "browser/live/DOMManipulator.h"
#include "browser/render/BrowserInstruction.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/NormalIERenderingProcessor.h"
#include "store/base/Exception.h"
#include "store/io/Stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <xercesc/dom/DOMNode.hpp>

namespace browser {

class BrowserControllerException : public store::Exception {
public:
    BrowserControllerException(int32_t code, std::u16string message)
        : store::Exception(code, std::move(message)) {}
    // The codes of the controller's failures: what it could not find, or which instruction or
    // page call failed (19 is not used).
    enum Code : int32_t {
        UNKNOWN = 0,
        NO_RUNTIME_STATE = 1,
        NO_RENDERING_PROCESSOR = 2,
        NO_DOM_MANIPULATOR = 3,
        VALUE_CHANGE = 4,
        SELECT_INDEX = 5,
        FOCUS = 6,
        INSERT = 7,
        DELETE = 8,
        VIEW_CHILDREN = 9,
        REPLACE = 10,
        NEXT_DOCUMENT = 11,
        MESSAGE = 12,
        ATTRIBUTE_CHANGE = 13,
        STYLE = 14,
        SET_READONLY = 15,
        SET_READWRITE = 16,
        NAVIGATION_INSTRUCTION = 17,
        CONFIRM_CALL = 18,
        ALERT_CALL = 20,
        NAVIGATE_CALL = 21,
    };
    // The exception of a code with its fixed message.
    static BrowserControllerException of(int32_t code);
};

// What applying a list of instructions did to the page, for the event object.
struct InstructionOutcome {
    // A focus instruction ran or a whole page was written.
    bool changed = false;
    // The focused element has a focus handler of its own, which will report the focus.
    bool focusEventPending = false;
    // The page id of the control given the focus; 0 when a whole page was written.
    int32_t focusedId = 0;
};

// The engine that rendered a page, told when an event of the page begins and ends. An event may
// wait on the network with the engine's lock let go; an engine a newer page replaced is let go of
// only while no event of its page runs.
class PageEngine {
public:
    virtual void eventBegins() = 0;
    virtual void eventEnds() = 0;

protected:
    ~PageEngine() = default;
};

struct RuntimeState {
    explicit RuntimeState(int32_t id) : browserId(id) {}

    int32_t browserId;
    // The page's engine while it has one; it clears this when it goes.
    PageEngine *engine = nullptr;
    std::unique_ptr<NormalIERenderingProcessor> renderingProcessor;
    std::unique_ptr<DOMManipulator> manipulator;
    // The page's initial instructions, applied when the page's event object binds.
    InstructionList pendingInstructions;
};

class BrowserController {
public:
    // Browser ids run from 1 to this and start again.
    static constexpr int32_t MAX_BROWSER_ID = 4999;

    BrowserController() = default;
    virtual ~BrowserController() = default;
    BrowserController(const BrowserController &) = delete;
    BrowserController &operator=(const BrowserController &) = delete;

    // The process's controller.
    static BrowserController &instance();

    // Renders a page (root: its document element) into the stream, followed by a two-byte zero
    // terminator, and answers the page's new runtime state. A rendering failure passes on as
    // BrowserControlRenderingException; the state then stays registered without a processor.
    RuntimeState *render(xercesc::DOMNode *root, std::unique_ptr<ControllableNodeFactory> nodeFactory,
                         store::Stream &out);

    // A runtime state under the next browser id; a stale state under that id is replaced.
    RuntimeState *newRuntimeState();
    RuntimeState *getRuntimeState(int32_t browserId) const;
    void removeBrowser(int32_t browserId);
    void removeAllBrowsers();
    // One page event: the node's engine events, then the resulting instructions applied to the page.
    // value: the control's new text, or (with DOM_SELECT in the mask) its SelectValue; may be none.
    // Never throws: a failure writes the error page into the window (1 without a manipulator).
    platform::com::HRESULT handleEvent(int32_t browserId, int32_t nodeId, int32_t eventsMask,
                                       const std::u16string *value, const SelectValue *selection,
                                       InstructionOutcome &outcome);
    // Applies the list in order through the manipulator, deleting each instruction; answers the
    // last manipulator result. Throws BrowserControllerException; the list is empty afterwards.
    // Another build's controller applies the kinds of its own engine.
    virtual platform::com::HRESULT processInstructions(InstructionList &instructions,
                                                       NormalIERenderingProcessor *processor,
                                                       DOMManipulator *manipulator,
                                                       InstructionOutcome &outcome);
    // What this build adds to every page it renders (kept by the caller), or null.
    void setRenderingExtension(const RenderingExtension *extension) { extension_ = extension; }
    // Called with every instruction about to be applied (tools print them, tests record them).
    void setInstructionObserver(std::function<void(const BrowserInstruction &)> observer) {
        observer_ = std::move(observer);
    }

    // Questions and messages for the host platform, in the page's window.
    bool confirmMessage(RuntimeState *state, const std::u16string &question);
    void alert(RuntimeState *state, const std::u16string &message);
    void navigate(RuntimeState *state, const std::u16string &url);

    // The hint, help and alert texts of a page's node; all none when there is no such node.
    void getNodeTexts(int32_t browserId, int32_t nodeId, std::optional<std::u16string> &hint,
                      std::optional<std::u16string> &help, std::optional<std::u16string> &alert) const;

protected:
    const std::function<void(const BrowserInstruction &)> &observer() const { return observer_; }
    // The subtree of node rendered as the HTML text the manipulator inserts.
    static std::u16string renderSubtree(NormalIERenderingProcessor &processor, xercesc::DOMNode *node);
    // The items of a select control as the page's list box or group of inputs holds them.
    static std::u16string renderSelectItems(NormalIERenderingProcessor &processor, ControllableNode *select);

private:
    // Shared with an event of the page while it runs: a state replaced or removed meanwhile (its id
    // handed out again, its event object released) lives until the event ends.
    std::map<int32_t, std::shared_ptr<RuntimeState>> states_;
    std::function<void(const BrowserInstruction &)> observer_;
    const RenderingExtension *extension_ = nullptr;
    int32_t lastId_ = 0;
};

} // namespace browser
