// The remote page DOM: reads answered from the copy, every change applied to the copy and recorded
// with the names the live page resolves (paths, handles of nodes taken out), addresses in sent HTML
// rewritten, the page's reported state taken in, and questions asked of the page.
#include "gateway/RemotePage.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace {

using gateway::Json;
using gateway::RemotePage;

struct Recorder : RemotePage::Conversation {
    Json ops = Json::array();
    std::vector<Json> questions;
    std::deque<Json> answers;
    void operation(Json op) override { ops.push_back(std::move(op)); }
    std::optional<Json> ask(Json question) override {
        questions.push_back(question);
        if (answers.empty())
            return std::nullopt;
        Json answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

std::string rewrite(const std::string &text) {
    std::string out = text;
    for (size_t at = out.find("plf://"); at != std::string::npos; at = out.find("plf://", at))
        out.replace(at, 6, "http://gw/plf/");
    return out;
}

class RemotePageTest : public ::testing::Test {
protected:
    RemotePageTest() { page.setConversation(&recorder); }
    platform::dom::Element *body() { return page.document()->body(); }

    RemotePage page{"<html><head><title>t</title></head><body><div id='a'><p>x</p>text<span>s</span></div>"
                    "<input id='i' value='old'><input type='checkbox'></body></html>",
                    rewrite};
    Recorder recorder;
};

TEST_F(RemotePageTest, ChangesAreAppliedAndRecordedByPathOrHandle) {
    platform::dom::Element *div = body()->children()[0];
    platform::dom::Element *p = div->children()[0];
    EXPECT_EQ(page.ref(div), (Json{{"p", {1, 0}}}));
    EXPECT_EQ(page.ref(p), (Json{{"p", {1, 0, 0}}}));

    div->setAttribute(u"class", u"k");
    div->style().set(u"display", u"none");
    ASSERT_EQ(div->removeChild(p), p);
    EXPECT_EQ(page.ref(p), (Json{{"d", 1}})) << "a node out of the tree keeps its handle";
    div->appendChild(p);
    EXPECT_TRUE(div->insertAdjacentHTML(u"beforeEnd", u"<a href='plf://h/x'>l</a>"));
    EXPECT_FALSE(div->insertAdjacentHTML(u"nowhere", u"<b/>"));
    EXPECT_EQ(recorder.ops, Json::parse(R"([
        ["attr", {"p": [1, 0]}, "class", "k"],
        ["style", {"p": [1, 0]}, "display", "none"],
        ["remove", {"p": [1, 0]}, {"p": [1, 0, 0]}, 1],
        ["append", {"p": [1, 0]}, {"d": 1}],
        ["adjacent", {"p": [1, 0]}, "beforeEnd", "<a href='http://gw/plf/h/x'>l</a>"]
    ])"))
        << recorder.ops.dump();

    // The copy changed the same way: the paragraph moved to the end, before the new link.
    std::vector<platform::dom::Element *> children = div->children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1]->tagName(), u"P");
    EXPECT_EQ(children[2]->getAttribute(u"href"), u"http://gw/plf/h/x");
    EXPECT_EQ(div->getAttribute(u"class"), u"k");
    EXPECT_EQ(div->style().get(u"display"), u"none");
    // Child nodes: the text, the span, the paragraph, the link.
    EXPECT_EQ(page.elementAt(Json::array({1, 0, 3})), children[2]);
    EXPECT_EQ(page.elementAt(Json::array({1, 0, 0})), nullptr) << "a text node is no element";
    EXPECT_EQ(page.elementAt(Json::array({7})), nullptr);
}

