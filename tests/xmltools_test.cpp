// The rules the XML tools (lpxtool, lsxtool, quillgen) share for what they read: a reference whose
// escapes decode to a zero byte names no file, whichever way it comes in; what a command line names
// is read as named, the same by every tool; a socket is refused as a socket and a network-path
// reference from a local document names another host, whatever leads to them.
#include "tests/support/Process.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testsupport::ProgramResult;
using testsupport::runProgramWithin;
using testsupport::toolPath;

// A run ends by itself; the bound only ends one that waits, and is generous for a sanitizer build
// on a loaded machine.
constexpr std::chrono::seconds kBound{60};

const std::string kXsl = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>";
const std::string kXsd = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
const std::string kXsi = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

class XmlToolsTest : public ::testing::Test {
protected:
    std::string write(const std::string &name, const std::string &content) {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
    // "@name" stands for the file name in the test's folder.
    std::vector<std::string> placed(const std::vector<std::string> &args) const {
        std::vector<std::string> out;
        for (const std::string &a : args)
            out.push_back(a.rfind('@', 0) == 0 ? (dir / a.substr(1)).string() : a);
        return out;
    }
    ProgramResult run(const std::string &tool, const std::vector<std::string> &args) {
        return runProgramWithin(toolPath(tool), placed(args), kBound);
    }

    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
    testsupport::ScopedEnv proxy{"http_proxy", nullptr};
    testsupport::TempDir dir;
    testsupport::RawHttpServer server;
};

// Each way a document leads a tool to a file, naming "beside...%00.junk" where the file without its
// tail lies beside it: a name cut at the zero byte would read it ("LEAKED" in what it holds). The
// reference is refused with its own error, which names it as written, and nothing of the file shows.
TEST_F(XmlToolsTest, AnEscapeForAZeroByteNamesNoFileInEveryWayIn) {
    write("beside.txt", "LEAKED");
    write("beside.ent", "<!ENTITY e 'LEAKED'>");
    write("beside.dtd", "<!ENTITY e 'LEAKED'><!ATTLIST r from CDATA 'LEAKED'>");
    write("beside.xml", "<d>LEAKED</d>");
    write("beside.xsl", kXsl + "<xsl:template name='m'>LEAKED</xsl:template></xsl:stylesheet>");
    write("beside.xsd",
          kXsd + "<xs:element name='r'><xs:complexType><xs:attribute name='from' default='LEAKED'/>"
                 "</xs:complexType></xs:element></xs:schema>");
    write("beside-ns.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:b'>"
                           "<xs:element name='b'/></xs:schema>");
    write("r.xsd", kXsd + "<xs:element name='r' type='xs:string'/></xs:schema>");
    // A link beside the stylesheet to a file outside every folder document() may read.
    testsupport::TempDir outside;
    std::ofstream(outside / "far.xml") << "<d>LEAKED</d>";
    std::filesystem::create_symlink(outside / "far.xml", dir / "lnk-far");
    write("r.xml", "<r/>");
    const std::string valueOfM =
        "<xsl:template match='/'><o><xsl:call-template name='m'/></o></xsl:template>";
    struct Case {
        const char *way;
        std::vector<std::pair<std::string, std::string>> files;
        std::string tool;
        std::vector<std::string> args;
        int exitCode;
        std::string reference; // as the message names it
    } cases[] = {
        {"an external entity of the source",
         {{"doc.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'beside.txt%00.junk'>]><r>&e;</r>"}},
         "lpxtool",
         {"parse", "@doc.xml"},
         1,
         "beside.txt%00.junk"},
        {"an external entity of the stylesheet",
         {{"s.xsl", "<!DOCTYPE xsl:stylesheet [<!ENTITY e SYSTEM '/etc/passwd%00.junk'>]>" + kXsl +
                        "<xsl:template match='/'><o>&e;</o></xsl:template></xsl:stylesheet>"}},
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "/etc/passwd%00.junk"},
        {"the external DTD subset, whose entity is then undeclared",
         {{"doc.xml", "<!DOCTYPE r SYSTEM 'beside.dtd%00.junk'><r>&e;</r>"}},
         "lpxtool",
         {"parse", "-v", "@doc.xml"},
         1,
         "beside.dtd%00.junk"},
        {"a parameter entity",
         {{"doc.xml", "<!DOCTYPE r [<!ENTITY % p SYSTEM 'beside.ent%00.junk'> %p;]><r>&e;</r>"}},
         "lpxtool",
         {"parse", "@doc.xml"},
         1,
         "beside.ent%00.junk"},
        {"document()",
         {{"s.xsl", kXsl +
                        "<xsl:template match='/'><o><xsl:value-of select=\"document('beside.xml%00')\"/></o>"
                        "</xsl:template></xsl:stylesheet>"}},
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "document(\"beside.xml%00\")"},
        {"document() through a link to a file outside its folders",
         {{"s.xsl", kXsl + "<xsl:template match='/'><o><xsl:value-of select=\"document('lnk-far%00')\"/></o>"
                           "</xsl:template></xsl:stylesheet>"}},
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "document(\"lnk-far%00\")"},
        {"xsl:include",
         {{"s.xsl", kXsl + "<xsl:include href='beside.xsl%00.junk'/>" + valueOfM + "</xsl:stylesheet>"}},
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "beside.xsl%00.junk"},
        {"xsl:import",
         {{"s.xsl", kXsl + "<xsl:import href='beside.xsl%00.junk'/>" + valueOfM + "</xsl:stylesheet>"}},
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "beside.xsl%00.junk"},
        {"lpxtool's command line", {}, "lpxtool", {"parse", "@beside.xml%00.junk"}, 1, "beside.xml%00.junk"},
        {"a noNamespaceSchemaLocation hint",
         {{"i.xml", "<r " + kXsi + " xsi:noNamespaceSchemaLocation='beside.xsd%00.junk'/>"}},
         "lsxtool",
         {"validate", "@i.xml", "--print"},
         3,
         "beside.xsd%00.junk"},
        {"a schemaLocation hint",
         {{"i.xml", "<b xmlns='urn:b' " + kXsi + " xsi:schemaLocation='urn:b beside-ns.xsd%00.junk'/>"}},
         "lsxtool",
         {"validate", "@i.xml"},
         3,
         "beside-ns.xsd%00.junk"},
        {"xs:include",
         {{"s.xsd", kXsd + "<xs:include schemaLocation='beside.xsd%00.junk'/></xs:schema>"}},
         "lsxtool",
         {"load", "@s.xsd"},
         1,
         "beside.xsd%00.junk"},
        {"xs:import",
         {{"s.xsd",
           kXsd + "<xs:import namespace='urn:b' schemaLocation='beside-ns.xsd%00.junk'/></xs:schema>"}},
         "lsxtool",
         {"load", "@s.xsd"},
         1,
         "beside-ns.xsd%00.junk"},
        {"an external entity of the instance",
         {{"i.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'beside.txt%00.junk'>]><r>&e;</r>"}},
         "lsxtool",
         {"validate", "@i.xml", "@r.xsd", "--print"},
         1,
         "beside.txt%00.junk"},
        {"lsxtool's command line, an instance",
         {},
         "lsxtool",
         {"validate", "@beside.xml%00.junk", "@r.xsd"},
         1,
         "beside.xml%00.junk"},
        {"lsxtool's command line, a schema",
         {},
         "lsxtool",
         {"validate", "@r.xml", "@beside.xsd%00.junk"},
         3,
         "beside.xsd%00.junk"},
        {"a parameter entity of quillgen's DTD",
         {{"g.dtd", "<!ENTITY % p SYSTEM 'beside.ent%00.junk'> %p;<!ELEMENT r (#PCDATA)>"}},
         "quillgen",
         {"--dtd", "@g.dtd", "r", "--out", "@out"},
         1,
         "beside.ent%00.junk"},
        {"an include of quillgen's schema",
         {{"g.xsd", kXsd + "<xs:include schemaLocation='beside.xsd%00.junk'/></xs:schema>"}},
         "quillgen",
         {"--schema", "@g.xsd", "--out", "@out"},
         1,
         "beside.xsd%00.junk"},
        {"quillgen's command line",
         {},
         "quillgen",
         {"--dtd", "@beside.dtd%00.junk", "r", "--out", "@out"},
         1,
         "beside.dtd%00.junk"},
    };
    for (const Case &c : cases) {
        for (const auto &[name, text] : c.files)
            write(name, text);
        ProgramResult r = run(c.tool, c.args);
        ASSERT_FALSE(r.killed) << c.way;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.way << "\n" << r.output << r.errors;
        EXPECT_NE(
            r.errors.find("LPX-00295: an escape in this reference decodes to a character no file name holds"),
            std::string::npos)
            << c.way << "\n"
            << r.errors;
        EXPECT_NE(r.errors.find(c.reference), std::string::npos) << c.way << "\n" << r.errors;
        EXPECT_EQ((r.output + r.errors).find("LEAKED"), std::string::npos) << c.way << "\n"
                                                                           << r.output << r.errors;
        EXPECT_EQ((r.output + r.errors).find("root:"), std::string::npos) << c.way;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.way;
    }
}

// Feeds text into a named pipe once a reader opens it, then ends it; gives up when it is destroyed
// (no reader came).
class PipeFeeder {
public:
    PipeFeeder(const std::string &path, const std::string &text)
        : thread_([this, path, text] {
              while (!stop_) {
                  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      continue;
                  }
                  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                  fed_ = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                  ::close(fd);
                  return;
              }
          }) {}
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
    }
    PipeFeeder(const PipeFeeder &) = delete;
    PipeFeeder &operator=(const PipeFeeder &) = delete;
    bool fed() const { return fed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> fed_{false};
    std::thread thread_;
};

