// The places a document may send the XML tools to read, for tables of cases that run a tool over
// each: a file beside the document (in/), one in another local folder (away/, named by its absolute
// path), one on a loopback HTTP server, /etc/passwd through a symbolic link to /etc (in/etc), a
// named pipe without a writer (in/pipe) and standard input; each run without an option, with
// --no-external and with --allow-network. A run must end by itself within a second (a pipe or
// standard input that were read would hold it up until it is killed), and no message may show what
// /etc/passwd holds.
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

#include <sys/stat.h>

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
        ProgramResult r = runProgramWithin(toolPath(tool), args, std::chrono::seconds(1));
        std::string what = args[0] + " " + row.place + " " + options[row.option] + ": ";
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

    ScopedEnv mesg{"TVX_XML_MESG", sourcePath("xml/parser/mesg")};
    ScopedEnv proxy{"http_proxy", nullptr};
    TempDir dir;
    RawHttpServer server;
    // What the refusals say.
    const std::string network = "is refused: the network is read only with --allow-network";
    const std::string noExternal = "is refused: --no-external reads no external entity";
    const std::string pipe = "a named pipe";
};

} // namespace testsupport
