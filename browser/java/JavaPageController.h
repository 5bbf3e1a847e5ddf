// The browser controller the Java engine bridge renders through in the Java-engine build: a page the
// engine converted (a tree of the system's XML library with control mirrors) is copied into a DOM
// the renderer walks, rendered by the build's browser controller under its browser id, and kept
// while its runtime state lives; the questions to the user go to the page's window. A page the bridge
// forgets stays shown but reaches no mirror again.
#pragma once

#include "browser/java/JavaBrowserController.h"
#include "jni/engine/BrowserController.h"

#include <set>

#include <xercesc/dom/DOMDocument.hpp>

namespace browser {

class JavaPageController : public sarnet::BrowserController {
public:
    // Renders through controller (kept by the caller).
    explicit JavaPageController(JavaBrowserController &controller);
    ~JavaPageController() override;
    JavaPageController(const JavaPageController &) = delete;
    JavaPageController &operator=(const JavaPageController &) = delete;

    void setRenderCallback(sarnet::RenderCallback callback) override { callback_ = callback; }
    // Throws BrowserControlRenderingException when the page cannot be rendered, store::Exception 0
    // when it has no element.
    int32_t render(Node *root, store::Stream &out) override;
    void forgetBrowser(int32_t browserId) override;
    // Each throws BrowserControllerException when the page is not shown or cannot show the question.
    void alert(int32_t browserId, const std::u16string &text) override;
    bool confirmMessage(int32_t browserId, const std::u16string &question) override;
    bool prompt(int32_t browserId, const std::u16string &text, std::u16string &answer) override;

    // The copy of a kept page (kept while its runtime state lives; a next document replaces it), or
    // null.
    xercesc::DOMDocument *pageDocument(int32_t browserId) const;

private:
    RuntimeState *shown(int32_t browserId) const;

    JavaBrowserController &controller_;
    sarnet::RenderCallback callback_ = nullptr;
    // The pages rendered here: their runtime states go before the XML library does.
    std::set<int32_t> rendered_;
};

} // namespace browser
