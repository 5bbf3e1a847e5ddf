// Copies, the file sections at install and removal, and deletions kept inside their folder.
#include "installer/SetupFiles.h"

#include "installer/SetupException.h"
#include "installer/testing/SetupFixture.h"
#include "store/base/Exception.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using installer::copyFile;
using testsupport::readFile;
using testsupport::writeFile;

// Runs the copy, section and deletion functions on real files in a sandbox machine and reads the
// results back from disk. Sources are mostly relative names in the setup folder, destinations
// Windows paths built on state.installDir. The host path of that directory is kept in dir, so a
// file written under one name is checked under the other. The initializer of dir creates the
// directory and fills state.installDir before a test body runs. Counting the entries of dir shows
// whether a copy left anything beside its destination.
class SetupFilesTest : public installer::test::SetupFixture {
protected:
    // The install copies from the setup folder, the current folder, to the installation directory.
    fs::path dir = useInstallDir();
};

TEST_F(SetupFilesTest, CopiesReplaceTheDestinationWholeAndKeepPermissions) {
    std::string big(2500000, '\0');
    // The pattern repeats only after 251 bytes, so a block lost, doubled or written at the wrong
    // offset shows in the comparison unless the shift is a multiple of 251.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    writeFile("big.bin", big);
    fs::permissions("big.bin", fs::perms::owner_all | fs::perms::group_read);
    // Writing over this file in place without truncating it would leave the last 500000 x's behind
    // the 2500000 new bytes.
    writeFile(dir / "big.bin", std::string(3000000, 'x')); // longer than the new one
    copyFile(state, u"big.bin", state.installDir + u"\\big.bin");
    EXPECT_EQ(readFile(dir / "big.bin"), big);
    EXPECT_EQ(fs::status(dir / "big.bin").permissions(), fs::perms::owner_all | fs::perms::group_read);

    writeFile("empty.bin", "");
    copyFile(state, u"empty.bin", state.installDir + u"\\empty.bin");
    EXPECT_TRUE(fs::exists(dir / "empty.bin"));
    EXPECT_EQ(fs::file_size(dir / "empty.bin"), 0u);
    // The two entries are big.bin and empty.bin; a temporary copy not renamed away would be a
    // third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "no partial copies are left";
}

