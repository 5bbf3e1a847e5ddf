/*
 * Tests a registry kept in a SQLite file, from key paths and value buffers to transactions, read
 * scopes and damaged files. Tests on the fixture collect their handles in one list, which is
 * closed while the temporary registry still exists. Small helpers turn UTF-16 text and numbers
 * into stored bytes, and read results back as strings or name lists that can be compared directly.
 * Some checks go round the library: a separate SQLite connection looks at the file itself, and the
 * tvx-reg tool or forked children act as other processes.
 */
#include "platform/WinReg.h"

#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

class WinRegTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the handles are closed while temp still
    // stands. A test that closes a listed handle itself has to take it off the list first.
    ~WinRegTest() override {
        for (HKEY h : opened)
            regCloseKey(h);
    }

    // For keys that must be there afterwards: a failure is reported here with the path, so callers
    // use the handle without a check. The false argument asks for a lasting key; volatile ones are
    // made by calling regCreateKey directly.
    HKEY create(HKEY parent, std::u16string_view path, uint32_t *disposition = nullptr) {
        HKEY h = 0;
        EXPECT_EQ(regCreateKey(parent, path, false, &h, disposition), ERROR_SUCCESS) << toUtf8(path);
        opened.push_back(h);
        return h;
    }
    // Returns the code instead of expecting success, so that a test can also use it for a path
    // that should be missing. A handle is listed for closing only when the open succeeded.
    long open(HKEY parent, std::u16string_view path, HKEY &h) {
        long rc = regOpenKey(parent, path, &h);
        if (rc == ERROR_SUCCESS)
            opened.push_back(h);
        return rc;
    }

    // Declared before opened and so destroyed after it. Its path names the database file, which
    // scalar and some tests open with SQLite directly.
    testsupport::TempRegistry temp;
    std::vector<HKEY> opened;
};

// Spells out UTF-16 little-endian bytes, low byte first, whatever the host's order: U+00E9 becomes
// E9 00. No terminating zero is added, so "default" gives 14 bytes, not 16.
std::vector<uint8_t> le(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

long setString(HKEY key, std::u16string_view name, std::u16string_view text) {
    auto bytes = le(text);
    // The size counts bytes, not characters, and an empty text is stored with size 0.
    return regSetValue(key, name, REG_SZ, bytes.data(), uint32_t(bytes.size()));
}

long setDword(HKEY key, std::u16string_view name, uint32_t v) {
    // Lowest byte first, so 1 is stored as 01 00 00 00. The tests compare with exactly these four
    // bytes.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return regSetValue(key, name, REG_DWORD, b, 4);
}

// The value's data, or the error number as text when the query fails.
std::string query(HKEY key, std::u16string_view name) {
    // Large enough for the short values used here. Longer data would come back as error text, not
    // as a cut-off value.
    uint8_t buf[256];
    uint32_t size = sizeof buf, type = 0;
    long rc = regQueryValue(key, name, &type, buf, &size);
    if (rc)
        return "error " + std::to_string(rc);
    // Built with the explicit size because the data holds zero bytes, at which a plain C string
    // would end: the dword 1 must compare as four bytes.
    return std::string(reinterpret_cast<char *>(buf), size);
}

std::vector<std::u16string> subKeys(HKEY key) {
    std::vector<std::u16string> out;
    std::u16string name;
    long rc;
    // Counts up from 0 until the first code that is not success, and keeps that code for the check
    // after the loop.
    for (uint32_t i = 0; (rc = regEnumKey(key, i, name)) == ERROR_SUCCESS; ++i)
        out.push_back(name);
    // The list must have ended because the items ran out. Without this check, a failing call, such
    // as one on a deleted key, would look like an empty key.
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    return out;
}

std::vector<std::u16string> values(HKEY key) {
    std::vector<std::u16string> out;
    std::u16string name;
    long rc;
    // The three null pointers leave out type, data and size, so this walks the names alone.
    for (uint32_t i = 0; (rc = regEnumValue(key, i, name, nullptr, nullptr, nullptr)) == ERROR_SUCCESS; ++i)
        out.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    return out;
}

// The first column of the first row of sql, read straight from the database file.
std::string scalar(const std::string &path, const char *sql) {
    // Uses a read-only connection of its own, so the answer comes from the file and not from
    // anything the library remembers. A failure comes back as a text that matches no expected
    // result, which makes the calling check fail with a readable reason.
    sqlite3 *db = nullptr;
    std::string out = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        out = "cannot prepare";
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
            out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char *>(sqlite3_column_text(s, 0))
                                                : "";
        // Must come before the close, since sqlite3_close refuses a connection with unfinished
        // statements. On a failed prepare the pointer is null, which finalize accepts.
        sqlite3_finalize(s);
    }
    // Also reached when the open failed, because SQLite may hand out a connection object even
    // then.
    sqlite3_close(db);
    return out;
}

using Names = std::vector<std::u16string>;

