// Registration trees applied to and removed from a private registry: values written, keys replaced
// whole, shared roots kept, and keys others wrote below a plain key left alone.
#include "platform/com/Registrar.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::com;

namespace {

using Removal = RegKey::Removal;

class RegistrarTest : public ::testing::Test {
protected:
    // Root (shared) \ Own (replaced whole, holding Inner) and Plain with a value.
    std::vector<RegKey> tree() {
        RegKey own{u"Own",
                   Removal::ForceRemove,
                   u"own default",
                   {{u"CLSID", u"{X}"}},
                   {{u"Inner", Removal::Normal, u"in", {}, {}}}};
        RegKey plain{u"Plain", Removal::Normal, std::nullopt, {{u"Value", u"v"}}, {}};
        return {RegKey{u"Root", Removal::NoRemove, std::nullopt, {}, {own, plain}}};
    }

    testsupport::TempRegistry registry;
};

TEST_F(RegistrarTest, WritesDefaultAndNamedValues) {
    ASSERT_EQ(registerKeys(HKEY_CLASSES_ROOT, tree()), ERROR_SUCCESS);
    EXPECT_EQ(readDefaultString(HKEY_CLASSES_ROOT, u"Root\\Own"), u"own default");
    EXPECT_EQ(readStringValue(HKEY_CLASSES_ROOT, u"ROOT\\own", u"clsid"), u"{X}");
    EXPECT_EQ(readDefaultString(HKEY_CLASSES_ROOT, u"Root\\Own\\Inner"), u"in");
    EXPECT_EQ(readStringValue(HKEY_CLASSES_ROOT, u"Root\\Plain", u"Value"), u"v");
    EXPECT_FALSE(readDefaultString(HKEY_CLASSES_ROOT, u"Root\\Plain"));
}

TEST_F(RegistrarTest, ForceRemoveReplacesTheWholeKeyOnRegistering) {
    ASSERT_EQ(registerKeys(HKEY_CLASSES_ROOT, {RegKey{u"Root",
                                                      Removal::NoRemove,
                                                      std::nullopt,
                                                      {},
                                                      {{u"Own",
                                                        Removal::Normal,
                                                        std::nullopt,
                                                        {{u"Stale", u"s"}},
                                                        {{u"Old", Removal::Normal, u"", {}, {}}}}}}}),
              ERROR_SUCCESS);
    ASSERT_EQ(registerKeys(HKEY_CLASSES_ROOT, tree()), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Own\\Old"));
    EXPECT_FALSE(readStringValue(HKEY_CLASSES_ROOT, u"Root\\Own", u"Stale"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Own\\Inner"));
}

TEST_F(RegistrarTest, UnregisteringKeepsSharedRootsAndOthersKeys) {
    ASSERT_EQ(registerKeys(HKEY_CLASSES_ROOT, tree()), ERROR_SUCCESS);
    // Another server's key below the plain key, and beside ours below the root.
    ASSERT_EQ(
        registerKeys(
            HKEY_CLASSES_ROOT,
            {RegKey{
                u"Root",
                Removal::NoRemove,
                std::nullopt,
                {},
                {{u"Plain", Removal::Normal, std::nullopt, {}, {{u"Theirs", Removal::Normal, u"t", {}, {}}}},
                 {u"Neighbour", Removal::Normal, u"n", {}, {}}}}}),
        ERROR_SUCCESS);
    ASSERT_EQ(unregisterKeys(HKEY_CLASSES_ROOT, tree()), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Root"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Own"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Plain\\Theirs"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Neighbour"));
    // Alone again, the plain key goes with the server; unregistering twice finds nothing to do.
    ASSERT_EQ(deleteKeyTree(HKEY_CLASSES_ROOT, u"Root\\Plain\\Theirs"), ERROR_SUCCESS);
    ASSERT_EQ(unregisterKeys(HKEY_CLASSES_ROOT, tree()), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"Root\\Plain"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Root"));
}

} // namespace
