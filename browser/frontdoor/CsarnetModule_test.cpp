// The module of the build that runs pages through another engine: it registers and serves the
// protocol handler and the event object, and no MIME filter.
#include "browser/frontdoor/CsarnetModule.h"

#include "browser/frontdoor/VeltoEventProc.h"
#include "browser/testing/RenderedPage.h"
#include "platform/WinReg.h"
#include "platform/com/Registrar.h"
#include "platform/urlmon/UrlMon.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

// Namespace scope makes the registration run during static initialization, before main starts the
// tests. The test framework takes ownership of the environment and deletes it, so the pointer is
// never freed here.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using namespace platform;

// The module needs a renderer to build its handler with, but this test never calls Start, so
// nothing is ever rendered and empty overrides are enough.
class NoPages : public browser::PageRenderer {
public:
    void render(const std::u16string &, const std::u16string &, store::Stream &) override {}
    void renderPosted(const std::u16string &, const std::u16string &, const std::u16string &,
                      store::Stream &) override {}
};

browser::PageRenderer &noPages() {
    // The handler keeps a reference to the renderer, so the renderer must outlive every handler; a
    // function-local static does.
    static NoPages renderer;
    return renderer;
}

TEST(CsarnetModuleTest, WithoutFiltersRegistersAndServesTheHandlerAndTheEventObjectOnly) {
    testsupport::TempRegistry registry;
    const std::u16string library = u"/opt/tarvex/bin/libvelto-java.so";
    const com::Module module = browser::CsarnetModule::makeWithoutFilters(
        library, noPages, com::creatorOf<browser::CVeltoEventProc>());
    ASSERT_EQ(module.registerServer(), com::S_OK);
    const std::u16string handler = browser::CLSID_PLFFilter.toString();
    // Both schemes, plf and plfs, must lead to the same class identifier.
    EXPECT_EQ(com::readStringValue(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Handler\\plf", u"CLSID"), handler);
    EXPECT_EQ(com::readStringValue(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Handler\\plfs", u"CLSID"), handler);
    EXPECT_EQ(com::readDefaultString(HKEY_CLASSES_ROOT, u"CLSID\\" + handler + u"\\InprocServer32"), library);
    EXPECT_EQ(
        com::readDefaultString(HKEY_CLASSES_ROOT,
                               u"CLSID\\" + browser::CLSID_VeltoEventProc.toString() + u"\\InprocServer32"),
        library);
    // Not even the parent key of the filters may appear, since this build registers none.
    EXPECT_FALSE(com::keyExists(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Filter"));
    for (const com::Guid &filter : {browser::CLSID_XADFilter, browser::CLSID_XFormsFilter}) {
        EXPECT_FALSE(com::keyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + filter.toString()));
        void *factory = nullptr;
        EXPECT_EQ(module.getClassObject(filter, com::IClassFactory::IID, &factory),
                  com::CLASS_E_CLASSNOTAVAILABLE);
    }
    for (const com::Guid &served : {browser::CLSID_PLFFilter, browser::CLSID_VeltoEventProc}) {
        com::ComPtr<com::IClassFactory> factory;
        ASSERT_EQ(
            module.getClassObject(served, com::IClassFactory::IID, reinterpret_cast<void **>(factory.put())),
            com::S_OK);
    }

    // The handler traces the binding's calls, its construction and its destruction.
    auto &log = browser::testing::ProcessLog::instance();
    // The log belongs to the whole process; the mark is taken before the handler exists so that
    // its construction line falls behind it.
    const size_t mark = log.mark();
    {
        // The inner scope releases the handler and its factory before the log is read; without it
        // the destruction line would not be there yet.
        com::ComPtr<com::IClassFactory> factory;
        ASSERT_EQ(module.getClassObject(browser::CLSID_PLFFilter, com::IClassFactory::IID,
                                        reinterpret_cast<void **>(factory.put())),
                  com::S_OK);
        com::ComPtr<urlmon::IInternetProtocol> handler;
        ASSERT_EQ(factory->CreateInstance(nullptr, urlmon::IInternetProtocol::IID,
                                          reinterpret_cast<void **>(handler.put())),
                  com::S_OK);
        // Start was never called, so these calls must also work without a sink or bind
        // information.
        handler->Continue(nullptr);
        // E_FAIL is 0x80004005, and Abort prints it as unsigned hexadecimal without a prefix,
        // hence "PH ABORT 80004005" below.
        handler->Abort(com::E_FAIL, 0);
        handler->Suspend();
        handler->Resume();
        handler->Seek(0, 0, nullptr);
        handler->LockRequest(0);
        handler->UnlockRequest();
        handler->Terminate(0);
    }
    // The numbers count the handlers alive: 0 goes up to 1 at construction and back to 0 at
    // destruction, so a handler leaked earlier in the process would fail this. Presence is
    // checked, not order.
    for (const char *line :
         {"proto:  construct 1", "PH CONTINUE", "PH ABORT 80004005", "PH SUSPEND", "PH RESUME", "PH Seek",
          "PH LOCK REQUEST", "PH UNLOCK REQUEST", "PH TERMINATE", "proto:  destruct 0"})
        EXPECT_TRUE(log.loggedSince(mark, line)) << line;

    ASSERT_EQ(module.unregisterServer(), com::S_OK);
    EXPECT_FALSE(com::keyExists(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Handler\\plf"));
    EXPECT_FALSE(com::keyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + handler));
    // Unregistering takes away the module's own keys but leaves the shared parent, under which
    // other handlers may be registered.
    EXPECT_TRUE(com::keyExists(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Handler"));
}

} // namespace
