/*
 * Checks the streams bound to cache records by comparing three views of one install: what a stream
 * reports, which records the registry list holds, and which files lie in the store folder. The
 * small helpers at the top read the last two without going through the stream under test, so a
 * record without a file, or a file without a record, shows up. Tests that depend on time install a
 * fixed clock and take it out again before they end. The last tests reach the same cache through a
 * FormInfo, whose source is the cache name that ties it to a document.
 */
#include "store/apps/FormInfo.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/cache/TempStream.h"

#include "platform/Text.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

namespace {

using namespace store;
namespace fs = std::filesystem;

const std::u16string kFileMapping = u"Software\\Tarvex\\Xforms\\FileMapping";

// Walks the list from its start and takes ownership of each object that next() hands out;
// destroying it leaves the registry record in place. The result is a set, so tests compare names
// without depending on the order of enumeration.
std::set<std::u16string> records() {
    std::set<std::u16string> names;
    FileMappingList list;
    list.reset();
    while (list.hasNext()) {
        std::unique_ptr<RegObj> record(list.next());
        names.insert(record->keyName());
    }
    return names;
}

std::set<std::string> storeFiles(const testsupport::TempInstall &install) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(install.storeDir()))
        names.insert(entry.path().filename().string());
    return names;
}

// Opens and closes the stream itself, so it needs a closed one and leaves it closed. That lets it
// serve both for direct writes and as the write step given to replaceDocument.
void write(Stream &stream, const std::string &bytes) {
    stream.open();
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream.writeFully(bytes.data(), count);
    stream.close();
}

class NamedStreamTest : public ::testing::Test {
protected:
    // A fixture member outlives the streams declared in a test body, so the install is still there
    // when their destructors run.
    testsupport::TempInstall install;
};