TEST_F(SetupFilesTest, BadCopiesFailAndLeaveTheDestinationAsItWas) {
    writeFile(dir / "kept.bin", "old");
    writeFile("src.bin", "new");
    struct Case {
        const char *what;
        std::u16string source, destination;
        int32_t code;
    } cases[] = {
        {"missing source", u"missing.bin", state.installDir + u"\\kept.bin", 3},
        {"missing source, new destination", u"missing.bin", state.installDir + u"\\new.bin", 3},
        {"destination folder missing", u"src.bin", state.installDir + u"\\no\\x.bin", 3},
        {"onto itself", state.installDir + u"\\kept.bin", state.installDir + u"\\kept.bin",
         installer::COPY_ONTO_ITSELF},
        {"unmapped drive", u"src.bin", u"Q:\\x.bin", installer::PATH_NOT_MAPPED},
    };
    // Both kinds of failure, from the file streams and from the path mapping, are caught as
    // store::Exception, so the code alone tells the cases apart.
    for (const auto &c : cases) {
        try {
            copyFile(state, c.source, c.destination);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const store::Exception &e) {
            EXPECT_EQ(e.getCode(), c.code) << c.what;
        }
        // Checked after each case, so the one that damaged the file is named.
        EXPECT_EQ(readFile(dir / "kept.bin"), "old") << c.what;
    }
    EXPECT_FALSE(fs::exists("missing.bin")) << "the source is never created";
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(SetupFilesTest, FileSectionsAtInstallAndRemoval) {
    writeFile("bin/a.dll", "A");
    writeFile("tool", "T");
    writeFile("un.exe", "U");
    // lib\deep is listed without lib, so its creation fails and the install must still go on to
    // LOG. The text after the semicolon must not become part of the name b.dll.
    useInf("[DIRECTORY.VELTO]\nbin\nbin\\sub\nlib\\deep\nLOG\n"
           "[ADD.VELTO]\nbin\\a.dll=bin\\b.dll;not part of it\ntool=bin\\sub\\tool\n"
           "[UNinstall.VELTO]\nun.exe=bin\\un.exe\n");
    installer::copyInfFiles(state);
    EXPECT_EQ(readFile(dir / "bin" / "b.dll"), "A");
    EXPECT_EQ(readFile(dir / "bin" / "sub" / "tool"), "T");
    EXPECT_EQ(readFile(dir / "bin" / "un.exe"), "U");
    EXPECT_TRUE(fs::is_directory(dir / "LOG"));
    EXPECT_FALSE(fs::exists(dir / "lib")) << "a parent that is not listed is not made";
    // No section lists velto.inf: copyInfFiles brings it along by itself, under the same name.
    EXPECT_EQ(readFile(dir / "velto.inf"), readFile("velto.inf"));

    // Removal: the [ADD.VELTO] destinations go, [UNinstall.VELTO] files stay, and directories
    // go in file order, so a parent listed before its child stays.
    installer::deleteSectionFiles(state, "[Add.VELTO]");
    // The files have to go first, because only empty directories are removed: bin\sub can go once
    // its tool file is deleted.
    installer::removeInfDirectories(state, "[DIRECTORY.VELTO]");
    // The header was given as [Add.VELTO] while the file spells it [ADD.VELTO], so this also shows
    // that section names match without regard to case.
    EXPECT_FALSE(fs::exists(dir / "bin" / "b.dll"));
    EXPECT_TRUE(fs::exists(dir / "bin" / "un.exe"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "sub"));
    EXPECT_FALSE(fs::exists(dir / "LOG"));
    EXPECT_TRUE(fs::exists(dir / "bin"));
}

TEST_F(SetupFilesTest, DeletionsStayInsideTheirFolder) {
    fs::create_directories(dir / "store" / "sub");
    // storeroom begins with the letters of store, so a plain comparison of path prefixes would
    // wrongly count storeroom/c as inside.
    fs::create_directories(dir / "storeroom");
    for (const char *f : {"store/a", "store/sub/b", "storeroom/c", "outside", "store/linked"})
        writeFile(dir / f, "x");
    // The loop above made linked a regular file; it has to go before a link can take its name.
    fs::remove(dir / "store" / "linked");
    fs::create_symlink(dir / "outside", dir / "store" / "linked");
    // Through this link store/up/outside reads as a path inside store but resolves to dir/outside.
    fs::create_directory_symlink(dir, dir / "store" / "up");
    const std::u16string store = state.installDir + u"\\store";
    const std::string host = dir.string();
    struct Case {
        std::string file;
        bool deleted;
        fs::path gone;
    } cases[] = {
        {host + "/store/a", true, dir / "store" / "a"},
        {host + "/store/sub/b", true, dir / "store" / "sub" / "b"},
        {host + "/storeroom/c", false, dir / "storeroom" / "c"},
        {host + "/store/../outside", false, dir / "outside"},
        {host + "/store/up/outside", false, dir / "outside"},
        {"outside", false, dir / "outside"},
        {host + "/store/linked", true, dir / "store" / "linked"}, // the link, not what it points at
    };
    for (const auto &c : cases) {
        EXPECT_EQ(installer::deleteFileInside(platform::toUtf16(c.file), store), c.deleted) << c.file;
        // symlink_status looks at the link itself, so a deleted link counts as gone although its
        // target still exists.
        EXPECT_EQ(fs::exists(fs::symlink_status(c.gone)), !c.deleted) << c.file;
    }
    EXPECT_TRUE(fs::exists(dir / "outside"));
    // A Windows path of the installation names the same folder.
    writeFile(dir / "store" / "w", "x");
    EXPECT_TRUE(installer::deleteFileInside(state.installDir + u"\\store\\w", store));

    // A store or log folder replaced by a link to another folder: nothing in that folder goes.
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "velto.htm", "a user's document");
    fs::create_directory_symlink(dir / "elsewhere", dir / "LOG");
    // The same document is named once through the link and once by its real path; both must be
    // refused.
    for (const std::string &name : {host + "/LOG/velto.htm", host + "/elsewhere/velto.htm"}) {
        EXPECT_FALSE(installer::deleteFileInside(platform::toUtf16(name), state.installDir + u"\\LOG"))
            << name;
        // A path ending in a separator is resolved through a link by the file system, so the
        // folder has to be recognised as a link with the trailing backslash too.
        EXPECT_FALSE(installer::deleteFileInside(platform::toUtf16(name), state.installDir + u"\\LOG\\"))
            << name;
    }
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "velto.htm"));
}

} // namespace
