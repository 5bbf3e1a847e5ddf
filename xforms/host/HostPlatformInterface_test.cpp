// The parts of the host contract the engine implements: parse error reporting and node serialisation;
// and the memory host's own contract (one message per log stream, reset copies, recorded calls).
#include "xforms/host/HostPlatformInterface.h"

#include "xforms/common/StringInputSource.h"
#include "xforms/common/XFormsException.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/host/SecureParser.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xforms;
using xforms::MemoryHost;

namespace {
// Checks how nodes become text, how a fatal parse error is reported, and how MemoryHost, the
// concrete host in all the tests, keeps its log, reset copies and recorded calls. Input is given
// as short literal documents, and results are compared as strings. Text from the serialising calls
// belongs to the caller, so it is copied and then released, here in the helper and by hand in the
// submission test. Instance documents loaded from the host are released by the test as well.
std::u16string serialized(HostPlatformInterface &host, const xercesc::DOMNode *node) {
    XMLCh *text = host.serializeNode(node);
    std::u16string out = text ? text : u"(none)";
    xercesc::XMLString::release(&text);
    return out;
}
} // namespace

TEST(HostPlatformInterfaceTest, SerializesDocumentsWholeAndElementsAsSubtrees) {
    MemoryHost host;
    auto parser = createSecureParser(&host);
    StringInputSource src("<root><child a='1'>text</child></root>", u"mem:doc");
    parser->parse(src);
    xercesc::DOMDocument *doc = parser->getDocument();
    std::u16string whole = serialized(host, doc);
    // Searched for and not compared whole, because a document's text starts with an XML
    // declaration ahead of the root.
    EXPECT_NE(whole.find(u"<?xml"), std::u16string::npos);
    EXPECT_NE(whole.find(u"<root><child a=\"1\">text</child></root>"), std::u16string::npos);
    std::u16string child = serialized(host, doc->getDocumentElement()->getFirstChild());
    // Exact equality shows that an element gets no XML declaration. The double quotes come from
    // the serialiser, since the source used single ones.
    EXPECT_EQ(child, u"<child a=\"1\">text</child>");
    EXPECT_EQ(serialized(host, nullptr), u"(none)");
}

TEST(HostPlatformInterfaceTest, SubmittedDataDeclaresOnlyTheNamespacesItsNamesUse) {
    MemoryHost host;
    // As the master document holds it: the page's declarations and the engine's own on the root.
    const std::string data =
        "<p:order xmlns='' xmlns:p='urn:p' xmlns:h='http://www.w3.org/1999/xhtml'"
        " xmlns:tarvex-velto-xfp='urn:tarvex:hlbw-internal:xfp.1.0' xmlns:xf='http://www.w3.org/2002/xforms'"
        " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xsd='http://www.w3.org/2001/XMLSchema'>"
        "<p:head><id xsi:type='xsd:integer'>7</id></p:head><p:lines q:n='1' xmlns:q='urn:q'><line>a</line>"
        "<o:line xmlns:o='urn:o'/></p:lines><plain><v xmlns='urn:d'><w/></v></plain></p:order>";
    xforms::testing::ParsedXml xml(data);
    // For p:order the unused h, xf and tarvex-velto-xfp declarations go, and so does the empty
    // default one; xsd stays only because an xsi:type value names it. In p:lines the unprefixed
    // line element has no namespace, so no default declaration is added. The w element declares
    // nothing itself and takes urn:d from its parent v.
    struct Case {
        const char16_t *element;
        const char16_t *sent;
    } cases[] = {
        {u"p:order",
         u"<p:order xmlns:p=\"urn:p\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><p:head><id "
         u"xsi:type=\"xsd:integer\">7</id>"
         u"</p:head><p:lines xmlns:q=\"urn:q\" q:n=\"1\"><line>a</line><o:line xmlns:o=\"urn:o\"/></p:lines>"
         u"<plain><v xmlns=\"urn:d\"><w/></v></plain></p:order>"},
        // A subtree takes the declarations its names need from the ancestors it leaves behind.
        {u"p:lines",
         u"<p:lines xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" q:n=\"1\"><line>a</line><o:line xmlns:o=\"urn:o\"/>"
         u"</p:lines>"},
        {u"p:head",
         u"<p:head xmlns:p=\"urn:p\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><id xsi:type=\"xsd:integer\">7</id>"
         u"</p:head>"},
        {u"plain", u"<plain><v xmlns=\"urn:d\"><w/></v></plain>"},
        {u"w", u"<w xmlns=\"urn:d\"/>"},
    };
    for (const Case &c : cases) {
        // Each call prunes a copy, so the cases can share one document: sending p:order does not
        // take away declarations that p:head needs later.
        XMLCh *text = host.serializeSubmission(xml.element(c.element));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), c.sent) << std::string(c.element, c.element + 6);
        xercesc::XMLString::release(&text);
    }
    // A null node gives null and no exception.
    EXPECT_EQ(host.serializeSubmission(nullptr), nullptr);
}

