// The browser integration's front door as the browser meets it: libvelto.so registered by regsvr,
// found through HKEY_CLASSES_ROOT and loaded from its registered path by the bind host (never linked
// into this test), serving plf addresses, and its MIME filters stacked on http documents. Every
// binding must also give back every reference it took (a leak is a fault of the binding).
#include "browser/frontdoor/CsarnetModule.h"
#include "browser/live/NormalIEDOMManipulator.h"
#include "browser/pages/ConnectorPageServices.h"
#include "browser/render/BrowserInstruction.h"
#include "platform/Ipc.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Registrar.h"
#include "platform/dom/ScriptedWindow.h"
#include "platform/urlmon/BindHost.h"
#include "platform/urlmon/CannedProtocol.h"
#include "store/apps/AppList.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RefusedTlsServers.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace platform;
using namespace platform::urlmon;
using platform::com::keyExists;
using testsupport::MidTier;

namespace {

const std::string XAD_TYPE = "application/vnd.tarvex.xad";
// The type the mid-tier gives form pages and the type the cache records for them. It is longer
// than application/vnd.tarvex.xhtml+xf, the name the form filter is registered under and the
// canned http documents carry, so the two cannot be swapped.
const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

// Without TVX_BUILD_DIR the build tree is taken to be the current folder. The path must be
// absolute and free of links because the registration test compares it, character for character,
// with the InprocServer32 value; canonical throws when the library has not been built.
std::string veltoPath() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::filesystem::canonical(std::string(build ? build : ".") + "/browser/velto/libvelto.so")
        .string();
}

// Binary mode keeps images and pages byte for byte. A file that cannot be opened reads as an empty
// string, not as a failure.
std::string fileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A small form page titled title; instance: the attributes of its instance element (inline data
// when empty).
std::string formPage(const std::string &title, const std::string &instance = "") {
    // The empty xmlns takes data and name out of the XHTML namespace, so the unprefixed ref='name'
    // of the input can find them. When instance is given there is no inline data, and the form
    // depends on what those attributes point to.
    return "<html xmlns='http://www.w3.org/1999/xhtml' "
           "xmlns:xf='http://www.w3.org/2002/xforms'><head><title>" +
           title + "</title><xf:model>" +
           (instance.empty() ? "<xf:instance><data xmlns=''><name>n</name></data></xf:instance>"
                             : "<xf:instance " + instance + "/>") +
           "</xf:model></head><body><xf:input ref='name'><xf:label>Name</xf:label></xf:input></body></html>";
}

// Whether body is the page titled title as the engine made it (its controls numbered).
bool isRendered(const std::string &body, const std::string &title) {
    // The pages formPage builds hold no _xid, so a page served just as it came fails here even
    // though its title matches.
    return contains(body, "<title>" + title + "</title>") && contains(body, "_xid=\"");
}

std::optional<std::u16string> value(const std::u16string &path, const std::u16string &name = u"") {
    // An empty name reads the key's default value. The optional result lets a missing value
    // compare unequal to any expected text.
    return name.empty() ? com::readDefaultString(HKEY_CLASSES_ROOT, path)
                        : com::readStringValue(HKEY_CLASSES_ROOT, path, name);
}

// The reports of one layer, as transcript lines.
std::vector<std::string> lines(const Binding &binding, Report::From from, Report::Kind kind) {
    std::vector<std::string> found;
    // Transcript order is kept, so comparing the whole result with a list checks the sequence too,
    // and shows any report of that kind that was not expected.
    for (const Report &report : binding.transcript)
        if (report.from == from && report.kind == kind)
            found.push_back(report.format());
    return found;
}

std::vector<std::u16string> cacheNames() {
    std::vector<std::u16string> names;
    store::FileMappingList list;
    // The list has to be reset before it is walked, and each object next returns belongs to the
    // caller, hence the unique_ptr.
    for (list.reset(); list.hasNext();) {
        std::unique_ptr<store::RegObj> entry(list.next());
        names.push_back(entry->getName());
    }
    return names;
}

bool applicationExists(const std::u16string &name) {
    store::AppList apps;
    // find hands the entry back through this pointer and the caller must free it; if it stays
    // null, deleting it does nothing.
    store::RegObj *found = nullptr;
    const bool exists = apps.find(name, found);
    delete found;
    return exists;
}

// Registration happens in another process, so this one learns of it through the registry alone.
// The tests below rely on the exit codes: 0 for success, 2 for wrong arguments, 3 for a library
// that cannot be loaded and 4 for one without the entry points.
int regsvr(std::vector<std::string> args) {
    return testsupport::runProgram(testsupport::toolPath("regsvr"), args).exitCode;
}

// Gives each test a temporary installation, a mid-tier, a bind host and a freshly registered
// library. Tests should go through bind rather than host.navigate, so that the checks on faults
// and completion are not forgotten; direct navigation is for cases that expect something else or
// make their own checks.
class FrontDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both values are written because some tests force the network offline; a test that needs
        // the mid-tier must start from the online state.
        store::Registry network(HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // library that is not registered.
        ASSERT_EQ(regsvr({veltoPath()}), 0);
    }

    // Binds url and checks what every binding must do whatever it serves.
    Binding bind(const std::string &url, BindOptions options = {}) {
        // These are expectations, not assertions, so the binding is still returned and the
        // caller's own checks add to the report. The result code is left to the caller, since not
        // every test asks for it.
        Binding binding = host.navigate(toUtf16(url), options);
        EXPECT_TRUE(binding.faults.empty()) << url << "\n" << binding.text();
        EXPECT_TRUE(binding.complete) << url << "\n" << binding.text();
        return binding;
    }

    // The next http(s) document arrives from a canned protocol.
    std::shared_ptr<CannedProtocol::Counts> canned(const std::string &mime, const std::string &bytes,
                                                   uint32_t parts) {
        // Shared by the protocol objects and the test, so the counts can still be read after the
        // binding has released its protocol.
        auto counts = std::make_shared<CannedProtocol::Counts>();
        // The lambda runs during a later navigation, when mime and bytes, often temporaries of the
        // caller, are gone. It therefore has to capture copies; capturing by reference would leave
        // it with dangling strings.
        host.setNetworkProtocolFactory([=](const std::u16string &) {
            return com::ComPtr<IInternetProtocol>(
                com::makeObject<CannedProtocol>(toUtf16(mime), bytes, parts, counts));
        });
        return counts;
    }

    // One application, crm, whose form has a relative href. Served from /app.xad it leads to
    // /main.xhtml on the same mid-tier, which is where serveApplication puts the form.
    std::string descriptor(const std::string &version = "1.0") {
        return "<?xml version='1.0'?><xad><application name='crm' version='" + version +
               "'/><form id='main' href='main.xhtml'/></xad>";
    }
    void serveApplication() {
        mid.page("/app.xad", descriptor(), XAD_TYPE);
        mid.page("/main.xhtml", formPage("main"), FORM_TYPE);
    }

    // Members are built in this order and destroyed in reverse: the proxy settings and the
    // installation are in place before the mid-tier and the host exist, and the host goes first,
    // while the things it used are still there.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    MidTier mid;
    BindHost host;
};

