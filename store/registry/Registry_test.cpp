/*
 * Exercises the Registry wrapper on the registry its fixture sets up, checking results, error
 * codes and exact error texts. Refused calls go through thrown and EXPECT_REG_ERROR, which turn an
 * exception into a value to compare, while subKeys and valueNames list a key's content so a test
 * can show what was or was not stored. Some tests reach below the wrapper to the platform calls,
 * to store data the wrapper itself would refuse. The last test uses no fixture: it points the
 * registry at a damaged file of its own.
 */
#include "store/registry/Registry.h"

#include "platform/Text.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace {

using platform::HKEY_LOCAL_MACHINE;
using store::Registry;
using store::RegistryException;

// Only a path: the key exists once a test opens it, or something below it, with create on.
const std::u16string kBase = u"Software\\Tarvex\\Xforms\\Test";

// The test framework builds a new fixture object for each test, so temp is set up before the
// test's body and torn down after it.
class RegistryTest : public ::testing::Test {
protected:
    testsupport::TempRegistry temp;
};

// Runs f and returns the RegistryException it throws; fails the test when it throws nothing.
RegistryException thrown(const std::function<void()> &f) {
    try {
        f();
    } catch (const RegistryException &e) {
        return e;
    }
    ADD_FAILURE() << "no RegistryException";
    // Reached only when f threw nothing. Code 0 is none of the codes the tests expect, so the
    // macro's comparisons fail too.
    return RegistryException(0, u"");
}

// The statement runs in a lambda that captures by reference, so it can use and change the test's
// locals. The do-while makes the macro one statement, which lets it stand as the body of an
// unbraced loop. Code and text are compared exactly, and the message shows the statement's source.
#define EXPECT_REG_ERROR(stmt, code, text)                                                                   \
    do {                                                                                                     \
        RegistryException e_ = thrown([&] { stmt; });                                                        \
        EXPECT_EQ(e_.getCode(), code) << #stmt;                                                              \
        EXPECT_EQ(e_.getMessage(), std::u16string(text)) << #stmt;                                           \
    } while (0)

// There is no count to ask for, so the walk goes on until enumKey throws. The error at the end
// must be the usual one; a closed Registry would fail these checks and end the loop as well.
std::vector<std::u16string> subKeys(const Registry &r) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0;; ++i) {
        try {
            r.enumKey(i, name);
        } catch (const RegistryException &e) {
            EXPECT_EQ(e.getCode(), 102);
            EXPECT_EQ(e.getMessage(), u"Error getting subkey");
            break;
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::u16string> valueNames(const Registry &r) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0;; ++i) {
        // Reset for every value, since enumValue overwrites it with the size found. With a null
        // buffer only the name and size are asked for.
        uint32_t count = 0;
        try {
            r.enumValue(i, name, nullptr, count);
        } catch (const RegistryException &e) {
            EXPECT_EQ(e.getCode(), 102);
            EXPECT_EQ(e.getMessage(), u"Error getting data value");
            break;
        }
        names.push_back(name);
    }
    return names;
}

