// The local store shared by two processes: cache records written by one are read by another, and
// store files made at the same moment by two processes never share a name.
#include "platform/Text.h"
#include "store/cache/NamedStream.h"

#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

TEST(StoreProcessesTest, ACachedDocumentIsFoundByUrlFromAnotherProcess) {
    testsupport::TempInstall install;
    {
        store::NamedStream stream(u"plf://mid:80/app/order.xhtml");
        stream.setContentType(u"application/vnd.tarvex.xhtml+xforms");
        stream.setTtl(2000000000u);
        stream.setDocType(2);
        stream.setRetrieved(true);
        stream.setJustRetrieved(true);
        stream.open();
        uint32_t count = 15;
        stream.writeFully("<html>hi</html>", count);
        stream.close();
    }
    auto result = runProgram(toolPath("tvx-store"), {"show", "plf://mid:80/app/order.xhtml"});
    ASSERT_EQ(result.exitCode, 0);
    auto out = lines(result.output);
    ASSERT_GE(out.size(), 9u) << result.output;
    EXPECT_EQ(out[0], "name=plf://mid:80/app/order.xhtml");
    EXPECT_EQ(out[1].rfind("source=" + install.storeDir() + "m", 0), 0u) << out[1];
    EXPECT_EQ(out[2], "contentType=application/vnd.tarvex.xhtml+xforms");
    EXPECT_EQ(out[3], "docType=2");
    EXPECT_EQ(out[4], "retrieved=true");
    EXPECT_EQ(out[5], "ttl=2000000000");
    EXPECT_EQ(out[6], "justRetrieved=true");
    EXPECT_EQ(out[7], "");
    EXPECT_EQ(out[8], "<html>hi</html>");

    EXPECT_EQ(runProgram(toolPath("tvx-store"), {"show", "plf://mid:80/other"}).exitCode, 1);
}

TEST(StoreProcessesTest, TwoProcessesMakingStoreFilesAtOnceNeverShareAName) {
    testsupport::TempInstall install;
    const int perProcess = 1500;
    std::string gates[2] = {install.dir() + "gate0", install.dir() + "gate1"};
    testsupport::ProgramResult results[2];
    std::thread children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(mkfifo(gates[i].c_str(), 0600), 0);
        children[i] = std::thread([&, i] {
            results[i] = runProgram(toolPath("tvx-store"), {"names", std::to_string(perProcess), gates[i]});
        });
    }
    // Each child waits on its own pipe; opening both for writing waits until both children are
    // there, and closing them lets both start at the same moment.
    int fds[2];
    for (int i = 0; i < 2; ++i)
        fds[i] = ::open(gates[i].c_str(), O_WRONLY | O_CLOEXEC);
    for (int fd : fds)
        ::close(fd);
    for (auto &child : children)
        child.join();
    std::set<std::string> names;
    std::set<std::string> stamps[2]; // seconds and tick of each name, to see that the two overlapped
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results[i].exitCode, 0);
        auto out = lines(results[i].output);
        ASSERT_EQ(out.size(), size_t(perProcess));
        for (const auto &name : out) {
            EXPECT_TRUE(names.insert(name).second) << "made twice: " << name;
            stamps[i].insert(name.substr(0, name.rfind('_')));
        }
    }
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(install.storeDir()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, size_t(2 * perProcess));
    size_t shared = 0;
    for (const auto &stamp : stamps[0])
        shared += stamps[1].count(stamp);
    std::cout << "ticks in which both processes made names: " << shared << "\n";
}

} // namespace
