// The store's sweep: what no record names and no program holds goes; held and named files stay.
#include "store/cache/StoreFile.h"

#include "platform/Text.h"
#include "store/cache/NamedStream.h"
#include "store/cache/TempStream.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

std::set<std::string> files(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(StoreSweepTest, RemovesOnlyWhatNobodyNamesOrHolds) {
    testsupport::TempInstall install;
    const std::string store = install.storeDir();
    // Left by programs that were killed: a temporary file and a store file no record names.
    for (const char *name : {"t1_2_0000.tmp", "m1_2_0000.tmp"})
        std::ofstream(store + name) << "left";
    // Files that are not the store's own kind stay too.
    std::ofstream(store + "notes.txt") << "mine";
    store::NamedStream named(u"plf://mid:80/doc");
    const std::string namedFile = std::filesystem::path(platform::toUtf8(named.getName())).filename();
    store::TempStream temporary;
    const std::string held = std::filesystem::path(platform::toUtf8(temporary.getName())).filename();
    auto pending = std::make_unique<store::NewStoreFile>(u"m");
    const std::string writing = std::filesystem::path(platform::toUtf8(pending->path())).filename();

    EXPECT_EQ(store::sweepStoreNow(), 2u);
    EXPECT_EQ(files(store), (std::set<std::string>{"notes.txt", namedFile, held, writing}));

    // A new file not kept goes with its holder; a kept one stays until a sweep finds it unnamed.
    pending.reset();
    EXPECT_FALSE(files(store).count(writing));
    std::u16string kept;
    {
        store::NewStoreFile file(u"m");
        file.keep();
        kept = file.path();
    }
    EXPECT_TRUE(std::filesystem::exists(platform::toUtf8(kept)));
    store::sweepStore();
    EXPECT_FALSE(std::filesystem::exists(platform::toUtf8(kept)));
    // Once per store folder and process: a second call leaves a new leftover for a later program.
    std::ofstream(store + "t3_4_0000.tmp") << "left";
    store::sweepStore();
    EXPECT_TRUE(files(store).count("t3_4_0000.tmp"));
}

} // namespace
