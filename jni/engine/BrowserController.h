// What the Java engine bridge needs of the browser controller of the Java build: rendering a
// converted page with the mirrors of its controls, forgetting a page whose mirrors are gone, and
// the three questions to the user. The browser integration installs the process's controller.
#pragma once

#include "store/io/Stream.h"

#include "quillxml/lpxcpp.h"

#include <cstdint>
#include <string>

namespace sarnet {

class ControllableNode;

// The mirror of a converted element, or null.
using RenderCallback = ControllableNode *(*)(Element *element);

class BrowserController {
public:
    virtual ~BrowserController() = default;

    // The process's controller; throws store::Exception when none is installed.
    static BrowserController &instance();
    // Installs controller (kept by the caller; null removes it).
    static void install(BrowserController *controller);
    static bool installed();

    virtual void setRenderCallback(RenderCallback callback) = 0;
    // Writes the page whose root is given into out and keeps its state under a new browser id,
    // which it returns.
    virtual int32_t render(Node *root, store::Stream &out) = 0;
    // Drops the page under that id: its mirrors are about to go, so no later event may reach them.
    virtual void forgetBrowser(int32_t browserId) = 0;
    virtual void alert(int32_t browserId, const std::u16string &text) = 0;
    // True for yes.
    virtual bool confirmMessage(int32_t browserId, const std::u16string &question) = 0;
    // Asks for a text, proposing answer; true when confirmed (answer then holds the text).
    virtual bool prompt(int32_t browserId, const std::u16string &text, std::u16string &answer) = 0;
};

} // namespace sarnet