TEST_F(NamedStreamTest, ANewCacheNameGetsARecordAndAStoreFile) {
    NamedStream stream(u"plf://h:80/a.xhtml");
    std::string path = platform::toUtf8(stream.getName());
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the path must begin with the store folder followed by "m".
    EXPECT_EQ(path.rfind(install.storeDir() + "m", 0), 0u) << path;
    EXPECT_TRUE(path.ends_with(".tmp"));
    EXPECT_EQ(fs::path(path).parent_path().string() + "/", install.storeDir());
    EXPECT_EQ(stream.getEntryName(), u"plf://h:80/a.xhtml");
    EXPECT_FALSE(stream.isOpen());
    // New records: served as nothing until fetched.
    EXPECT_EQ(stream.getTtl(), 0u);
    EXPECT_EQ(stream.getContentType(), u"text/plain");
    EXPECT_FALSE(stream.isRetrieved());
    EXPECT_EQ(stream.getDocType(), 0);
    EXPECT_TRUE(stream.isExpired());
    try {
        // Reading this attribute before anything has set it must throw instead of answering false;
        // FAIL() is reached only when it does not.
        stream.isJustRetrieved();
        FAIL();
    } catch (const RegistryException &e) {
        EXPECT_EQ(e.getCode(), 102);
    }
    // A second stream on the same cache name shares the record and the file.
    write(stream, "hello");
    NamedStream second(u"plf://h:80/a.xhtml");
    EXPECT_EQ(second.getName(), stream.getName());
    EXPECT_EQ(second.size(), 5u);
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(NamedStreamTest, ACopyReplacedAgainMeanwhileIsFollowedAndNoFileIsMadeForIt) {
    // Two programs fetch the same document: the second replaces the first's copy (and removes its
    // file) before the first opens what it has just put in place.
    NamedStream first(u"plf://h:80/shared.xhtml"), second(u"plf://h:80/shared.xhtml");
    // The second argument is an empty function: a replacement without facts to record must work
    // too.
    first.replaceDocument([](FileStream &copy) { write(copy, "first"); }, {});
    second.replaceDocument([](FileStream &copy) { write(copy, "second"); }, {});
    // At this point first is still bound to the file that the second replacement removed, so it
    // has to go back to the record to find the current one.
    first.openReplacedCopy();
    std::string bytes(first.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    first.readFully(bytes.data(), count);
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(storeFiles(install),
              std::set<std::string>{fs::path(platform::toUtf8(second.getName())).filename()})
        << "only the copy the record names";
}

TEST_F(NamedStreamTest, ACopyOpenedBeforeAnotherProgramReplacesItIsReadWholeSizeIncluded) {
    // A reader has opened the cached copy when another program puts a new one in place and removes
    // the old file: what the reader opened is still the old copy, and its size is that copy's.
    NamedStream writer(u"plf://h:80/doc.xhtml");
    writer.replaceDocument([](FileStream &copy) { write(copy, "the old copy"); }, {});
    NamedStream reader(u"plf://h:80/doc.xhtml");
    ASSERT_TRUE(reader.openCopy());
    writer.replaceDocument([](FileStream &copy) { write(copy, "new"); }, {});
    ASSERT_FALSE(fs::exists(platform::toUtf8(reader.getName()))) << "the old file is gone by its name";
    // The size must come from the file already open, 12 bytes for "the old copy". Asking by name
    // would find no file, and asking the record would give the 3 bytes of "new", so the read would
    // be cut short.
    std::string bytes(reader.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    reader.readFully(bytes.data(), count);
    EXPECT_EQ(bytes, "the old copy");
    // Opened again, the reader follows the record to the new copy.
    ASSERT_TRUE(reader.openCopy());
    EXPECT_EQ(reader.size(), 3u);
}

TEST_F(NamedStreamTest, Expiry) {
    struct FixedClock : Clock {
        uint32_t seconds() const override { return 1000000; }
        uint32_t ticks() const override { return 1; }
    } clock;
    NamedStream stream(u"plf://h:80/e");
    Clock::install(&clock);
    // Now is 1000000. For types 0 and 2 a ttl of 999999 is past and counts as expired, while
    // 1000000, equal to now, does not: the comparison is strict. Type 1 is the permanent one, so
    // even ttl 0 and 5, both long past, leave it unexpired.
    struct Case {
        int32_t docType;
        uint32_t ttl;
        bool expired;
    } cases[] = {{0, 0, true},  {0, 999999, true}, {0, 1000000, false}, {0, 0xffffffffu, false},
                 {1, 0, false}, {2, 999999, true}, {3, 1000001, false}, {1, 5, false}};
    for (const auto &c : cases) {
        stream.setDocType(c.docType);
        stream.setTtl(c.ttl);
        EXPECT_EQ(stream.isExpired(), c.expired) << c.docType << " " << c.ttl;
    }
    // The clock is a local object, so it must be uninstalled before the test returns, or later
    // code would call through a dangling pointer.
    Clock::install(nullptr);
}

TEST_F(NamedStreamTest, PropertiesOfTheFileList) {
    NamedStream stream(u"plf://h:80/p");
    stream.setContentType(u"text/html");
    stream.setDocType(3);
    stream.setRetrieved(true);
    stream.setTtl(0xffffffffu);
    // A separate object on the same record, so the values read below are those the setters stored
    // and not something kept in the stream.
    FileMapping record(kFileMapping, u"plf://h:80/p", false);
    // The order matters, since properties are fetched by index. The null stands for the source,
    // which is known only at run time and is compared with the stream's file name. The ttl must
    // print as unsigned: 0xffffffff gives 4294967295, not -1.
    const char16_t *expected[][2] = {{u"name", u"plf://h:80/p"},     {u"source", nullptr},
                                     {u"contentType", u"text/html"}, {u"docType", u"3"},
                                     {u"retrieved", u"true"},        {u"ttl", u"4294967295"}};
    ASSERT_EQ(record.getPropertyCount(), 6);
    for (int i = 0; i < 6; ++i) {
        std::u16string name;
        std::u16string value = record.getProperty(i, name);
        EXPECT_EQ(name, expected[i][0]);
        EXPECT_EQ(value, expected[i][1] ? expected[i][1] : stream.getName());
    }
    stream.setRetrieved(false);
    std::u16string name;
    EXPECT_EQ(record.getProperty(4, name), u"false");
    EXPECT_EQ(record.getTypeName(), u"file");
}

TEST_F(NamedStreamTest, RemoveDeletesRecordAndFileEvenWhenTheFileIsGone) {
    NamedStream kept(u"plf://h:80/kept");
    NamedStream stream(u"plf://h:80/r");
    write(stream, "x");
    // The file disappears behind the stream's back; remove() must still succeed and take the
    // record with it, without touching the neighbouring one.
    fs::remove(platform::toUtf8(stream.getName()));
    EXPECT_EQ(stream.remove(), 0);
    EXPECT_EQ(records(), std::set<std::u16string>{u"plf://h:80/kept"});
    NamedStream other(u"plf://h:80/r2");
    write(other, "y");
    other.remove();
    EXPECT_FALSE(fs::exists(platform::toUtf8(other.getName())));
    EXPECT_EQ(storeFiles(install).size(), 1u); // kept's
}

TEST_F(NamedStreamTest, RemovingTheRecordFromTheListLeavesTheFile) {
    NamedStream stream(u"plf://h:80/f");
    write(stream, "x");
    FileMappingList list;
    list.removeItem(u"plf://h:80/f");
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(fs::exists(platform::toUtf8(stream.getName())));
}

TEST_F(NamedStreamTest, PurgeRemovesEveryRecordAndFile) {
    // Each stream is destroyed at the end of its pass, which leaves its record and file behind for
    // the purge to find.
    for (auto url : {u"plf://h:80/1", u"plf://h:80/2", u"plf://h:80/3"}) {
        NamedStream stream(url);
        write(stream, "x");
    }
    // Bound to no record: removeAll works on the whole cache and needs no cache name.
    NamedStream purger;
    purger.removeAll();
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(storeFiles(install).empty());
    Registry key(platform::HKEY_LOCAL_MACHINE, kFileMapping, false);
    std::u16string name;
    EXPECT_THROW(key.enumKey(0, name), RegistryException);
}

TEST_F(NamedStreamTest, PurgeEndsWhenARecordCannotBeRemoved) {
    for (auto url : {u"plf://h:80/1", u"plf://h:80/2", u"plf://h:80/3"}) {
        NamedStream stream(url);
        write(stream, "x");
    }
    // A subkey below the record for 2 keeps that record from being deleted. The purge must step
    // over it and still reach the others; one that retried the first remaining record until the
    // list was empty would never return.
    Registry stuck(platform::HKEY_LOCAL_MACHINE, kFileMapping + u"\\plf://h:80/2\\child", true);
    NamedStream purger;
    purger.removeAll();
    EXPECT_EQ(records(), std::set<std::u16string>{u"plf://h:80/2"});
}

TEST_F(NamedStreamTest, CacheNamesFromServersStayInsideTheStore) {
    std::u16string tooLong(Registry::MAX_WRITE_CHARS + 1, u'a');
    // Three names that must be refused with code 103: one with backslashes, which separate
    // registry keys, one with line breaks, and one a single character over the length limit.
    for (const auto &url :
         {std::u16string(u"plf://h:80/a\\..\\..\\b"), std::u16string(u"plf://h\r\n/x"), tooLong}) {
        try {
            NamedStream stream(url);
            ADD_FAILURE() << "accepted " << platform::toUtf8(url);
        } catch (const RegistryException &e) {
            EXPECT_EQ(e.getCode(), 103);
        }
    }
    EXPECT_TRUE(records().empty());
    // Dots climb nowhere: the file's name is made by the store, never taken from the URL.
    NamedStream dotted(u"plf://h:80/../../../../etc/passwd");
    EXPECT_EQ(fs::path(platform::toUtf8(dotted.getName())).parent_path().string() + "/", install.storeDir());
    EXPECT_EQ(dotted.getEntryName(), u"plf://h:80/../../../../etc/passwd");
    // The count also covers the refused names above: none of them left a store file behind, so
    // only the dotted one's remains.
    EXPECT_EQ(storeFiles(install).size(), 1u);
}

TEST_F(NamedStreamTest, TemporaryFilesComeAndGo) {
    std::string path;
    {
        TempStream temp;
        path = platform::toUtf8(temp.getName());
        EXPECT_TRUE(temp.isOpen());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::path(path).filename().string()[0], 't');
        uint32_t count = 3;
        temp.write("abc", count);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(storeFiles(install).empty());
    EXPECT_TRUE(records().empty());
}

TEST_F(NamedStreamTest, StoreFileNamesAreClaimedExclusively) {
    // With both time values frozen, only the last part of the name can tell two files apart, which
    // makes the expected names predictable.
    struct FixedClock : Clock {
        uint32_t seconds() const override { return 1071234567; }
        uint32_t ticks() const override { return 999; }
    } clock;
    Clock::install(&clock);
    std::u16string first = makeTempFilePath(u"m");
    // Another process made the file this one would name next.
    std::string taken = install.storeDir() + "m1071234567_999_0001.tmp";
    {
        std::FILE *f = std::fopen(taken.c_str(), "w");
        std::fputs("theirs", f);
        std::fclose(f);
    }
    // The counter gives 0001 next, finds that name taken and moves on to 0002. The other file
    // keeps its 6 bytes, so it was neither truncated nor reused.
    std::u16string second = makeTempFilePath(u"m");
    Clock::install(nullptr);
    EXPECT_EQ(platform::toUtf8(first), install.storeDir() + "m1071234567_999_0000.tmp");
    EXPECT_EQ(platform::toUtf8(second), install.storeDir() + "m1071234567_999_0002.tmp");
    EXPECT_EQ(fs::file_size(taken), 6u);
}

TEST_F(NamedStreamTest, RecordStreams) {
    FormInfo form(u"Software\\Tarvex\\Xforms\\Test", u"f");
    // No source, or a source never stored: nothing to read, and reading makes no cache record.
    EXPECT_EQ(form.getStream(), nullptr);
    form.setSource(u"plf://h:80/never.xhtml");
    EXPECT_EQ(form.getStream(), nullptr);
    EXPECT_TRUE(records().empty());
    // A record whose file is gone is not served either.
    NamedStream lost(u"plf://h:80/never.xhtml");
    // The record stays and only its file goes, so getStream finds the record but must still return
    // null because of its check that the file exists.
    fs::remove(platform::toUtf8(lost.getName()));
    EXPECT_EQ(form.getStream(), nullptr);
    // createStream makes a permanent, retrieved document to write.
    std::unique_ptr<Stream> created(form.createStream());
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isOpen());
    uint32_t count = 4;
    created->write("data", count);
    created->close();
    std::unique_ptr<Stream> read(form.getStream());
    ASSERT_TRUE(read);
    // The downcast holds because getStream returns the NamedStream that storedDocument made, bound
    // to the record but not opened.
    auto &named = static_cast<NamedStream &>(*read);
    EXPECT_EQ(named.getTtl(), 0xffffffffu);
    EXPECT_TRUE(named.isRetrieved());
    EXPECT_FALSE(named.isOpen());
    EXPECT_EQ(named.size(), 4u);
    // Removing the record removes its document too.
    form.remove();
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(storeFiles(install).empty());
}

TEST_F(NamedStreamTest, RemovingARecordWhoseDocumentFileIsGoneStillRemovesBoth) {
    FormInfo form(u"Software\\Tarvex\\Xforms\\Test", u"f");
    form.setSource(u"plf://h:80/x");
    // Only the stream object is deleted; the cache record and the file it made stay, which gives
    // the form a stored document.
    delete form.createStream();
    NamedStream document(u"plf://h:80/x");
    fs::remove(platform::toUtf8(document.getName()));
    // Removal looks the document up without requiring its file; with that requirement the lookup
    // would return null here and the cache record would be orphaned.
    form.remove();
    EXPECT_TRUE(records().empty());
    // Passing false keeps the constructor from making the record again, so a closed object shows
    // that the form's own record is gone as well.
    FormInfo again(u"Software\\Tarvex\\Xforms\\Test", u"f", false);
    EXPECT_FALSE(again.isOpen());
}

} // namespace
