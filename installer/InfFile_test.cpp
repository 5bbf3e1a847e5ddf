// The setup information file reader: which lines are entries, where sections begin and end, how
// entries split into fields.
#include "installer/InfFile.h"

#include "installer/SetupException.h"
#include "installer/testing/SetupFixture.h"

namespace {

using installer::InfEntry;
using installer::SetupException;
using installer::splitEntry;

class InfFileTest : public installer::test::SetupFixture {
protected:
    std::vector<std::string> entries(const std::string &header) {
        std::vector<std::string> out;
        state.inf.forEachEntry(header, [&](const std::string &e) { out.push_back(e); });
        return out;
    }
};

TEST_F(InfFileTest, SectionsAndTheirEntries) {
    useInf("; leading comment\n"
           "[Project.VELTO]\n"
           "First\n"
           "Second\r\n"
           "[add.velto] trailing text is ignored\n"
           "bin\\a.dll=bin\\b.dll\n"
           "; a comment\n"
           "\tindented=x\n"
           " blank=x\n"
           "\n"
           "\r\n"
           "last=entry\n"
           "[Unknown]\n"
           "not=in add\n"
           " [DIRECTORY.VELTO]\n"
           "hidden\n"
           "[DIRECTORY.VELTO]\n"
           "bin\n"
           "bin\\sub");
    struct Case {
        const char *header;
        std::vector<std::string> entries;
    } cases[] = {
        {"[Project.VELTO]", {"First", "Second"}},
        // Header case does not matter; a line starting with "[" ends the section, named or not.
        {"[ADD.VELTO]", {"bin\\a.dll=bin\\b.dll", "last=entry"}},
        // The first header counts: one preceded by a blank is not a header. No line end at the end.
        {"[DIRECTORY.VELTO]", {"bin", "bin\\sub"}},
        {"[Missing.VELTO]", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entries(c.header), c.entries) << c.header;
    // Sections read in any order and again.
    EXPECT_EQ(entries("[Project.VELTO]").size(), 2u);
}

TEST_F(InfFileTest, AnEntryLongerThan255IsRefusedWholeNotSplit) {
    const std::string fits(255, 'a');
    const std::string over(256, 'b');
    useInf("[ADD.VELTO]\n" + fits + "\n;" + over + "\n[DIRECTORY.VELTO]\n" + over + "\n");
    EXPECT_EQ(entries("[ADD.VELTO]"), std::vector<std::string>{fits}) << "a long comment is still a comment";
    try {
        entries("[DIRECTORY.VELTO]");
        FAIL() << "nothing thrown";
    } catch (const SetupException &e) {
        EXPECT_EQ(e.getCode(), installer::INF_LINE_TOO_LONG);
    }
}

TEST(InfEntryTest, EntriesSplitAtTheirSectionsSeparators) {
    struct Case {
        const char *entry;
        bool semicolon;
        std::u16string first, second;
    } cases[] = {
        {"bin\\a.dll=bin\\b.dll", true, u"bin\\a.dll", u"bin\\b.dll"},
        {"src=dst;comment", true, u"src", u"dst"},                // "=;": text after ";" is not part of it
        {"TVX_NLS33=nls;data", false, u"TVX_NLS33", u"nls;data"}, // "=": ";" belongs to it
        {"==src==;dst", true, u"src", u"dst"},                    // separators before either field skipped
        {"a=b=c", false, u"a", u"b"},
        {"name=With Blanks ", true, u"name", u"With Blanks "},
    };
    for (const auto &c : cases) {
        InfEntry e = splitEntry(c.entry, c.semicolon);
        EXPECT_EQ(e.first, c.first) << c.entry;
        EXPECT_EQ(e.second, c.second) << c.entry;
    }
    for (const char *incomplete : {"alone", "alone=", "alone=;;", "=", "=alone"}) {
        try {
            splitEntry(incomplete, true);
            ADD_FAILURE() << incomplete << ": nothing thrown";
        } catch (const SetupException &e) {
            EXPECT_EQ(e.getCode(), installer::INF_ENTRY_INCOMPLETE) << incomplete;
        }
    }
}

} // namespace