// Takes the registry through a full cycle: register, check the values, add a foreign handler,
// unregister, and check what went and what stayed. The shared parent keys must survive because
// other servers keep their entries under them.
TEST_F(FrontDoorTest, RegistrationWritesTheKeysAndUnregistrationKeepsTheRoots) {
    const std::u16string handler = u"{6FBB0196-5328-4895-8F58-4B4427996B56}";
    const std::u16string library = toUtf16(veltoPath());
    struct Expected {
        std::u16string path, name, data;
    };
    // An empty name stands for the key's default value. Both schemes must lead to the same handler
    // class, and each class to the library path that was given to regsvr.
    const Expected expected[] = {
        {u"PROTOCOLS\\Handler\\plf", u"CLSID", handler},
        {u"PROTOCOLS\\Handler\\plfs", u"CLSID", handler},
        {u"PROTOCOLS\\Handler\\plf", u"", u"Asynchronous Pluggable Protocol plf"},
        {u"PROTOCOLS\\Filter\\application/vnd.tarvex.xad", u"CLSID",
         u"{D85893D4-4A63-44E2-92FC-0A0402891CD1}"},
        {u"PROTOCOLS\\Filter\\application/vnd.tarvex.xhtml+xf", u"CLSID",
         u"{E643C268-4B94-413B-AECA-4CFBBD58611A}"},
        {u"CLSID\\" + handler + u"\\InprocServer32", u"", library},
        {u"CLSID\\" + handler + u"\\InprocServer32", u"ThreadingModel", u"apartment"},
        {u"CLSID\\" + handler, u"AppID", u"{6E3B618D-8203-435B-B533-F096075E0AC3}"},
        {u"CLSID\\" + handler + u"\\TypeLib", u"", u"{6E3B618D-8203-435B-B533-F096075E0AC3}"},
        {u"CLSID\\{D85893D4-4A63-44E2-92FC-0A0402891CD1}\\InprocServer32", u"", library},
        {u"CLSID\\{94C307FC-B2B8-4DB4-B616-4690D78BDF41}\\ProgID", u"", u"sarnet.VeltoEventProc.1"},
        {u"sarnet.PLFFilter\\CurVer", u"", u"sarnet.PLFFilter.1"},
        {u"sarnet.XFormsFilter.1\\CLSID", u"", u"{E643C268-4B94-413B-AECA-4CFBBD58611A}"},
        // Written by the module's script and again by the class's: the class's value stays.
        {u"Sarnet.PLFFilter.1", u"", u"CPLFFilter Object"},
        {u"AppID\\{6E3B618D-8203-435B-B533-F096075E0AC3}", u"", u"sarnet"},
        {u"AppID\\sarnet.DLL", u"AppID", u"{6E3B618D-8203-435B-B533-F096075E0AC3}"},
        {u"TypeLib\\{6E3B618D-8203-435B-B533-F096075E0AC3}\\1.0", u"", u"sarnet 1.0 Type Library"},
    };
    // Expectations let one run list all the wrong values; the streamed key and name tell which row
    // failed.
    for (const Expected &e : expected)
        EXPECT_EQ(value(e.path, e.name), e.data) << toUtf8(e.path) << " " << toUtf8(e.name);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + handler + u"\\Programmable"));

    // Another server's handler stays when this one goes.
    ASSERT_EQ(com::registerKeys(HKEY_CLASSES_ROOT,
                                {{u"PROTOCOLS",
                                  com::RegKey::Removal::NoRemove,
                                  std::nullopt,
                                  {},
                                  {{u"Handler",
                                    com::RegKey::Removal::NoRemove,
                                    std::nullopt,
                                    {},
                                    {{u"other", com::RegKey::Removal::Normal, u"other", {}, {}}}}}}}),
              ERROR_SUCCESS);
    ASSERT_EQ(regsvr({"-u", veltoPath()}), 0);
    // Besides the handlers and filters, the class, program, application and type library keys must
    // go, or a later lookup could still lead to an unregistered library.
    for (const std::u16string &gone : std::vector<std::u16string>{
             u"PROTOCOLS\\Handler\\plf", u"PROTOCOLS\\Handler\\plfs",
             u"PROTOCOLS\\Filter\\application/vnd.tarvex.xad",
             u"PROTOCOLS\\Filter\\application/vnd.tarvex.xhtml+xf", u"CLSID\\" + handler,
             u"CLSID\\{94C307FC-B2B8-4DB4-B616-4690D78BDF41}", u"sarnet.PLFFilter", u"Sarnet.PLFFilter.1",
             u"AppID\\sarnet.DLL", u"TypeLib\\{6E3B618D-8203-435B-B533-F096075E0AC3}"})
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, gone)) << toUtf8(gone);
    for (const std::u16string &kept :
         std::vector<std::u16string>{u"PROTOCOLS", u"PROTOCOLS\\Handler", u"PROTOCOLS\\Filter", u"AppID",
                                     u"CLSID", u"PROTOCOLS\\Handler\\other"})
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kept)) << toUtf8(kept);
    // Unregistered, the scheme is unknown to a browser that had not loaded it; one that had keeps it.
    EXPECT_EQ(host.navigate(u"plf:///").result, INET_E_UNKNOWN_PROTOCOL);
    ASSERT_EQ(regsvr({veltoPath()}), 0);
    // This host binds once while the library is registered and must go on serving after it is
    // unregistered. The new BindHost in the last check starts with nothing loaded, so it has to
    // look the scheme up and fails.
    BindHost loaded;
    EXPECT_TRUE(loaded.navigate(u"plf:///").ok());
    ASSERT_EQ(regsvr({"-u", veltoPath()}), 0);
    EXPECT_TRUE(loaded.navigate(u"plf:///").ok());
    EXPECT_EQ(BindHost().navigate(u"plf:///").result, INET_E_UNKNOWN_PROTOCOL);
}

