// The stream contract as FileStream and BufferedStream share it, one table of both, then the
// behaviour that is each one's own.
#include "store/base/Exception.h"
#include "store/io/BufferedStream.h"
#include "store/io/FileStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using store::BufferedStream;
using store::FileStream;
using store::Stream;
using Bytes = std::vector<unsigned char>;

// Copies by length, so a zero byte inside the string would be kept and compared like the rest.
Bytes bytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// writeFully overwrites n with the total it wrote, which is why n is compared with the text's size
// afterwards. A failed ASSERT_EQ returns from this helper only; the calling test runs on.
void put(Stream &s, const std::string &text) {
    uint32_t n = static_cast<uint32_t>(text.size());
    s.writeFully(text.data(), n);
    ASSERT_EQ(n, text.size());
}

// Everything from the start, leaving the position at the end.
Bytes contents(Stream &s) {
    s.rewind();
    // The 16 spare bytes make readFully end on a read of 0 instead of on a full buffer, so a
    // stream that yields more than size() reports is noticed. With 4 bytes held it asks for 20,
    // gets 4 and shrinks the result to 4.
    Bytes all(s.size() + 16);
    uint32_t n = static_cast<uint32_t>(all.size());
    s.readFully(all.data(), n);
    all.resize(n);
    return all;
}

// Runs op and returns the code of the exception it throws, checking the class and the text.
template <class Ex> int32_t codeOf(const std::function<void()> &op, const std::u16string &text) {
    try {
        op();
    } catch (const Ex &e) {
        // Not fatal, so a wrong text is reported and the code still goes back to the caller for
        // its own check.
        EXPECT_EQ(e.getMessage(), text);
        return e.getCode();
    } catch (...) {
        // The tests here expect codes 0 to 7, so -2, like the -1 below, also fails the caller's
        // comparison and prints its label.
        ADD_FAILURE() << "wrong exception class";
        return -2;
    }
    ADD_FAILURE() << "nothing thrown";
    return -1;
}

// One row of the contract's parameter table. make must hand back an open, empty stream at position
// 0, because the tests write to it at once.
struct Kind {
    const char *name;
    std::function<std::unique_ptr<Stream>(const testsupport::TempDir &)> make;
    // How a closed stream refuses an operation.
    int32_t closedCode;
    std::u16string closedText;
    // Selects the exception class in closedCode(); a type cannot be stored in a table row.
    bool isFile;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Kind's namespace.
// Without it a failing parameter is printed as raw bytes.
void PrintTo(const Kind &k, std::ostream *os) {
    *os << k.name;
}

// Every TEST_P below runs once for each row, so a row added here puts another stream under the
// whole contract.
const Kind kinds[] = {
    {"FileStream",
     [](const testsupport::TempDir &dir) -> std::unique_ptr<Stream> {
         auto f = std::make_unique<FileStream>();
         // The name has to be set before open(), which otherwise throws code 0.
         f->setName((dir / "s.bin").u16string());
         f->open();
         return f;
     },
     2, u"File is not opened", true},
    {"BufferedStream",
     [](const testsupport::TempDir &) -> std::unique_ptr<Stream> {
         // No open() here: a new BufferedStream is expected to be usable straight away.
         return std::make_unique<BufferedStream>();
     },
     4, u"error operating on closed stream", false},
};

class StreamContract : public ::testing::TestWithParam<Kind> {
protected:
    // Declared before stream because stream's initializer uses it. Members are destroyed in
    // reverse order, so the stream goes before its folder does.
    testsupport::TempDir dir;
    std::unique_ptr<Stream> stream = GetParam().make(dir);

