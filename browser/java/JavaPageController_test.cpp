// The Java engine's pages through the Java-engine build's controller, live in the fake browser: the
// converted tree is rendered with its mirrors (the model hidden, a date input with its calendar
// icon), a picked date reaches the engine through the input's mirror, the engine's instructions
// come back converted (a value change, a message; kinds the page does not take are left out), a
// value change without a value gives the error page, and a forgotten page stays shown but reaches
// its mirrors no more.
#include "browser/java/JavaPageController.h"

#include "browser/java/JavaVeltoEventProc.h"
#include "browser/java/MirrorNode.h"
#include "browser/testing/RenderedPage.h"
#include "platform/dom/FakeBrowser.h"
#include "platform/dom/MonthView.h"
#include "store/BufferedStream.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using platform::dom::Element;
namespace com = platform::com;

// A mirror as the bridge makes them, answering events from a script.
class Mirror : public sarnet::ControllableNode {
public:
    Mirror(char type, int32_t mask, std::optional<std::u16string> value) {
        xformsType_ = type;
        eventsBitMask_ = mask;
        eventSource_ = mask != 0;
        value_ = std::move(value);
    }
    void handleEvent(int32_t browserId, int32_t mask, sarnet::InstructionList &instructions) override {
        events.push_back({browserId, mask, value_.value_or(u"(none)")});
        for (auto &answer : answers)
            instructions.push_back(std::move(answer));
        answers.clear();
    }
    struct Event {
        int32_t browserId, mask;
        std::u16string value;
        bool operator==(const Event &) const = default;
    };
    std::vector<Event> events;
    sarnet::InstructionList answers;
};

// The mirrors of the page's elements, as the bridge's converter finds them.
std::map<::Element *, Mirror *> &mirrorOf() {
    static std::map<::Element *, Mirror *> mirrors;
    return mirrors;
}

sarnet::ControllableNode *callback(::Element *element) {
    auto found = mirrorOf().find(element);
    return found == mirrorOf().end() ? nullptr : found->second;
}

std::unique_ptr<sarnet::BrowserInstruction> instruction(char kind, sarnet::ControllableNode *target,
                                                        std::optional<std::u16string> value = std::nullopt) {
    auto made = std::make_unique<sarnet::BrowserInstruction>();
    made->kind = kind;
    made->targetNode = target;
    made->value = std::move(value);
    return made;
}

const char *PAGE = "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
                   "<head><title>T</title><xf:model><xf:instance><d xmlns=''>hidden data</d></xf:instance>"
                   "</xf:model></head><body><p>Dates &amp; names</p>"
                   "<xf:input id='when' format='dd-MON-yyyy'><xf:label>When</xf:label><xf:hint>Pick</xf:hint>"
                   "</xf:input><xf:input id='name'><xf:label>Name</xf:label></xf:input>"
                   "<xf:output id='note'/></body></html>";

struct JavaPage {
    JavaPage() : pages(controller) {
        browser::testing::ProcessLog::instance();
        EXPECT_EQ(parser.xmlinitenc(nullptr, "UTF8"), 0u);
        EXPECT_EQ(
            parser.xmlparseBuffer(reinterpret_cast<const uint8_t *>(PAGE), std::strlen(PAGE), nullptr, 0),
            0u);
        ::Element *root = parser.getDocumentElement();
        mirrorFor(root, u"when", when);
        mirrorFor(root, u"name", name);
        mirrorFor(root, u"note", note);
        pages.setRenderCallback(callback);
        store::BufferedStream out;
        browserId = pages.render(root, out);
        html = browser::testing::RenderedPage::textOf(out);
        fake = std::make_unique<platform::dom::FakeBrowser>([this](const std::u16string &classId) {
            com::ComPtr<com::IDispatch> object;
            if (classId == u"94C307FC-B2B8-4DB4-B616-4690D78BDF41")
                object = com::ComPtr<com::IDispatch>(
                    static_cast<browser::IVeltoEventProc *>(new browser::CJavaVeltoEventProc(controller)));
            else if (classId == u"232E456A-87C3-11D1-8BE3-0000F8754DA1")
                object = com::ComPtr<com::IDispatch>(new platform::dom::MonthView(2026, 3));
            return object;
        });
        fake->load(html, u"plf://mid/page.xhtml");
    }
    ~JavaPage() {
        fake.reset();
        controller.removeAllBrowsers();
        mirrorOf().clear();
        parser.xmlterm();
    }
    // Finds the element with the id attribute below node and gives it the mirror.
    void mirrorFor(::Node *node, const std::u16string &id, Mirror &mirror) {
        for (::Node *c = node->getFirstChild(); c; c = c->getNextSibling()) {
            if (c->getType() != 1)
                continue;
            auto *e = static_cast<::Element *>(c);
            const lpxtext *value = e->getAttribute(reinterpret_cast<const lpxtext *>("id"));
            if (value && platform::toUtf16(reinterpret_cast<const char *>(value)) == id) {
                mirror.setElement(e);
                mirrorOf()[e] = &mirror;
                return;
            }
            mirrorFor(c, id, mirror);
        }
    }
    Element *byId(const std::u16string &id) {
        for (Element *e : fake->page().documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return e;
        return nullptr;
    }

    testsupport::TempInstall install;
    XMLParser parser{};
    Mirror when{'i', 64 | 128 | 256, u"1-JAN-2026"};
    Mirror name{'i', 64 | 128 | 256, std::nullopt};
    Mirror note{'o', 0, u"none yet"};
    browser::JavaBrowserController controller;
    browser::JavaPageController pages;
    int32_t browserId = 0;
    std::u16string html;
    std::unique_ptr<platform::dom::FakeBrowser> fake;
};

TEST(JavaPageControllerTest, RendersTheConvertedPageWithItsMirrorsAndTheCalendar) {
    JavaPage page;
    const std::string html = platform::toUtf8(page.html);
    EXPECT_EQ(html.find("hidden data"), std::string::npos) << "the model is not shown:\n" << html;
    EXPECT_EQ(html.find("xf:"), std::string::npos) << html;
    EXPECT_NE(html.find("Dates &amp; names"), std::string::npos) << html;
    EXPECT_EQ(page.fake->page().body()->getAttribute(u"_xid"),
              platform::widenLatin1(std::to_string(page.browserId)));
    Element *when = page.byId(u"when");
    ASSERT_NE(when, nullptr) << html;
    EXPECT_EQ(when->value(), u"1-JAN-2026");
    EXPECT_EQ(when->getAttribute(u"_xev"), u"448");
    platform::dom::Node *next = when->nextSibling();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->asElement(), nullptr);
    EXPECT_EQ(next->asElement()->getAttribute(u"_xid"), u"_xci");
    EXPECT_EQ(next->asElement()->getAttribute(u"_xfm"), u"dd-MON-yyyy");
    EXPECT_EQ(next->asElement()->getAttribute(u"_xev"), u"1");
    EXPECT_NE(page.byId(u"tarv_cal"), nullptr);
    EXPECT_NE(page.byId(u"name"), nullptr);
    EXPECT_NE(html.find("none yet"), std::string::npos);
    EXPECT_NE(page.pages.pageDocument(page.browserId), nullptr);
}

