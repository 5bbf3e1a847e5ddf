/*
 * Checks the node writer by a round trip: a parsed document is written over an existing file,
 * searched as text for leftovers, then parsed again to compare an attribute and a child's text.
 * The same path afterwards takes a single child element through a serialiser that the test makes
 * and releases itself.
 */
#include "store/xmlio/NodeFile.h"

#include "platform/Text.h"
#include "tests/support/TempInstall.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace {

using namespace store;

using testsupport::readFile;
using testsupport::writeFile;

class NodeFileTest : public ::testing::Test {
protected:
    testsupport::TempInstall install;
};

TEST_F(NodeFileTest, WriteNodeToFileReplacesTheFileWithTheNode) {
    using namespace xercesc;
    XMLPlatformUtils::Initialize();
    {
        const char xml[] = "<root a=\"1\"><child>text</child><other/></root>";
        XercesDOMParser parser;
        // One less than sizeof, to keep the terminating zero out of the XML.
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml), sizeof xml - 1, "mem");
        parser.parse(source);
        DOMDocument *document = parser.getDocument();
        std::string path = install.dir() + "out.xml";
        // Far longer than the document, so any part not cut off would show up as a z.
        writeFile(path, std::string(10000, 'z'));
        writeNodeToFile(document, platform::toUtf16(path));
        std::string written = readFile(path);
        EXPECT_EQ(written.find('z'), std::string::npos);
        XercesDOMParser again;
        LocalFileInputSource file(platform::toUtf16(path).c_str());
        again.parse(file);
        DOMElement *root = again.getDocument()->getDocumentElement();
        ASSERT_TRUE(root);
        EXPECT_EQ(std::u16string(root->getAttribute(u"a")), u"1");
        EXPECT_EQ(std::u16string(root->getFirstChild()->getTextContent()), u"text");
        // A single element, through a writer of the caller's.
        DOMLSSerializer *writer = document->getImplementation()->createLSSerializer();
        writeNodeToFile(document->getDocumentElement()->getFirstChild(), platform::toUtf16(path), writer);
        writer->release();
        EXPECT_NE(readFile(path).find("<child>text</child>"), std::string::npos);
        // Neither the parent element nor anything of the first, longer write may remain.
        EXPECT_EQ(readFile(path).find("root"), std::string::npos);
    }
    // The block above ends first so that the parsers are destroyed while Xerces is still
    // initialised.
    XMLPlatformUtils::Terminate();
}

} // namespace
