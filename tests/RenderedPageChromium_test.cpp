// A rendered form page in a real browser: the sample contact form is rendered by xfrender and
// loaded by headless Chromium, and the page Chromium builds keeps the controls, their page ids,
// values, states and layout.
#include "platform/Text.h"
#include "platform/dom/ScriptedWindow.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::dom::Element;

const char *const chromium = "/usr/bin/chromium";

std::vector<Element *> withAttribute(Element *root, const char16_t *name, const char16_t *value) {
    std::vector<Element *> found;
    for (Element *e : root->all())
        if (e->getAttribute(name) == value)
            found.push_back(e);
    return found;
}

TEST(RenderedPageChromiumTest, TheBrowserBuildsThePageTheRendererMeant) {
    if (!std::filesystem::exists(chromium))
        GTEST_SKIP() << "no Chromium at " << chromium;
    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
    std::filesystem::copy_file(testsupport::sourcePath("examples/contact.xhtml"), dir / "contact.xhtml");
    const std::string html = (dir / "contact.html").string();
    auto rendered =
        testsupport::runProgram(testsupport::toolPath("xfrender"), {(dir / "contact.xhtml").string(), html});
    ASSERT_EQ(rendered.exitCode, 0);
    auto dumped = testsupport::runProgram(
        chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                   "--user-data-dir=" + (dir / "profile").string(), "--dump-dom", "file://" + html});
    ASSERT_EQ(dumped.exitCode, 0);
    platform::dom::ScriptedWindow window(platform::toUtf16(dumped.output));
    Element *body = window.page().body();
    ASSERT_NE(body, nullptr) << dumped.output;
    EXPECT_EQ(body->getAttribute(u"_xid"), u"1");
    EXPECT_EQ(body->getAttribute(u"onload"), u"process(this)");

    // The first group: a row per pair of left-labelled fields, the top labels above their fields.
    auto names = withAttribute(body, u"value", u"Ada Lovelace");
    ASSERT_EQ(names.size(), 1u) << dumped.output;
    Element *name = names[0];
    EXPECT_EQ(name->tagName(), u"INPUT");
    EXPECT_EQ(name->getAttribute(u"_xev"), u"1987");
    EXPECT_NE(name->getAttribute(u"onmouseover"), std::nullopt) << "the field has a hint";
    Element *row = name->parentElement()->parentElement();
    ASSERT_EQ(row->tagName(), u"TR");
    EXPECT_EQ(row->children().size(), 4u) << "name and e-mail share the four-column row";
    auto cities = withAttribute(body, u"value", u"London");
    ASSERT_EQ(cities.size(), 1u);
    EXPECT_TRUE(cities[0]->getAttribute(u"readonly").has_value());
    EXPECT_NE(cities[0]->getAttribute(u"style")->find(u"aquamarine"), std::u16string::npos);
    Element *labelsRow = row->nextSibling()->asElement();
    ASSERT_NE(labelsRow, nullptr);
    EXPECT_EQ(labelsRow->innerText(), u"CitySize");

    // Selections as radio buttons, a list box and check boxes.
    auto radios = withAttribute(body, u"type", u"radio");
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_TRUE(radios[0]->getAttribute(u"checked").has_value());
    EXPECT_EQ(radios[0]->getAttribute(u"name"), radios[1]->getAttribute(u"name"));
    auto selects = body->getElementsByTagName(u"select");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0]->selectedIndex(), 1);
    auto boxes = withAttribute(body, u"type", u"checkbox");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0]->getAttribute(u"checked") && boxes[1]->getAttribute(u"checked"));
    EXPECT_EQ(boxes[0]->parentElement()->getAttribute(u"_xmu"), u"y");

    // The note's markup characters stay text.
    auto notes = body->getElementsByTagName(u"textarea");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->value(), u"Call after 5 <pm> & not on Sundays");
    EXPECT_TRUE(body->getElementsByTagName(u"pm").empty());

    // The repeat shows its label once; the switch its first case; the link its label.
    auto phones = withAttribute(body, u"value", u"07700 900123");
    ASSERT_EQ(phones.size(), 1u);
    auto spans = phones[0]->parentElement()->parentElement()->getElementsByTagName(u"span");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0]->style().get(u"display"), u"none");
    EXPECT_NE(body->innerText().find(u"Summary for"), std::u16string::npos);
    EXPECT_EQ(body->innerText().find(u"not on Sundays", body->innerText().find(u"Summary for")),
              std::u16string::npos)
        << "the second case is not on the page";
    EXPECT_EQ(withAttribute(body, u"class", u"tarv_lk").size(), 1u);
}

} // namespace
