// The log: settings from the registry, level filter, exact line shapes, the XML companion read back
// with Xerces-C, and several processes appending to one log.
#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using store::Log;
using store::LogLevel;
using namespace std::string_literals;

// Mon Dec 14 06:07:38 2026 UTC, and a day of month below 10 (asctime pads it with a blank).
constexpr uint32_t monday = 1797228458;
// Exactly ten days (864000 seconds) before monday, so the time of day stays 06:07:38 and just the
// date part of the stamp changes.
constexpr uint32_t fourth = 1796364458;

// A clock that stands still, so stamps can be compared as exact text. A test moves it by assigning
// now, which is a plain field: the tests with writer threads leave it alone while those threads
// run.
class FixedClock : public store::Clock {
public:
    uint32_t seconds() const override { return now; }
    uint32_t ticks() const override { return 0; }
    uint32_t now = monday;
};

// The stamps are local time: pin the zone so they are the same on every machine.
class UtcZone {
public:
    // env_ is initialised before this body runs, so tzset already sees the pinned TZ.
    UtcZone() { tzset(); }
    ~UtcZone() {
        // The override must end before tzset runs. Left to normal member destruction it would end
        // after this body, and the C library would keep the pinned zone for later tests. This is
        // why env_ is held by pointer.
        env_.reset();
        tzset();
    }

private:
    std::unique_ptr<testsupport::ScopedEnv> env_ = std::make_unique<testsupport::ScopedEnv>("TZ", "UTC0");
};

// Binary mode keeps carriage returns and UTF-16 bytes as they are. A file that cannot be opened
// gives an empty string, so a missing file and an empty one look the same here.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The HTML log as UTF-8, from its UTF-16LE bytes.
std::string readLog(const std::filesystem::path &path) {
    const std::string bytes = readFile(path);
    // An odd size means half a code unit was written; the loop below would silently drop that last
    // byte.
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::u16string text;
    // The low byte comes first: the bytes AC 20 give 0x20AC, the euro sign. Without the casts to
    // unsigned char, a byte of 0x80 or more could be sign-extended and spoil the high half.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return platform::toUtf8(text);
}

struct Message {
    std::map<std::string, std::string> attributes;
    std::string text;
};

// Parses the companion file (a sequence of elements without a root) inside a root element, and
// fails the test when it is not well-formed.
std::vector<Message> parseCompanion(const std::string &content) {
    using namespace xercesc;
    // XML allows a single top-level element, while the companion holds many. An empty companion
    // becomes an empty root, and so gives an empty list instead of a parse error.
    const std::string document = "<log>" + content + "</log>";
    XercesDOMParser parser;
    // HandlerBase throws on a fatal error, such as an unclosed element, which leads to the catch
    // below.
    HandlerBase errors;
    parser.setErrorHandler(&errors);
    // The source reads the bytes of document in place, so document must stay alive and unchanged
    // until the parse is done.
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(document.data()), document.size(),
                             "companion");
    std::vector<Message> messages;
    try {
        parser.parse(source);
    } catch (const SAXParseException &e) {
        // The ASSERT macros need a function that returns void, so the failure is recorded here and
        // an empty list returned. The test fails even where its caller expects an empty list.
        ADD_FAILURE() << "companion is not well-formed at line " << e.getLineNumber() << ", column "
                      << e.getColumnNumber() << ": " << platform::toUtf8(e.getMessage());
        return messages;
    }
    DOMElement *root = parser.getDocument()->getDocumentElement();
    for (DOMNode *n = root->getFirstChild(); n; n = n->getNextSibling()) {
        // The carriage return after each element arrives as a text node between the elements; it
        // is skipped.
        if (n->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        auto *e = static_cast<DOMElement *>(n);
        EXPECT_EQ(platform::toUtf8(e->getTagName()), "message");
        Message m;
        DOMNamedNodeMap *attrs = e->getAttributes();
        for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
            m.attributes[platform::toUtf8(attrs->item(i)->getNodeName())] =
                platform::toUtf8(attrs->item(i)->getNodeValue());
        // Joins the text of all child sections, so a message split over several CDATA sections
        // comes back as one string.
        m.text = platform::toUtf8(e->getTextContent());
        messages.push_back(m);
    }
    return messages;
}

