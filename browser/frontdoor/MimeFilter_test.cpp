// The XAD and XForms MIME filters, served by this process over canned documents: when they render,
// what they answer while a document is arriving, and the error pages of a failed rendering.
#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/XADFilter.h"
#include "browser/frontdoor/XFormsFilter.h"
#include "browser/testing/RenderSeamTesting.h"
#include "platform/Text.h"
#include "platform/urlmon/BindHost.h"
#include "platform/urlmon/CannedProtocol.h"
#include "store/net/NetworkStatus.h"
#include "tests/support/InProcessClass.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

using namespace browser;
using namespace platform::urlmon;
using testsupport::InProcessClass;

namespace {

const std::u16string XF_TYPE = CXFormsFilter::MIME_TYPE;

// The creator holds the renderer by reference, so the renderer must outlive the registered class;
// the tests declare it first for that reason. The requested interface comes from QueryInterface,
// which takes its own reference before the temporary one goes.
template <class Filter> platform::com::Creator filterWith(PageRenderer &renderer) {
    return [&renderer](com::IUnknown *, const com::Guid &iid, void **object) {
        return com::makeObject<Filter>(renderer)->QueryInterface(iid, object);
    };
}

// Bind information that gives an address and nothing else.
class AddressOnly final : public com::Object<IInternetBindInfo> {
public:
    // The BINDINFO stays as start prepared it: zeroed, with its size set.
    com::HRESULT GetBindInfo(uint32_t *flags, BINDINFO *) override {
        *flags = 0;
        return com::S_OK;
    }
    // The filter takes the address only when the call gives S_OK and a count of exactly 1; any
    // other kind of string gets 0 and a failure.
    com::HRESULT GetBindString(uint32_t kind, std::u16string *strings, uint32_t, uint32_t *fetched) override {
        *fetched = kind == BINDSTRING_URL ? 1 : 0;
        if (*fetched)
            strings[0] = u"http://mid/x";
        return *fetched ? com::S_OK : com::E_FAIL;
    }
};

class MimeFilterTest : public ::testing::Test {
protected:
    // Deployment downloads stay queued: the addresses of these tests lead nowhere.
    void SetUp() override { store::NetworkStatus().setForceOffline(true); }

    // Each navigation gets a new protocol, made from copies of the type and bytes. The counts are
    // shared with the caller, who can still read them after the binding has ended.
    std::shared_ptr<CannedProtocol::Counts> canned(const std::u16string &type, std::string bytes,
                                                   uint32_t parts) {
        auto counts = std::make_shared<CannedProtocol::Counts>();
        host.setNetworkProtocolFactory([=](const std::u16string &) {
            return com::ComPtr<IInternetProtocol>(
                com::makeObject<CannedProtocol>(type, bytes, parts, counts));
        });
        return counts;
    }