TEST(HostPlatformInterfaceTest, FatalParseErrorIsCodeSevenWithParserMessage) {
    MemoryHost host;
    auto parser = createSecureParser(&host);
    // The open element is never closed, so the root end tag does not match, which is a fatal error
    // in XML.
    StringInputSource src("<root><open></root>", u"mem:bad");
    try {
        parser->parse(src);
        FAIL() << "malformed document parsed";
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 7);
        EXPECT_FALSE(e.getMessage().empty());
        // The message is checked in two pieces, which leaves the exact column out of the test. The
        // line is 1 because the source has no line break. The exception must carry the same parser
        // text that the log quotes.
        EXPECT_TRUE(
            host.hasLog(u"Received parse fatal error \"" + e.getMessage() + u"\" at line, column (1, ", 0));
        EXPECT_TRUE(host.hasLog(u") on resource mem:bad", 0));
    }
}

TEST(MemoryHostTest, LogStreamBecomesOneMessageByTheNextCall) {
    MemoryHost host(3);
    host.beginLog(u"Src", 0, LogLevel::PROGRESS) << u"part one, " << 42;
    // This call is what completes the streamed message before it, so the two records keep the
    // order of the calls.
    host.log(u"Src", u"next", LogLevel::WARNING);
    // Text may still be streamed at a level the host does not log; it just leaves no record, hence
    // the two records expected below.
    host.beginLog(u"Src", 0, LogLevel::RETRIEVAL) << u"above the host's level";
    const auto &r = host.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].message, u"part one, 42");
    EXPECT_EQ(r[0].level, 2);
    EXPECT_EQ(r[1].message, u"next");
}

TEST(MemoryHostTest, ResetCopiesAndRecordedCalls) {
    MemoryHost host;
    host.addDocument(u"http://forms.test/i.xml", "<i>1</i>");
    // An unknown address gives null, unlike a missing reset copy, which throws.
    EXPECT_EQ(host.loadInstance(u"http://forms.test/missing.xml", nullptr), nullptr);
    try {
        // Adding the document is not enough: the reset copy exists only once loadInstance has read
        // that address.
        host.loadResetInstance(u"http://forms.test/i.xml", nullptr);
        FAIL() << "reset copy before first load";
    } catch (const HostPlatformException &e) {
        EXPECT_EQ(e.getMessage(), u"Couldn't find reset instance in hashmap: http://forms.test/i.xml");
    }
    xercesc::DOMDocument *first = host.loadInstance(u"http://forms.test/i.xml", nullptr);
    ASSERT_NE(first, nullptr);
    // Changes the source after the first load. The reset must still give 1, the content as first
    // loaded, and not 2.
    host.addDocument(u"http://forms.test/i.xml", "<i>2</i>");
    xercesc::DOMDocument *reset = host.loadResetInstance(u"http://forms.test/i.xml", nullptr);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(std::u16string(reset->getDocumentElement()->getTextContent()), u"1");
    // One element serves as both submission and data, as only the recorded call matters here; the
    // record holds the data as serialised text.
    host.submitReplaceAll(first->getDocumentElement(), first->getDocumentElement());
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].operation, u"submitReplaceAll");
    EXPECT_EQ(host.calls()[0].data, u"<i>1</i>");
    // This host stores no text, which the empty name tells the caller.
    EXPECT_EQ(host.saveToFile(u"trace"), u"");
    // Both documents belong to the caller, and first had to last until its root had been
    // submitted.
    first->release();
    reset->release();
}
