// The places a document may send the XML tools to read, for tables of cases that run a tool over
// each: a file beside the document (in/), one in another local folder (away/, named by its absolute
// path), one on a loopback HTTP server, /etc/passwd through a symbolic link to /etc (in/etc), a
// named pipe (in/pipe) and standard input; each run without an option, with --no-external and with
// --allow-network. No message may show what /etc/passwd holds.
//
// That the tool reads neither the pipe nor standard input is shown by what they hold, not by a
// clock: while a tool runs, the test holds the pipe open at both ends and both hold a few bytes with
// nothing after them. A tool that read either would take those bytes out (the check finds them
// gone) or wait for more until the bound, at which it is killed; a run that ends and leaves both
// whole read neither. The bound only ends a run that waits: it is generous (a sanitizer build on a
// loaded machine takes seconds to start) and no pass depends on how soon a run ends.
#pragma once

#include "tests/support/Process.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class ReadPlacesTest : public ::testing::Test {
protected:
    enum Option { None, NoExternal, Network };
    struct Row {
        const char *place; // near, away, http, link, fifo, stdin
        Option option;
        int exitCode;
        std::string seen;      // in the output when the run succeeds, else in its messages
        std::string said = {}; // in the messages, of a run that succeeds too (its warnings)
    };

    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "in");
        std::filesystem::create_directories(dir.path() / "away");
        std::filesystem::create_directory_symlink("/etc", dir.path() / "in/etc");
        ASSERT_EQ(mkfifo((dir.path() / "in/pipe").c_str(), 0600), 0);
        // Both ends at once, without waiting for a reader or a writer.
        pipeEnds = ::open((dir.path() / "in/pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(pipeEnds, 0);
    }
    void TearDown() override {
        if (pipeEnds >= 0)
            ::close(pipeEnds);
    }

    // What the pipe holds now (taken out of it).
    std::string drainPipe() const {
        std::string held;
        char chunk[256];
        for (ssize_t n; (n = ::read(pipeEnds, chunk, sizeof chunk)) > 0;)
            held.append(chunk, static_cast<size_t>(n));
        return held;
    }

    std::string write(const std::string &name, const std::string &content) {
        std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The same kind of content beside the document, in the other folder and on the server, each
    // telling where it was read from ("near", "far", "web").
    void place(const std::string &ext, const std::function<std::string(const std::string &)> &content) {
        write("in/near." + ext, content("near"));
        write("away/far." + ext, content("far"));
        server.answer("/web." + ext, "HTTP/1.0 200 OK\r\n\r\n" + content("web"));
    }

    // A reference to a place, as a document of in/ writes it.
    std::string reference(const std::string &place, const std::string &ext) const {
        if (place == "near")
            return "near." + ext;
        if (place == "away")
            return (dir.path() / ("away/far." + ext)).string();
        if (place == "http")
            return server.url("/web." + ext);
        if (place == "link")
            return "etc/passwd";
        return place == "fifo" ? "pipe" : "/dev/stdin";
    }

    // Runs the tool with the row's option after its command (args[0]) and checks what it gave.
    void check(const std::string &tool, const Row &row, std::vector<std::string> args) {
        static const char *const options[] = {"", "--no-external", "--allow-network"};
        if (row.option != None)
            args.insert(args.begin() + 1, options[row.option]);
        drainPipe();
        ASSERT_EQ(::write(pipeEnds, kUnread.data(), kUnread.size()), static_cast<ssize_t>(kUnread.size()));
        ProgramResult r = runProgramWithin(toolPath(tool), args, kBound, kUnread);
        std::string what = args[0] + " " + row.place + " " + options[row.option] + ": ";
        EXPECT_EQ(drainPipe(), kUnread) << what << "the named pipe was read";
        EXPECT_EQ(r.inputLeft, kUnread) << what << "standard input was read";
        ASSERT_FALSE(r.killed) << what << "did not end";
        EXPECT_EQ(r.exitCode, row.exitCode) << what << r.output << r.errors;
        const std::string &seen = row.exitCode == 0 ? r.output : r.errors;
        EXPECT_NE(seen.find(row.seen), std::string::npos) << what << r.output << r.errors;
        EXPECT_NE(r.errors.find(row.said), std::string::npos) << what << r.errors;
        EXPECT_EQ(r.errors.find("root:"), std::string::npos) << what << r.errors;
        // No option reads a named pipe, and no message says one would.
        if (std::string(row.place) == "fifo") {
            EXPECT_EQ(r.errors.find("widens"), std::string::npos) << what << r.errors;
        }
    }

    // What the pipe and standard input hold while a tool runs: no document's beginning, so that a
    // tool that read it would also fail.
    const std::string kUnread = "unread";
    static constexpr std::chrono::seconds kBound{60};

    ScopedEnv mesg{"TVX_XML_MESG", sourcePath("xml/parser/mesg")};
    ScopedEnv proxy{"http_proxy", nullptr};
    TempDir dir;
    RawHttpServer server;
    int pipeEnds = -1; // the test's hold on the named pipe, both ends
    // What the refusals say.
    const std::string network = "is refused: the network is read only with --allow-network";
    const std::string noExternal = "is refused: --no-external reads no external entity";
    const std::string pipe = "a named pipe";
};

} // namespace testsupport
