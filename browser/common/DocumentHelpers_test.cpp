// Address escaping, and serialisation that drops XForms message tags but keeps their text.
#include "browser/common/DocumentHelpers.h"

#include "platform/Text.h"
#include "store/xmlio/SecureXml.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <memory>

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>

using namespace browser;

namespace {

// Checks address escaping against a table of inputs, and the message filter by running it inside a
// real Xerces serialiser. The table covers UTF-8 bytes, where one é becomes %C3%A9, existing
// escapes such as %25 that must stay, and text after ? or # that is left alone.
TEST(EscapeURLTest, EscapesUnsafeCharactersBeforeTheQueryOnly) {
    struct Case {
        std::u16string url, escaped;
    } cases[] = {
        {u"plf://h/a b.xhtml", u"plf://h/a%20b.xhtml"},
        {u"plf://h/été", u"plf://h/%C3%A9t%C3%A9"},
        {u"plf://h/<x>\"{|}\\^`[]", u"plf://h/%3Cx%3E%22%7B%7C%7D%5C%5E%60%5B%5D"},
        {u"plf://h/tab\there", u"plf://h/tab%09here"},
        {u"plf://h/100%25/~x-y_z.html", u"plf://h/100%25/~x-y_z.html"},
        {u"plf://h/a b?q=a b&c=<d>", u"plf://h/a%20b?q=a b&c=<d>"},
        {u"plf://h/a b#frag ment", u"plf://h/a%20b#frag ment"},
    };
    for (const auto &c : cases) {
        // Starts non-empty, so a result appended to old content would fail the comparison.
        std::u16string out = u"old";
        EXPECT_TRUE(escapeURL(c.url, out)) << platform::toUtf8(c.url);
        EXPECT_EQ(out, c.escaped) << platform::toUtf8(c.url);
    }
    std::u16string out = u"old";
    EXPECT_FALSE(escapeURL(u"", out));
    EXPECT_EQ(out, u"");
}

TEST(MessageWriterFilterTest, KeepsAMessagesTextAndDropsItsTags) {
    store::initializeXml();
    // The second message differs in case in both its name and its namespace and still loses its
    // tags; the last one has no namespace, so it is an ordinary element and keeps them.
    xforms::testing::ParsedXml page(
        "<p xmlns:xf='http://www.w3.org/2002/xforms'>before <xf:message level='modal'>"
        "Hello <b>you</b></xf:message><XF:MESSAGE xmlns:XF='HTTP://WWW.W3.ORG/2002/XFORMS'>"
        "again</XF:MESSAGE><message>kept</message></p>");
    auto *implementation = page.document()->getImplementation();
    // Xerces objects of this kind are freed with release, not delete, hence the custom deleter.
    std::unique_ptr<xercesc::DOMLSSerializer, void (*)(xercesc::DOMLSSerializer *)> writer(
        implementation->createLSSerializer(), [](xercesc::DOMLSSerializer *w) { w->release(); });
    MessageWriterFilter filter;
    // A mask of 0 would show no nodes if it were honoured; the next check proves it is ignored.
    filter.setWhatToShow(0);
    EXPECT_EQ(filter.getWhatToShow(), xercesc::DOMNodeFilter::SHOW_ELEMENT);
    writer->setFilter(&filter);
    XMLCh *text = writer->writeToString(page.document()->getDocumentElement());
    EXPECT_EQ(platform::toUtf8(text), "<p xmlns:xf=\"http://www.w3.org/2002/xforms\">before Hello "
                                      "<b>you</b>again<message>kept</message></p>");
    // The caller owns the string that writeToString returns.
    xercesc::XMLString::release(&text);
}

} // namespace