// An object that takes one of the library's classes in as a part of itself.
struct IOuterTest : com::IUnknown {
    // An interface that none of the library's classes can know. Getting it from a part therefore
    // proves that the query was passed on to the outer object.
    static constexpr com::Guid IID = com::Guid::parse("{0D1E5A00-0000-4000-8000-00000000A661}");
    using Base = com::IUnknown;

protected:
    // Protected and not virtual: nobody can delete the object through this interface, so its
    // lifetime stays with the reference count.
    ~IOuterTest() = default;
};
class OuterObject final : public com::Object<IOuterTest> {
public:
    // The cast names one base path to IUnknown. COM compares objects by their IUnknown pointer, so
    // this must be the same pointer a query for IUnknown gives, which the test below checks.
    com::IUnknown *identity() { return static_cast<IOuterTest *>(this); }
    // The part's own IUnknown, the one pointer that controls the part's lifetime and does not pass
    // its calls on to the outer object.
    com::ComPtr<com::IUnknown> part;
};

// Checks the COM aggregation rules for the four classes: the part hides its separate identity, and
// its interfaces answer as the outer object does.
TEST_F(FrontDoorTest, EveryClassCanBeAPartOfAnotherObject) {
    const struct {
        const char *what;
        com::Guid clsid;
        com::Guid iid; // an interface of the class
    } classes[] = {
        {"plf protocol", browser::CLSID_PLFFilter, IInternetProtocol::IID},
        {"descriptor filter", browser::CLSID_XADFilter, IInternetProtocol::IID},
        {"form filter", browser::CLSID_XFormsFilter, IInternetProtocol::IID},
        {"event bridge", browser::CLSID_VeltoEventProc, com::IProvideClassInfo::IID},
    };
    for (const auto &c : classes) {
        SCOPED_TRACE(c.what);
        com::ComPtr<com::IClassFactory> factory;
        ASSERT_EQ(com::getClassObject(c.clsid, com::IClassFactory::IID, factory.put()), com::S_OK);
        com::ComPtr<OuterObject> outer = com::makeObject<OuterObject>();
        com::ComPtr<com::IUnknown> refused;
        // With an outer object the factory may hand out nothing but IUnknown. Any other interface
        // would pass its reference counting to the outer object and leave the creator no pointer
        // that owns the part.
        EXPECT_EQ(factory->CreateInstance(outer->identity(), c.iid, refused.put()),
                  com::CLASS_E_NOAGGREGATION);
        ASSERT_EQ(factory->CreateInstance(outer->identity(), com::IUnknown::IID, outer->part.put()),
                  com::S_OK);
        com::ComPtr<com::IUnknown> inner;
        // Asked through its own IUnknown the part finds its interface itself; from then on,
        // queries made on that interface go to the outer object, which the next two checks prove.
        ASSERT_EQ(outer->part->QueryInterface(c.iid, inner.put()), com::S_OK);
        EXPECT_EQ(inner.as<com::IUnknown>().get(), outer->identity())
            << "the part answers as its outer object";
        EXPECT_TRUE(inner.as<IOuterTest>()) << "and leads to the outer object's interfaces";
        // The order matters: inner points into the part, so it is released while the part still
        // exists. Releasing the part first would leave inner pointing at a destroyed object.
        inner.reset();
        outer->part.reset();
    }
}

TEST_F(FrontDoorTest, RegsvrRefusesWhatItCannotRegister) {
    EXPECT_EQ(regsvr({}), 2);
    EXPECT_EQ(regsvr({"-x", veltoPath()}), 2);
    EXPECT_EQ(regsvr({install.dir() + "none.so"}), 3);
    // A name without a path is a file of the current folder, never one the loader searches for.
    EXPECT_EQ(regsvr({"libsqlite3.so.0"}), 3);
    // A shared library without the entry points.
    Dl_info sqlite{};
    // The path comes from the address of a function this test is linked with, so it names an
    // SQLite library that certainly loads on this machine. The refusal can then come from the
    // missing entry points and not from a failed load.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&sqlite3_libversion), &sqlite), 0);
    EXPECT_EQ(regsvr({std::filesystem::canonical(sqlite.dli_fname).string()}), 4);
}

