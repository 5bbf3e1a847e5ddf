// The settings tree: defaults at install, the class path, the depth-first deletion that always
// ends, and the cached files and log removed from inside the installation only.
#include "installer/RegistryDefaults.h"

#include "installer/testing/SetupFixture.h"
#include "store/base/Exception.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_LOCAL_MACHINE;
using store::Registry;
using testsupport::writeFile;

// Runs the settings functions on the fixture's registry and install folder and compares what is
// left. The defaults are written after a deletion, so leftovers would show in the exact dump.
// Deletion is tried on a whole tree, on a missing one and on one with keys and values made to
// refuse. The file removals take their paths from the registry, so files placed inside and outside
// the store and LOG folders show which paths were accepted.
const std::u16string ROOT = u"Software\\Tarvex\\Xforms";

class RegistryDefaultsTest : public installer::test::SetupFixture {
protected:
    fs::path dir = useInstallDir();
};

TEST_F(RegistryDefaultsTest, AnInstallStartsFromExactlyTheDefaults) {
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\AppList\\crm\\FormList\\main").setStringValue(u"href", u"x");
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\Log").setStringValue(u"old", u"value");
    // jar1 and jar2 differ only in case, so the second is not added. The text after the semicolon
    // in jar3 is not part of its path, which leaves two entries in the class path.
    useInf("[CLASSPATH.VELTO]\njar1=lib\\a.jar\njar2=LIB\\A.JAR\njar3=lib\\b.jar;comment\n");
    // The deletion has to come first, since it takes the root key and everything the writers put
    // below it; they then create their keys afresh.
    installer::deleteSettingsTree(state);
    installer::writeInstallPath(state);
    installer::writeNetworkDefaults(state);
    installer::writeLogDefaults(state);
    installer::writeClasspath(state);
    const std::string host = dir.string();
    EXPECT_EQ(dump("HKLM\\Software\\Tarvex\\Xforms"),
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\n"
              "    \"path\" = sz:\"" +
                  host +
                  "/\"\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\JNIConnector\n"
                  "    \"classpath\" = sz:\"" +
                  host + "/lib/a.jar;" + host +
                  "/lib/b.jar;\"\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Log\n"
                  "    \"filename\" = sz:\"" +
                  host +
                  "/LOG/velto.htm\"\n"
                  "    \"level\" = dword:6\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Network\n"
                  "    \"forceOffline\" = dword:0\n");
}

TEST_F(RegistryDefaultsTest, TheTreeGoesWholeAndAMissingTreeStaysMissing) {
    for (const char16_t *key :
         {u"AppList\\a\\FormList\\f1", u"AppList\\a\\FormList\\f2", u"AppList\\b", u"PostList\\1", u"Log"}) {
        Registry r(HKEY_LOCAL_MACHINE, ROOT + u"\\" + key);
        r.setStringValue(u"v1", u"x");
        r.setLongValue(u"v2", 2);
    }
    Registry(HKEY_LOCAL_MACHINE, ROOT).setStringValue(u"path", u"/p/");
    // A sibling of Xforms under the same parent, which the closing deletion of Xforms by name must
    // not touch.
    Registry(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Other").setStringValue(u"keep", u"me");
    installer::deleteSettingsTree(state);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, ROOT));
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Other", u"keep"), "me");

    // Without a root the walk ends at its first open. The closing deletion of Xforms must then
    // neither throw nor create a key, so all of HKLM is compared.
    const std::string before = dump("HKLM");
    installer::deleteSettingsTree(state);
    EXPECT_EQ(dump("HKLM"), before);
}

