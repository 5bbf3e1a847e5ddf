// The location paths the builder reports during a SAX parse of an instance.
#include "xforms/validation/SAXXPathBuilder.h"

#include "xforms/common/XFormsRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

namespace xforms {
namespace {

// Records the builder's path at every element start and at every attribute-level error of the parse.
class PathRecorder : public SAXXPathBuilder {
public:
    PathRecorder() : SAXXPathBuilder(nullptr) {}
    void startElement(const XMLCh *const uri, const XMLCh *const localname, const XMLCh *const qname,
                      const xercesc::Attributes &attrs) override {
        // What an error reported during this element's start tag sees: the parent's path.
        beforeStart.push_back(getCurrentPath());
        SAXXPathBuilder::startElement(uri, localname, qname, attrs);
        afterStart.push_back(getCurrentPath());
    }
    std::vector<std::u16string> beforeStart, afterStart;
};

void parse(PathRecorder &recorder, const std::string &xml) {
    initializeXFormsRuntime();
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setContentHandler(&recorder);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "instance");
    reader->parse(source);
}

TEST(SAXXPathBuilderTest, PathsFollowTheParse) {
    PathRecorder recorder;
    EXPECT_EQ(recorder.getCurrentPath(), u".");
    parse(recorder, R"(<p:root xmlns:p="urn:p" xmlns:q="urn:p">
        <p:order><p:line/><p:line/></p:order>
        <a/><b/><a/>
        <p:x/><q:x/><p:x/>
    </p:root>)");
    const std::vector<std::u16string> expected = {
        u".",
        u"./child::p:order[ position()=1 ]",
        u"./child::p:order[ position()=1 ]/child::p:line[ position()=1 ]",
        u"./child::p:order[ position()=1 ]/child::p:line[ position()=2 ]",
        u"./child::a[ position()=1 ]",
        u"./child::b[ position()=1 ]",
        // Other names do not shift a position: the second a is 2.
        u"./child::a[ position()=2 ]",
        u"./child::p:x[ position()=1 ]",
        // Same local name, another prefix: counted apart.
        u"./child::q:x[ position()=1 ]",
        u"./child::p:x[ position()=2 ]",
    };
    EXPECT_EQ(recorder.afterStart, expected);
    // While a start tag is processed the element has no frame yet: its parent's path applies.
    EXPECT_EQ(recorder.beforeStart[2], u"./child::p:order[ position()=1 ]");
    EXPECT_EQ(recorder.beforeStart[0], u".");
    // Every element has ended, so the path is the document's again.
    EXPECT_EQ(recorder.getCurrentPath(), u".");
}

TEST(SAXXPathBuilderTest, EachDocumentStartsAfresh) {
    PathRecorder recorder;
    // A parse that ends early leaves its open elements behind until the next document starts.
    try {
        parse(recorder, "<r><a><b>");
    } catch (...) {
        // The unclosed elements may fail the parse; only the recorder's state matters here.
    }
    EXPECT_EQ(recorder.getCurrentPath(), u"./child::a[ position()=1 ]/child::b[ position()=1 ]");
    parse(recorder, "<r><a/><a/></r>");
    EXPECT_EQ(recorder.afterStart.back(), u"./child::a[ position()=2 ]");
}

} // namespace
} // namespace xforms