    int32_t closedCode(const std::function<void()> &op) {
        if (GetParam().isFile)
            return codeOf<store::FileStreamException>(op, GetParam().closedText);
        return codeOf<store::BufferedStreamException>(op, GetParam().closedText);
    }
};

// The second text has two characters, 0x00E9 and 0x20AC. Each goes out low byte first, giving E9
// 00 AC 20, hence 4 bytes. The truncate between the two keeps the first text out of the second
// comparison.
TEST_P(StreamContract, TextIsUtf16LittleEndianWithoutBomOrTerminator) {
    stream->writeText(u"ab");
    EXPECT_EQ(contents(*stream), (Bytes{0x61, 0x00, 0x62, 0x00}));
    stream->truncate();
    EXPECT_EQ(stream->writeString(u"\u00e9\u20ac"), 4u);
    EXPECT_EQ(contents(*stream), (Bytes{0xE9, 0x00, 0xAC, 0x20}));
}

// The null pointer returns before anything is written, but an empty text still reaches write()
// once with a count of 0. That call has to succeed and leave size and position alone.
TEST_P(StreamContract, EmptyAndNullTextWriteNothing) {
    stream->writeText(nullptr);
    EXPECT_EQ(stream->writeString(u""), 0u);
    stream->writeText(u"");
    EXPECT_EQ(stream->size(), 0u);
    EXPECT_EQ(stream->position(), 0u);
}

// readFully asks for 100 bytes and stops at 30, when a read returns 0. Reading at the end is an
// ordinary result of 0, not an exception.
TEST_P(StreamContract, ReadsStopAtTheEndOfTheData) {
    put(*stream, std::string(30, 'x'));
    stream->rewind();
    unsigned char buf[100];
    uint32_t n = sizeof buf;
    stream->readFully(buf, n);
    EXPECT_EQ(n, 30u);
    n = 10;
    EXPECT_EQ(stream->read(buf, n), 0u);
    EXPECT_EQ(n, 0u);

    stream->rewind();
    n = 10;
    EXPECT_EQ(stream->read(buf, n), 10u);
    EXPECT_EQ(stream->position(), 10u);
}

// The end is one past the last byte: 10 for ten bytes. Were it 9, the "k" would replace the "j".
TEST_P(StreamContract, SeekToEndIsAfterTheLastByteSoWritesAppend) {
    EXPECT_EQ(stream->seekToEnd(), 0u);
    put(*stream, "abcdefghij");
    stream->rewind();
    EXPECT_EQ(stream->seekToEnd(), 10u);
    put(*stream, "k");
    EXPECT_EQ(contents(*stream), bytesOf("abcdefghijk"));
}

// 0 + 4 gives 4, 4 - 2 gives 2, and the byte at index 2 is "c". The moves stay inside the data
// because the two streams differ beyond it: FileStream refuses to go before the start,
// BufferedStream wraps.
TEST_P(StreamContract, SkipMovesRelativeToThePosition) {
    put(*stream, "abcdefghij");
    stream->rewind();
    EXPECT_EQ(stream->skip(4), 4u);
    EXPECT_EQ(stream->skip(-2), 2u);
    unsigned char c = 0;
    uint32_t n = 1;
    stream->read(&c, n);
    EXPECT_EQ(c, 'c');
}

TEST_P(StreamContract, TruncateEmptiesAndRestartsAtZero) {
    put(*stream, "abc");
    stream->truncate();
    EXPECT_EQ(stream->size(), 0u);
    EXPECT_EQ(stream->position(), 0u);
    // Written at a position left over from "abc", the "z" would not be the only byte.
    put(*stream, "z");
    EXPECT_EQ(contents(*stream), bytesOf("z"));
}

// Position 3 is what shows that nothing happened, since a real reopening would start at 0.
TEST_P(StreamContract, OpenOnAnOpenStreamChangesNothing) {
    put(*stream, "abc");
    stream->open();
    EXPECT_TRUE(stream->isOpen());
    EXPECT_EQ(stream->position(), 3u);
}

TEST_P(StreamContract, ReopenedStreamReadsItsDataFromTheStart) {
    put(*stream, "abc");
    stream->close();
    EXPECT_FALSE(stream->isOpen());
    stream->close(); // closing twice is harmless
    stream->open();
    EXPECT_EQ(stream->position(), 0u);
    unsigned char buf[8];
    uint32_t n = sizeof buf;
    stream->read(buf, n);
    EXPECT_EQ(Bytes(buf, buf + n), bytesOf("abc"));
}

// size() and exists() are left out because the streams differ there: a closed FileStream answers
// by name, while a closed BufferedStream refuses size() and still exists. The operations share one
// stream, so none of them may reopen it as a side effect.
TEST_P(StreamContract, ClosedStreamRefusesEveryOperation) {
    stream->close();
    unsigned char buf[4] = {};
    const std::vector<std::pair<const char *, std::function<void()>>> ops = {
        {"rewind", [&] { stream->rewind(); }},
        {"seekToEnd", [&] { stream->seekToEnd(); }},
        {"skip", [&] { stream->skip(1); }},
        {"position", [&] { stream->position(); }},
        {"read",
         [&] {
             uint32_t n = 4;
             stream->read(buf, n);
         }},
        {"write",
         [&] {
             uint32_t n = 4;
             stream->write(buf, n);
         }},
        {"readFully of nothing",
         [&] {
             // With a count of 0 the shared loop still calls read() once, and that one call is
             // what reports the closed stream.
             uint32_t n = 0;
             stream->readFully(buf, n);
         }},
        {"writeFully of nothing",
         [&] {
             uint32_t n = 0;
             stream->writeFully(buf, n);
         }},
        {"writeText", [&] { stream->writeText(u"a"); }},
        {"truncate", [&] { stream->truncate(); }},
    };
    for (const auto &[name, op] : ops)
        EXPECT_EQ(closedCode(op), GetParam().closedCode) << name;
}

// Turns the row's name into the test's suffix instead of an index. GoogleTest wants these names
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Streams, StreamContract, ::testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.name); });