TEST_F(RegistryTest, OpenCreatesOnlyWhenAllowed) {
    // All four combinations of an existing or missing key with create on or off; only the missing
    // key without create is refused.
    struct Case {
        bool exists;
        bool create;
        bool opens;
        bool created;
    } cases[] = {
        {false, true, true, true},
        {true, true, true, false},
        {true, false, true, false},
        {false, false, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Gives Key0 to Key3. n is already raised when a check below prints it, so the printed
        // case number starts at 1.
        std::u16string path = kBase + u"\\Key" + char16_t(u'0' + n++);
        if (c.exists)
            Registry(HKEY_LOCAL_MACHINE, path, true, false);
        Registry r;
        if (c.opens) {
            r.open(HKEY_LOCAL_MACHINE, path, c.create, false);
            EXPECT_TRUE(r.isOpen());
        } else {
            EXPECT_REG_ERROR(r.open(HKEY_LOCAL_MACHINE, path, c.create, false), 103, u"Error opening path");
            EXPECT_FALSE(r.isOpen());
        }
        EXPECT_EQ(r.isCreated(), c.created) << n;
    }
    // The refused open-only left no key behind.
    Registry base(HKEY_LOCAL_MACHINE, kBase, false);
    // Key3 was the refused case, so three names remain. kBase itself was made on the way to Key0,
    // which is why it opens here without create.
    EXPECT_EQ(subKeys(base), (std::vector<std::u16string>{u"Key0", u"Key1", u"Key2"}));
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    // One open makes the missing AppList level too, as the listing of kBase at the end confirms.
    Registry app(HKEY_LOCAL_MACHINE, kBase + u"\\AppList\\MyApp");
    app.setStringValue(u"syncTTL", u"60");
    app.setStringValue(u"SYNCttl", u"61"); // replaces, keeps the first spelling

    Registry again(HKEY_LOCAL_MACHINE, u"software\\TARVEX\\xforms\\test\\applist\\MYAPP", false);
    EXPECT_FALSE(again.isCreated());
    std::u16string value;
    again.getStringValue(u"syncTtl", value);
    EXPECT_EQ(value, u"61");
    // A single name, in its first spelling, shows that the second write replaced the value and did
    // not add another.
    EXPECT_EQ(valueNames(again), std::vector<std::u16string>{u"syncTTL"});

    // Opened with create on and in another case: a case-sensitive lookup would make a second key,
    // and the two listings below would show it.
    Registry list(HKEY_LOCAL_MACHINE, kBase + u"\\APPLIST");
    EXPECT_EQ(subKeys(list), std::vector<std::u16string>{u"MyApp"});
    Registry base(HKEY_LOCAL_MACHINE, kBase);
    EXPECT_EQ(subKeys(base), std::vector<std::u16string>{u"AppList"});
}

TEST_F(RegistryTest, StringsRoundTripUpToTheLimit) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    // Covers the empty string, text beyond Latin-1, a character that takes two UTF-16 units, the
    // longest string allowed and a trailing space that must not be trimmed.
    const std::u16string cases[] = {
        u"", u"a", u"caf\u00e9 \u20ac \U0001F600", std::u16string(1022, u'x'), u"trailing space ",
    };
    for (const auto &c : cases) {
        r.setStringValue(u"v", c);
        // Starts with other text, so the empty case passes only if the read really overwrites it.
        std::u16string back = u"stale";
        r.getStringValue(u"v", back);
        EXPECT_EQ(back, c);
    }
    // The default (empty-named) value is a value like any other.
    r.setStringValue(u"", u"default");
    std::u16string back;
    r.getStringValue(u"", back);
    EXPECT_EQ(back, u"default");
}

TEST_F(RegistryTest, OverLongStringIsRefusedAndStoredValueKept) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    r.setStringValue(u"v", u"kept");
    // 1023 is the first length refused, one over MAX_WRITE_CHARS, even though a read would take
    // it.
    for (size_t length : {size_t(1023), size_t(1024), size_t(5000)}) {
        std::u16string value(length, u'y');
        std::u16string expected =
            u"Key value too long:" + platform::widenLatin1(std::to_string(length)) + u"=" + value;
        // The code is 103, not the 101 of other failed writes, and the text repeats the whole
        // value.
        EXPECT_REG_ERROR(r.setStringValue(u"v", value), 103, expected);
    }
    std::u16string back;
    r.getStringValue(u"v", back);
    EXPECT_EQ(back, u"kept");
}

