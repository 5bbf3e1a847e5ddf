/*
 * Exercises the record classes FormInfo, InstanceInfo and ResourceInfo, where a record is a
 * registry key named by its own name below a parent path. Records are built from kParent and a
 * name, then checked through their getters, through other objects on the same key, or through a
 * plain Registry where the key itself matters. The tests pin down when a key is made, how errors
 * and missing values show, which names are refused and which key a removal hits.
 */
#include "store/apps/FormInfo.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/ResourceInfo.h"
#include "store/base/Exception.h"

#include "platform/Text.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace store;

const std::u16string kParent = u"Software\\Tarvex\\Xforms\\Test";

// Opens without create, so asking never makes the key. Any RegistryException counts as absence,
// not only a missing key.
bool keyExists(const std::u16string &path) {
    try {
        Registry key(platform::HKEY_LOCAL_MACHINE, path, false);
        return true;
    } catch (const RegistryException &) {
        return false;
    }
}

class RegObjTest : public ::testing::Test {
protected:
    testsupport::TempRegistry registry;
};

TEST_F(RegObjTest, ConstructingCreatesTheKeyWithItsNameOnce) {
    FormInfo first(kParent, u"order");
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(first.isCreated());
    EXPECT_EQ(first.getName(), u"order");
    EXPECT_EQ(first.getPath(), kParent + u"\\order");
    // The first object still holds the key, so this one opens what is already there and isCreated
    // is false.
    FormInfo second(kParent, u"order");
    EXPECT_FALSE(second.isCreated());
    EXPECT_EQ(second.getTypeName(), u"form");
}

TEST_F(RegObjTest, OpeningWithoutCreateLeavesAMissingRecordAlone) {
    FormInfo missing(kParent, u"gone", false);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(keyExists(kParent + u"\\gone"));
    // A record removed elsewhere is not brought back by being opened for reading.
    FormInfo made(kParent, u"x");
    // A temporary opens the existing record and removes its key while `made` is still alive on the
    // same path.
    FormInfo(kParent, u"x").remove();
    FormInfo reader(kParent, u"x", false);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(keyExists(kParent + u"\\x"));
}

TEST_F(RegObjTest, ValuesWriteThroughToOtherObjects) {
    InstanceInfo writer(kParent, u"i");
    // Opened without create, so the writer has to come first; otherwise this record would stay
    // closed.
    InstanceInfo reader(kParent, u"i", false);
    writer.setSource(u"plf://h:80/i.xml");
    writer.setSyncTTL(-5);
    EXPECT_EQ(reader.getSource(), u"plf://h:80/i.xml");
    EXPECT_EQ(reader.getSyncTTL(), -5);
    InstanceInfo copy(reader);
    // The write goes in through a copy of the reader and is read back through the writer, so none
    // of the three may answer from a private cache.
    copy.setSyncRef(u"r");
    EXPECT_EQ(writer.getSyncRef(), u"r");
    try {
        reader.getStringValue(u"nothing");
        FAIL();
    } catch (const RegistryException &e) {
        EXPECT_EQ(e.getCode(), 102);
    }
    // The optional readers see the same values, and nothing where the throwing ones fail.
    EXPECT_EQ(reader.findSyncRef(), u"r");
    EXPECT_EQ(reader.findLongValue(u"syncTTL"), -5);
    EXPECT_EQ(reader.findStringValue(u"nothing"), std::nullopt);
    EXPECT_EQ(reader.findLongValue(u"syncRef"), std::nullopt); // a string, not a number
}

TEST_F(RegObjTest, PropertyViews) {
    InstanceInfo instance(kParent, u"inst");
    instance.setSource(u"plf://h:80/d.xml");
    instance.setSyncRef(u"ref");
    instance.setSyncTTL(3600);
    // An index runs from 0 to 3. The rows for 4 and -1 expect an empty value and a name left as
    // the caller set it. The syncTTL number 3600 is expected as text.
    struct Case {
        int index;
        const char16_t *name, *value;
    } cases[] = {{0, u"name", u"inst"},   {1, u"source", u"plf://h:80/d.xml"},
                 {2, u"syncRef", u"ref"}, {3, u"syncTTL", u"3600"},
                 {4, u"untouched", u""},  {-1, u"untouched", u""}};
    EXPECT_EQ(instance.getPropertyCount(), 4);
    for (const auto &c : cases) {
        std::u16string name = u"untouched";
        EXPECT_EQ(instance.getProperty(c.index, name), c.value) << c.index;
        EXPECT_EQ(name, c.name) << c.index;
    }
    ResourceInfo resource(kParent, u"res");
    resource.setSource(u"plf://h:80/r.png");
    std::u16string name = u"untouched";
    EXPECT_EQ(resource.getPropertyCount(), 2);
    // With two properties the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(resource.getProperty(2, name), u"");
    EXPECT_EQ(name, u"untouched");
    EXPECT_EQ(resource.getListCount(), 0);
    EXPECT_EQ(resource.getList(0), nullptr);
}

