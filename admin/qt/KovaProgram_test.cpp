// The kova program as a process: it records itself, answers the client library, a second start
// exits at once and leaves it as it was (by its lock, and by the probe of the recorded process when
// the lock file was taken away), and SIGTERM runs the exit steps. A stale record is taken over. Both
// XML builds of the program (Xerces-C and quillxml) start, answer, synchronise once when a push asks
// and quit, and on a damaged registry say what is wrong with which file and end cleanly. A run folder
// that is not private is refused with its name, what is wrong with it and the log.
#include "admin/base/CKovaApp.h"
#include "admin/frame/CMainFrame.h"
#include "admin/sync/PushSource.h"
#include "admin/testing/AdminTestBed.h"
#include "platform/Ipc.h"
#include "platform/Launcher.h"
#include "platform/Text.h"
#include "store/net/KovaController.h"
#include "tests/support/LogFile.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using admin::CKovaApp;
using admin::CMainFrame;

namespace {

int32_t recorded(const char16_t *name) {
    return static_cast<int32_t>(CKovaApp::getRegistryDword(CMainFrame::KEY, name, 0));
}

// A program of this build tree, by its path below the tree.
std::string builtProgram(const std::string &relative) {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/" + relative;
}

std::string kovaPath() {
    return builtProgram("admin/qt/kova");
}

// A kova process started by the test and waited for through its pidfd.
class Kova {
public:
    explicit Kova(std::vector<std::string> args = {}, const std::string &program = kovaPath()) {
        args.insert(args.begin(), program);
        pid_ = platform::ProcessLauncher::spawn(args).value_or(-1);
        if (pid_ > 0)
            pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Kova() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitExit(std::chrono::seconds(10));
        }
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && exitCode_ == -2; }

    // Waits (bounded) until the process has recorded itself and the recorded window is its own and
    // answers; false when it ended instead. The pid and the window are recorded one after the other,
    // so a record left by an earlier process can name this pid with that process's window for a
    // moment; and a window that has just started may be slow to answer on a loaded machine, so the
    // probe waits as long as the bound allows rather than the client's own time-out.
    bool waitRecorded(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto window = static_cast<uint32_t>(recorded(u"windowHandle"));
            if (recorded(u"pid") == pid_ && window != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                int32_t receiver = 0;
                if (platform::sendMessageTimeout(window, store::KovaController::MESSAGE, store::ADMIN_PROBE,
                                                 0, std::max(left, std::chrono::milliseconds(1)), nullptr,
                                                 &receiver) > 0 &&
                    receiver == pid_)
                    return true;
            }
            pollfd p{pidfd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return false;
        }
        return false;
    }
    // The exit code once the process has ended within the bound; -1 otherwise.
    int waitExit(std::chrono::milliseconds bound) {
        if (exitCode_ != -2)
            return exitCode_;
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(bound.count())) != 1)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int exitCode_ = -2;
};

class KovaProgramTest : public ::testing::Test {
protected:
    testsupport::TempRegistry registry;
    testsupport::TempDir runDir;
    testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
    testsupport::ScopedEnv platformEnv{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(KovaProgramTest, OneInstanceAnswersTheClientAndEndsOnSigterm) {
    Kova first({"/h"});
    ASSERT_TRUE(first.waitRecorded());
    const int32_t handle = recorded(u"windowHandle");
    store::KovaController client;
    EXPECT_TRUE(client.ping());
    EXPECT_EQ(client.notify(store::REFRESH_SUBMITTED), 1);
    EXPECT_EQ(client.show(0), 1);

    // A second start ends at once and changes nothing.
    EXPECT_EQ(testsupport::runProgram(kovaPath(), {}).exitCode, 0);
    EXPECT_EQ(recorded(u"pid"), first.pid());
    EXPECT_EQ(recorded(u"windowHandle"), handle);
    EXPECT_TRUE(first.running());
    // With its lock file gone, the probe of the recorded process still finds the first one.
    std::filesystem::remove(runDir.path() / "kova.lock");
    EXPECT_EQ(testsupport::runProgram(kovaPath(), {}).exitCode, 0);
    EXPECT_EQ(recorded(u"windowHandle"), handle);
    EXPECT_TRUE(store::KovaController().ping());

    // SIGTERM is Exit: the record is cleared and the placement saved.
    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(recorded(u"pid"), 0);
    EXPECT_EQ(recorded(u"windowHandle"), 0);
    EXPECT_FALSE(CKovaApp::getRegistryString(CMainFrame::KEY, u"windowPlacement", u"").empty());
    EXPECT_FALSE(store::KovaController().ping());
}

TEST_F(KovaProgramTest, AStaleRecordFromACrashIsTakenOver) {
    // A program that ended without its exit steps leaves its record behind.
    {
        Kova crashed({"/h"});
        ASSERT_TRUE(crashed.waitRecorded());
        ASSERT_EQ(kill(crashed.pid(), SIGKILL), 0);
        crashed.waitExit(std::chrono::seconds(30));
    }
    ASSERT_NE(recorded(u"windowHandle"), 0);
    Kova next({"/h"});
    ASSERT_TRUE(next.waitRecorded());
    EXPECT_TRUE(store::KovaController().ping());
    ASSERT_EQ(kill(next.pid(), SIGINT), 0);
    EXPECT_EQ(next.waitExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(recorded(u"pid"), 0);
}

// The lines of standard error that the program wrote (Qt may write lines of its own).
std::vector<std::string> kovaLines(const std::string &errors) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = errors.find('\n', at)) != std::string::npos; at = end + 1)
        if (errors.compare(at, 6, "kova: ") == 0)
            out.push_back(errors.substr(at, end - at));
    return out;
}