// FileStream's own behaviour.

class FileStreamTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    std::u16string path(const std::string &name) { return (dir / name).u16string(); }
    static int32_t code(const std::function<void()> &op, const std::u16string &text) {
        return codeOf<store::FileStreamException>(op, text);
    }
};

TEST_F(FileStreamTest, OpenCreatesAMissingFileAndKeepsAnExistingOne) {
    FileStream f;
    f.setName(path("new.txt"));
    EXPECT_FALSE(f.exists());
    const int32_t fd = f.open();
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 0u);
    // Opening the file again would yield another descriptor and leave the first one open.
    EXPECT_EQ(f.open(), fd) << "a second open keeps the first descriptor";
    put(f, "kept");
    f.close();

    // A second object has only the file to read from, so this shows both that the data got there
    // and that open() did not truncate it.
    FileStream again;
    again.setName(path("new.txt"));
    again.open();
    EXPECT_EQ(again.position(), 0u);
    EXPECT_EQ(contents(again), bytesOf("kept"));
    EXPECT_EQ(again.getName(), path("new.txt"));
}

// Three bytes written at position 1 replace "bcd", and "efghij" stays. BufferedStream cuts the
// data off after such a write instead.
TEST_F(FileStreamTest, WriteInTheMiddleOverwritesInPlace) {
    FileStream f;
    f.setName(path("mid.txt"));
    f.open();
    put(f, "abcdefghij");
    f.rewind();
    f.skip(1);
    put(f, "xyz");
    EXPECT_EQ(contents(f), bytesOf("axyzefghij"));
}

TEST_F(FileStreamTest, ExistsAndSizeWorkWithoutOpening) {
    // The temporary ofstream is destroyed at the end of the statement, which closes the file, so
    // all ten bytes are there when size() looks.
    std::ofstream(dir / "ten.bin") << "0123456789";
    FileStream f;
    f.setName(path("ten.bin"));
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 10u);
    EXPECT_FALSE(f.isOpen());
}