class LogTest : public ::testing::Test {
protected:
    // Xerces-C must be initialised before the first parser is made and terminated after the last
    // is gone; the parsers here are locals of parseCompanion, so once per suite is enough.
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }

    void SetUp() override { store::Clock::install(&clock); }
    // Runs before the fixture's members are destroyed, so the installed clock is withdrawn while
    // it still exists.
    void TearDown() override { store::Clock::install(nullptr); }

    // An absent argument leaves the registry value as it is and does not delete it. A test that
    // needs a missing value must therefore start from a fresh registry.
    void configure(const std::optional<std::string> &file, std::optional<int32_t> level) {
        store::Registry key(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\Log");
        if (file)
            key.setStringValue(u"filename", platform::toUtf16(*file));
        if (level)
            key.setLongValue(u"level", *level);
    }
    void configure(int32_t level) { configure(logPath.string(), level); }

    // Tests call this while the log is still open, so they also require that a line has reached
    // the file by the time write returns.
    std::string html() { return readLog(logPath); }
    std::string companion() { return readFile(logPath.string() + ".xml"); }

    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
    // Must stay below dir: members are initialised in the order of their declaration, and this
    // path is built from dir.
    std::filesystem::path logPath = dir / "velto.log";
    FixedClock clock;
    UtcZone zone;
};

TEST_F(LogTest, NewFileHasTheHeaderThenExactLines) {
    configure(5);
    Log log;
    // The arguments are message, category, module, but the line shows category:module:message.
    // DEBUG2 has the value 5, just within the configured level.
    log.log(LogLevel::DEBUG2, u"m", u"Connector", u"EntityErrorHandler");
    // Moving the clock between two lines shows that the stamp is taken for each line, not when the
    // log is opened.
    clock.now = fourth;
    log.write(LogLevel::DISABLED, u"second");
    EXPECT_EQ(html(), "<HTML><BODY><OL>"
                      "<LI>Mon Dec 14 06:07:38,5,Connector:EntityErrorHandler:m \n"
                      "<LI>Fri Dec  4 06:07:38,0,second \n");
}

TEST_F(LogTest, LevelFilterWritesLinesUpToTheConfiguredLevel) {
    struct Case {
        int32_t configured;
        uint32_t level;
        // The pair 0 and 0 is written: the filter is a plain "not above" comparison, so a line of
        // level DISABLED passes even when the configured level is 0.
        bool written;
    } cases[] = {{3, 3, true}, {3, 4, false}, {3, 0, true}, {0, 0, true}, {0, 1, false}, {9, 9, true}};
    for (const auto &c : cases) {
        // Each case needs a new file, or the lines of the case before would still be there. The
        // previous Log has already been destroyed at the end of its round.
        std::filesystem::remove(logPath);
        configure(c.configured);
        Log log;
        EXPECT_EQ(log.getLevel(), uint32_t(c.configured));
        const LogLevel level{c.level};
        EXPECT_EQ(log.isEnabled(level), c.written);
        log.write(level, u"w");
        log.log(level, u"l", u"C", u"M");
        // The header is expected for a filtered line too: it comes from opening a new file, not
        // from the first line written.
        const std::string expected = c.written ? "<HTML><BODY><OL>"
                                                 "<LI>Mon Dec 14 06:07:38," +
                                                     std::to_string(c.level) +
                                                     ",w \n"
                                                     "<LI>Mon Dec 14 06:07:38," +
                                                     std::to_string(c.level) + ",C:M:l \n"
                                               : "<HTML><BODY><OL>";
        EXPECT_EQ(html(), expected) << "configured " << c.configured << ", line " << c.level;
    }
}

TEST_F(LogTest, ARestartAppendsWithoutASecondHeader) {
    configure(2);
    {
        // The inner scope closes this log before the second opens the file, as a restart of the
        // program would.
        Log first;
        first.write(LogLevel::FATAL, u"one");
    }
    Log second;
    second.write(LogLevel::FATAL, u"two");
    EXPECT_EQ(html(), "<HTML><BODY><OL>"
                      "<LI>Mon Dec 14 06:07:38,1,one \n"
                      "<LI>Mon Dec 14 06:07:38,1,two \n");
}

TEST_F(LogTest, MarkupInTheTextShowsAsText) {
    configure(1);
    Log log;
    log.log(LogLevel::FATAL, u"<script>alert(\"x\")</script> & more", u"Transport", u"<b>");
    EXPECT_EQ(html(), "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,1,"
                      "Transport:&lt;b&gt;:&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more \n");
}

TEST_F(LogTest, NonAsciiTextIsKept) {
    configure(1);
    Log log;
    // The last character lies outside the 16-bit range: two code units in the HTML log, four bytes
    // in UTF-8. It shows that both writers keep a surrogate pair together.
    log.write(LogLevel::FATAL, u"caf\u00e9 \u20ac \U0001F600");
    log.writeXml(LogLevel::FATAL, u"caf\u00e9 \u20ac \U0001F600", u"xfp", u"XFEModel");
    EXPECT_EQ(html(),
              "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,1,caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \n");
    EXPECT_NE(companion().find("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"), std::string::npos)
        << "the companion file is UTF-8";
}