TEST_F(RegistryTest, MalformedWritesAreRefusedAndStoredDataKept) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    const uint8_t kept[] = {9, 8, 7};
    r.setBinaryValue(u"b", kept, 3);
    r.setLongValue(u"n", 5);
    // One character over the longest name, used below for both writes and a deletion.
    std::u16string tooLong(platform::REG_MAX_NAME + 1, u'n');
    // A null pointer with a count of 3 must be refused, and the three bytes stored before must
    // survive it.
    EXPECT_REG_ERROR(r.setBinaryValue(u"b", nullptr, 3), 101, u"Error setting data value");
    EXPECT_REG_ERROR(r.setLongValue(tooLong, 1), 101, u"Error setting long value");
    EXPECT_REG_ERROR(r.setStringValue(tooLong, u"x"), 101, u"Error setting string value");
    EXPECT_REG_ERROR(r.deleteValue(tooLong), 104, u"Could not delete value");
    // The literal stands for a, two backslashes and b, so there is an empty key name in the
    // middle.
    EXPECT_REG_ERROR(r.deleteKey(u"a\\\\b"), 105, u"Could not delete key");
    EXPECT_REG_ERROR(Registry(HKEY_LOCAL_MACHINE, kBase + u"\\\\x"), 103, u"Error opening path");
    uint8_t buf[8];
    uint32_t count = sizeof buf;
    r.getBinaryValue(u"b", buf, count);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + count), std::vector<uint8_t>(kept, kept + 3));
    EXPECT_EQ(r.readLong(u"n"), 5);
    // The two good values are all there is: no refused write left anything behind.
    EXPECT_EQ(valueNames(r), (std::vector<std::u16string>{u"b", u"n"}));
    EXPECT_TRUE(subKeys(r).empty());
}

TEST_F(RegistryTest, ReadsStopAtStoredNulAndRefuseOversizedStrings) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    // The length 5 is given because the literal alone would end at its NUL.
    r.setStringValue(u"nul", std::u16string(u"ab\0cd", 5));
    std::u16string back;
    r.getStringValue(u"nul", back);
    EXPECT_EQ(back, u"ab");

    // Another program may store more than the 1,023 characters a read takes: the read fails and
    // leaves the caller's string alone.
    std::u16string big(1024, u'z');
    // The bytes start as zero, so setting every second one is enough to spell z in UTF-16, low
    // byte first.
    std::vector<uint8_t> bytes(big.size() * 2);
    for (size_t i = 0; i < big.size(); ++i)
        bytes[2 * i] = uint8_t(big[i]);
    platform::HKEY h;
    // Goes through the platform calls because setStringValue would refuse this length.
    ASSERT_EQ(platform::regOpenKey(HKEY_LOCAL_MACHINE, kBase, &h), platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::regSetValue(h, u"big", platform::REG_SZ, bytes.data(), uint32_t(bytes.size())), 0);
    // 1023 characters, or 2046 bytes, is exactly the limit findStringValue passes on.
    ASSERT_EQ(platform::regSetValue(h, u"exp", platform::REG_EXPAND_SZ, bytes.data(), 1023 * 2), 0);
    platform::regCloseKey(h);
    back = u"untouched";
    EXPECT_REG_ERROR(r.getStringValue(u"big", back), 102, u"Error getting string value");
    EXPECT_EQ(back, u"untouched");
    r.getStringValue(u"exp", back); // REG_EXPAND_SZ reads as stored, 1,023 characters fit
    EXPECT_EQ(back, std::u16string(1023, u'z'));
}

TEST_F(RegistryTest, WholeStringReadsTellMissingFromUnreadableAndWritesKeepTheType) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    const std::u16string big(5000, u'p');
    // 5000 characters is beyond both the write limit of setStringValue and the read limit of
    // getStringValue.
    r.writeString(u"long", big, platform::REG_EXPAND_SZ);
    r.writeString(u"plain", std::u16string(u"a\0b", 3), platform::REG_SZ);
    r.setLongValue(u"number", 1);

    std::u16string value = u"untouched";
    uint32_t type = 0;
    ASSERT_TRUE(r.readString(u"long", value, &type));
    EXPECT_EQ(value, big);
    EXPECT_EQ(type, platform::REG_EXPAND_SZ);
    ASSERT_TRUE(r.readString(u"plain", value, &type));
    // A stored NUL ends the text here as well, so only the part before it comes back.
    EXPECT_EQ(value, u"a");
    EXPECT_EQ(type, platform::REG_SZ);

    value = u"untouched";
    // A missing value is answered with false, while a value of another type, checked next, throws.
    // The caller's string stays untouched in both cases.
    EXPECT_FALSE(r.readString(u"missing", value));
    EXPECT_EQ(value, u"untouched");
    EXPECT_REG_ERROR(r.readString(u"number", value), 102, u"Error getting string value");
    EXPECT_EQ(value, u"untouched");
    EXPECT_REG_ERROR(r.writeString(u"x", u"y", platform::REG_DWORD), 101, u"Error setting string value");
}