TEST_F(FileStreamTest, TruncateLeavesAnEmptyFileOpenAtZero) {
    FileStream f;
    f.setName(path("t.txt"));
    f.open();
    put(f, "abc");
    f.truncate();
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.position(), 0u);
}

TEST_F(FileStreamTest, CommitFlushesAnOpenFileAndIgnoresAClosedOne) {
    FileStream f;
    f.setName(path("c.txt"));
    // Not open yet: this must return without throwing.
    f.commit();
    f.open();
    put(f, "abc");
    f.commit();
    EXPECT_EQ(std::filesystem::file_size(dir / "c.txt"), 3u);
}

TEST_F(FileStreamTest, RemoveDeletesByName) {
    FileStream f;
    f.setName(path("r.txt"));
    f.open();
    f.close();
    f.remove();
    EXPECT_FALSE(f.exists());
    EXPECT_FALSE(std::filesystem::exists(dir / "r.txt"));
}

// Each stream keeps its own position, so without append mode the second would write "two " at 0
// over "one ", and the first would go on at 4, leaving "two three". Appending puts each write at
// the current end of the file.
TEST_F(FileStreamTest, AppendModeWritesAtTheEndWhateverThePosition) {
    FileStream first(FileStream::Mode::Append), second(FileStream::Mode::Append);
    first.setName(path("a.log"));
    second.setName(path("a.log"));
    first.open();
    second.open();
    put(first, "one ");
    put(second, "two ");
    put(first, "three");
    FileStream reader;
    reader.setName(path("a.log"));
    reader.open();
    EXPECT_EQ(contents(reader), bytesOf("one two three"));
}

