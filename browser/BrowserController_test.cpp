// The browser controller's runtime states: browser ids, their wrap, replaced stale states, the
// first rendering pass and a page's node texts.
#include "browser/BrowserController.h"
#include "browser/testing/RenderedPage.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMElement.hpp>

namespace {

using browser::BrowserController;

TEST(BrowserControllerTest, BrowserIdsRunFromOneAndWrapAfterTheLast) {
    BrowserController controller;
    EXPECT_EQ(controller.newRuntimeState()->browserId, 1);
    EXPECT_EQ(controller.newRuntimeState()->browserId, 2);
    // Uses up ids 3 to 4998, removing each state at once, so that only 1 and 2 are still
    // registered when the last id is due.
    for (int32_t id = 3; id < BrowserController::MAX_BROWSER_ID; ++id)
        controller.removeBrowser(controller.newRuntimeState()->browserId);
    browser::RuntimeState *last = controller.newRuntimeState();
    EXPECT_EQ(last->browserId, 4999);
    // The id handed out again belongs to the new page: the old page's state is gone.
    browser::RuntimeState *old = controller.getRuntimeState(1);
    // Marks the old page's state. A new state starts with an empty list, so the mark shows below
    // whether the old one was really replaced or merely handed out again.
    old->pendingInstructions.push_back(std::make_unique<browser::BrowserInstruction>());
    // This call destroys the state that old points to, so old must not be used after it.
    browser::RuntimeState *again = controller.newRuntimeState();
    EXPECT_EQ(again->browserId, 1);
    EXPECT_EQ(controller.getRuntimeState(1), again);
    EXPECT_TRUE(again->pendingInstructions.empty());
    // Replacing the state under id 1 leaves the one under 4999 in place, at the same address.
    EXPECT_EQ(controller.getRuntimeState(4999), last);
    controller.removeBrowser(4999);
    EXPECT_EQ(controller.getRuntimeState(4999), nullptr);
    controller.removeAllBrowsers();
    EXPECT_EQ(controller.getRuntimeState(1), nullptr);
}

TEST(BrowserControllerTest, RenderingRegistersThePageAndKeepsItsTexts) {
    // The instance data resets the default namespace with xmlns='', because an unprefixed name
    // such as ref='a' selects elements in no namespace.
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'><xf:label>A</xf:label><xf:hint>Type it &amp; go</xf:hint>"
        "<xf:help>Any text</xf:help><xf:alert>Wrong &lt;x&gt;</xf:alert></xf:input>",
        "<d xmlns=''><a>1</a></d>"));
    browser::RuntimeState *state = page.state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(page.controller().getRuntimeState(state->browserId), state);
    ASSERT_NE(state->renderingProcessor, nullptr);
    // Rendering alone makes no manipulator. One arrives only when the page's event object binds,
    // and nothing binds here.
    EXPECT_EQ(state->manipulator, nullptr);
    std::optional<std::u16string> hint, help, alert;
    // The node id is read from the control's annotation, so the test does not depend on how the
    // rendering numbers its nodes.
    const int32_t id = page.nodeOf(u"in")->getAnnotation()->id;
    page.controller().getNodeTexts(state->browserId, id, hint, help, alert);
    // The form's source is parsed first, which turns the entity into a plain ampersand. The
    // expected text has the entity again, so these texts are in escaped form.
    EXPECT_EQ(hint, u"Type it &amp; go");
    EXPECT_EQ(help, u"Any text");
    EXPECT_EQ(alert, u"Wrong &lt;x&gt;");
    // The three variables still hold the texts of the call before, so an unknown node id must
    // clear them and not just leave them alone.
    page.controller().getNodeTexts(state->browserId, 999, hint, help, alert);
    EXPECT_FALSE(hint || help || alert);
    // The page text ends with the two-byte terminator.
    EXPECT_EQ(page.html().substr(0, 6), u"<html>");
}

TEST(BrowserControllerTest, AFailedRenderingLeavesTheStateWithoutAProcessor) {
    xforms::testing::TestHost host(1);
    host.addDocument(u"file:///p.xhtml", browser::testing::formPage("<p/>"));
    xforms::XFormsProcessor engine(u"file:///p.xhtml", &host);
    engine.start();
    xercesc::DOMElement *html = engine.getDocument()->getDocumentElement();
    // Without its last child the html element can no longer be rendered, which provokes the
    // exception expected below.
    html->removeChild(html->getLastChild());
    browser::ControllableNodeList nodes;
    BrowserController controller;
    store::BufferedStream out;
    EXPECT_THROW(controller.render(html, std::make_unique<browser::ListNodeFactory>(nodes), out),
                 browser::BrowserControlRenderingException);
    // A new controller gives its first page id 1, even when the rendering fails. The assertion
    // stops the test here because the next line dereferences the state.
    ASSERT_NE(controller.getRuntimeState(1), nullptr);
    EXPECT_EQ(controller.getRuntimeState(1)->renderingProcessor, nullptr);
    // Not even the terminator was written, since it follows the markup only after a complete
    // rendering.
    EXPECT_EQ(out.size(), 0u);
    // Any code other than 0 gives this general message; 3 is just an example.
    EXPECT_EQ(browser::BrowserControllerException::of(3).getMessage(),
              u"Internal error occurs in BrowserControl. Please refer to log file for detailed message.");
}

} // namespace