TEST_F(RegistryTest, ReadsOfTheWrongTypeOrMissingValuesFail) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    r.setStringValue(u"s", u"12");
    r.setLongValue(u"n", 12);
    const uint8_t blob[] = {1, 2, 3};
    r.setBinaryValue(u"b", blob, 3);
    std::u16string s;
    int32_t n;
    uint8_t buf[8];
    uint32_t count = sizeof buf;
    const char16_t *str = u"Error getting string value";
    const char16_t *lng = u"Error getting long value";
    const char16_t *dat = u"Error getting data value";
    // The text "12" looks like a number, but no reader converts between types.
    EXPECT_REG_ERROR(r.getLongValue(u"s", n), 102, lng);
    EXPECT_REG_ERROR(r.readLong(u"b"), 102, lng);
    EXPECT_REG_ERROR(r.readBool(u"missing"), 102, lng);
    EXPECT_REG_ERROR(r.getStringValue(u"n", s), 102, str);
    EXPECT_REG_ERROR(r.getStringValue(u"missing", s), 102, str);
    EXPECT_REG_ERROR(r.getBinaryValue(u"s", buf, count), 102, dat);
    EXPECT_REG_ERROR(r.getBinaryValue(u"n", buf, count), 102, dat);
    count = 2; // smaller than the value
    // A buffer that is too small is an error and not a shortened read.
    EXPECT_REG_ERROR(r.getBinaryValue(u"b", buf, count), 102, dat);
    // The failed call left count at 2, so the real size has to be put back before reading again.
    count = sizeof buf;
    r.getBinaryValue(u"b", buf, count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), std::vector<uint8_t>(blob, blob + 3));
}

// The readers for a value that may be missing answer none (or the default) exactly where the
// throwing readers fail, and the value where they succeed.
TEST_F(RegistryTest, OptionalReadsAnswerNoneWhereTheThrowingReadsFail) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    r.setStringValue(u"s", u"12");
    r.setLongValue(u"n", -7);
    r.setLongValue(u"zero", 0);
    const uint8_t blob[] = {1, 2, 3, 4};
    r.setBinaryValue(u"b", blob, 4); // four bytes, but not a number
    r.writeString(u"big", std::u16string(1024, u'z'), platform::REG_SZ);
    r.writeString(u"fits", std::u16string(1023, u'z'), platform::REG_EXPAND_SZ);

    // number and text are what the long and string readers should find; nullopt means the optional
    // reader answers none and the throwing one fails with 102.
    struct Case {
        const char16_t *name;
        std::optional<int32_t> number;
        std::optional<std::u16string> text;
    } cases[] = {
        {u"s", std::nullopt, u"12"},
        {u"n", -7, std::nullopt},
        {u"zero", 0, std::nullopt},
        {u"b", std::nullopt, std::nullopt},
        {u"missing", std::nullopt, std::nullopt},
        {u"big", std::nullopt, std::nullopt}, // longer than a read takes
        {u"fits", std::nullopt, std::u16string(1023, u'z')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.name));
        EXPECT_EQ(r.findLongValue(c.name), c.number);
        // 42 is not stored anywhere in the table, so seeing it proves that the default was used.
        EXPECT_EQ(r.readLong(c.name, 42), c.number.value_or(42));
        EXPECT_EQ(r.findBool(c.name), c.number ? std::optional<bool>(*c.number != 0) : std::nullopt);
        // The default is true, so the row holding 0 shows that a stored false wins over it.
        EXPECT_EQ(r.readBool(c.name, true), c.number ? *c.number != 0 : true);
        EXPECT_EQ(r.findStringValue(c.name), c.text);
        std::u16string s;
        int32_t n = 0;
        if (c.number) {
            r.getLongValue(c.name, n);
            EXPECT_EQ(n, *c.number);
        } else {
            EXPECT_REG_ERROR(r.getLongValue(c.name, n), 102, u"Error getting long value");
        }
        if (c.text) {
            r.getStringValue(c.name, s);
            EXPECT_EQ(s, *c.text);
        } else {
            EXPECT_REG_ERROR(r.getStringValue(c.name, s), 102, u"Error getting string value");
        }
    }

    // A key deleted under an open handle holds nothing any more.
    Registry holder(HKEY_LOCAL_MACHINE, kBase + u"\\Gone");
    holder.setLongValue(u"n", 1);
    r.deleteKey(u"Gone");
    // The object still counts as open, so the answer is none and not the 103 of a closed Registry.
    EXPECT_EQ(holder.findLongValue(u"n"), std::nullopt);
    EXPECT_EQ(holder.readLong(u"n", 5), 5);
}