TEST_F(FileStreamTest, EveryFailureHasItsCode) {
    // The child makes "full" a folder that is not empty, so it can be neither opened for writing
    // nor removed; two cases below rely on that.
    std::filesystem::create_directories(dir / "full" / "child");
    struct Case {
        const char *what;
        std::function<void()> op;
        int32_t code;
        std::u16string text;
    } cases[] = {
        {"open without a name",
         [] {
             FileStream f;
             f.open();
         },
         0, u"File name is not initialized"},
        {"skip before the start",
         [&] {
             FileStream f;
             f.setName(path("s"));
             f.open();
             // The position is 0 after open(), so this would lead to -1.
             f.skip(-1);
         },
         1, u"File descriptor is not valid"},
        {"read while closed",
         [&] {
             FileStream f;
             f.setName(path("s"));
             uint32_t n = 1;
             char c;
             f.read(&c, n);
         },
         2, u"File is not opened"},
        {"open in a missing folder",
         [&] {
             FileStream f;
             // open() creates a missing file but not the folder it would be in.
             f.setName(path("none/x"));
             f.open();
         },
         3, u"Failed to open a file"},
        {"open a folder",
         [&] {
             FileStream f;
             f.setName(path("full"));
             f.open();
         },
         3, u"Failed to open a file"},
        {"remove a missing file",
         [&] {
             FileStream f;
             f.setName(path("gone"));
             f.remove();
         },
         4, u"File does not exist"},
        {"size of a missing file",
         [&] {
             FileStream f;
             f.setName(path("gone"));
             f.size();
         },
         4, u"File does not exist"},
        {"read that the system refuses",
         [] {
             FileStream f;
             // On Linux this file opens, but position 0 stands for memory address 0, which is
             // normally not mapped, so the read fails.
             f.setName(u"/proc/self/mem");
             f.open();
             char c;
             uint32_t n = 1;
             f.read(&c, n);
         },
         5, u"Failed to read"},
        {"write to a full device",
         [] {
             FileStream f;
             // A Linux device that opens normally and fails each write as if the disk were full.
             f.setName(u"/dev/full");
             f.open();
             uint32_t n = 1;
             f.write("x", n);
         },
         6, u"Failed to write"},
        {"remove something that is no file",
         [&] {
             FileStream f;
             f.setName(path("full"));
             f.remove();
         },
         7, u"File cannot be removed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(code(c.op, c.text), c.code) << c.what;
}

TEST_F(FileStreamTest, FailedTruncateLeavesTheStreamClosedWithItsName) {
    FileStream f;
    f.setName(path("t.txt"));
    f.open();
    // The open descriptor outlives the name. truncate() reopens by name without creating, so it is
    // the missing name that makes it fail.
    std::filesystem::remove(dir / "t.txt");
    EXPECT_EQ(code([&] { f.truncate(); }, u"Failed to open a file"), 3);
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.getName(), path("t.txt"));
    EXPECT_FALSE(f.exists()) << "truncating never creates the file";
}

TEST_F(FileStreamTest, ReadOnlyModeReadsAnExistingFileAndNeverCreatesOrChangesOne) {
    std::ofstream(dir / "src.bin") << "content";
    // With only the read permission left, opening for writing would fail for an ordinary user, so
    // the mode must ask for reading alone.
    std::filesystem::permissions(dir / "src.bin", std::filesystem::perms::owner_read);
    FileStream reader(FileStream::Mode::ReadOnly);
    reader.setName(path("src.bin"));
    reader.open();
    EXPECT_EQ(contents(reader), bytesOf("content"));
    uint32_t n = 1;
    EXPECT_EQ(code([&] { reader.write("x", n); }, u"Failed to write"), 6);
    EXPECT_EQ(code([&] { reader.truncate(); }, u"Failed to open a file"), 3);
    // Still the 7 bytes of "content", after both a refused write and a refused truncate.
    EXPECT_EQ(std::filesystem::file_size(dir / "src.bin"), 7u);

    FileStream missing(FileStream::Mode::ReadOnly);
    missing.setName(path("absent.bin"));
    EXPECT_EQ(code([&] { missing.open(); }, u"Failed to open a file"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.bin"));
}

// BufferedStream's own behaviour.

int32_t bufferedCode(const std::function<void()> &op, const std::u16string &text) {
    return codeOf<store::BufferedStreamException>(op, text);
}

// Up to 2048 bytes fit without growth. The larger capacities expected are the next multiple of
// 1024 strictly above the bytes needed: 2049 gives 3072, but 3072 gives 4096. In the row of three
// writes, 2000 bytes still fit and the third write needs 3000, so 3072.
TEST(BufferedStreamTest, GrowsInStepsPastItsFirst2048Bytes) {
    struct Case {
        std::vector<uint32_t> writes;
        uint32_t capacity;
    } cases[] = {
        {{}, 2048},
        {{2048}, 2048},
        {{2049}, 3072},
        {{3000}, 3072},
        {{3072}, 4096},
        {{2048, 1}, 3072},
        {{1000, 1000, 1000}, 3072},
        {{5000}, 5120},
    };
    for (const auto &c : cases) {
        BufferedStream s;
        std::string expected;
        for (uint32_t n : c.writes) {
            // The letter depends on the bytes written so far, so chunks differ: in the row of
            // three, "a", then "m" (1000 % 26 = 12), then "y" (2000 % 26 = 24). Data lost or moved
            // while growing then shows up.
            const std::string chunk(n, static_cast<char>('a' + expected.size() % 26));
            put(s, chunk);
            expected += chunk;
        }
        EXPECT_EQ(s.capacity(), c.capacity) << c.writes.size() << " writes";
        EXPECT_EQ(contents(s), bytesOf(expected)) << "growth keeps the data";
    }
}

// The end of a write becomes the end of the data: position 1 plus 3 bytes gives size 4, and
// "efghij" is gone.
TEST(BufferedStreamTest, WriteInTheMiddleDropsWhatFollowed) {
    BufferedStream s;
    put(s, "abcdefghij");
    s.rewind();
    s.skip(1);
    put(s, "xyz");
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(contents(s), bytesOf("axyz"));
}

// With ten bytes held, the expected values fit an offset reduced to its remainder by 11, plus 10
// if the sum is negative. So 12 becomes 1, and 1 - 3 = -2 becomes 8. INT32_MIN leaves -2 and also
// lands on 8; it is included because its negation does not fit in an int32_t.
TEST(BufferedStreamTest, SkipWrapsAroundTheData) {
    struct Case {
        uint32_t from;
        int32_t offset;
        uint32_t to;
    } cases[] = {{0, 12, 1}, {5, 11, 5}, {1, -3, 8}, {0, 3, 3}, {9, -9, 0}, {0, INT32_MIN, 8}};
    for (const auto &c : cases) {
        BufferedStream s;
        put(s, "abcdefghij");
        s.rewind();
        // The starting points lie between 0 and 9, inside the data, so this first skip does not
        // wrap.
        s.skip(static_cast<int32_t>(c.from));
        EXPECT_EQ(s.skip(c.offset), c.to) << c.from << " " << c.offset;
    }
}

TEST(BufferedStreamTest, DetachHandsOverTheBufferAndLeavesItEmpty) {
    BufferedStream s;
    put(s, "abc");
    unsigned char *taken = s.detachBuffer();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Bytes(taken, taken + 3), bytesOf("abc"));
    // The caller owns a detached buffer and releases it with free, not delete.
    std::free(taken);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(bufferedCode([&] { s.getData(); }, u"error no buffer"), 1);

    // The stream is still open after detaching, and the next write starts a new buffer of the
    // initial capacity.
    put(s, "de");
    EXPECT_EQ(s.capacity(), 2048u);
    EXPECT_EQ(contents(s), bytesOf("de"));
}

TEST(BufferedStreamTest, GetDataPointsAtThePosition) {
    BufferedStream s;
    put(s, "abcdef");
    s.rewind();
    s.skip(2);
    // The data has no terminating zero, so the length is given: 6 bytes less the 2 skipped.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.getData()), 4), "cdef");
}

TEST(BufferedStreamTest, RemoveAndTruncateStartAgainEmpty) {
    BufferedStream s;
    put(s, std::string(3000, 'x'));
    s.truncate();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 3072u) << "truncate keeps the capacity";
    put(s, std::string(3000, 'x'));
    // Unlike truncate(), remove() also gives up the grown capacity, yet the stream still exists
    // afterwards.
    s.remove();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 2048u);
    EXPECT_TRUE(s.exists());
}