TEST_F(RegObjTest, AClosedRecordRefusesEveryValueOperation) {
    FormInfo closed;
    // ADD_FAILURE records the failure and does not throw, so an operation that wrongly succeeds is
    // reported without reaching the catch.
    auto expectNotOpened = [](auto operation) {
        try {
            operation();
            ADD_FAILURE() << "no exception";
        } catch (const RegObjException &e) {
            EXPECT_EQ(e.getCode(), 100);
            EXPECT_EQ(e.getMessage(), u"Reg not opened");
        }
    };
    expectNotOpened([&] { closed.getName(); });
    expectNotOpened([&] { closed.setName(u"n"); });
    expectNotOpened([&] { closed.setLongValue(u"v", 1); });
    expectNotOpened([&] { closed.getSource(); });
    expectNotOpened([&] { closed.findSource(); });
    expectNotOpened([&] { closed.findLongValue(u"v"); });
    expectNotOpened([&] { closed.getPath(); });
    expectNotOpened([&] { closed.remove(); });
    expectNotOpened([&] { closed.getStream(); });
    // The type name and the property count do not depend on an open key, and closing a closed
    // record answers false instead of throwing.
    EXPECT_EQ(closed.getTypeName(), u"form");
    EXPECT_EQ(closed.getPropertyCount(), 2);
    EXPECT_FALSE(closed.close());
}

TEST_F(RegObjTest, NamesFromServersNeverReachAnotherKey) {
    Registry victim(platform::HKEY_LOCAL_MACHINE, kParent + u"\\victim", true);
    std::u16string tooLong(Registry::MAX_WRITE_CHARS + 1, u'a');
    // A backslash separates key names in a path, so the first three would lead away from a direct
    // child of kParent. The others hold a control character or a NUL, are empty, or are one
    // character over the limit. The explicit length 3 keeps the NUL inside the string.
    const std::u16string bad[] = {u"victim\\FormList\\evil",  u"..\\victim", u"\\victim", u"a\nb",
                                  std::u16string(u"a\0b", 3), u"",           tooLong};
    for (const auto &name : bad) {
        FormInfo record(kParent, name);
        EXPECT_FALSE(record.isOpen()) << platform::toUtf8(name);
    }
    Registry parent(platform::HKEY_LOCAL_MACHINE, kParent, false);
    std::u16string only;
    // Index 0 gives the victim and index 1 must fail, which together prove that no refused name
    // left a key under the parent.
    parent.enumKey(0, only);
    EXPECT_EQ(only, u"victim");
    EXPECT_THROW(parent.enumKey(1, only), RegistryException);
    EXPECT_FALSE(keyExists(kParent + u"\\victim\\FormList"));
    // "..", "." and a name at the length limit are ordinary key names.
    std::u16string longest(Registry::MAX_WRITE_CHARS, u'b');
    for (const auto &name : {std::u16string(u".."), std::u16string(u"."), longest}) {
        FormInfo record(kParent, name);
        ASSERT_TRUE(record.isOpen());
        EXPECT_EQ(record.getName(), name);
    }
}

TEST_F(RegObjTest, RemoveDeletesOnlyItsOwnKey) {
    FormInfo a(kParent, u"a");
    FormInfo b(kParent, u"b");
    a.setName(u"b"); // a damaged `name` value must not redirect the removal
    a.remove();
    // A successful removal also closes the record object, so later value calls on it would throw.
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(keyExists(kParent + u"\\a"));
    EXPECT_TRUE(keyExists(kParent + u"\\b"));
}

} // namespace