TEST_F(RegistryTest, OpenExistingCreatesNothing) {
    Registry r;
    EXPECT_FALSE(r.openExisting(HKEY_LOCAL_MACHINE, kBase + u"\\Absent"));
    EXPECT_FALSE(r.isOpen());
    // Had the first attempt made the key, this second one would find it and return true.
    EXPECT_FALSE(Registry().openExisting(HKEY_LOCAL_MACHINE, kBase + u"\\Absent")); // still not made
    // A default stands in for a missing value, not for a closed key, which still throws.
    EXPECT_REG_ERROR(r.readLong(u"n", 0), 103, u"Path not opened");

    // The temporary makes the key, writes the value and closes its handle at the end of the
    // statement; the key stays.
    Registry(HKEY_LOCAL_MACHINE, kBase + u"\\Present").setLongValue(u"n", 3);
    ASSERT_TRUE(r.openExisting(HKEY_LOCAL_MACHINE, kBase + u"\\Present"));
    EXPECT_TRUE(r.isOpen());
    EXPECT_FALSE(r.isCreated());
    EXPECT_EQ(r.readLong(u"n", 0), 3);
    // A failed open releases the key held before.
    EXPECT_FALSE(r.openExisting(HKEY_LOCAL_MACHINE, kBase + u"\\Absent"));
    EXPECT_FALSE(r.isOpen());
}

// One value read at a path: the key is made as an open with create makes it, and a key that
// cannot be opened at all gives the default too.
TEST_F(RegistryTest, ReadsAtAPathGiveTheDefaultWhereNothingCanBeRead) {
    Registry at(HKEY_LOCAL_MACHINE, kBase + u"\\At");
    at.setLongValue(u"n", 9);
    at.setStringValue(u"s", u"text");
    EXPECT_EQ(Registry::readLongAt(HKEY_LOCAL_MACHINE, kBase + u"\\At", u"n", 1), 9);
    // The value exists but is a string, so the default 1 is returned.
    EXPECT_EQ(Registry::readLongAt(HKEY_LOCAL_MACHINE, kBase + u"\\At", u"s", 1), 1);
    EXPECT_EQ(Registry::findStringAt(HKEY_LOCAL_MACHINE, kBase + u"\\At", u"s"), u"text");
    EXPECT_EQ(Registry::findStringAt(HKEY_LOCAL_MACHINE, kBase + u"\\At", u"n"), std::nullopt);

    EXPECT_EQ(Registry::readLongAt(HKEY_LOCAL_MACHINE, kBase + u"\\New", u"n", 4), 4);
    // openExisting creates nothing, so its success proves that the read above made the key.
    EXPECT_TRUE(Registry().openExisting(HKEY_LOCAL_MACHINE, kBase + u"\\New"));

    const std::u16string unopenable = kBase + u"\\\\x"; // an empty name on the way
    EXPECT_EQ(Registry::readLongAt(HKEY_LOCAL_MACHINE, unopenable, u"n", 4), 4);
    EXPECT_EQ(Registry::findStringAt(HKEY_LOCAL_MACHINE, unopenable, u"s"), std::nullopt);
}

TEST_F(RegistryTest, NumbersAndBooleans) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    struct Case {
        int32_t stored;
        // Every number but 0 reads as true, and the two extremes check that the signed value
        // survives its trip through unsigned bytes.
        bool asBool;
    } cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}, {INT32_MIN, true}, {INT32_MAX, true}};
    for (const auto &c : cases) {
        r.setLongValue(u"n", c.stored);
        EXPECT_EQ(r.readLong(u"n"), c.stored);
        EXPECT_EQ(r.readBool(u"n"), c.asBool);
    }
    r.setBoolValue(u"flag", true);
    EXPECT_EQ(r.readLong(u"flag"), 1);
    r.setBoolValue(u"flag", false);
    EXPECT_EQ(r.readLong(u"flag"), 0);
}