TEST_F(RegistryDefaultsTest, KeysAndValuesThatCannotBeDeletedEndTheDeletionWithAnError) {
    for (const char16_t *key :
         {u"A\\Locked\\Inner", u"A\\Locked\\Sibling", u"B\\Leaf\\LockedLeaf", u"C\\x"}) {
        Registry r(HKEY_LOCAL_MACHINE, ROOT + u"\\" + key);
        r.setStringValue(u"loose", u"l");
    }
    // A key holding a value that cannot be deleted cannot be deleted either.
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\C\\x").setStringValue(u"stuck", u"s");
    // Locked takes several passes: the first deletes Inner and Sibling, the second finds Locked
    // without sub-keys yet still undeletable and gives it up, and the third gives up A, which has
    // only Locked left. x is given up the first time it is reached, as it has no sub-keys from the
    // start.
    failOn("DELETE", "keys", u"Locked");
    failOn("DELETE", "keys", u"LockedLeaf");
    failOn("DELETE", "vals", u"stuck");
    try {
        installer::deleteSettingsTree(state);
        FAIL() << "the tree cannot be deleted, yet nothing was reported";
    } catch (const store::RegistryException &e) {
        // Failures further down are caught during the walk. This one comes from the closing
        // deletion of the root, which still has sub-keys.
        EXPECT_EQ(e.getCode(), 105);
    }
    // Everything that could go went; what could not is still there.
    EXPECT_EQ(dump("HKLM\\Software\\Tarvex\\Xforms"),
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\A\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\A\\Locked\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\B\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\B\\Leaf\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\B\\Leaf\\LockedLeaf\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\C\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\C\\x\n"
              "    \"stuck\" = sz:\"s\"\n");
}

TEST_F(RegistryDefaultsTest, CachedFilesAndTheLogGoOnlyFromInsideTheInstallation) {
    fs::create_directories(dir / "store");
    fs::create_directories(dir / "LOG");
    const std::string host = dir.string();
    writeFile(dir / "store" / "one", "1");
    writeFile(dir / "store" / "two", "2");
    writeFile(dir / "important", "keep");
    writeFile(dir / "LOG" / "velto.htm", "log");
    writeFile(dir / "LOG" / "velto.htm.xml", "log");
    struct Mapping {
        const char16_t *url;
        std::string source;
    } mappings[] = {
        // Enumerated in name order.
        {u"plf://a:80/1", host + "/store/one"},
        {u"plf://b:80/outside", host + "/important"},
        {u"plf://c:80/escape", host + "/store/../important"},
        {u"plf://d:80/2", host + "/store/two"},
    };
    // The URLs hold no backslash, so each one is a single key directly below FileMapping, where
    // removeCachedFiles enumerates.
    for (const auto &m : mappings)
        Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\FileMapping\\" + m.url)
            .setStringValue(u"source", platform::toUtf16(m.source));
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\Log")
        .setStringValue(u"filename", platform::toUtf16(host + "/LOG/velto.htm"));
    // A refused path must not stop the walk: store/two comes after both of them. The escape entry
    // begins with the store folder's text but leads out again through "..", so comparing prefixes
    // alone would delete the important file.
    installer::removeCachedFiles(state);
    installer::deleteLogFile(state);
    EXPECT_FALSE(fs::exists(dir / "store" / "one"));
    EXPECT_FALSE(fs::exists(dir / "store" / "two"));
    EXPECT_TRUE(fs::exists(dir / "important"));
    EXPECT_TRUE(fs::is_empty(dir / "LOG"));

    // The walk ends at the first record without a source.
    writeFile(dir / "store" / "three", "3");
    // This key sorts before the others and has no source, so the walk stops here and does not
    // reach store/three.
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\FileMapping\\plf://a:80/0").setStringValue(u"other", u"x");
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\FileMapping\\plf://e:80/3")
        .setStringValue(u"source", platform::toUtf16(host + "/store/three"));
    installer::removeCachedFiles(state);
    EXPECT_TRUE(fs::exists(dir / "store" / "three"));

    // A log named outside the LOG folder stays.
    Registry(HKEY_LOCAL_MACHINE, ROOT + u"\\Log")
        .setStringValue(u"filename", platform::toUtf16(host + "/important"));
    installer::deleteLogFile(state);
    EXPECT_TRUE(fs::exists(dir / "important"));
}

} // namespace