TEST(BufferedStreamTest, ClosedStreamKeepsItsData) {
    BufferedStream s;
    put(s, "abc");
    s.close();
    // A closed FileStream would answer this from the file's name; here size() is refused like the
    // other operations.
    EXPECT_EQ(bufferedCode([&] { s.size(); }, u"error operating on closed stream"), 4);
    EXPECT_EQ(bufferedCode([&] { s.getData(); }, u"error operating on closed stream"), 4);
    EXPECT_TRUE(s.exists());
    s.open();
    EXPECT_EQ(contents(s), bytesOf("abc"));
}

TEST(BufferedStreamTest, MisuseHasItsCode) {
    BufferedStream s;
    // With no data there is nothing to wrap around, so even a skip of 1 is refused.
    EXPECT_EQ(bufferedCode([&] { s.skip(1); }, u"error seeking empty buffer"), 5);
    put(s, "abc");
    // Back to the start so that there are bytes to deliver; at the end of the data the missing
    // destination might not matter.
    s.rewind();
    uint32_t n = 2;
    EXPECT_EQ(bufferedCode([&] { s.read(nullptr, n); }, u"error no buffer"), 1);
    n = 0;
    EXPECT_EQ(s.read(nullptr, n), 0u) << "reading nothing needs no destination";
}

} // namespace