TEST_F(RegistryTest, EnumerationOrderAndEnd) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    // Made in mixed order and case, so neither creation order nor plain character order would give
    // the list expected below. Names compare as text: p10 comes before P9 because 1 sorts before
    // 9.
    for (const char16_t *name : {u"p10", u"B", u"a", u"P9", u"c"})
        Registry(HKEY_LOCAL_MACHINE, kBase + u"\\" + name);
    // Sub-keys by case-folded name, whatever order they were made in.
    EXPECT_EQ(subKeys(r), (std::vector<std::u16string>{u"a", u"B", u"c", u"p10", u"P9"}));

    // Values in creation order; a replaced value keeps its place, a re-created one goes last.
    for (const char16_t *name : {u"zeta", u"Alpha", u"mid"})
        r.setLongValue(name, 1);
    // Matches Alpha in spite of the case, so the value is replaced, and its place and spelling
    // stay.
    r.setLongValue(u"ALPHA", 2);
    EXPECT_EQ(valueNames(r), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
    r.deleteValue(u"zeta");
    r.setLongValue(u"zeta", 3);
    EXPECT_EQ(valueNames(r), (std::vector<std::u16string>{u"Alpha", u"mid", u"zeta"}));

    // enumValue hands out the data and its size.
    std::u16string name;
    uint8_t buf[4];
    uint32_t count = sizeof buf;
    // Index 2 is zeta after its re-creation. Its number 3 is stored in four bytes, low byte first,
    // so the first byte is 3.
    r.enumValue(2, name, buf, count);
    EXPECT_EQ(name, u"zeta");
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(buf[0], 3);
}

TEST_F(RegistryTest, RemovalDuringAWalkShiftsTheIndex) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    for (const char16_t *name : {u"a", u"b", u"c", u"d"})
        Registry(HKEY_LOCAL_MACHINE, kBase + u"\\" + name);
    std::u16string name;
    r.enumKey(0, name);
    EXPECT_EQ(name, u"a");
    // Index 1 is b now. A walk that deletes a key and still moves its index on would skip the one
    // that slid into the gap.
    r.enumKey(1, name);
    EXPECT_EQ(name, u"b");
    r.deleteKey(u"a");
    // Without a, everything moves up one place, so c goes from index 2 to index 1.
    r.enumKey(1, name); // the list is now b, c, d
    EXPECT_EQ(name, u"c");
    Registry other(HKEY_LOCAL_MACHINE, kBase + u"\\bb"); // added through another handle
    r.enumKey(1, name);
    // bb sorts between b and c and takes index 1, so a key made through another handle shifts the
    // walk as well.
    EXPECT_EQ(name, u"bb");
}

TEST_F(RegistryTest, LongNamesEnumerateWhole) {
    // Cache entries are named by URLs, which can be far longer than 127 characters.
    std::u16string url = u"http://host/" + std::u16string(600, u'p');
    // Only a backslash separates key names, so the slashes in the URL belong to one single name.
    Registry map(HKEY_LOCAL_MACHINE, kBase + u"\\FileMapping");
    Registry(HKEY_LOCAL_MACHINE, kBase + u"\\FileMapping\\" + url);
    Registry(HKEY_LOCAL_MACHINE, kBase + u"\\FileMapping\\short");
    // The URL name has 612 characters and must come back uncut; it sorts before "short" because h
    // comes before s.
    EXPECT_EQ(subKeys(map), (std::vector<std::u16string>{url, u"short"}));
    std::u16string valueName(700, u'v');
    map.setLongValue(valueName, 1);
    // Value names have to come back whole too, here 700 characters.
    EXPECT_EQ(valueNames(map), std::vector<std::u16string>{valueName});
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    Registry(HKEY_LOCAL_MACHINE, kBase + u"\\Parent\\Child");
    // Refused because Child is still there; the same deletion works further down, once the child
    // is gone.
    EXPECT_REG_ERROR(r.deleteKey(u"Parent"), 105, u"Could not delete key");
    EXPECT_REG_ERROR(r.deleteKey(u"Missing"), 105, u"Could not delete key");
    EXPECT_REG_ERROR(r.deleteValue(u"missing"), 104, u"Could not delete value");
    Registry parent(HKEY_LOCAL_MACHINE, kBase + u"\\Parent");
    // Children go first, through a handle on their own parent. The spelling differs from the one
    // used to make the keys, since deletion ignores case too.
    parent.deleteKey(u"CHILD");
    r.deleteKey(u"parent");
    EXPECT_TRUE(subKeys(r).empty());
    r.setLongValue(u"x", 1);
    r.deleteValue(u"X");
    EXPECT_TRUE(valueNames(r).empty());
}

