// The one object between the engine side and the pages the browser shows: a runtime state per
// rendered page under its browser id (its rendering processor, its DOM manipulator, the
// instructions waiting for the page to bind), and the first rendering of a page.
#pragma once

#include "browser/BrowserInstruction.h"
#include "browser/ControllableNode.h"
#include "browser/DOMManipulator.h"
#include "browser/NormalIERenderingProcessor.h"
#include "store/Exception.h"
#include "store/Stream.h"

#include <cstdint>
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
    // The exception of a code with its fixed message.
    static BrowserControllerException of(int32_t code);
};

struct RuntimeState {
    explicit RuntimeState(int32_t id) : browserId(id) {}

    int32_t browserId;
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
    // The hint, help and alert texts of a page's node; all none when there is no such node.
    void getNodeTexts(int32_t browserId, int32_t nodeId, std::optional<std::u16string> &hint,
                      std::optional<std::u16string> &help, std::optional<std::u16string> &alert) const;

private:
    std::map<int32_t, std::unique_ptr<RuntimeState>> states_;
    int32_t lastId_ = 0;
};

} // namespace browser