TEST_F(LogTest, CompanionHoldsMessageElementsWithCdata) {
    configure(0);
    Log log;
    // DEBUG4 is 7, far above the configured 0, and the element still appears.
    log.writeXml(LogLevel::DEBUG4, u"hello", u"xfp", u"XFEModel");
    EXPECT_EQ(companion(), "<message time=\"Mon Dec 14 06:07:38\" level=\"7\" category=\"xfp\" "
                           "module=\"XFEModel\"><![CDATA[hello]]></message>\r")
        << "written whatever the level: callers filter";
    EXPECT_EQ(html(), "<HTML><BODY><OL>") << "the HTML log gets nothing from writeXml";
}

TEST_F(LogTest, CompanionStaysWellFormedWhateverTheText) {
    configure(1);
    Log log;
    // The sequence ]]> would end a CDATA section early, so it is tried alone, doubled, inside text
    // and after an extra bracket.
    const std::u16string texts[] = {
        u"plain",
        u"a ]]> b",
        u"]]>]]>",
        u"]]]>",
        u"<not a tag/> & \"quotes\"",
        std::u16string(3000, u'x'),
        u"caf\u00e9 \U0001F600",
    };
    for (const auto &t : texts)
        log.writeXml(LogLevel::ERROR, t, u"cat\"&<", u"mod");
    // The s suffix keeps the length of the literal; without it the string would end at the NUL and
    // the rest would go untested.
    log.writeXml(LogLevel::ERROR, u"bell\a and NUL\0 end"s, u"xfp", u"XFEModel");

    const std::vector<Message> messages = parseCompanion(companion());
    ASSERT_EQ(messages.size(), std::size(texts) + 1);
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(messages[i].text, platform::toUtf8(texts[i])) << i;
        EXPECT_EQ(messages[i].attributes.at("category"), "cat\"&<");
        EXPECT_EQ(messages[i].attributes.at("module"), "mod");
        EXPECT_EQ(messages[i].attributes.at("level"), "2");
        EXPECT_EQ(messages[i].attributes.at("time"), "Mon Dec 14 06:07:38");
    }
    EXPECT_EQ(messages[std::size(texts)].text, "bell\xef\xbf\xbd and NUL\xef\xbf\xbd end")
        << "characters XML forbids are replaced";
}

TEST_F(LogTest, WithoutSettingsNothingIsWrittenAndNothingFails) {
    struct Case {
        const char *what;
        bool file;
        bool level;
    } cases[] = {{"no values", false, false}, {"no level", true, false}, {"no filename", false, true}};
    for (const auto &c : cases) {
        // Covers the fixture's registry for one round, so no value set by an earlier case can fill
        // the gap being tested.
        testsupport::TempRegistry fresh;
        configure(c.file ? std::optional<std::string>(logPath.string()) : std::nullopt,
                  c.level ? std::optional<int32_t>(9) : std::nullopt);
        Log log;
        // Level 0 passes the filter at every configured level, so a line missing here cannot be
        // put down to filtering.
        log.write(LogLevel::DISABLED, u"x");
        log.log(LogLevel::DISABLED, u"x", u"C", u"M");
        log.writeXml(LogLevel::DISABLED, u"x", u"C", u"M");
        EXPECT_FALSE(log.isOpen()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(logPath)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(logPath.string() + ".xml")) << c.what;
    }
}

TEST_F(LogTest, AnUnwritableFileLosesOnlyItsOwnLines) {
    configure((dir / "missing" / "velto.log").string(), 3);
    Log noFolder;
    noFolder.write(LogLevel::DISABLED, u"lost");
    noFolder.writeXml(LogLevel::DISABLED, u"lost", u"C", u"M");
    EXPECT_FALSE(noFolder.isOpen());

    // The companion's name taken by a folder: the HTML log still works.
    std::filesystem::create_directory(logPath.string() + ".xml");
    configure(3);
    Log noCompanion;
    noCompanion.write(LogLevel::FATAL, u"kept");
    noCompanion.writeXml(LogLevel::FATAL, u"lost", u"C", u"M");
    EXPECT_EQ(html(), "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,1,kept \n");
}