TEST_F(RegistryTest, KeyDeletedElsewhereFailsEveryCall) {
    Registry holder(HKEY_LOCAL_MACHINE, kBase + u"\\Post");
    holder.setStringValue(u"name", u"p1");
    // A second, short-lived handle deletes the key while holder keeps its own one open.
    Registry(HKEY_LOCAL_MACHINE, kBase).deleteKey(u"Post");

    std::u16string s;
    uint32_t count = 0;
    EXPECT_REG_ERROR(holder.getStringValue(u"name", s), 102, u"Error getting string value");
    EXPECT_REG_ERROR(holder.setStringValue(u"name", u"p2"), 101, u"Error setting string value");
    EXPECT_REG_ERROR(holder.setLongValue(u"n", 1), 101, u"Error setting long value");
    EXPECT_REG_ERROR(holder.setBinaryValue(u"b", nullptr, 0), 101, u"Error setting data value");
    EXPECT_REG_ERROR(holder.enumKey(0, s), 102, u"Error getting subkey");
    EXPECT_REG_ERROR(holder.enumValue(0, s, nullptr, count), 102, u"Error getting data value");
    EXPECT_REG_ERROR(holder.deleteValue(u"name"), 104, u"Could not delete value");
    // isOpen tells whether the object holds a handle, not whether the key still exists.
    EXPECT_TRUE(holder.isOpen()); // failures leave the object as it was

    // A key made again under the same name is a new, empty key: the old handle stays dead.
    Registry again(HKEY_LOCAL_MACHINE, kBase + u"\\Post");
    EXPECT_TRUE(again.isCreated());
    EXPECT_REG_ERROR(again.getStringValue(u"name", s), 102, u"Error getting string value");
    EXPECT_REG_ERROR(holder.setStringValue(u"name", u"p3"), 101, u"Error setting string value");
    EXPECT_TRUE(valueNames(again).empty());
}

TEST_F(RegistryTest, EveryOperationOnAClosedRegistryFails) {
    // Two ways to be closed, never opened and closed again, must behave alike.
    Registry never;
    Registry closed(HKEY_LOCAL_MACHINE, kBase);
    closed.close();
    closed.close(); // closing twice is harmless
    std::u16string s;
    int32_t n;
    uint8_t buf[4];
    uint32_t count = sizeof buf;
    // The lambdas use the loop's r, so the table is built anew for each of the two objects. Calls
    // with a default are listed as well, because a default does not excuse a closed key.
    for (Registry *r : {&never, &closed}) {
        std::function<void()> ops[] = {
            [&] { r->getStringValue(u"v", s); },
            [&] { r->getLongValue(u"v", n); },
            [&] { r->readLong(u"v"); },
            [&] { r->readBool(u"v"); },
            [&] { r->findLongValue(u"v"); },
            [&] { r->readLong(u"v", 0); },
            [&] { r->readBool(u"v", false); },
            [&] { r->findStringValue(u"v"); },
            [&] { r->getBinaryValue(u"v", buf, count); },
            [&] { r->setStringValue(u"v", u"x"); },
            [&] { r->setLongValue(u"v", 1); },
            [&] { r->setBoolValue(u"v", true); },
            [&] { r->setBinaryValue(u"v", buf, 1); },
            [&] { r->deleteValue(u"v"); },
            [&] { r->deleteKey(u"v"); },
            [&] { r->enumValue(0, s, buf, count); },
            [&] { r->enumKey(0, s); },
        };
        for (auto &op : ops)
            EXPECT_REG_ERROR(op(), 103, u"Path not opened");
    }
    // Even an over-long string reports the closed key first.
    EXPECT_REG_ERROR(never.setStringValue(u"v", std::u16string(2000, u'x')), 103, u"Path not opened");
}