TEST_F(WinRegTest, CreateReportsDispositionAndOpenFindsAnySpelling) {
    struct Case {
        const char16_t *path;
        uint32_t disposition;
    } cases[] = {
        {u"Software\\Tarvex\\Xforms", REG_CREATED_NEW_KEY},
        {u"Software\\Tarvex\\Xforms", REG_OPENED_EXISTING_KEY},
        {u"SOFTWARE\\tarvex\\XFORMS", REG_OPENED_EXISTING_KEY},
        {u"Software\\Tarvex\\Xforms\\AppList", REG_CREATED_NEW_KEY},
        {u"software\\tarvex", REG_OPENED_EXISTING_KEY},
    };
    // The rows depend on their order. The first creates the whole path, so the last finds
    // "software\tarvex" already there although no row created it by itself.
    for (const auto &c : cases) {
        uint32_t disposition = 0;
        create(HKEY_LOCAL_MACHINE, c.path, &disposition);
        EXPECT_EQ(disposition, c.disposition) << toUtf8(c.path);
    }
    HKEY h;
    // Opening by a third spelling shows that lookup ignores case, while the listing below shows
    // the name as first written.
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"sOfTwArE", h), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(h), Names{u"Tarvex"}); // the first spelling is kept
    // The roots are separate trees.
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, u"Software", &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinRegTest, OpeningAMissingKeyCreatesNothing) {
    HKEY base = create(HKEY_LOCAL_MACHINE, u"Base");
    HKEY h = 0;
    EXPECT_EQ(regOpenKey(base, u"Missing", &h), ERROR_FILE_NOT_FOUND);
    // Two missing levels: neither the last component nor the one before it may be created by an
    // open.
    EXPECT_EQ(regOpenKey(base, u"Missing\\Deeper", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"Base\\Missing", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(subKeys(base).empty());
    // An empty path opens the key itself.
    ASSERT_EQ(open(base, u"", h), ERROR_SUCCESS);
    // Written through the second handle and read through the first, which proves that both stand
    // for the same key.
    EXPECT_EQ(setDword(h, u"n", 1), ERROR_SUCCESS);
    EXPECT_EQ(query(base, u"n"), std::string("\x01\0\0\0", 4));
}

TEST_F(WinRegTest, BadArgumentsAreRefused) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Base");
    HKEY h;
    // Three bytes are wrong for a dword, which needs four, and for UTF-16 text, which needs an
    // even count, yet fine as binary. The same data can therefore serve the refused calls and the
    // accepted one at the end.
    const uint8_t three[3] = {1, 2, 3};
    std::u16string longName(REG_MAX_NAME + 1, u'n');
    struct Case {
        const char *what;
        // Filled while the array is being built: the calls themselves stand in the initializers
        // and run in the order written. The loop afterwards merely compares the stored codes.
        long rc;
    } cases[] = {
        {"empty path component", regCreateKey(key, u"a\\\\b", false, &h, nullptr)},
        {"leading separator", regCreateKey(key, u"\\a", false, &h, nullptr)},
        {"trailing separator", regOpenKey(key, u"a\\", &h)},
        {"over-long key name", regCreateKey(key, longName, false, &h, nullptr)},
        {"over-long value name", regSetValue(key, longName, REG_BINARY, three, 3)},
        {"unknown type", regSetValue(key, u"v", 7, three, 3)},
        {"dword of three bytes", regSetValue(key, u"v", REG_DWORD, three, 3)},
        {"string of odd size", regSetValue(key, u"v", REG_SZ, three, 3)},
        {"data missing", regSetValue(key, u"v", REG_BINARY, nullptr, 3)},
        {"no result pointer", regCreateKey(key, u"a", false, nullptr, nullptr)},
        {"deleting the key itself", regDeleteKey(key, u"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rc, ERROR_INVALID_PARAMETER) << c.what;
    // A refused call must leave nothing half done. The path with an empty middle component, for
    // instance, may not leave its first component "a" behind.
    EXPECT_TRUE(subKeys(key).empty());
    EXPECT_TRUE(values(key).empty());
    // A name of the longest length is fine.
    std::u16string longest(REG_MAX_NAME, u'n');
    EXPECT_EQ(regSetValue(key, longest, REG_BINARY, three, 3), ERROR_SUCCESS);
    EXPECT_EQ(values(key), Names{longest});
}

TEST_F(WinRegTest, QueryFollowsTheBufferRules) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Base");
    // The empty name is a value like the others here: the key's default value.
    ASSERT_EQ(setString(key, u"", u"default"), ERROR_SUCCESS);
    // Null data is accepted when the size is 0, whereas null data with size 3 is refused in
    // BadArgumentsAreRefused.
    ASSERT_EQ(regSetValue(key, u"empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    // With no buffer but a size pointer, the call succeeds and reports the size needed: 7
    // characters of 2 bytes make 14.
    EXPECT_EQ(regQueryValue(key, u"", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 14u);
    uint8_t buf[14];
    // One byte too few. The call fails but raises size to 14, so the next call can pass the same
    // variable unchanged and succeed.
    size = 13;
    EXPECT_EQ(regQueryValue(key, u"", &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(regQueryValue(key, u"", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 14), le(u"default"));
    // A buffer without a size is refused, as its capacity would be unknown.
    EXPECT_EQ(regQueryValue(key, u"", &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    size = sizeof buf;
    EXPECT_EQ(regQueryValue(key, u"empty", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(regQueryValue(key, u"missing", &type, buf, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinRegTest, EnumerationOrderAndEnd) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Base");
    // Case-folded order: "_" (0x5F) sorts after the letters once they are upper-cased.
    for (const char16_t *name : {u"b", u"_x", u"A", u"\u00e9t\u00e9", u"Z", u"a1"})
        create(key, name);
    // Compared in upper case, the order is A, A1, B, Z (0x5A), then _X (0x5F). The accented name
    // comes last because its first character lies beyond ASCII in either case.
    EXPECT_EQ(subKeys(key), (Names{u"A", u"a1", u"b", u"Z", u"_x", u"\u00e9t\u00e9"}));
    for (const char16_t *name : {u"z", u"y", u"x"})
        ASSERT_EQ(setDword(key, name, 1), ERROR_SUCCESS);
    // Names of values ignore case too, so this overwrites "y". The listing must keep three
    // entries, with the old spelling in the old place.
    ASSERT_EQ(setDword(key, u"Y", 2), ERROR_SUCCESS);
    // Unlike sub-keys, values are listed in the order they were first set, not sorted.
    EXPECT_EQ(values(key), (Names{u"z", u"y", u"x"}));
    std::u16string name;
    uint32_t type = 0, size = 0;
    // Type and size can be asked for without the data, as in regQueryValue.
    EXPECT_EQ(regEnumValue(key, 1, name, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(name, u"y");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(regEnumKey(key, 1000, name), ERROR_NO_MORE_ITEMS);
    // Index 3 is the first one past the three values, the nearest index that must report the end.
    EXPECT_EQ(regEnumValue(key, 3, name, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(WinRegTest, KeyWithSubKeysIsNotDeleted) {
    HKEY base = create(HKEY_LOCAL_MACHINE, u"Base");
    // Despite its name, this handle belongs to the leaf Child. Parent itself is created on the way
    // and gets no handle.
    HKEY parent = create(base, u"Parent\\Child");
    ASSERT_EQ(setDword(parent, u"n", 1), ERROR_SUCCESS);
    // Refused because of Child. The value "n" still being readable afterwards shows that the
    // attempt removed nothing below Parent either.
    EXPECT_EQ(regDeleteKey(base, u"Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteKey(base, u"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regDeleteValue(parent, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(parent, u"n"), std::string("\x01\0\0\0", 4));
    // Deletion goes from the leaf upwards. Child still holds a value at this point, so values do
    // not stand in the way, only sub-keys do.
    EXPECT_EQ(regDeleteKey(base, u"parent\\CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(regDeleteKey(base, u"Parent"), ERROR_SUCCESS);
    EXPECT_TRUE(subKeys(base).empty());
}

TEST_F(WinRegTest, HandleOnADeletedKeyFailsAndARecreatedKeyIsNew) {
    HKEY held = create(HKEY_LOCAL_MACHINE, u"Base\\Entry");
    ASSERT_EQ(setDword(held, u"n", 1), ERROR_SUCCESS);
    ASSERT_EQ(subKeys(held).size(), 0u); // a snapshot taken before the deletion must not be served
    ASSERT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, u"Base\\Entry"), ERROR_SUCCESS);

    HKEY h;
    std::u16string name;
    uint32_t size = 0;
    // 1018 is ERROR_KEY_DELETED, which query gives as text. Each kind of call through the dead
    // handle must report it, rather than "not found" or an empty result.
    EXPECT_EQ(query(held, u"n"), "error 1018");
    EXPECT_EQ(setDword(held, u"n", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(regDeleteValue(held, u"n"), ERROR_KEY_DELETED);
    EXPECT_EQ(regEnumKey(held, 0, name), ERROR_KEY_DELETED);
    EXPECT_EQ(regEnumValue(held, 0, name, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(regCreateKey(held, u"Child", false, &h, nullptr), ERROR_KEY_DELETED);
    // The empty path opens the key itself, so a second handle on a deleted key must not be had
    // this way.
    EXPECT_EQ(regOpenKey(held, u"", &h), ERROR_KEY_DELETED);
    EXPECT_EQ(regDeleteKey(held, u"Child"), ERROR_KEY_DELETED);

    uint32_t disposition = 0;
    HKEY again = create(HKEY_LOCAL_MACHINE, u"Base\\Entry", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Error 2 is ERROR_FILE_NOT_FOUND: the new key at the old path has not inherited the value set
    // before the deletion.
    EXPECT_EQ(query(again, u"n"), "error 2");
    // The old handle stays tied to the deleted key and not to its path. Otherwise this write would
    // land in the new key.
    EXPECT_EQ(setDword(held, u"n", 3), ERROR_KEY_DELETED);
    // A handle on a deleted key must still be closed by its owner, and closing it works once.
    // After that it is an invalid handle, error 6.
    EXPECT_EQ(regCloseKey(held), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(held), ERROR_INVALID_HANDLE);
    EXPECT_EQ(query(held, u"n"), "error 6");
    // Already closed above, so the fixture must not close it again.
    std::erase(opened, held);
}

TEST_F(WinRegTest, NamesAndDataNeverChangeTheStatements) {
    // None of these contains a backslash, so each is a single path component, and each is used as
    // key name, value name and data. Quotes and semicolons would break out of pasted SQL, % and _
    // are LIKE patterns, and the last two look like file paths.
    const std::u16string nasty[] = {
        u"'); DELETE FROM keys; --", u"x' OR '1'='1", u"\" ; DROP TABLE vals", u"%", u"_",
        u"../../../etc/passwd",      u"/tmp/file"};
    HKEY base = create(HKEY_LOCAL_MACHINE, u"Base");
    for (const auto &text : nasty) {
        create(base, text);
        ASSERT_EQ(setString(base, text, text), ERROR_SUCCESS);
    }
    EXPECT_EQ(subKeys(base).size(), std::size(nasty));
    for (const auto &text : nasty) {
        // Compared byte for byte, so a name that matched another row as a pattern would show up as
        // wrong data.
        auto bytes = le(text);
        EXPECT_EQ(query(base, text), std::string(bytes.begin(), bytes.end()));
    }
    // LIKE-style wild cards match only themselves.
    HKEY h;
    EXPECT_EQ(regOpenKey(base, u"a%", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(base, u"%x"), "error 2");

    // The file holds just the tables of the registry, intact, and no file was made from a name.
    EXPECT_EQ(scalar(temp.path(), "PRAGMA integrity_check"), "ok");
    // sqlite_sequence is a table SQLite keeps for itself when a table uses AUTOINCREMENT. The
    // inner query sorts the names so that the joined text is predictable.
    EXPECT_EQ(scalar(temp.path(),
                     "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' "
                     "ORDER BY name)"),
              "keys,sqlite_sequence,vals");
    // Comes to 11: seven from the list, one for Base and three more rows. A lost or extra row
    // changes the count.
    EXPECT_EQ(scalar(temp.path(), "SELECT count(*) FROM keys"), std::to_string(3 + 1 + std::size(nasty)));
    EXPECT_EQ(scalar(temp.path(), "SELECT count(*) FROM vals"), std::to_string(std::size(nasty)));
}

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // A null value clears the variable, which is different from setting it to an empty text. The
    // name is kept as a pointer and must outlive the object; the callers pass literals.
    EnvVar(const char *name, const char *value) : name_(name) {
        // Copied into a string because the pointer from getenv may no longer hold once the
        // variable is changed. An unset variable leaves old_ empty, and the destructor then unsets
        // it again.
        if (const char *old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(WinRegPathTest, FileComesFromTheEnvironmentAndItsFoldersAreMade) {
    testsupport::TempDir dir;
    std::string state = (dir / "state").string();
    struct Case {
        const char *registry, *xdg, *home, *expected;
    } cases[] = {
        {"/x/reg.db", "/ignored", "/h", "/x/reg.db"},
        {"", "/xdg", "/h", "/xdg/tarvex/registry.db"},
        {nullptr, "/xdg", "/h", "/xdg/tarvex/registry.db"},
        {nullptr, "relative", "/h", "/h/.local/state/tarvex/registry.db"}, // not absolute: ignored
        {nullptr, nullptr, "/h", "/h/.local/state/tarvex/registry.db"},
    };
    for (const auto &c : cases) {
        // The three objects live for one pass of the loop, so each row starts from the original
        // environment. An empty TVX_REGISTRY counts as not set and falls through to the next
        // choice.
        EnvVar r("TVX_REGISTRY", c.registry), x("XDG_STATE_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(registryPath(), c.expected);
    }

    // Clearing TVX_REGISTRY is needed, as it would win over XDG_STATE_HOME. The test names the
    // state folder without making it, so the file can exist later only if the library made the
    // folders.
    EnvVar r("TVX_REGISTRY", nullptr), x("XDG_STATE_HOME", state.c_str());
    HKEY key;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, u"Software\\Tarvex\\Kova", false, &key, nullptr),
              ERROR_SUCCESS);
    regCloseKey(key);
    EXPECT_TRUE(std::filesystem::exists(state + "/tarvex/registry.db"));
}

TEST_F(WinRegTest, ThreadsOfOneProcessWriteSafely) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Threads");
    std::vector<std::thread> threads;
    // Four threads with 200 values each must give 800 in the end. The thread number is captured by
    // value, since the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            HKEY own;
            ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"Threads", &own), ERROR_SUCCESS);
            for (int i = 0; i < 200; ++i) {
                // The thread number in front keeps the names apart, such as "2-17", so no write
                // may replace another's and the final count shows any loss.
                std::u16string name = toUtf16(std::to_string(t) + "-" + std::to_string(i));
                EXPECT_EQ(setDword(own, name, uint32_t(i)), ERROR_SUCCESS);
                std::u16string found;
                // Mixes enumeration with the writes of the other threads. Index 0 must exist,
                // because this thread has just stored a value and nothing is deleted.
                EXPECT_EQ(regEnumValue(own, 0, found, nullptr, nullptr, nullptr), ERROR_SUCCESS);
            }
            regCloseKey(own);
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(values(key).size(), 800u);
}

// --- Across processes --------------------------------------------------------------------------

testsupport::ProgramResult tvxReg(const std::vector<std::string> &args) {
    // The tool is a separate process, so what it sees has gone through the file. The result is
    // returned after it has ended, which lets a test read its writes right away.
    return testsupport::runProgram(testsupport::toolPath("tvx-reg"), args);
}

TEST_F(WinRegTest, TwoProcessesSeeEachOthersWritesAtOnce) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\Network");
    ASSERT_EQ(setDword(key, u"online", 1), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, u"proxy", u"h\u00f4te:8080"), ERROR_SUCCESS);

    // What this process wrote, the other reads.
    auto got = tvxReg({"get", "HKLM\\software\\tarvex\\xforms\\NETWORK", "Online"});
    // The command spells the path and the value name in other cases than the ones written, and the
    // short root name stands for the long one.
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "1\n");
    got = tvxReg({"get", "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Network", "proxy"});
    // The tool prints UTF-8: the stored U+00F4 comes out as the two bytes C3 B4.
    EXPECT_EQ(got.output, "h\xc3\xb4te:8080\n");

    // What the other writes, this process reads through the handle it already holds.
    ASSERT_EQ(
        tvxReg({"set", "-t", "dword", "HKLM\\Software\\Tarvex\\Xforms\\Network", "online", "0"}).exitCode, 0);
    EXPECT_EQ(query(key, u"online"), std::string(4, '\0'));
    // Enumerations taken before the other's change are not served stale afterwards.
    EXPECT_TRUE(subKeys(key).empty());
    EXPECT_EQ(values(key), (Names{u"online", u"proxy"}));
    // An empty value name sets the key's default value, and the missing Sub is created on the way.
    // Without -t the data is stored as text.
    ASSERT_EQ(tvxReg({"set", "HKLM\\Software\\Tarvex\\Xforms\\Network\\Sub", "", "x"}).exitCode, 0);
    EXPECT_EQ(subKeys(key), Names{u"Sub"});
    ASSERT_EQ(tvxReg({"delete", "HKLM\\Software\\Tarvex\\Xforms\\Network", "proxy"}).exitCode, 0);
    // The list read earlier in this test had two names, so a remembered copy would still show
    // "proxy".
    EXPECT_EQ(values(key), Names{u"online"});

    // A key the other deletes is dead under this process's handle.
    HKEY sub = create(key, u"Sub");
    // The tool stores "x" as one UTF-16 unit, 78 00, without a terminating zero, just as setString
    // does.
    EXPECT_EQ(query(sub, u""), std::string("x\0", 2));
    ASSERT_EQ(tvxReg({"delete", "HKLM\\Software\\Tarvex\\Xforms\\Network\\Sub"}).exitCode, 0);
    EXPECT_EQ(query(sub, u""), "error 1018");

    auto dump = tvxReg({"dump", "HKLM\\Software\\Tarvex"});
    EXPECT_EQ(dump.exitCode, 0);
    // Each key is printed with its full path, parents first, and its values indented below. Sub
    // and "proxy" were deleted above and must not appear.
    EXPECT_EQ(dump.output, "HKEY_LOCAL_MACHINE\\Software\\Tarvex\n"
                           "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\n"
                           "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Network\n"
                           "    \"online\" = dword:0\n");
}

TEST_F(WinRegTest, ToolReportsFailuresWithExitCodes) {
    struct Case {
        std::vector<std::string> args;
        // 1 means that a well-formed command found no such key. 2 means that the command itself is
        // refused: an unknown verb or root, data that does not fit its type, or deleting a whole
        // root.
        int exitCode;
    } cases[] = {
        {{"get", "HKLM\\Missing", "v"}, 1},
        {{"delete", "HKLM\\Missing"}, 1},
        {{"set", "-t", "dword", "HKLM\\K", "v", "twelve"}, 2},
        {{"set", "-t", "binary", "HKLM\\K", "v", "abc"}, 2},
        {{"set", "HKXX\\K", "v", "d"}, 2},
        {{"frobnicate"}, 2},
        {{"delete", "HKLM"}, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvxReg(c.args).exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
    HKEY h;
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"K", &h), ERROR_FILE_NOT_FOUND); // refused sets wrote nothing
}

// Four processes write 1,000 values each into one key, and race to create the same sub-keys.
TEST_F(WinRegTest, FourConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4, kValues = 1000, kShared = 50;
    // Used as a starting signal and never written to. Reading it blocks for as long as any process
    // holds the write end open, and then reports the end of the file.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child starts once every writer exists, and leaves by _exit so that nothing of
            // the parent's (test framework, sanitizer) runs twice.
            close(gate[1]);
            char c;
            // Returns 0 once the last write end is closed, so only an interrupted read is
            // repeated. Each child has to close its own copy of the write end first, or it would
            // wait for itself.
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            int failures = 0;
            HKEY key;
            // Also raced by the four children, as the shared key does not exist yet. Exit code 100
            // tells a failure here from failed writes, which give 1.
            if (regCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Shared", false, &key, nullptr))
                _exit(100);
            for (int i = 0; i < kValues; ++i) {
                std::u16string name = toUtf16("w" + std::to_string(w) + "-" + std::to_string(i));
                // The data differs for each writer and index: writer 2 stores 200007 at index 7. A
                // value that ended up under another's name is therefore noticed.
                failures += setDword(key, name, uint32_t(w * 100000 + i)) != ERROR_SUCCESS;
                if (i < kShared) {
                    HKEY sub;
                    std::u16string subName = toUtf16("Sub" + std::to_string(i));
                    // The sub-key name leaves out the writer, so the four children compete for the
                    // same 50 names. Each must get a handle, whether it created the key or found
                    // it.
                    failures += regCreateKey(key, subName, false, &sub, nullptr) != ERROR_SUCCESS;
                    failures += setDword(sub, name, 1) != ERROR_SUCCESS;
                    regCloseKey(sub);
                }
            }
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    // The children hold their own copies of the read end, so the parent can drop this one.
    close(gate[0]);
    close(gate[1]); // opens the gate: every child's read returns
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    HKEY key;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Shared", key), ERROR_SUCCESS);
    EXPECT_EQ(values(key).size(), size_t(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i) {
            uint32_t v = uint32_t(w * 100000 + i);
            // Takes the bytes in the host's order, which equals the order setDword writes on a
            // little-endian machine.
            std::string expected(reinterpret_cast<const char *>(&v), 4);
            ASSERT_EQ(query(key, toUtf16("w" + std::to_string(w) + "-" + std::to_string(i))), expected);
        }
    auto subs = subKeys(key);
    // Exactly 50: a race that created the same name twice would give more.
    ASSERT_EQ(subs.size(), size_t(kShared));
    for (const auto &s : subs) {
        HKEY sub;
        ASSERT_EQ(open(key, s, sub), ERROR_SUCCESS);
        // One value from each writer. Fewer would mean that a writer got a handle on a different
        // key of the same name.
        EXPECT_EQ(values(sub).size(), size_t(kWriters)) << toUtf8(s);
    }

    EXPECT_EQ(scalar(temp.path(), "PRAGMA integrity_check"), "ok");
}

} // namespace

namespace {

// A transaction's calls take effect together: committed, every one is there (for this process, for
// another, and for enumerations taken before); rolled back, at any depth, none is; and a process
// killed inside one leaves nothing of it.
TEST_F(WinRegTest, TransactionsTakeEffectWhole) {
    HKEY root = create(HKEY_LOCAL_MACHINE, u"Software\\T");
    // Lists the sub-keys before the transaction, so that the later listings would expose a
    // remembered empty result.
    EXPECT_TRUE(subKeys(root).empty());

    ASSERT_EQ(regBeginTransaction(), ERROR_SUCCESS);
    HKEY a = create(root, u"A");
    ASSERT_EQ(setDword(a, u"v", 1), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(root), Names{u"A"}) << "the transaction sees its own writes";
    // Another process sees nothing before the commit and does not wait for it to read.
    EXPECT_EQ(tvxReg({"get", "HKLM\\Software\\T\\A", "v"}).exitCode, 1);
    ASSERT_EQ(regEndTransaction(true), ERROR_SUCCESS);
    EXPECT_EQ(tvxReg({"get", "HKLM\\Software\\T\\A", "v"}).output, "1\n");

    // Rolled back from an inner level: the outer commit fails and nothing stays.
    ASSERT_EQ(regBeginTransaction(), ERROR_SUCCESS);
    // Created in the outer level, before the inner one starts. It still has to vanish, because the
    // inner rollback undoes the whole transaction.
    HKEY b = create(root, u"B");
    ASSERT_EQ(setDword(a, u"v", 2), ERROR_SUCCESS);
    ASSERT_EQ(regBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(setDword(b, u"w", 3), ERROR_SUCCESS);
    ASSERT_EQ(regEndTransaction(false), ERROR_SUCCESS);
    // The inner rollback succeeded, but the outer caller asked for a commit and must learn that
    // its writes are gone. The failed call still ends the transaction, as the invalid handle below
    // shows.
    EXPECT_EQ(regEndTransaction(true), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(subKeys(root), Names{u"A"}) << "no enumeration stale from inside the transaction";
    // Back to 1: the 2 was written before the inner level began and is undone as well.
    EXPECT_EQ(query(a, u"v"), std::string("\x01\0\0\0", 4));
    // The key behind this handle existed only inside the transaction, so the handle now acts like
    // one on a deleted key.
    EXPECT_EQ(query(b, u"w"), "error 1018");
    EXPECT_EQ(regEndTransaction(true), ERROR_INVALID_HANDLE) << "no transaction open";

    // Killed inside a transaction: nothing of it is left.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HKEY key;
        // The child inherits a process that has already used the registry, and must still be able
        // to run a transaction of its own.
        if (regBeginTransaction() != ERROR_SUCCESS ||
            regCreateKey(HKEY_LOCAL_MACHINE, u"Software\\T\\Killed", false, &key, nullptr) != ERROR_SUCCESS ||
            setDword(key, u"v", 9) != ERROR_SUCCESS)
            _exit(1);
        // SIGKILL cannot be caught, so no cleanup runs in the child. The file alone must make the
        // unfinished writes count for nothing.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // True only if the signal ended the child. A failed setup leaves through _exit(1) and is
    // caught here.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(subKeys(root), Names{u"A"});
    // Other threads wait for a transaction's end instead of joining it.
    ASSERT_EQ(regBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(setDword(a, u"v", 4), ERROR_SUCCESS);
    // The result is 5 whether this thread starts before or after the rollback. Had its write
    // joined the transaction, the rollback would have taken it away and left 1.
    std::thread other([&] { EXPECT_EQ(setDword(a, u"v", 5), ERROR_SUCCESS); });
    ASSERT_EQ(regEndTransaction(false), ERROR_SUCCESS);
    other.join();
    EXPECT_EQ(query(a, u"v"), std::string("\x05\0\0\0", 4));
}

// A read scope sees one state of the file: what another process writes meanwhile (without waiting
// for the scope) shows only once the outermost scope ends. Writes inside are refused and change
// nothing; creating a key that exists opens it. A scope begun inside a transaction joins it.
TEST_F(WinRegTest, ReadScopeSeesOneStateUntilItsEnd) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\T");
    ASSERT_EQ(setDword(key, u"v", 1), ERROR_SUCCESS);
    const std::string one("\x01\0\0\0", 4), two("\x02\0\0\0", 4);

    ASSERT_EQ(regBeginRead(), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), one);
    EXPECT_TRUE(subKeys(key).empty());
    // Must finish while the scope is open. Its 2 and the new Sub are in the file from here on, but
    // stay hidden from this process.
    EXPECT_EQ(tvxReg({"set", "-t", "dword", "HKLM\\Software\\T", "v", "2"}).exitCode, 0);
    EXPECT_EQ(tvxReg({"set", "HKLM\\Software\\T\\Sub", "s", "x"}).exitCode, 0);
    // Scopes nest, and the inner one must not take a fresh view of the file.
    ASSERT_EQ(regBeginRead(), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), one);
    ASSERT_EQ(regEndRead(), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), one) << "an inner end keeps the snapshot";
    EXPECT_TRUE(subKeys(key).empty());
    HKEY h = 0;
    EXPECT_EQ(regOpenKey(key, u"Sub", &h), ERROR_FILE_NOT_FOUND);

    // Refused even though the value exists. The final reading of 2, written by the tool, shows
    // that nothing of the refused calls was kept.
    EXPECT_EQ(setDword(key, u"v", 3), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteValue(key, u"v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regCreateKey(key, u"New", false, &h, nullptr), ERROR_ACCESS_DENIED);
    // A transaction cannot begin inside a read scope, while the reverse order is allowed further
    // down.
    EXPECT_EQ(regBeginTransaction(), ERROR_ACCESS_DENIED);
    uint32_t disposition = 0;
    // The create helper expects success, so this passes only because the key exists and nothing
    // has to be written.
    create(HKEY_LOCAL_MACHINE, u"software\\t", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(regEndRead(), ERROR_SUCCESS);
    EXPECT_EQ(regEndRead(), ERROR_INVALID_HANDLE) << "no scope open";

    EXPECT_EQ(query(key, u"v"), two);
    EXPECT_EQ(subKeys(key), Names{u"Sub"});
    EXPECT_EQ(values(key), Names{u"v"});
    EXPECT_EQ(regOpenKey(key, u"New", &h), ERROR_FILE_NOT_FOUND);

    // Inside a transaction a scope reads the transaction's own writes, may write, and its end
    // commits nothing.
    ASSERT_EQ(regBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, u"v", 5), ERROR_SUCCESS);
    ASSERT_EQ(regBeginRead(), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), std::string("\x05\0\0\0", 4));
    // Allowed here, unlike in a scope of its own, because the surrounding transaction may write.
    EXPECT_EQ(setDword(key, u"v", 6), ERROR_SUCCESS);
    ASSERT_EQ(regEndRead(), ERROR_SUCCESS);
    ASSERT_EQ(regEndTransaction(false), ERROR_SUCCESS);
    // Neither 5 nor 6 survives the rollback, so ending the scope did not commit them.
    EXPECT_EQ(query(key, u"v"), two);
}

// A writer that holds the file's write lock keeps no reader waiting: a key that exists opens, and
// a read scope reads the last committed state.
TEST_F(WinRegTest, ReadersDoNotWaitForAWriter) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\T");
    ASSERT_EQ(setDword(key, u"v", 1), ERROR_SUCCESS);
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(temp.path().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. The deletion stays uncommitted, so readers
    // must still find the value.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM vals", nullptr, nullptr, nullptr),
              SQLITE_OK);

    const auto start = std::chrono::steady_clock::now();
    uint32_t disposition = 0;
    // Creating a key may need the write lock, but this one exists. It has to be found by reading
    // first, or the call would wait for the writer.
    create(HKEY_LOCAL_MACHINE, u"Software\\T", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(regBeginRead(), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"v"), std::string("\x01\0\0\0", 4));
    ASSERT_EQ(regEndRead(), ERROR_SUCCESS);
    // A wait would not give a wrong result, only a late one, so the time is what is checked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "waited for the writer";

    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    // After the commit the deletion is visible. The key is still there, so the error is 2 for the
    // missing value and not 1018.
    EXPECT_EQ(query(key, u"v"), "error 2");
}

} // namespace

namespace {

// A file that is not a registry is reported as such and left as it is; a registry this user may
// only read is read, and only writing it fails.
TEST_F(WinRegTest, VolatileKeysGoWithTheBootThatMadeThem) {
    HKEY lasting = create(HKEY_LOCAL_MACHINE, u"Software\\Lasting");
    ASSERT_EQ(setString(lasting, u"v", u"kept"), ERROR_SUCCESS);
    HKEY run = 0, inner = 0, refused = 0;
    // The true argument makes the key volatile. Session, created on the way, becomes volatile too,
    // since it is gone along with Run below.
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Session\\Run", true, &run, nullptr),
              ERROR_SUCCESS);
    opened.push_back(run);
    ASSERT_EQ(setString(run, u"v", u"gone"), ERROR_SUCCESS);
    // A lasting key under a volatile one would lose its parent at the next boot, so it is refused.
    EXPECT_EQ(regCreateKey(run, u"Lasting", false, &refused, nullptr), ERROR_CHILD_MUST_BE_VOLATILE);
    ASSERT_EQ(regCreateKey(run, u"Inner", true, &inner, nullptr), ERROR_SUCCESS);
    opened.push_back(inner);
    EXPECT_EQ(tvxReg({"get", "HKLM\\Software\\Session\\Run", "v"}).output, "gone\n")
        << "another program of the same boot sees them";

    // The machine restarted: the first program to open the registry file deletes them.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(temp.path().c_str(), &db), SQLITE_OK);
    // Replaces the recorded boot with one that does not match the running system, which stands in
    // for a restart.
    EXPECT_EQ(sqlite3_exec(db, "UPDATE volatile_keys SET boot=x'00'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // This process already has the registry in use, so a new process is started to do the opening
    // that clears the old keys.
    EXPECT_EQ(tvxReg({"get", "HKLM\\Software\\Lasting", "v"}).output, "kept\n");
    HKEY h = 0;
    EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Session", h), ERROR_FILE_NOT_FOUND);
    // The tool removed the key from another process, and the handle held here must notice.
    EXPECT_EQ(query(run, u"v"), "error " + std::to_string(ERROR_KEY_DELETED));
    EXPECT_EQ(subKeys(create(HKEY_LOCAL_MACHINE, u"Software")), (Names{u"Lasting"}));
    // Two values were set, one lasting and one volatile, and one is left.
    EXPECT_EQ(scalar(temp.path(), "SELECT count(*) FROM vals"), "1") << "their values went with them";
    EXPECT_EQ(scalar(temp.path(), "SELECT count(*) FROM volatile_keys"), "0");
}

TEST(WinRegFileTest, DamagedAndReadOnlyFilesSayWhatIsWrong) {
    testsupport::TempDir dir;
    const std::string damaged = dir.dir() + "damaged.db";
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the registry calls look at it.
    std::ofstream(damaged) << "this is not a registry, only some text that happens to be here";
    {
        EnvVar registry("TVX_REGISTRY", damaged.c_str());
        HKEY key;
        // Creating and opening must both name the damage. A plain "not found" from the open would
        // hide it.
        EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, u"Software\\T", false, &key, nullptr), ERROR_BADDB);
        EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"Software\\T", &key), ERROR_BADDB);
        const auto result = tvxReg({"get", "HKLM\\Software\\T", "v"});
        EXPECT_EQ(result.exitCode, 1);
    }
    // Read back to show that the failed calls did not replace the file with a fresh registry.
    std::ifstream in(damaged);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "this is not a registry, only some text that happens to be here");
    EXPECT_STREQ(regErrorText(ERROR_BADDB), "the registry file is damaged or is not a registry");

    // Read-only for the user the tool runs as: as root, the tool runs as nobody.
    const std::string folder = dir.dir() + "ro/";
    std::filesystem::create_directory(folder);
    const std::string file = folder + "registry.db";
    {
        // The tool creates the file, so this process does not have it open when the permissions
        // change.
        EnvVar registry("TVX_REGISTRY", file.c_str());
        ASSERT_EQ(tvxReg({"set", "HKLM\\Software\\T", "v", "kept"}).exitCode, 0);
    }
    // Lets another user pass through the outer folder; otherwise the reader would fail before
    // reaching the file.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    // The folder is closed to writing too, so nothing can be created beside the database, such as
    // the files SQLite keeps next to it.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    const auto asReader = [&](std::vector<std::string> args) {
        EnvVar registry("TVX_REGISTRY", file.c_str());
        // Permission bits do not stop root, so as root the test would prove nothing. An ordinary
        // user can run the tool directly.
        if (geteuid() != 0)
            return tvxReg(args);
        // Put in front of the arguments: setpriv takes its options first, then the program to run,
        // then that program's own arguments.
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", testsupport::toolPath("tvx-reg")});
        return testsupport::runProgram("/usr/bin/setpriv", args);
    };
    auto got = asReader({"get", "HKLM\\Software\\T", "v"});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "kept\n");
    EXPECT_EQ(asReader({"dump", "HKLM\\Software\\T"}).exitCode, 0);
    EXPECT_EQ(asReader({"set", "HKLM\\Software\\T", "v", "changed"}).exitCode, 1);
    EXPECT_EQ(asReader({"set", "HKLM\\Software\\New", "v", "x"}).exitCode, 1);
    EXPECT_EQ(asReader({"get", "HKLM\\Software\\T", "v"}).output, "kept\n");
    // Removing the file later needs write permission on its folder.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

// The whole-file check finds damage that opening the file does not: a page of its records
// overwritten. The file is written by another program that then ends, so that all of it is on the
// disk and this process has none of it in memory.
TEST(WinRegFileTest, TheWholeFileCheckFindsADamagedPage) {
    testsupport::TempDir dir;
    const std::string file = dir.dir() + "registry.db";
    {
        EnvVar registry("TVX_REGISTRY", file.c_str());
        ASSERT_EQ(tvxReg({"set", "HKLM\\Software\\T", "v", "kept"}).exitCode, 0);
        // The long value adds pages behind those that opening the file reads, so there is
        // something to damage that an open does not notice.
        ASSERT_EQ(
            tvxReg({"set", "-t", "binary", "HKLM\\Software\\T", "big", std::string(40000, '0')}).exitCode, 0);
        // The undamaged file must pass first, or the failure below would prove nothing.
        EXPECT_EQ(regCheckFile(), ERROR_SUCCESS);
    }
    const std::string copy = dir.dir() + "damaged.db";
    std::filesystem::copy_file(file, copy);
    {
        // Opened for reading and writing together, because writing alone would empty the file.
        std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites exactly the last 4096 bytes, so the size of the file stays the same and gives
        // no hint of the damage.
        out.seekp(static_cast<std::streamoff>(std::filesystem::file_size(copy)) - 4096);
        out << std::string(4096, 'Z');
    }
    EnvVar registry("TVX_REGISTRY", copy.c_str());
    HKEY key;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"Software\\T", &key), ERROR_SUCCESS) << "it opens";
    regCloseKey(key);
    EXPECT_EQ(regCheckFile(), ERROR_BADDB);
    // Damage must not be reported as a file locked by someone else.
    EXPECT_EQ(regLockedReason(), "") << "nothing holds it";
}

// A 64-bit number: set and read back as stored, shown by the tool, refused at another size.
TEST_F(WinRegTest, AQwordKeepsItsSixtyFourBits) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Q");
    // Lowest byte first, this is 0x8807060504030201, or 9801809732607083009. The top byte 0x88
    // sets the highest bit, so a signed reading would print a negative number.
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    ASSERT_EQ(regSetValue(key, u"time", REG_QWORD, bytes, 8), ERROR_SUCCESS);
    EXPECT_EQ(regSetValue(key, u"short", REG_QWORD, bytes, 4), ERROR_INVALID_PARAMETER);
    uint8_t back[8] = {};
    uint32_t type = 0, size = sizeof back;
    ASSERT_EQ(regQueryValue(key, u"time", &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_QWORD);
    EXPECT_EQ(std::vector<uint8_t>(back, back + size), std::vector<uint8_t>(bytes, bytes + 8));
    EXPECT_EQ(tvxReg({"get", "HKLM\\Software\\Q", "time"}).output, "9801809732607083009\n");
    // 0x100000000 is 4294967296, the first number that does not fit in 32 bits; cut to 32 bits it
    // would be 0.
    ASSERT_EQ(tvxReg({"set", "-t", "qword", "HKLM\\Software\\Q", "later", "0x100000000"}).exitCode, 0);
    // "time" comes before "later" because values are listed in the order they were set. The
    // refused "short" is missing.
    EXPECT_EQ(tvxReg({"dump", "HKLM\\Software\\Q"}).output, "HKEY_LOCAL_MACHINE\\Software\\Q\n"
                                                            "    \"time\" = qword:9801809732607083009\n"
                                                            "    \"later\" = qword:4294967296\n");
    // The type has no sign, so a negative number is a bad argument and not a wrapped-around value.
    EXPECT_EQ(tvxReg({"set", "-t", "qword", "HKLM\\Software\\Q", "v", "-1"}).exitCode, 2);
}

} // namespace