// A run folder others could enter, or that is no folder of this user's, is refused in one line that
// names the folder, what is wrong with it and the log, which holds the same reason.
TEST_F(KovaProgramTest, ARunFolderThatIsNotPrivateIsRefusedByNameWithTheLog) {
    const std::string log = (runDir.path() / "velto.htm").string();
    CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms\\Log", u"filename", platform::toUtf16(log));
    CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Log", u"level", 2);
    const std::string folder = (runDir.path() / "run").string();
    struct Case {
        const char *what;
        std::function<bool()> make; // false: the case cannot be made here
        std::string says;
    };
    const passwd *nobody = getpwnam("nobody");
    const std::vector<Case> cases = {
        {"mode 755",
         [&] { return std::filesystem::create_directory(folder) && chmod(folder.c_str(), 0755) == 0; },
         "has mode 755: other users can enter it (it must be 700)"},
        {"mode 710",
         [&] { return std::filesystem::create_directory(folder) && chmod(folder.c_str(), 0710) == 0; },
         "has mode 710: other users can enter it (it must be 700)"},
        {"a file",
         [&] {
             std::FILE *file = std::fopen(folder.c_str(), "w");
             return file && std::fclose(file) == 0;
         },
         "is not a folder but a file"},
        {"a symbolic link", [&] { return symlink(runDir.path().c_str(), folder.c_str()) == 0; },
         "is not a folder but a symbolic link"},
        // Only root can give a folder to another user.
        {"another user's",
         [&] {
             return geteuid() == 0 && nobody && std::filesystem::create_directory(folder) &&
                    chmod(folder.c_str(), 0700) == 0 &&
                    chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         "is owned by user nobody (" + std::to_string(nobody ? nobody->pw_uid : 0) + "), not by this user"},
    };
    testsupport::ScopedEnv badRunDir("TVX_RUN_DIR", folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        if (!c.make())
            continue;
        const auto result = testsupport::runProgramApart(kovaPath(), {"/h"});
        EXPECT_EQ(result.exitCode, 1);
        const auto lines = kovaLines(result.errors);
        ASSERT_EQ(lines.size(), 1u) << result.errors;
        EXPECT_EQ(lines[0].rfind("kova: cannot start: the run folder " + folder + " " + c.says, 0), 0u)
            << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - log.size() - 14), "; see the log " + log) << lines[0];
        EXPECT_NE(testsupport::readLogText(log).find(folder + " " + c.says), std::string::npos);
        EXPECT_EQ(recorded(u"pid"), 0) << "a refused program records nothing";
    }
    std::filesystem::remove_all(folder);

    // Without a log file the line says so, rather than pointing at a log that is not kept.
    CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms\\Log", u"filename", u"");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const auto result = testsupport::runProgramApart(kovaPath(), {"/h"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        kovaLines(result.errors),
        std::vector<std::string>{"kova: cannot start: the run folder " + folder +
                                 " has mode 777: other users can enter it (it must be 700); no log is kept "
                                 "(the registry key HKLM\\Software\\Tarvex\\Xforms\\Log names no filename)"});
}

// The programs of the two XML builds: kova reads the servers' documents with the library
// TVX_ADMIN_XML names (Xerces-C unless set), quillxml/kova with quillxml.
struct Build {
    const char *name;
    std::string program;
    bool quillxml;
};

std::vector<Build> kovaBuilds() {
#ifdef TVX_ADMIN_ON_QUILLXML
    constexpr bool defaultIsQuillxml = true;
#else
    constexpr bool defaultIsQuillxml = false;
#endif
    return {{"kova", kovaPath(), defaultIsQuillxml},
            {"quillxml/kova", builtProgram("admin/qt/quillxml/kova"), true}};
}