TEST_F(RegistryTest, CopiesOwnTheirHandleAndClosedCopiesStayClosed) {
    Registry closed;
    Registry copyOfClosed(closed);
    EXPECT_FALSE(copyOfClosed.isOpen());

    // Held by pointer so that the original can be destroyed in the middle of the test while its
    // copies live on.
    auto original = std::make_unique<Registry>(HKEY_LOCAL_MACHINE, kBase);
    original->setLongValue(u"n", 7);
    Registry copy(*original);
    Registry assigned;
    assigned = *original;
    original.reset(); // closing the original leaves the copies' handles open
    // These reads would fail if the copies shared the original's handle, since its destructor has
    // closed that one.
    EXPECT_EQ(copy.readLong(u"n"), 7);
    EXPECT_EQ(assigned.readLong(u"n"), 7);
    EXPECT_EQ(copy.getPath(), kBase);

    assigned = closed; // assigning a closed one closes
    EXPECT_FALSE(assigned.isOpen());
}

TEST_F(RegistryTest, NamesAndValuesAreOnlyData) {
    // Text that would change an SQL statement, or name a file, is stored and read back as is.
    const std::u16string nasty[] = {
        u"'; DROP TABLE keys; --",          u"\"\" OR 1=1", u"../../etc/passwd", u"a%_*?", u"tab\there",
        std::u16string(u"nul\0inside", 11),
    };
    Registry r(HKEY_LOCAL_MACHINE, kBase);
    // Each text serves as a value name, as the value and as a key name. None holds a backslash, so
    // each makes exactly one key.
    for (const auto &text : nasty) {
        r.setStringValue(text, text);
        Registry child(HKEY_LOCAL_MACHINE, kBase + u"\\" + text);
        EXPECT_TRUE(child.isCreated());
    }
    for (const auto &text : nasty) {
        std::u16string back;
        r.getStringValue(text, back);
        // The value read ends at its first NUL, so "nul" comes back for the last text. For the
        // others find gives npos and substr returns the whole text.
        EXPECT_EQ(back, text.substr(0, text.find(u'\0')));
        Registry child(HKEY_LOCAL_MACHINE, kBase + u"\\" + text, false);
        // Opened without create, so getting here at all means that the key was found again under
        // its exact name.
        EXPECT_FALSE(child.isCreated());
    }
    // One entry for each text: none of them, not even the one with wildcard characters, was taken
    // for another.
    EXPECT_EQ(valueNames(r).size(), std::size(nasty));
    EXPECT_EQ(subKeys(r).size(), std::size(nasty));
}

} // namespace

namespace {

// A registry file that is not one says so, with its path, instead of "Error opening path".
TEST(RegistryFileTest, ADamagedFileIsNamedInTheError) {
    testsupport::TempDir dir;
    const std::string damaged = dir.dir() + "damaged.db";
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the registry is opened.
    std::ofstream(damaged) << "not a registry at all, just some words in a file";
    // Names the file to use as the registry and has to stay in scope until the open below is done.
    testsupport::ScopedEnv registry("TVX_REGISTRY", damaged.c_str());
    try {
        store::Registry(platform::HKEY_LOCAL_MACHINE, u"Software\\T", true);
        ADD_FAILURE() << "opened";
    } catch (const store::RegistryException &e) {
        // The code stays that of a failed open, so callers that go by the code see no difference;
        // only the text changes to name the file.
        EXPECT_EQ(e.getCode(), 103);
        EXPECT_EQ(e.getMessage(),
                  u"Registry file is damaged or is not a registry: " + platform::toUtf16(damaged));
    }
}

} // namespace