TEST(JavaPageControllerTest, APickedDateGoesToTheEngineAndItsInstructionsComeBackConverted) {
    JavaPage page;
    auto &log = browser::testing::ProcessLog::instance();
    page.when.answers.push_back(instruction(sarnet::ACT_VALUE_CHANGE, &page.note, u"seen 7-MAR-2026"));
    auto message = instruction(sarnet::ACT_MOD_MSG, nullptr);
    message->message = u"Saved";
    page.when.answers.push_back(std::move(message));
    page.when.answers.push_back(instruction(sarnet::ACT_REPLACE, &page.note));
    Element *when = page.byId(u"when");
    ASSERT_NE(when, nullptr);
    ASSERT_NE(when->nextSibling(), nullptr);
    page.fake->click(when->nextSibling()->asElement());
    const size_t mark = log.mark();
    ASSERT_TRUE(page.fake->pickDate(u"mv", 7));
    EXPECT_EQ(when->value(), u"7-MAR-2026");
    ASSERT_EQ(page.when.events.size(), 1u);
    EXPECT_EQ(page.when.events[0], (Mirror::Event{page.browserId, 64, u"7-MAR-2026"}))
        << "the mirror holds the page's value when the engine hears of it";
    EXPECT_EQ(page.byId(u"note")->innerText(), u"seen 7-MAR-2026");
    const auto &records = page.fake->window().records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().text, u"Saved");
    EXPECT_TRUE(log.loggedSince(mark, "Enter value change instruction processing."));
    EXPECT_TRUE(
        log.loggedSince(mark, "The replace instruction of the Java engine is not applied to the page."));

    // A value change without a value (the answer to the next field's focus): the error page takes
    // the window.
    page.name.answers.push_back(instruction(sarnet::ACT_VALUE_CHANGE, &page.note));
    const size_t before = log.mark();
    page.fake->focus(page.byId(u"name"));
    EXPECT_EQ(page.name.events.size(), 1u);
    EXPECT_TRUE(log.loggedSince(
        before, "BC::BrowserController-&gt;processInstructions: Fail to process value change instruction due "
                "to null value."));
    EXPECT_GE(page.fake->pagesWritten(), 1);
}

TEST(JavaPageControllerTest, QuestionsGoToThePageAndAForgottenPageTakesNoEvents) {
    JavaPage page;
    page.fake->window().answerPrompt(u"draft-2");
    std::u16string answer = u"draft";
    EXPECT_TRUE(page.pages.prompt(page.browserId, u"Save as", answer));
    EXPECT_EQ(answer, u"draft-2");
    page.pages.alert(page.browserId, u"Hello");
    EXPECT_EQ(page.fake->window().records().back().text, u"Hello");

    Element *name = page.byId(u"name");
    page.pages.forgetBrowser(page.browserId);
    page.fake->type(name, u"x");
    page.fake->key(name, 9);
    EXPECT_TRUE(page.name.events.empty());
    EXPECT_EQ(page.fake->pagesWritten(), 0) << "the page stays as it is";
    EXPECT_THROW(page.pages.alert(page.browserId + 1, u"no such page"), browser::BrowserControllerException);
    // Once its event object let go of the page, its copy goes with the next page forgotten.
    page.fake.reset();
    EXPECT_NE(page.pages.pageDocument(page.browserId), nullptr);
    page.pages.forgetBrowser(page.browserId + 1);
    EXPECT_EQ(page.pages.pageDocument(page.browserId), nullptr);
}

} // namespace