// What a command line names is read as named, the same by lpxtool, lsxtool (the instance and the
// schemas of validate, the schemas of load) and quillgen (--dtd and --schema): a named pipe and
// standard input are read (whatever holds them up is the user's own doing), a URL is read without
// --allow-network, a folder or a file of /proc is read and fails as what it is; a file URL of another
// host is refused as such.
TEST_F(XmlToolsTest, ACommandLineIsReadAsNamedByEveryTool) {
    const std::string schema = kXsd +
                               "<xs:element name='r'><xs:complexType><xs:simpleContent>"
                               "<xs:extension base='xs:string'><xs:attribute name='from' default='named'/>"
                               "</xs:extension></xs:simpleContent></xs:complexType></xs:element></xs:schema>";
    write("r.xsd", schema);
    write("r.xml", "<r/>");
    struct Command {
        const char *what;
        std::string tool;
        std::vector<std::string> args; // "NAME" stands for the name under test
        std::string content;           // what the name holds when it is read
        int failure;                   // the exit code of a name that cannot be used
        std::string seen;              // in the output, or a file of the output folder
    } commands[] = {
        {"lpxtool parse", "lpxtool", {"parse", "NAME"}, "<r>named</r>", 1, "<r>named</r>"},
        {"lsxtool validate, the instance",
         "lsxtool",
         {"validate", "NAME", "@r.xsd", "--print"},
         "<r>x</r>",
         1,
         "from=\"named\""},
        {"lsxtool validate, the schema",
         "lsxtool",
         {"validate", "@r.xml", "NAME", "--print"},
         schema,
         3,
         "from=\"named\""},
        {"lsxtool dump", "lsxtool", {"dump", "NAME"}, schema, 1, "elements 1"},
        {"quillgen --dtd",
         "quillgen",
         {"--dtd", "NAME", "r", "--out", "@out"},
         "<!ELEMENT r (#PCDATA)>",
         1,
         "r.h"},
        {"quillgen --schema", "quillgen", {"--schema", "NAME", "--out", "@out"}, schema, 1, ".h"},
    };
    enum Feed { Plain, Pipe, Stdin };
    struct Place {
        const char *what;
        Feed feed;
        std::string name;
        bool reads;         // the run succeeds with the content
        std::string failed; // in the messages of one that does not
    } places[] = {
        {"a named pipe", Pipe, (dir / "pipe").string(), true, ""},
        {"standard input", Stdin, "/dev/stdin", true, ""},
        {"a URL", Plain, server.url("/named.xml"), true, ""},
        {"a folder", Plain, (dir / "folder").string(), false, "LPX-00203: reading"},
        {"a file of /proc", Plain, "/proc/self/environ", false, "is not XML"},
        {"a file URL of another host", Plain,
         "file://127.0.0.1:" + std::to_string(server.port()) + "/named.xml", false,
         "is refused: only local files are read, and this names another host"},
    };
    std::filesystem::create_directories(dir / "folder");
    for (const Command &c : commands) {
        for (const Place &p : places) {
            const std::string what = std::string(c.what) + ", " + p.what + ": ";
            std::filesystem::remove_all(dir / "out");
            server.answer("/named.xml", "HTTP/1.0 200 OK\r\n\r\n" + c.content);
            std::string content = write("content", c.content);
            std::vector<std::string> args;
            for (const std::string &a : c.args)
                args.push_back(a == "NAME" ? p.name : a);
            ProgramResult r;
            if (p.feed == Pipe) {
                std::filesystem::remove(p.name);
                ASSERT_EQ(mkfifo(p.name.c_str(), 0600), 0);
                PipeFeeder feeder(p.name, c.content);
                r = run(c.tool, args);
                EXPECT_TRUE(feeder.fed()) << what << "the pipe was not read";
            } else if (p.feed == Stdin) {
                args = placed(args);
                args.insert(args.begin(),
                            {"-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", content, toolPath(c.tool)});
                r = runProgramWithin("/bin/sh", args, kBound);
            } else {
                r = run(c.tool, args);
            }
            ASSERT_FALSE(r.killed) << what << "did not end";
            // The files quillgen made.
            std::string made;
            std::error_code ec;
            for (std::filesystem::directory_iterator i(dir / "out", ec), end; !ec && i != end;
                 i.increment(ec))
                made += i->path().filename().string() + " ";
            if (p.reads) {
                EXPECT_EQ(r.exitCode, 0) << what << r.output << r.errors;
                EXPECT_NE((r.output + made).find(c.seen), std::string::npos)
                    << what << r.output << made << r.errors;
            } else {
                EXPECT_EQ(r.exitCode, c.failure) << what << r.output << r.errors;
                EXPECT_NE(r.errors.find(p.failed), std::string::npos) << what << r.errors;
            }
        }
    }
}