TEST_F(RemotePageTest, TakesInWhatThePageReportsAndAsksItsQuestions) {
    // Elements in document order: html, head, title, body, div, p, span, input, input.
    page.applyState(
        Json::parse(R"([[7, "typed", null, null], [8, null, true, null], [99, "x", null, null]])"));
    std::vector<platform::dom::Element *> inputs = body()->getElementsByTagName(u"input");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->value(), u"typed");
    EXPECT_TRUE(inputs[1]->checked());
    EXPECT_TRUE(recorder.ops.empty()) << "the page's own state is not sent back";
    page.setExpandos(inputs[0], Json{{"_xhd", 42}, {"onclick", "x"}});
    EXPECT_EQ(inputs[0]->getAttribute(u"_xhd"), u"42");
    EXPECT_EQ(inputs[0]->getAttribute(u"onclick"), std::nullopt);

    recorder.answers = {true, "name"};
    EXPECT_TRUE(page.confirm(u"sure?"));
    EXPECT_EQ(page.prompt(u"Name:", u"d"), u"name");
    EXPECT_EQ(page.prompt(u"Again:", u""), std::nullopt) << "no answer: cancelled";
    ASSERT_EQ(recorder.questions.size(), 3u);
    EXPECT_EQ(recorder.questions[1], (Json{{"kind", "prompt"}, {"text", "Name:"}, {"default", "d"}}));

    page.navigate(u"plf://h/next");
    page.alert(u"<b>note</b>");
    const int32_t timer = page.setTimeout(u"processHint()", 1000);
    page.clearTimeout(timer);
    EXPECT_NE(page.showModelessDialog(u"plf://.xpage/help", u"", u"resizable:yes"), nullptr);
    EXPECT_EQ(
        recorder.ops,
        (Json::array(
            {Json::array({"navigate", "http://gw/plf/h/next"}), Json::array({"alert", "<b>note</b>"}),
             Json::array({"timeout", timer, "processHint()", 1000}), Json::array({"cleartimeout", timer}),
             Json::array({"open", "http://gw/plf/.xpage/help", "resizable:yes"})})));

    page.setConversation(nullptr);
    EXPECT_FALSE(page.confirm(u"no page")) << "between calls nothing is asked";
}

TEST_F(RemotePageTest, TakesInStateByPathAndSendsOnlyChangesThatChangeTheCopy) {
    // The page names the elements it reports by path after its first call.
    page.applyState(Json::parse(
        R"([[[1, 1], "typed", null, null], [[1, 2], null, true, null], [[1, 9], "x", null, null]])"));
    std::vector<platform::dom::Element *> inputs = body()->getElementsByTagName(u"input");
    EXPECT_EQ(inputs[0]->value(), u"typed");
    EXPECT_TRUE(inputs[1]->checked());
    EXPECT_TRUE(recorder.ops.empty()) << "the page's own state is not sent back";

    platform::dom::Element *div = body()->children()[0];
    platform::dom::Element *span = div->children()[1];
    // What the page already shows is not sent: the same value, check mark, text, style, class,
    // attribute and read-only state, and a change made twice.
    inputs[0]->setValue(u"typed");
    inputs[1]->setChecked(true);
    inputs[0]->setReadOnly(false);
    span->setInnerText(u"s");
    span->setAttribute(u"title", u"t");
    span->setAttribute(u"title", u"t");
    span->setClassName(u"c");
    span->setClassName(u"c");
    div->style().set(u"display", u"none");
    div->style().set(u"display", u"none");
    div->style().setCssText(u"display:none;");
    inputs[0]->setValue(u"engine");
    inputs[0]->setValue(u"engine");
    span->setInnerText(u"26");
    span->setInnerText(u"26");
    inputs[0]->setReadOnly(true);
    inputs[0]->setReadOnly(true);
    EXPECT_EQ(recorder.ops, Json::parse(R"([
        ["attr", {"p": [1, 0, 2]}, "title", "t"],
        ["class", {"p": [1, 0, 2]}, "c"],
        ["style", {"p": [1, 0]}, "display", "none"],
        ["value", {"p": [1, 1]}, "engine"],
        ["text", {"p": [1, 0, 2]}, "26"],
        ["readonly", {"p": [1, 1]}, true]
    ])"))
        << recorder.ops.dump();
}

} // namespace

TEST(RemotePageCopyTest, TheCopyIsParsedOnceWhicheverThreadAsksFirst) {
    std::string html = "<html><head><title>t</title></head><body>";
    for (int i = 0; i < 2000; ++i)
        html += "<input id='i" + std::to_string(i) + "' value='" + std::to_string(i) + "'>";
    html += "</body></html>";
    RemotePage page(html, rewrite);
    // A parse ahead on other threads, while a read of the page needs the copy at once.
    std::vector<std::thread> ahead;
    for (int i = 0; i < 3; ++i)
        ahead.emplace_back([&page] { page.prepare(); });
    platform::dom::Element *last = page.elementAt(Json::array({1, 1999}));
    for (std::thread &t : ahead)
        t.join();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value(), u"1999");
    EXPECT_EQ(page.document()->body()->children().size(), 2000u) << "one copy, parsed once";
    page.prepare();
    EXPECT_EQ(page.elementAt(Json::array({1, 1999})), last) << "a later prepare keeps the copy";
}
