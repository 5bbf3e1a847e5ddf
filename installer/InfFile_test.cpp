// The setup information file reader: which lines are entries, where sections begin and end, how
// entries split into fields, and the check that refuses a file whose entries leave their folder.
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

TEST_F(InfFileTest, TheCheckRefusesEntriesThatLeaveTheirFolderNamingFileLineAndEntry) {
    struct Case {
        std::string entry;
        int code; // 0: accepted
    } cases[] = {
        {"bin\\a.so=bin\\a.so", 0},
        {"readme.txt=Read Me", 0},
        {"TVX_NLS33=nlsdata", 0},
        {"nlsdata", 0},
        {"bin\\..x\\file=bin\\x..y", 0}, // dots inside a name are a name
        {"src=dst;see ..\\notes", 0},    // a comment after ";" that is no part of a path
        {"..\\..\\etc\\passwd=bin\\p", installer::INF_ENTRY_OUTSIDE},
        {"a.so=bin\\..\\..\\..\\outside.so", installer::INF_ENTRY_OUTSIDE},
        {"a.so=/tmp/outside.so", installer::INF_ENTRY_OUTSIDE},
        {"a.so=\\Windows\\a.so", installer::INF_ENTRY_OUTSIDE},
        {"a.so=C:\\Windows\\a.so", installer::INF_ENTRY_OUTSIDE},
        {"TVX_NLS33=..", installer::INF_ENTRY_OUTSIDE},
        {"..", installer::INF_ENTRY_OUTSIDE},
        {"bin/../..", installer::INF_ENTRY_OUTSIDE},
        {"bin\\.. \\x", installer::INF_ENTRY_OUTSIDE}, // ".. " is ".." on Windows
        {"target=", installer::INF_ENTRY_INCOMPLETE},
        {std::string(256, 'a'), installer::INF_LINE_TOO_LONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        useInf("; a comment line\n[Project.VELTO]\nName\n[ADD.VELTO]\n" + c.entry + "\n");
        try {
            state.inf.check();
            EXPECT_EQ(c.code, 0) << "accepted";
        } catch (const SetupException &e) {
            EXPECT_EQ(e.getCode(), c.code);
            const std::string message = platform::toUtf8(e.getMessage());
            EXPECT_NE(message.find("velto.inf line 5: " + c.entry.substr(0, 40)), std::string::npos)
                << message;
        }
    }
    // A line outside any section is no entry, and the check leaves the file readable from the start.
    useInf("../outside\n[Project.VELTO]\nName\n");
    EXPECT_NO_THROW(state.inf.check());
    EXPECT_EQ(entries("[Project.VELTO]"), std::vector<std::string>{"Name"});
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
