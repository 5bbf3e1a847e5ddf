// The registry helpers never throw: reads fall back to the caller's default, writes answer false.
#include "admin/base/CKovaApp.h"

#include "store/registry/Registry.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <vector>

using admin::CKovaApp;

namespace {

const std::u16string KEY = u"Software\\Tarvex\\Xforms\\Network";

class CKovaAppTest : public ::testing::Test {
    testsupport::TempRegistry registry;
};

TEST_F(CKovaAppTest, ValuesRoundTrip) {
    EXPECT_TRUE(CKovaApp::setRegistryDword(KEY, u"repostOnResume", 0xfffffffeu));
    EXPECT_EQ(CKovaApp::getRegistryDword(KEY, u"repostOnResume", 1), 0xfffffffeu);
    EXPECT_TRUE(CKovaApp::setRegistryString(KEY, u"note", u"caf\u00e9"));
    EXPECT_EQ(CKovaApp::getRegistryString(KEY, u"note", u"x"), u"caf\u00e9");
    // Value names compare without regard to case, as the shared registry's do.
    EXPECT_EQ(CKovaApp::getRegistryDword(KEY, u"REPOSTONRESUME", 1), 0xfffffffeu);
}

TEST_F(CKovaAppTest, ReadsFallBackToTheDefault) {
    ASSERT_TRUE(CKovaApp::setRegistryString(KEY, u"text", u"12"));
    ASSERT_TRUE(CKovaApp::setRegistryDword(KEY, u"number", 12));
    EXPECT_EQ(CKovaApp::getRegistryDword(KEY, u"text", 7), 7u) << "a string is not a number";
    EXPECT_EQ(CKovaApp::getRegistryString(KEY, u"number", u"d"), u"d") << "a number is not a string";
    EXPECT_EQ(CKovaApp::getRegistryDword(KEY, u"missing", 7), 7u);
    EXPECT_EQ(CKovaApp::getRegistryDword(u"Software\\Tarvex\\Xforms\\Fresh", u"missing", 9), 9u);
    // The read opened the key as every open does: it is left behind, created and empty.
    store::Registry fresh(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\Fresh", false);
    EXPECT_TRUE(fresh.isOpen());
}

TEST_F(CKovaAppTest, FailedWritesAnswerFalse) {
    // A name the registry refuses (longer than any value name may be) fails inside; nothing escapes.
    const std::u16string tooLong(20000, u'n');
    EXPECT_FALSE(CKovaApp::setRegistryDword(KEY, tooLong, 1));
    EXPECT_FALSE(CKovaApp::setRegistryString(KEY, tooLong, u"v"));
    EXPECT_FALSE(CKovaApp::setRegistryString(u"Software\\Tarvex\\" + tooLong, u"v", u"v"));
    EXPECT_EQ(CKovaApp::getRegistryString(u"Software\\Tarvex\\" + tooLong, u"v", u"d"), u"d");
}

} // namespace

namespace {

TEST(CKovaAppStartTest, HiddenWhenAnArgumentHoldsSlashH) {
    struct Case {
        std::vector<const char *> argv;
        bool hidden;
    };
    const Case cases[] = {
        {{"/opt/kova"}, false},
        {{"/opt/kova", "/h"}, true},
        {{"/opt/kova", "/hidden"}, true},
        {{"/opt/kova", "x/hy"}, true},
        {{"/opt/kova", "/H"}, false},
        {{"/home/h/kova"}, false}, // the program's own path holds "/h": not an argument
        {{"/home/h/kova", "-v", "/H"}, false},
        {{"/opt/kova", "-v", "/h"}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CKovaApp::startsHidden(static_cast<int>(c.argv.size()), c.argv.data()), c.hidden)
            << c.argv.back();
}

} // namespace
