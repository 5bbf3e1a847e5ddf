// A read-only thread refuses the registry writes and network requests of its work, and tells
// afterwards whether the registry, the files it read and its own checks still stand.
#include "platform/ReadOnlyThread.h"

#include "platform/Inet.h"
#include "platform/Text.h"
#include "platform/WinReg.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace platform;

// Gives back the first registry code that is not success, so a caller can tell a refused write
// from a completed one.
long setDword(std::u16string_view name, uint32_t value) {
    HKEY key = 0;
    long rc = regCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Test", false, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = regSetValue(key, name, REG_DWORD, reinterpret_cast<const uint8_t *>(&value), sizeof value);
        regCloseKey(key);
    }
    return rc;
}

bool hasValue(std::u16string_view name) {
    HKEY key = 0;
    if (regOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Test", &key) != ERROR_SUCCESS)
        return false;
    uint32_t size = 0;
    // Only the size is asked for, so a value of any type counts as present.
    const bool found = regQueryValue(key, name, nullptr, nullptr, &size) == ERROR_SUCCESS;
    regCloseKey(key);
    return found;
}

class ReadOnlyThreadTest : public ::testing::Test {
protected:
    // Runs before the test body opens a scope, since the write would be refused inside one.
    void SetUp() override { ASSERT_EQ(setDword(u"before", 1), ERROR_SUCCESS); }

    // The file read inside the scope.
    void readInside(ReadOnlyThread &, const std::string &path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The descriptor must still be open here: the file's identity, size and modification time
        // are taken from it with fstat.
        ReadOnlyThread::noteFileRead(path, fd);
        ::close(fd);
    }

    testsupport::TempRegistry registry;
    testsupport::TempDir dir;
};

TEST_F(ReadOnlyThreadTest, RefusesRegistryWritesAndNetworkRequestsOfItsThreadOnly) {
    ReadOnlyThread scope;
    EXPECT_EQ(ReadOnlyThread::current(), &scope);
    EXPECT_EQ(setDword(u"inside", 1), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(scope.refused());
    EXPECT_EQ(scope.refusal(), "a registry write");
    EXPECT_TRUE(hasValue(u"before")) << "reads go on";
    EXPECT_EQ(regBeginTransaction(), ERROR_ACCESS_DENIED);

    InetSession session("test", ProxySettings{});
    InetRequest request(session, InetMethod::GET, "http://127.0.0.1:9/", "*/*");
    EXPECT_THROW(request.send(), InetError);

    // Another thread writes as before.
    long other = -1;
    // The current scope is thread-local, so the new thread has none. The join makes its result
    // readable here.
    std::thread([&] { other = setDword(u"other", 1); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    // Clears the thread's scope while the object lives on, so the next write succeeds in the same
    // test.
    scope.end();
    EXPECT_EQ(ReadOnlyThread::current(), nullptr);
    EXPECT_EQ(setDword(u"after", 1), ERROR_SUCCESS);
    EXPECT_FALSE(hasValue(u"inside"));
}

TEST_F(ReadOnlyThreadTest, TellsWhetherWhatTheWorkReadStillStands) {
    const std::string path = (dir.path() / "copy.xml").string();
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step looks at it.
    const auto write = [&](const std::string &text) { std::ofstream(path, std::ios::trunc) << text; };
    struct Case {
        const char *name;
        std::function<void()> change;
        bool stands;
    };
    bool holds = true;
    // Each change runs after the scope has ended, and breaks one thing the work rested on. Writing
    // an equal registry value still counts, because the change mark is compared and not the
    // values.
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        {"a registry value written", [] { setDword(u"later", 2); }, false},
        {"the same value written again", [] { setDword(u"before", 1); }, false},
        {"the file rewritten longer", [&] { write("<a>two</a>"); }, false},
        {"the file replaced by another",
         [&] {
             // The text is the same, but both files exist until the rename, so the one now at the
             // path has another inode.
             const std::string other = path + ".new";
             std::ofstream(other) << "<a>one</a>";
             std::rename(other.c_str(), path.c_str());
         },
         false},
        {"the file removed", [&] { std::remove(path.c_str()); }, false},
        {"a noted check no longer holding", [&] { holds = false; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("<a>one</a>");
        holds = true;
        // A new scope each round takes a new change mark, so registry writes of earlier cases do
        // not count against this one.
        ReadOnlyThread scope;
        readInside(scope, path);
        // Captured by reference: unchanged() calls the check later and sees the value the change
        // has set by then.
        ReadOnlyThread::noteCheck([&] { return holds; });
        // Must come before the change, or the registry writes among the cases would be refused and
        // recorded as a refusal instead of being made.
        scope.end();
        c.change();
        EXPECT_EQ(scope.unchanged(), c.stands);
    }
}

// Each block destroys its scope before the next begins, as a thread can have only one in force.
TEST_F(ReadOnlyThreadTest, WorkThatReadTheClockOrWasRefusedNeverStands) {
    {
        ReadOnlyThread scope;
        ReadOnlyThread::noteClockRead();
        scope.end();
        EXPECT_TRUE(scope.readClock());
        EXPECT_FALSE(scope.unchanged());
    }
    {
        ReadOnlyThread scope;
        EXPECT_TRUE(ReadOnlyThread::refuses("a submission"));
        scope.end();
        EXPECT_FALSE(ReadOnlyThread::refuses("anything")) << "nothing is refused outside a scope";
        // The call after end() found no scope and recorded nothing, so the reason from inside the
        // scope remains.
        EXPECT_EQ(scope.refusal(), "a submission");
        EXPECT_FALSE(scope.unchanged());
    }
    {
        // A scope begun inside another refuses all and notes nothing of its own.
        ReadOnlyThread outer;
        ReadOnlyThread inner;
        // The inner constructor finds the outer scope in force and records a refusal on itself.
        // Its destructor, which runs first, leaves the outer one in place because end() clears
        // only its own scope.
        EXPECT_TRUE(inner.refused());
        EXPECT_EQ(ReadOnlyThread::current(), &outer);
    }
}

} // namespace