std::string pushAlert(const std::string &text) {
    return "<pushdoc><SyncBody><Alert><Item><Target><LocURI>" + text +
           "</LocURI></Target></Item></Alert></SyncBody></pushdoc>";
}

// Each build's program against a mid-tier: it starts, answers the client's probe, a push alert
// makes it synchronise the instance it names once (the anchor goes with the request, the answer's
// replace lands in the local copy and its Next becomes the anchor), and SIGTERM ends it. The
// quillxml build keeps the HTML log alone, without the companion file of the Xerces-C build.
TEST(KovaBuildsTest, EachBuildStartsAnswersSynchronisesOnceWhenPushedAndQuits) {
    for (const Build &build : kovaBuilds()) {
        SCOPED_TRACE(build.name);
        ASSERT_TRUE(std::filesystem::exists(build.program)) << "not built: " << build.program;
        admin::testing::AdminTestBed bed;
        testsupport::TempDir runDir;
        testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
        testsupport::ScopedEnv platformEnv{"QT_QPA_PLATFORM", "offscreen"};
        const std::string log = bed.install.dir() + "kova.log";
        CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms\\Log", u"filename", platform::toUtf16(log));
        CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Log", u"level", 6);
        CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Network", u"online", 1);
        bed.setForceOffline(false);

        bed.mid.page("/push", pushAlert("sync:Orders/current"), "text/xml");
        bed.mid.page("/sync/orders",
                     "<syncresponse><sync><replace><Target><LocURI></LocURI></Target><Data><root>"
                     "<order id=\"7\" state=\"shipped\"/></root></Data></replace></sync><Next>43</Next>"
                     "</syncresponse>",
                     "text/xml");
        auto record = bed.addInstance(u"Orders", u"current", bed.url("/sync/orders?anchor="),
                                      "<data><root><order id=\"7\" state=\"new\"/></root></data>");
        record->setStringValue(u"syncAnchor", u"42");
        // Not due on the program's own schedule: only the push makes it run.
        record->setSyncTTL(3600);
        record->setLongValue(u"syncLastTime", static_cast<int32_t>(std::time(nullptr)));
        CKovaApp::setRegistryString(admin::PushSource::KEY, u"pushServer", bed.url("/push"));
        CKovaApp::setRegistryDword(admin::PushSource::KEY, u"pushMode", 1);
        CKovaApp::setRegistryDword(admin::PushSource::KEY, u"reconnectInterval", 3);

        Kova kova({"/h"}, build.program);
        ASSERT_TRUE(kova.waitRecorded());
        EXPECT_TRUE(store::KovaController().ping());
        EXPECT_EQ(testsupport::runProgram(build.program, {}).exitCode, 0) << "a second start ends at once";
        EXPECT_EQ(recorded(u"pid"), kova.pid());

        // The first poll brings the alert; later polls bring none, so one run is all it asks for.
        ASSERT_TRUE(bed.mid.waitForHits("/push", 1, std::chrono::seconds(60)));
        bed.mid.page("/push", "<pushdoc><SyncBody/></pushdoc>", "text/xml");
        ASSERT_TRUE(bed.mid.waitForHits("/sync/orders", 1, std::chrono::seconds(60)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (record->findStringValue(u"syncAnchor") != u"43" &&
               std::chrono::steady_clock::now() < deadline &&
               kova.waitExit(std::chrono::milliseconds(20)) == -1) {
        }
        EXPECT_EQ(record->findStringValue(u"syncAnchor"), u"43");
        EXPECT_EQ(record->getLongValue(u"syncForce"), 0);
        EXPECT_NE(bed.localCopy(*record).find("shipped"), std::string::npos) << bed.localCopy(*record);
        for (const auto &request : bed.mid.seen())
            if (request.path == "/sync/orders") {
                EXPECT_EQ(request.requestLine, "GET /sync/orders?anchor=42 HTTP/1.1");
            }

        ASSERT_EQ(kill(kova.pid(), SIGTERM), 0);
        EXPECT_EQ(kova.waitExit(std::chrono::seconds(30)), 0);
        EXPECT_EQ(recorded(u"pid"), 0);
        EXPECT_EQ(bed.mid.hits("/sync/orders"), 1u) << "synchronised once";
        EXPECT_EQ(testsupport::readLogText(log).rfind("<HTML>", 0), 0u) << "the HTML log is kept";
        EXPECT_EQ(std::filesystem::exists(log + ".xml"), !build.quillxml);
    }
}

// The bytes of a file; empty when it is none or cannot be read.
std::string fileBytes(const std::filesystem::path &path) {
    if (!std::filesystem::is_regular_file(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes count bytes of fill over the file at offset, leaving the rest as it is.
void overwrite(const std::filesystem::path &path, std::streamoff offset, size_t count, char fill) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    const std::string bytes(count, fill);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way a registry file is damaged: what is done to a whole one, what the programs say about it
// (before and after the file's path), and whether the log's own settings can still be read from it.
struct Damage {
    const char *name;
    std::function<void(const std::filesystem::path &)> damage;
    const char *problem;
    const char *afterPath;
    bool logged;
};

const Damage DAMAGES[] = {
    {"cut to half",
     [](const auto &path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); },
     "Registry file is damaged or is not a registry: ", "", false},
    {"cut to 100 bytes", [](const auto &path) { std::filesystem::resize_file(path, 100); },
     "Registry file is damaged or is not a registry: ", "", false},
    {"header zeroed", [](const auto &path) { overwrite(path, 0, 100, '\0'); },
     "Registry file is damaged or is not a registry: ", "", false},
    {"page 2 overwritten", [](const auto &path) { overwrite(path, 4096, 4096, '\x5a'); },
     "Registry file is damaged or is not a registry: ", "", false},
    // The last page holds the end of the large value written last: the log's settings stay readable.
    {"last page overwritten",
     [](const auto &path) {
         overwrite(path, static_cast<std::streamoff>(std::filesystem::file_size(path)) - 4096, 4096, '\x5a');
     },
     "Registry file is damaged or is not a registry: ", "", true},
    {"a folder in its place",
     [](const auto &path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
     },
     "Registry file cannot be opened: ", " (it is a folder)", false},
    {"a text file in its place",
     [](const auto &path) { std::ofstream(path, std::ios::trunc) << "settings=1\n"; },
     "Registry file is damaged or is not a registry: ", "", false},
};

// Each build on a registry damaged in each way: it says on standard error what is wrong with which
// file (and in the log when the log's settings can still be read), shows a box that says so until
// SIGTERM closes it, exits with 1 rather than aborting, and leaves the file as it found it.
TEST_F(KovaProgramTest, ADamagedRegistryIsNamedAndTheProgramEndsCleanly) {
    testsupport::TempDir files;
    const std::filesystem::path whole = files / "whole.db";
    const std::filesystem::path log = files / "kova.log";
    {
        // Written by another program that then ends, so the whole file is on the disk, in one piece.
        testsupport::ScopedEnv wholeRegistry("TVX_REGISTRY", whole.string());
        const std::string reg = testsupport::toolPath("tvx-reg");
        const std::string root = "HKLM\\Software\\Tarvex\\Xforms";
        ASSERT_EQ(testsupport::runProgram(reg, {"set", root, "path", files.dir()}).exitCode, 0);
        ASSERT_EQ(testsupport::runProgram(reg, {"set", root + "\\Log", "filename", log.string()}).exitCode,
                  0);
        ASSERT_EQ(testsupport::runProgram(reg, {"set", "-t", "dword", root + "\\Log", "level", "2"}).exitCode,
                  0);
        ASSERT_EQ(testsupport::runProgram(
                      reg, {"set", "-t", "binary", root + "\\Kova", "filler", std::string(80000, '0')})
                      .exitCode,
                  0);
    }
    ASSERT_GE(std::filesystem::file_size(whole), 12u * 4096);
    for (const Build &build : kovaBuilds()) {
        for (const Damage &damage : DAMAGES) {
            SCOPED_TRACE(std::string(build.name) + ", " + damage.name);
            const std::filesystem::path damaged = files / "damaged.db";
            std::filesystem::remove_all(damaged);
            std::filesystem::copy_file(whole, damaged);
            damage.damage(damaged);
            const std::string before = fileBytes(damaged);
            std::filesystem::remove(log);
            testsupport::ScopedEnv damagedRegistry("TVX_REGISTRY", damaged.string());

            testsupport::WatchedProgram kova(build.program, {"/h"});
            ASSERT_GT(kova.pid(), 0);
            const std::string says = "kova: cannot run: " + std::string(damage.problem) + damaged.string() +
                                     damage.afterPath + "\n";
            EXPECT_TRUE(kova.waitForOutput(says, std::chrono::seconds(60))) << kova.output();
            // The box stays until it is answered; SIGTERM closes it as Exit would.
            kill(kova.pid(), SIGTERM);
            EXPECT_EQ(kova.finish(std::chrono::seconds(60)), 1) << kova.output();
            EXPECT_EQ(kova.output().find("terminate called"), std::string::npos) << kova.output();
            EXPECT_EQ(fileBytes(damaged), before) << "the file is left as it was";
            const std::string logged = testsupport::readLogText(log);
            if (damage.logged) {
                EXPECT_NE(logged.find("kova: cannot run: " + std::string(damage.problem) + damaged.string()),
                          std::string::npos)
                    << logged;
            }
        }
    }
}

} // namespace