TEST_F(FrontDoorTest, ApplicationListThroughTheRegisteredLibrary) {
    const Binding binding = bind("plf:///");
    EXPECT_TRUE(binding.ok()) << binding.text();
    // The whole list is compared, so a missing, repeated or reordered progress report fails as
    // well as a wrong text.
    EXPECT_EQ(lines(binding, Report::From::Protocol, Report::Kind::Progress),
              (std::vector<std::string>{"protocol progress 1 FINDINGRESOURCE plf:///",
                                        "protocol progress 2 CONNECTING plf:///",
                                        "protocol progress 11 SENDINGREQUEST plf:///",
                                        "protocol progress 22 VERIFIEDMIMETYPEAVAILABLE text/xml"}));
    const auto data = lines(binding, Report::From::Protocol, Report::Kind::Data);
    ASSERT_EQ(data.size(), 1u);
    // The comparison covers the 19 characters of the expected text and leaves the rest of the line
    // open.
    EXPECT_EQ(data[0].substr(0, 19), "protocol data 14 IN");
    // Nothing has been deployed into the temporary installation, so the list is one empty element.
    EXPECT_TRUE(contains(binding.body, "<applications/>")) << binding.body;
    // Longer addresses under plf:/// are ordinary documents: this one is not in the cache, offline.
    store::NetworkStatus().setForceOffline(true);
    const Binding other = bind("plf:///x");
    EXPECT_TRUE(contains(other.body, "Failed to get plf:///x")) << other.body;
}

TEST_F(FrontDoorTest, LocalPagesComeWithTheirTypes) {
    const Binding icon = bind("plf://.xpage/html/errorIcon.jpg");
    EXPECT_TRUE(icon.ok()) << icon.text();
    EXPECT_EQ(icon.mimeType, u"image/jpg");
    // The bytes are compared with the file in the install folder, so a text conversion on the way,
    // harmless to a page, would show on the image.
    EXPECT_EQ(icon.body, fileBytes(install.htmlDir() + "errorIcon.jpg"));

    const Binding page = bind("plf://.xpage/html/navURLTemplate.html");
    EXPECT_EQ(page.mimeType, u"text/html");
    EXPECT_EQ(page.body, fileBytes(install.htmlDir() + "navURLTemplate.html"));

    // The calendar picker the page's controls open in a dialog.
    const Binding calendar = bind("plf://.xpage/html/calendar.html");
    EXPECT_EQ(calendar.mimeType, u"text/html");
    EXPECT_EQ(calendar.body, fileBytes(install.htmlDir() + "calendar.html"));
    EXPECT_TRUE(contains(calendar.body, "window.returnValue")) << calendar.body;

    const Binding missing = bind("plf://.xpage/html/none.html");
    // A missing file is not a failed binding: the browser gets a successful html document that
    // carries the message.
    EXPECT_TRUE(missing.ok());
    EXPECT_EQ(missing.mimeType, u"text/html");
    EXPECT_TRUE(contains(missing.body, "<p id=\"message\">Local file not found</p>")) << missing.body;
}

TEST_F(FrontDoorTest, MessagePagesAreServedFromTheStoreAndNeverWrittenIntoTheInstallFolder) {
    const std::string before = fileBytes(install.htmlDir() + "messageTemplate.html");
    std::string url;
    {
        // The block sets the manipulator's lifetime. The message page lives as long as its
        // manipulator, so it is bound inside the block, and the same address must find nothing
        // after it.
        platform::dom::ScriptedWindow window(u"<html><body><div></div><div></div></body></html>");
        browser::NormalIEDOMManipulator manipulator(nullptr, window, window.document(), window.page().body());
        // The angle brackets check the escaping: the message has to reach the page as text and not
        // as an element.
        const std::u16string message = u"Saved <ok>";
        ASSERT_EQ(manipulator.showMessage(nullptr, browser::ActionCode::MODLESS_MSG, &message), 0);
        // Showing the message leaves one record in the scripted window, and its text is the
        // address of the page to bind.
        ASSERT_EQ(window.records().size(), 1u);
        url = toUtf8(window.records()[0].text);
        const Binding page = bind(url);
        EXPECT_EQ(page.mimeType, u"text/html");
        EXPECT_TRUE(contains(page.body, "<title>Velto Message</title>")) << page.body;
        EXPECT_TRUE(contains(page.body, "Saved &lt;ok&gt;")) << page.body;
    }
    // The install folder's template is as it came, and the page went with its manipulator.
    EXPECT_EQ(fileBytes(install.htmlDir() + "messageTemplate.html"), before);
    EXPECT_TRUE(contains(bind(url).body, "Local file not found"));
    EXPECT_TRUE(contains(bind("plf://.xpage/message/none.html").body, "Local file not found"));
}