// A Unix socket at path, listening, for the life of the object.
class UnixSocket {
public:
    explicit UnixSocket(const std::string &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
    }
    ~UnixSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UnixSocket(const UnixSocket &) = delete;
    UnixSocket &operator=(const UnixSocket &) = delete;
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// What cannot be opened as a file is refused for what it is, by every way in: a socket is named as
// a socket; a network-path reference ("//host:port/x") from a local document is resolved against the
// document's file URL, names a file of another host and is refused as one, never opened as a local
// path nor fetched, with --allow-network too.
TEST_F(XmlToolsTest, SocketsAndNetworkPathReferencesAreRefusedForWhatTheyAre) {
    UnixSocket socket((dir / "sock").string());
    ASSERT_TRUE(socket.bound());
    const std::string net = "//127.0.0.1:" + std::to_string(server.port()) + "/x";
    server.answer("/x", "HTTP/1.0 200 OK\r\n\r\n<!ENTITY e 'fetched'>");
    write("r.xml", "<r/>");
    write("r.xsd", kXsd + "<xs:element name='r'/></xs:schema>");
    auto documentOf = [](const std::string &ref) {
        return kXsl + "<xsl:template match='/'><o><xsl:value-of select=\"document('" + ref +
               "')\"/></o></xsl:template></xsl:stylesheet>";
    };
    const std::string socketRule = "is refused: only regular local files are read, and this is a socket";
    const std::string hostRule = "is refused: only local files are read, and this names another host";
    struct Case {
        const char *what;
        std::string file, text;
        std::string tool;
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    } cases[] = {
        {"a socket as an entity",
         "doc.xml",
         "<!DOCTYPE r [<!ENTITY e SYSTEM 'sock'>]><r>&e;</r>",
         "lpxtool",
         {"parse", "@doc.xml"},
         1,
         socketRule},
        {"a socket as the external subset",
         "doc.xml",
         "<!DOCTYPE r SYSTEM 'sock'><r>&e;</r>",
         "lpxtool",
         {"parse", "-v", "@doc.xml"},
         1,
         socketRule},
        {"a socket through document()",
         "s.xsl",
         documentOf("sock"),
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "is a socket, and the document access policy reads regular files only"},
        {"a socket as a module",
         "s.xsl",
         kXsl + "<xsl:include href='sock'/></xsl:stylesheet>",
         "lpxtool",
         {"xsl", "@s.xsl", "@r.xml"},
         1,
         "is a socket; stylesheet modules are read from regular files only"},
        {"a socket as a hint",
         "i.xml",
         "<r " + kXsi + " xsi:noNamespaceSchemaLocation='sock'/>",
         "lsxtool",
         {"validate", "@i.xml"},
         3,
         socketRule},
        {"a network path as an entity",
         "doc.xml",
         "<!DOCTYPE r [<!ENTITY e SYSTEM '" + net + "'>]><r>&e;</r>",
         "lpxtool",
         {"parse", "--allow-network", "@doc.xml"},
         1,
         net + " " + hostRule},
        {"a network path as the external subset",
         "doc.xml",
         "<!DOCTYPE r SYSTEM '" + net + "'><r>&e;</r>",
         "lpxtool",
         {"parse", "-v", "--allow-network", "@doc.xml"},
         1,
         net + " " + hostRule},
        {"a network path through document()",
         "s.xsl",
         documentOf(net),
         "lpxtool",
         {"xsl", "--allow-network", "@s.xsl", "@r.xml"},
         1,
         "a file of another host"},
        {"a network path as a module",
         "s.xsl",
         kXsl + "<xsl:include href='" + net + "'/></xsl:stylesheet>",
         "lpxtool",
         {"xsl", "--allow-network", "@s.xsl", "@r.xml"},
         1,
         net + " names no file of this host"},
        {"a network path as a hint",
         "i.xml",
         "<r " + kXsi + " xsi:noNamespaceSchemaLocation='" + net + "'/>",
         "lsxtool",
         {"validate", "--allow-network", "@i.xml"},
         3,
         net + " " + hostRule},
        {"a network path as an include",
         "s.xsd",
         kXsd + "<xs:include schemaLocation='" + net + "'/></xs:schema>",
         "lsxtool",
         {"load", "--allow-network", "@s.xsd"},
         1,
         net + " " + hostRule},
    };
    for (const Case &c : cases) {
        write(c.file, c.text);
        ProgramResult r = run(c.tool, c.args);
        ASSERT_FALSE(r.killed) << c.what;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.output << r.errors;
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << c.what << "\n" << r.errors;
        EXPECT_EQ(r.errors.find("cannot be opened"), std::string::npos) << c.what << "\n" << r.errors;
    }
    EXPECT_EQ(server.hits("/x"), 0);
}

} // namespace