    testsupport::TempInstall install;
    BindHost host;
};

TEST_F(MimeFilterTest, AFormPageIsRenderedOnceWhenItHasArrivedWhole) {
    CountingRenderer renderer;
    InProcessClass filter(CLSID_XFormsFilter, filterWith<CXFormsFilter>(renderer),
                          InProcessClass::Kind::Filter, XF_TYPE);
    // The filter reads through a 1024-byte buffer, so 4000 bytes take several reads even when they
    // arrive in one part.
    for (uint32_t parts : {1u, 2u, 5u}) {
        // One renderer serves all three rounds; without clearing, the second round would find two
        // calls.
        renderer.calls.clear();
        const auto counts = canned(XF_TYPE, std::string(4000, 'f'), parts);
        uint32_t notificationsAtRender = 0;
        // The hook captures this round's locals by reference and is replaced before the next
        // navigation.
        renderer.onRender = [&] { notificationsAtRender = counts->notifications; };
        const Binding binding = host.navigate(u"http://mid/app/page.xhtml");
        EXPECT_TRUE(binding.ok()) << binding.text();
        ASSERT_EQ(renderer.calls.size(), 1u) << parts;
        // With 5 parts the first four notifications must end in a partial copy, and the page is
        // made on the fifth.
        EXPECT_EQ(notificationsAtRender, parts);
        EXPECT_EQ(renderer.calls[0].url, u"plf://mid/app/page.xhtml");
        EXPECT_EQ(renderer.calls[0].appName, u"plf://mid/app/page.xhtml");
        EXPECT_EQ(binding.body, "<p>rendered</p>");
        EXPECT_EQ(counts->spins, 0u);
    }
}

TEST_F(MimeFilterTest, AFailedRenderingSendsTheBrowserToTheErrorPage) {
    struct Case {
        bool connector;
        const char16_t *subject;
    };
    // Quotes, a line break and a closing script tag are the characters that would break a page
    // carrying the message in a script if they were written raw.
    const std::u16string message = u"engine said \"no\"\nat </script> line 2";
    for (const Case &c :
         {Case{true, u"Document Process Error"}, Case{false, u"Document Process Error(Unknown)"}}) {
        FailingRenderer renderer(c.connector, message);
        InProcessClass filter(CLSID_XFormsFilter, filterWith<CXFormsFilter>(renderer),
                              InProcessClass::Kind::Filter, XF_TYPE);
        canned(XF_TYPE, "<html/>", 1);
        const Binding binding = host.navigate(u"https://mid/page.xhtml");
        // The binding succeeds although the rendering failed: the error page is the response body,
        // and the filter reports S_OK for it.
        EXPECT_TRUE(binding.ok()) << binding.text();
        // The expected page comes from the function showError uses, so this compares the subject
        // and the unchanged message, not the escaping itself.
        EXPECT_EQ(binding.body, platform::toUtf8(ProtoFilter::writeErrorPage(c.subject, message)));
    }
}

TEST_F(MimeFilterTest, DeploymentFailuresBecomeXadErrorPages) {
    FailingRenderer renderer(true, u"cannot render");
    InProcessClass filter(CLSID_XADFilter, filterWith<CXADFilter>(renderer), InProcessClass::Kind::Filter,
                          CXADFilter::MIME_TYPE);
    // The descriptor is well formed and names a first form, so the failure comes from the renderer
    // and its message reaches the page word for word.
    canned(CXADFilter::MIME_TYPE,
           "<xad><application name='one' version='1'/><form id='f' href='f.xhtml'/></xad>", 1);
    const Binding failedRender = host.navigate(u"http://mid/one.xad");
    EXPECT_TRUE(failedRender.ok()) << failedRender.text();
    EXPECT_EQ(failedRender.body,
              platform::toUtf8(ProtoFilter::writeErrorPage(u"XAD Process Error", u"cannot render")));

    // The descriptor itself is cut short, not its transfer: both parts arrive, the copy counts as
    // whole, and the failure arises while the document is processed.
    canned(CXADFilter::MIME_TYPE, "<xad><application", 2);
    const Binding badDescriptor = host.navigate(u"http://mid/bad.xad");
    EXPECT_TRUE(badDescriptor.ok()) << badDescriptor.text();
    // Only the percent-encoded subject is looked for, as the rest of the message is the descriptor
    // reader's own wording.
    EXPECT_NE(badDescriptor.body.find("XAD%20Process%20Error;"), std::string::npos) << badDescriptor.body;
}

// The filters are called directly here, without a host. A null sink is enough because Start only
// stores it; it is first needed when data are reported.
TEST_F(MimeFilterTest, StartChecksTheTypeOnlyForDescriptors) {
    CountingRenderer renderer;
    auto bindInfo = com::makeObject<AddressOnly>();
    auto xad = com::makeObject<CXADFilter>(renderer);
    auto form = com::makeObject<CXFormsFilter>(renderer);
    // A value other than 0 shows that Read clears the count even when it has nothing to give.
    uint32_t read = 7;
    char buffer[8];
    // Nothing prepared yet: more will come, nothing is lost.
    EXPECT_EQ(xad->Read(buffer, sizeof buffer, &read), com::E_PENDING);
    EXPECT_EQ(read, 0u);
    // A refused type is answered with S_FALSE, which is a success code, so the comparison must be
    // exact.
    EXPECT_EQ(xad->Start(u"text/html", nullptr, bindInfo.get(), PI_FILTER_MODE, 0), com::S_FALSE);
    EXPECT_EQ(xad->Start(u"application/vnd.tarvex.xad", nullptr, bindInfo.get(), PI_FILTER_MODE, 0),
              com::S_OK);
    EXPECT_EQ(form->Start(u"text/anything", nullptr, bindInfo.get(), PI_FILTER_MODE, 0), com::S_OK);
    // The form filter took this same type a line earlier, so S_FALSE can only come from the
    // missing address, which start checks before the type.
    EXPECT_EQ(form->Start(u"text/anything", nullptr, nullptr, PI_FILTER_MODE, 0), com::S_FALSE)
        << "no address";
    // The interfaces the filters answer.
    EXPECT_TRUE(xad.as<IXADFilter>() && xad.as<com::IDispatch>() && xad.as<IInternetProtocolRoot>() &&
                xad.as<IInternetProtocolSink>() && xad.as<com::IProvideClassInfo>());
    // Both filters come from one template, yet each answers only the dual interface it was
    // instantiated with.
    EXPECT_FALSE(xad.as<IXFormsFilter>());
    const com::CoClassInfo *info = nullptr;
    ASSERT_EQ(form.as<com::IProvideClassInfo>()->GetClassInfo(&info), com::S_OK);
    EXPECT_EQ(std::u16string(info->name), u"CXFormsFilter");
    int32_t id = 0;
    // The dual interface has no methods of its own, so a name resolves to nothing, even one that a
    // C++ method of the filter bears.
    EXPECT_EQ(form->GetIDsOfNames(u"process", &id), com::DISP_E_UNKNOWNNAME);
    // Terminate drops the references to the sink and the bind information that Start stored.
    xad->Terminate(0);
    form->Terminate(0);
}

} // namespace