TEST_F(LogTest, ReopenFollowsANewFileAndLevel) {
    configure(3);
    Log log;
    log.write(LogLevel::FATAL, u"before");
    const std::filesystem::path moved = dir / "moved.log";
    // The new settings have no effect until reopen reads them.
    configure(moved.string(), 5);
    log.reopen();
    EXPECT_EQ(log.getName(), platform::toUtf16(moved.string()));
    EXPECT_EQ(log.getLevel(), 5u);
    log.write(LogLevel::DEBUG2, u"after");
    log.writeXml(LogLevel::DEBUG2, u"after", u"C", u"M");
    EXPECT_EQ(html(), "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,1,before \n");
    EXPECT_EQ(readLog(moved), "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,5,after \n");
    EXPECT_EQ(parseCompanion(readFile(moved.string() + ".xml")).size(), 1u);
    EXPECT_TRUE(parseCompanion(companion()).empty());

    // Settings that name no file: the log writes nothing, and fails nothing.
    testsupport::TempRegistry fresh;
    // The fresh registry above hides both values, so this reopen finds neither a filename nor a
    // level.
    log.reopen();
    EXPECT_FALSE(log.isOpen());
    log.write(LogLevel::DISABLED, u"lost");
    log.writeXml(LogLevel::DISABLED, u"lost", u"C", u"M");
    EXPECT_EQ(readLog(moved), "<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,5,after \n");
}

// Lines written while another thread reopens the log each land whole in one of its files.
TEST_F(LogTest, ReopeningWhileOthersWriteLosesNoLine) {
    const std::filesystem::path other = dir / "other.log";
    configure(1);
    Log log;
    constexpr int count = 400;
    std::atomic<int> running{2};
    std::vector<std::thread> writers;
    for (const char16_t *tag : {u"A ", u"B "})
        writers.emplace_back([&, tag] {
            for (int i = 0; i < count; ++i)
                log.write(LogLevel::FATAL, tag + platform::toUtf16(std::to_string(i)));
            --running;
        });
    // Switches between the two files until both writers have finished. The settings are changed
    // before each reopen, so each round really moves the log.
    for (bool toOther = true; running > 0; toOther = !toOther) {
        configure(toOther ? other.string() : logPath.string(), 1);
        log.reopen();
    }
    for (std::thread &writer : writers)
        writer.join();

    std::map<std::string, int> seen;
    for (const std::string &text : {html(), readLog(other)}) {
        const size_t first = text.find("<LI>");
        if (first == std::string::npos)
            continue; // no line landed in this file
        std::istringstream lines(text.substr(first));
        for (std::string line; std::getline(lines, line);) {
            ASSERT_EQ(line.rfind("<LI>Mon Dec 14 06:07:38,1,", 0), 0u) << line;
            // The text starts at 26 (4 for the tag, 19 for the stamp, 3 for ",1,") and ends before
            // the final blank. A line of 30 characters gives 3, such as "A 7".
            ++seen[line.substr(26, line.size() - 27)];
        }
    }
    // The number of distinct texts and the count of 1 for each together rule out lost, doubled and
    // merged lines.
    EXPECT_EQ(seen.size(), size_t(2 * count));
    for (const char *tag : {"A ", "B "})
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(seen[tag + std::to_string(i)], 1) << tag << i;
}

TEST_F(LogTest, TwoProcessesAppendToOneLogWithoutLosingLines) {
    configure(3);
    constexpr int count = 300;
    const std::string program = testsupport::toolPath("logwrite");
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    int exitA = -1, exitB = -1;
    // Each thread waits for one program, so that the two programs can write at the same time.
    std::thread a([&] { exitA = testsupport::runProgram(program, {"A", std::to_string(count)}).exitCode; });
    std::thread b([&] { exitB = testsupport::runProgram(program, {"B", std::to_string(count)}).exitCode; });
    a.join();
    b.join();
    ASSERT_EQ(exitA, 0);
    ASSERT_EQ(exitB, 0);

    const std::string text = html();
    const std::string header = "<HTML><BODY><OL>";
    // rfind without a position finds the last header, so a result of 0 also proves that there is
    // no second one.
    ASSERT_EQ(text.rfind(header), 0u) << "one header, at the start";
    std::map<std::string, int> seen;
    std::istringstream lines(text.substr(header.size()));
    std::string line;
    int total = 0;
    while (std::getline(lines, line)) {
        ++total;
        // <LI> + 19-character stamp + ",1," + "X n" + " "
        ASSERT_EQ(line.rfind("<LI>", 0), 0u) << line;
        // The programs do not use this test's fixed clock, so the stamp is skipped by its width: 4
        // + 19 = 23.
        ASSERT_EQ(line.substr(23, 3), ",1,") << line;
        ASSERT_EQ(line.back(), ' ') << line;
        ++seen[line.substr(26, line.size() - 27)];
    }
    // Counts lines, not distinct texts, so a doubled line or a stray fragment shows up here.
    EXPECT_EQ(total, 2 * count);
    for (const char *tag : {"A ", "B "})
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(seen[tag + std::to_string(i)], 1) << tag << i;

    const std::vector<Message> messages = parseCompanion(companion());
    EXPECT_EQ(messages.size(), size_t(2 * count));
}

} // namespace