// Tries to reach a file outside the html folder through parent steps, escapes, backslashes,
// absolute paths and symbolic links. Each attempt must end in the ordinary not-found page, so the
// answer does not tell whether the target exists.
TEST_F(FrontDoorTest, LocalPagesNeverReachOutsideHtml) {
    std::ofstream(install.dir() + "secret.txt") << "SECRET";
    std::filesystem::create_directory(install.htmlDir() + "sub");
    // Two kinds of link: one straight to the file, one to the folder above. Their addresses
    // contain no parent step, so a check of the text alone would let them pass; the links have to
    // be resolved.
    std::filesystem::create_symlink(install.dir() + "secret.txt", install.htmlDir() + "link.html");
    std::filesystem::create_symlink(install.dir(), install.htmlDir() + "sub/up");
    // Escapes are decoded before the path is judged: html/%2E%2E%2Fsecret.txt is
    // html/../secret.txt. The last two tails would lead to the existing icon if a doubled slash
    // were dropped or the name cut at the zero byte, and they must be refused as well.
    for (const char *tail :
         {"html/../secret.txt", "html/%2e%2e/secret.txt", "html/%2E%2E%2Fsecret.txt", "html\\..\\secret.txt",
          "html%5c..%5csecret.txt", "html/sub/../../secret.txt", "/etc/passwd", "%2fetc%2fpasswd",
          "html/link.html", "html/sub/up/secret.txt", "html/./link.html", "secret.txt", "html/%zz",
          "html//errorIcon.jpg", "html/errorIcon.jpg%00.html"}) {
        const Binding binding = bind(std::string("plf://.xpage/") + tail);
        EXPECT_FALSE(contains(binding.body, "SECRET")) << tail;
        // This is for the two tails that name the system's password file, which does not contain
        // the text of secret.txt.
        EXPECT_FALSE(contains(binding.body, "root:")) << tail;
        EXPECT_TRUE(contains(binding.body, "Local file not found")) << tail << "\n" << binding.body;
    }
}

