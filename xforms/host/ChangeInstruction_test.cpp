// Change records: type names, text form and XML form, and well-formedness of the XML form.
#include "xforms/host/ChangeInstruction.h"

#include "platform/Text.h"
#include "xforms/common/StringInputSource.h"
#include "xforms/common/XFormsException.h"
#include "xforms/host/SecureParser.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xforms;

// Checks both renderings of a change record, first against exact strings and then by parsing the
// XML back. FormCase rows feed the parameterised test, one record and its two expected texts each,
// while separate tests cover the name of each type code and the layout of a list. The last test
// puts awkward values into records, encodes their XML as UTF-16 bytes, parses it and compares the
// element's text with the value that went in.
struct FormCase {
    ChangeInstruction change;
    const char16_t *text;
    const char16_t *xml;
};

// The expected text form tells the cases apart.
void PrintTo(const FormCase &c, std::ostream *os) {
    *os << platform::toUtf8(c.text);
}

class ChangeInstructionFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ChangeInstructionFormTest, TextAndXmlForms) {
    // A copy is needed because GetParam() is const, while toString() and toXml() fill the record's
    // buffer and so are not.
    ChangeInstruction c = GetParam().change;
    EXPECT_EQ(c.toString(), GetParam().text);
    // Runs on the same record after toString(), so it also shows that the XML form fully replaces
    // the sentence left in the shared buffer.
    EXPECT_EQ(c.toXml(), GetParam().xml);
}

// The inner braces pick the constructor: a string third argument sets the value, a number followed
// by a bool sets the index, and a lone bool sets canIgnore. The two removenode rows show that
// index 2 is written and index 0 is left out. The show-msg-modal row has its value in the XML
// only, and the last row is raw in the sentence but escaped in the XML.
INSTANTIATE_TEST_SUITE_P(
    Records, ChangeInstructionFormTest,
    ::testing::Values(FormCase{{0, 7, u""},
                               u"Instruction Type: set-value - '' on target 7",
                               u"<change target='7' type='set-value'/>"},
                      FormCase{{0, 7, u"Ann"},
                               u"Instruction Type: set-value - 'Ann' on target 7",
                               u"<change target='7' type='set-value'>Ann</change>"},
                      FormCase{{4, 12, 2, false},
                               u"Instruction Type: removenode on target 12 on index 2",
                               u"<change target='12' type='removenode' index='2'/>"},
                      FormCase{{4, 12, 0, false},
                               u"Instruction Type: removenode on target 12",
                               u"<change target='12' type='removenode'/>"},
                      FormCase{{20, 3, u"4"},
                               u"Instruction Type: set-repeat-current - '4' on target 3",
                               u"<change target='3' type='set-repeat-current'>4</change>"},
                      FormCase{{17, 9, true},
                               u"Instruction Type: set-disabled on target 9 [canIgnore]",
                               u"<change target='9' type='set-disabled'/>"},
                      FormCase{{7, 1, u"Saved"},
                               u"Instruction Type: show-msg-modal on target 1",
                               u"<change target='1' type='show-msg-modal'>Saved</change>"},
                      FormCase{{0, 7, u"a<b & c"},
                               u"Instruction Type: set-value - 'a<b & c' on target 7",
                               u"<change target='7' type='set-value'>a&lt;b &amp; c</change>"}));

TEST(ChangeInstructionTest, TypeNames) {
    // Written out again instead of taken from the code under test, so that a reordered or renamed
    // table entry fails here.
    const char16_t *names[] = {u"set-value",
                               u"show",
                               u"hide",
                               u"addnode",
                               u"removenode",
                               u"set-selected",
                               u"set-unselected",
                               u"show-msg-modal",
                               u"show-msg-modeless",
                               u"show-msg-ephemeral",
                               u"value-is-invalid",
                               u"value-is-valid",
                               u"set-readonly",
                               u"set-readwrite",
                               u"set-required",
                               u"set-optional",
                               u"set-enabled",
                               u"set-disabled",
                               u"show-help",
                               u"show-hint",
                               u"set-repeat-current",
                               u"setfocus"};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(std::u16string(ChangeInstruction::typeName(i)), names[i]) << i;
    // The nearest codes on either side of the valid range 0 to 21 both fall back to the first
    // name.
    EXPECT_EQ(std::u16string(ChangeInstruction::typeName(22)), u"set-value");
    EXPECT_EQ(std::u16string(ChangeInstruction::typeName(-1)), u"set-value");
}

TEST(ChangeInstructionTest, ChangeListXml) {
    // An empty list still gives the opening and closing tags, with nothing between them.
    EXPECT_EQ(changeListToXml({}), u"\t<changelist>\n\t</changelist>\n");
    // The false for b selects the canIgnore constructor and is not an index, so b has index 0 and
    // no value, and its element comes out self-closed without an index attribute.
    ChangeInstruction a(0, 1, u"x"), b(16, 2, false);
    EXPECT_EQ(changeListToXml({&a, &b}),
              u"\t<changelist>\n\t\t<change target='1' type='set-value'>x</change>\n"
              u"\t\t<change target='2' type='set-enabled'/>\n\t</changelist>\n");
}

// Whatever a page puts into a value, the trace stays parseable and keeps every character XML can carry.
TEST(ChangeInstructionTest, XmlFormIsWellFormedForAnyValue) {
    // The values cover markup that would close the element early, text that looks like entities or
    // a comment, both kinds of quote, control characters that XML 1.0 forbids, unpaired
    // surrogates, a valid surrogate pair next to two noncharacters, and an XML declaration in the
    // middle of content.
    const std::u16string values[] = {
        u"</change><evil/>",
        u"]]> & &amp; &#0; <!-- -->",
        u"quote ' and \" and > <",
        std::u16string(u"ctl\x01\x08\x0b\x1f end"),
        std::u16string(u"lone \xD800 high and \xDC00 low"),
        std::u16string(u"pair \xD83D\xDE00 ok \xFFFE\xFFFF"),
        u"<?xml version='1.0'?>",
    };
    for (const auto &v : values) {
        ChangeInstruction c(0, 1, v);
        std::u16string xml = c.toXml();
        std::string bytes;
        // UTF-16LE bytes with a byte-order mark, so the parser sees exactly these characters.
        bytes += "\xFF\xFE";
        for (char16_t ch : xml) {
            // Low byte first, as the byte-order mark announces: the less-than sign, 0x003C, goes
            // out as 3C 00. Splitting units by hand also carries an unpaired surrogate through as
            // it is, where a text conversion might alter or reject it.
            bytes.push_back(static_cast<char>(ch & 0xFF));
            bytes.push_back(static_cast<char>(ch >> 8));
        }
        auto parser = createSecureParser(nullptr);
        StringInputSource src(bytes, u"mem:change");
        ASSERT_NO_THROW(parser->parse(src));
        // Checked besides the exception because a parser can count an error and still carry on.
        ASSERT_EQ(parser->getErrorCount(), 0u) << std::string(bytes.begin(), bytes.end());
        xercesc::DOMElement *root = parser->getDocument()->getDocumentElement();
        ASSERT_NE(root, nullptr);
        // The parser has resolved the escapes by now, so an escaped ampersand is one character
        // again and the lengths can be compared.
        std::u16string text = root->getTextContent();
        // Characters XML can carry come back unchanged; the others are replaced, never dropped silently.
        EXPECT_EQ(text.size(), v.size());
        // None of the input values contains U+FFFD, so finding it means that a character was
        // replaced, and then only the length is compared. Without it the text must match exactly.
        if (text.find(u'\xFFFD') == std::u16string::npos) {
            EXPECT_EQ(text, v);
        }
    }
}
