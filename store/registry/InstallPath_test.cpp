/*
 * Stores several spellings of the install folder in a temporary install's registry and checks what
 * getInstallPath makes of each: a separator is added only where one is missing, and backslashes
 * are turned only on request.
 */
#include "store/registry/InstallPath.h"
#include "store/registry/Registry.h"

#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

namespace {

using namespace store;

void setInstallPath(const std::u16string &path) {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    root.setStringValue(u"path", path);
}

class InstallPathTest : public ::testing::Test {
protected:
    testsupport::TempInstall install;
};

TEST_F(InstallPathTest, InstallPathEndsInASeparator) {
    // The separator added is "/" even after a Windows path, so C:\Prog reads back as C:\Prog/.
    struct Case {
        const char16_t *stored, *plain, *forward;
    } cases[] = {{u"/opt/tvx", u"/opt/tvx/", u"/opt/tvx/"},
                 {u"/opt/tvx/", u"/opt/tvx/", u"/opt/tvx/"},
                 {u"C:\\Prog", u"C:\\Prog/", u"C:/Prog/"},
                 {u"C:\\Prog\\", u"C:\\Prog\\", u"C:/Prog/"}};
    for (const auto &c : cases) {
        setInstallPath(c.stored);
        EXPECT_EQ(getInstallPath(false), c.plain);
        EXPECT_EQ(getInstallPath(true), c.forward);
    }
    // Empty and missing values are refused by separate branches, so both are tried.
    setInstallPath(u"");
    EXPECT_THROW(getInstallPath(true), RegistryException);
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    root.deleteValue(u"path");
    EXPECT_THROW(getInstallPath(true), RegistryException);
}

} // namespace