TEST_F(FrontDoorTest, QueryAndFragmentAreNotPartOfTheLocalFile) {
    for (const char *url :
         {"plf://.xpage/html/errorIcon.jpg?size=2", "plf://.xpage/html/errorIcon.jpg#one",
          "plf://.xpage/html/errorIcon.jpg#two", "plf://.xpage/html/errorIcon.jpg?x=.gif#three"}) {
        const Binding binding = bind(url);
        EXPECT_EQ(binding.mimeType, u"image/jpg") << url;
        EXPECT_EQ(binding.body, fileBytes(install.htmlDir() + "errorIcon.jpg")) << url;
    }
    // Four addresses name one file, so the cache may hold one entry for it. Keeping the query or
    // fragment in the name would give one entry for each address.
    size_t entries = 0;
    for (const std::u16string &name : cacheNames()) {
        EXPECT_EQ(name.find_first_of(u"?#"), std::u16string::npos) << toUtf8(name);
        // The comparison adds 1 for a matching name and 0 for any other.
        entries += name.find(u"errorIcon") != std::u16string::npos;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(FrontDoorTest, EveryReadSizeGetsTheWholeDocument) {
    std::string document(8192, 'x'); // two reads of 4,096 exactly
    // The alphabet repeats every 26 bytes, which does not divide 4,096: byte 0 is a, byte 4,096 is
    // o. A block delivered twice or out of order therefore changes the text, which a run of equal
    // letters would hide.
    for (size_t i = 0; i < document.size(); ++i)
        document[i] = static_cast<char>('a' + i % 26);
    // The far expiry date keeps the document fresh in the cache, so the ten bindings below cost
    // one request, as the last check confirms.
    mid.page("/doc", document, "text/plain", {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    // The sizes cover single bytes, an uneven end (8,192 is 1,170 reads of 7 and one of 2), an
    // exact half, the exact whole and a buffer larger than the document. The end of the data must
    // be recognised in each case.
    for (uint32_t chunk : {1u, 7u, 4096u, 8192u, 10000u}) {
        for (bool zeroFirst : {false, true}) {
            BindOptions options;
            options.chunk = chunk;
            // A read of 0 bytes must neither consume data nor be taken for the end of the
            // document.
            options.zeroByteRead = zeroFirst;
            const Binding binding = bind(mid.plfUrl("/doc"), options);
            EXPECT_TRUE(binding.ok()) << chunk << "\n" << binding.text();
            EXPECT_EQ(binding.body, document) << chunk << (zeroFirst ? " after a read of 0 bytes" : "");
            EXPECT_EQ(binding.mimeType, u"text/plain");
        }
    }
    EXPECT_EQ(mid.hits("/doc"), 1u);
}

TEST_F(FrontDoorTest, ARedirectGivesTheNavigationPage) {
    mid.redirect("/old", "/new");
    mid.page("/new", "new", "text/plain");
    const Binding binding = bind(mid.plfUrl("/old"));
    EXPECT_TRUE(binding.ok());
    // The target is plain text, so this type shows that the binding did not quietly serve the
    // target under the old address. The page names the new address instead.
    EXPECT_EQ(binding.mimeType, u"text/html");
    EXPECT_TRUE(contains(binding.body, "url=" + mid.plfUrl("/new"))) << binding.body;
}

// The subject and the message of an error page, as the browser shows them.
std::string shownError(const std::string &body) {
    // Joins the two texts with a bar, subject first, and undoes the escaping so that tests can
    // compare plain text.
    std::string shown;
    for (const char *id : {"<h3 id=\"subject\">", "<p id=\"message\">"}) {
        const size_t start = body.find(id);
        // The whole body is returned so that a failed comparison shows what came instead of an
        // error page.
        if (start == std::string::npos)
            return "(no error page) " + body;
        const size_t from = start + std::strlen(id);
        // The text runs from the end of the opening tag to the next closing tag, so an element
        // nested in it would cut it short.
        std::string text = body.substr(from, body.find("</", from) - from);
        // The ampersand entity is replaced last. Done first, it would turn text that was escaped
        // twice into a new entity, which the later steps would decode a second time. Searching on
        // from at + 1 keeps a character just inserted from being examined again.
        for (const auto &[entity, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
            for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                text.replace(at, entity.size(), character);
        shown += (shown.empty() ? "" : " | ") + text;
    }
    return shown;
}

TEST_F(FrontDoorTest, ErrorPagesNameTheAddressTheElementAndThePlace) {
    // A page whose end tag on line 4 does not match, with the names of a registered form or without.
    const auto notWellFormed = [](const std::string &names) {
        return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
               "xmlns:c='urn:tarvex:hlbw-internal:client.1.0' " +
               names +
               ">\n<head><title>t</title>\n<xf:model><xf:instance><data xmlns=''><name>n</name></data>"
               "</xf:instance>\n</xf:modell></head><body/></html>";
    };
    // (A form is rewritten when it is fetched from an address other than its recorded source.)
    testsupport::registerApplication(u"crm", {{u"main", toUtf16(mid.plfUrl("/main.xhtml"))}});
    // The document names the registered form main, whose recorded source is /main.xhtml, but is
    // served from another address, so it is read for the rewrite before the engine sees it.
    mid.page("/registered.xhtml", notWellFormed("c:appname='crm' c:docname='main'"), FORM_TYPE);
    mid.page("/unregistered.xhtml", notWellFormed(""), FORM_TYPE);
    std::string badRef = formPage("bad ref");
    // The 10 is the length of ref='name'. The replacement opens a bracket that is never closed,
    // which is an error in the expression while the page itself stays well formed.
    badRef.replace(badRef.find("ref='name'"), 10, "ref='name['");
    mid.page("/bad-ref.xhtml", badRef, FORM_TYPE);
    // No page is served at gone.xml. The error has to show the relative name as written and the
    // full address it was resolved to.
    mid.page("/no-instance.xhtml", formPage("no instance", "src='gone.xml'"), FORM_TYPE);
    // Each text must occur somewhere in the shown error; the wording around it is left open, so
    // these cases check the address, element and place and not the full message.
    const struct {
        const char *path;
        std::vector<std::string> shown;
    } cases[] = {
        {"/missing.xhtml",
         {"(error 404)", "Failed to get " + mid.plfUrl("/missing.xhtml") +
                             ", TransportException:  HTTP Error 404: Internet server returned error"}},
        {"/missing.xad", {"(error 404)", "Failed to load XAD " + mid.plfUrl("/missing.xad") + ", "}},
        // Read for the registered form's rewrite, or only by the engine: the same place.
        {"/registered.xhtml",
         {"(error 1)", "The page did not parse and was left as it came: " + mid.plfUrl("/registered.xhtml"),
          "(at line 4, column 11)"}},
        {"/unregistered.xhtml", {"(at line 4, column 11)"}},
        {"/bad-ref.xhtml",
         {"the expression 'name[' of <xf:input ref=\"name[\"> cannot be read: Expected ']'"}},
        {"/no-instance.xhtml", {"xforms-link-exception, failed to load gone.xml", mid.plfUrl("/gone.xml")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string shown = shownError(bind(mid.plfUrl(c.path)).body);
        for (const std::string &part : c.shown)
            EXPECT_TRUE(contains(shown, part)) << shown << "\n" << part;
    }
}

// The error page of a refused TLS mid-tier says why it was refused after the text of 12157.
TEST_F(FrontDoorTest, ErrorPagesSayWhyASecureServerIsRefused) {
    testsupport::RefusedTlsServers refused("/main.xhtml", formPage("must not be read"));
    // OpenSSL reads its trusted certificates from the file this variable names. It has to be set
    // before the first binding, and lasts until the end of the test.
    testsupport::ScopedEnv trust("SSL_CERT_FILE", refused.caFile());
    for (const testsupport::RefusedTlsServer &server : refused.servers()) {
        SCOPED_TRACE(server.what);
        const std::string url = server.plfUrl("/main.xhtml");
        const std::string shown = shownError(bind(url).body);
        // The whole text is compared here, so a reason that is missing, repeated or belongs to
        // another server fails.
        EXPECT_EQ(shown, "The page cannot be shown (error 12157) | Failed to get " + url +
                             ", TransportException:  HTTP Error 12157: " + server.message());
    }
}

TEST_F(FrontDoorTest, XadInAQueryIsNotADescriptor) {
    mid.page("/page", "plain page", "text/plain");
    // The address ends in .xad but its path is /page. Were the ending of the whole address looked
    // at, the plain text would be read as a descriptor and an error page would come back.
    const Binding binding = bind(mid.plfUrl("/page?file=app.xad"));
    EXPECT_EQ(binding.body, "plain page");
    EXPECT_EQ(mid.hits("/page"), 1u);
}

TEST_F(FrontDoorTest, DeployingThroughThePlfAddress) {
    serveApplication();
    // One binding fetches the descriptor, deploys the application and then shows its first form,
    // so the browser gets the html of main and not the descriptor.
    const Binding binding = bind(mid.plfUrl("/app.xad"));
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_TRUE(applicationExists(u"crm"));
    EXPECT_EQ(binding.mimeType, u"text/html");
    EXPECT_TRUE(isRendered(binding.body, "main")) << binding.body;
    // The same version again still shows the first form.
    const Binding again = bind(mid.plfUrl("/app.xad"));
    EXPECT_TRUE(isRendered(again.body, "main")) << again.body;
}

TEST_F(FrontDoorTest, BackgroundDeploymentTellsTheAdminProgramOrShowsWhyNot) {
    serveApplication();
    // With this value set, a deployment is reported to the admin program instead of being followed
    // by the first form.
    store::Registry(HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT))
        .setLongValue(u"xadBackgroundDownload", 1);
    // No admin window recorded: the error page of the failed notification.
    const Binding alone = bind(mid.plfUrl("/app.xad"));
    EXPECT_TRUE(contains(alone.body, "Cannot notify KOVA")) << alone.body;

    std::mutex lock;
    std::vector<int64_t> requests;
    // The handler may run on another thread than the test, hence the lock. Each message is packed
    // into one number, wParam times 10 plus lParam: 0 is wParam 0 with lParam 0, and 20 is wParam
    // 2 with lParam 0.
    MessageWindow admin([&](uint32_t, int64_t wParam, int64_t lParam) -> int64_t {
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(wParam * 10 + lParam);
        return 1;
    });
    admin.start();
    // The handle and the process id must be recorded after the window has started and before the
    // next binding, which finds the admin program through them. Here the test process plays that
    // program itself.
    store::KovaController::storeWindowHandle(admin.handle());
    store::KovaController::storePid(static_cast<int32_t>(getpid()));
    const Binding told = bind(mid.plfUrl("/app.xad"));
    EXPECT_TRUE(told.ok()) << told.text();
    EXPECT_TRUE(contains(told.body, "The application crm is deployed")) << told.body;
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(requests, (std::vector<int64_t>{0, 20})); // a probe, then "refresh after a deployment"
    // Neither binding fetched the form: in this mode the descriptor is read but the first form is
    // not shown.
    EXPECT_EQ(mid.hits("/main.xhtml"), 0u);
}

TEST_F(FrontDoorTest, XadOverHttpGoesThroughTheFilter) {
    serveApplication();
    const Binding binding = bind(mid.url("/app.xad"));
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_TRUE(applicationExists(u"crm"));
    // The document came in as a descriptor, but the browser must hear one type from the filter,
    // that of the page it will receive.
    EXPECT_EQ(lines(binding, Report::From::Filter, Report::Kind::Progress),
              std::vector<std::string>{"filter progress 22 VERIFIEDMIMETYPEAVAILABLE text/html"});
    EXPECT_EQ(lines(binding, Report::From::Filter, Report::Kind::Result),
              std::vector<std::string>{"filter result S_OK 0"});
    EXPECT_EQ(binding.mimeType, u"text/html");
    EXPECT_TRUE(isRendered(binding.body, "main")) << binding.body;
    EXPECT_EQ(mid.hits("/main.xhtml"), 1u);
    // The descriptor stays in the cache under its plf address, marked as one.
    store::NamedStream cached(toUtf16(mid.plfUrl("/app.xad")));
    EXPECT_EQ(toUtf8(cached.getContentType()), XAD_TYPE);
    EXPECT_EQ(cached.getTtl(), UINT32_MAX);
}

TEST_F(FrontDoorTest, XadArrivingInPartsIsDeployedOnce) {
    mid.page("/main.xhtml", formPage("main"), FORM_TYPE);
    // The document claims to come from mid.example, which no server answers for, so the form needs
    // an absolute address on the real mid-tier; a relative one would be resolved against
    // mid.example.
    const auto counts = canned(XAD_TYPE,
                               "<?xml version='1.0'?><xad><application name='parts' version='1'/>"
                               "<form id='main' href='" +
                                   mid.url("/main.xhtml") + "'/></xad>",
                               3);
    const Binding binding = bind("http://mid.example/apps/parts.xad");
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_TRUE(applicationExists(u"parts"));
    // Three notifications come from the protocol but one data report goes to the browser: the
    // filter needs the whole descriptor before it can deploy and have a page to offer.
    EXPECT_EQ(lines(binding, Report::From::Filter, Report::Kind::Data).size(), 1u) << binding.text();
    EXPECT_EQ(counts->notifications, 3u);
    EXPECT_EQ(counts->spins, 0u);
    EXPECT_EQ(mid.hits("/main.xhtml"), 1u);
}

TEST_F(FrontDoorTest, AnotherTypeMakesTheFilterDeclineAndTheBytesAreServed) {
    const std::string bytes = descriptor();
    // The filter is still found and started for this spelling, as the transcript shows; it is the
    // filter itself that compares the type exactly and answers S_FALSE.
    canned("Application/VND.Tarvex.XAD", bytes, 2);
    const Binding binding = bind("http://mid.example/odd.xad");
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_TRUE(contains(binding.text(), "filter start S_FALSE Application/VND.Tarvex.XAD"))
        << binding.text();
    // After the filter declines, the host serves the document as if no filter existed: same bytes,
    // same type, nothing deployed.
    EXPECT_EQ(binding.body, bytes);
    EXPECT_EQ(binding.mimeType, u"Application/VND.Tarvex.XAD");
    EXPECT_FALSE(applicationExists(u"crm"));
}

TEST_F(FrontDoorTest, AFormPageIsRenderedOnceOnTheLastNotification) {
    // The 3,000 blanks make the page long enough to arrive in four sizeable parts, and being part
    // of the title they show whether the text came through complete.
    const std::string page = formPage("long" + std::string(3000, ' '));
    const auto counts = canned("application/vnd.tarvex.xhtml+xf", page, 4);
    BindOptions options;
    // The browser's small reads are independent of the parts the document arrives in, so the
    // rendered page has to be kept until the last 7 bytes or fewer are read.
    options.chunk = 7;
    const Binding binding = bind("https://mid.example/app/form.xhtml", options);
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_TRUE(isRendered(binding.body, "long" + std::string(3000, ' '))) << binding.body;
    // Three notifications answered "not yet", the fourth made the page: one report to the browser.
    size_t partial = 0;
    for (const Report &report : binding.transcript)
        partial += report.format() == "host filter ReportData S_FALSE";
    EXPECT_EQ(partial, 3u);
    const auto data = lines(binding, Report::From::Filter, Report::Kind::Data);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(counts->spins, 0u);
    // The page is cached whole under its plfs address as a form page.
    store::NamedStream cached(u"plfs://mid.example/app/form.xhtml");
    EXPECT_EQ(toUtf8(cached.getContentType()), FORM_TYPE);
    // The cache entry's name is the path of its file. The file must hold the page as the server
    // sent it and not the rendered one, so it can be rendered afresh later.
    EXPECT_EQ(fileBytes(toUtf8(cached.getName())), page);
}

TEST_F(FrontDoorTest, AFailedDownloadEndsTheBindingAndCachesNothing) {
    auto counts = std::make_shared<CannedProtocol::Counts>();
    // Set directly instead of through canned, because the protocol takes one more argument here,
    // for the download that breaks off. Capturing by reference is enough, as the navigation
    // happens within this test.
    host.setNetworkProtocolFactory([&](const std::u16string &) {
        return com::ComPtr<IInternetProtocol>(com::makeObject<CannedProtocol>(
            u"application/vnd.tarvex.xhtml+xf", std::string(5000, 'p'), 2, counts, 3000));
    });
    const Binding binding = host.navigate(u"http://mid.example/cut.xhtml");
    EXPECT_TRUE(binding.faults.empty()) << binding.text();
    EXPECT_TRUE(binding.complete);
    // The failure ends the binding in order: it is complete and without faults, and its result
    // tells that no document came.
    EXPECT_EQ(binding.result, com::S_FALSE);
    EXPECT_EQ(lines(binding, Report::From::Filter, Report::Kind::Result),
              std::vector<std::string>{"filter result S_FALSE 1 XADFilter failed"});
    for (const std::u16string &name : cacheNames())
        EXPECT_EQ(name.find(u"cut.xhtml"), std::u16string::npos);
    // Nothing half-written is left in the store either.
    for (const auto &file : std::filesystem::directory_iterator(install.storeDir()))
        EXPECT_NE(std::filesystem::file_size(file.path()), 3072u) << file.path();
}

TEST_F(FrontDoorTest, UrlEncodedPostDataBecomeTheQueryUnchanged) {
    mid.page("/search", "found", "text/plain");
    BindOptions options;
    // No type is set, so the data count as url-encoded. They are put behind a question mark,
    // /search?q=a&b=c%20d, and %20 must be neither decoded nor escaped again.
    options.postData = "q=a&b=c%20d";
    const Binding binding = bind(mid.plfUrl("/search"), options);
    EXPECT_EQ(binding.body, "found");
    const auto seen = mid.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /search?q=a&b=c%20d HTTP/1.1");
}

TEST_F(FrontDoorTest, OtherPostDataAreSentAsTheBody) {
    mid.page("/submit", "thanks", "text/plain");
    BindOptions options;
    options.postData = "<data>été</data>";
    // The type decides the method: with text/xml the data travel as the body of a POST and the
    // address stays as it is.
    options.postType = u"text/xml";
    const Binding binding = bind(mid.plfUrl("/submit"), options);
    EXPECT_EQ(binding.body, "thanks");
    const auto seen = mid.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "POST /submit HTTP/1.1");
    // The accented letters take two bytes each in UTF-8, so a conversion or a length counted in
    // characters would change or cut the body.
    EXPECT_EQ(seen[0].body, "<data>été</data>");
    EXPECT_EQ(seen[0].headers.at("content-type"), "text/xml");
}

TEST_F(FrontDoorTest, TextReachesTheBrowserAsWholeUtf8) {
    store::NetworkStatus().setForceOffline(true);
    // The name mixes characters of one, two and four UTF-8 bytes; the last one is a surrogate pair
    // in UTF-16. Offline, the error page has to quote the address, so the text crosses both
    // encodings on its way.
    const std::string url = mid.plfUrl("/формы/été-𝄞.xhtml");
    const Binding failed = bind(url);
    EXPECT_TRUE(contains(failed.body, "Failed to get " + url)) << failed.body;
    // A zero byte would mean that a terminator or UTF-16 data had slipped into the page.
    EXPECT_EQ(failed.body.find('\0'), std::string::npos);

    canned("application/vnd.tarvex.xhtml+xf", formPage("été-𝄞"), 1);
    const Binding form = bind("http://mid.example/été/𝄞.xhtml");
    EXPECT_TRUE(isRendered(form.body, "été-𝄞")) << form.body;
    EXPECT_EQ(form.body.find('\0'), std::string::npos);
}

TEST_F(FrontDoorTest, PostedDocumentsShowTheirPostUnderBothSchemes) {
    mid.page("/main.xhtml", formPage("main", "src='data.xml'"), FORM_TYPE);
    // Xerces must be initialised before a parser is created.
    store::initializeXml();
    browser::ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    auto parser = std::make_unique<xercesc::XercesDOMParser>();
    const std::string xml = "<data><name>saved</name></data>";
    // The source refers to the bytes of xml without copying them, so the string has to outlive the
    // parse.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "instance");
    parser->parse(source);
    store::PostResult result;
    queue.createNewPost(u"crm", toUtf16(mid.plfUrl("/main.xhtml")), toUtf16(mid.url("/submit")), false,
                        parser.get(), result);
    // The caller owns the post's description. Its name is what the .postdata addresses below end
    // in.
    std::unique_ptr<store::PostInfo> post(result.getPostInfo());
    const std::string name = toUtf8(post->getName());
    // The two schemes must find the same saved post, although the form itself was recorded under
    // plf alone.
    for (const char *prefix : {"plf://.postdata/", "plfs://.postdata/"}) {
        const Binding binding = bind(prefix + name);
        EXPECT_TRUE(binding.ok()) << binding.text();
        EXPECT_TRUE(isRendered(binding.body, "main")) << binding.body;
    }
    // The post's data stood in for the form's own instance.
    EXPECT_EQ(mid.hits("/data.xml"), 0u);
    // An unknown post is answered with a page that says so, and the binding completes like any
    // other.
    const Binding missing = bind("plf://.postdata/pnone");
    EXPECT_TRUE(contains(missing.body, "nonexisting PostInfo")) << missing.body;
}

} // namespace
