// Reading a descriptor into memory, as the Java-engine build does: an empty one and one no buffer
// can be had for are refused before any parse (and the Java build's protocol handler shows the
// refusal), a whole one reads as the streamed reading does.
#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/PLFFilter.h"
#include "browser/frontdoor/XADDeployment.h"
#include "browser/testing/RenderSeamTesting.h"
#include "platform/urlmon/BindHost.h"
#include "store/cache/FileMapping.h"
#include "store/cache/NamedStream.h"
#include "store/net/NetworkStatus.h"
#include "tests/support/InProcessClass.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

using namespace browser;
using namespace platform::urlmon;

namespace {

const char *const DESCRIPTOR = "<?xml version='1.0'?><xad><application name='crm' version='1.0'/>"
                               "<form id='main' href='main.xhtml'/></xad>";

class XADDeploymentTest : public ::testing::Test {
protected:
    // Offline, the cached copy is what is read.
    void SetUp() override { store::NetworkStatus().setForceOffline(true); }

    static void cache(const std::u16string &url, const std::string &bytes) {
        store::NamedStream cached(url);
        cached.open();
        uint32_t count = static_cast<uint32_t>(bytes.size());
        cached.writeFully(bytes.data(), count);
        cached.close();
        cached.setContentType(u"application/vnd.tarvex.xad");
        cached.setRetrieved(true);
        cached.setTtl(UINT32_MAX);
        cached.setDocType(store::FileMapping::DESCRIPTOR);
    }

    static int32_t failureOf(const std::u16string &url, const InMemoryDescriptor *inMemory,
                             std::u16string &message) {
        try {
            fetchDescriptor(url, true, inMemory);
        } catch (const store::Exception &e) {
            message = e.getMessage();
            return e.getCode();
        }
        return -1;
    }

    testsupport::TempInstall install;
};

TEST_F(XADDeploymentTest, InMemoryReadingRefusesEmptyAndUnallocatableDescriptors) {
    cache(u"plf://mid/crm/empty.xad", "");
    cache(u"plf://mid/crm/app.xad", DESCRIPTOR);
    const InMemoryDescriptor inMemory;
    const InMemoryDescriptor noMemory{[](size_t) -> void * { return nullptr; }};

    std::u16string message;
    EXPECT_EQ(failureOf(u"plf://mid/crm/empty.xad", &inMemory, message), 101);
    EXPECT_EQ(message, u"XAD is zero bytes");
    EXPECT_EQ(failureOf(u"plf://mid/crm/app.xad", &noMemory, message), 100);
    EXPECT_EQ(message, u"Not enough memory");
    // Streamed, the empty descriptor reaches the parser, which refuses it in its own words.
    EXPECT_NE(failureOf(u"plf://mid/crm/empty.xad", nullptr, message), 101);

    const DeployOutcome whole = fetchDescriptor(u"plf://mid/crm/app.xad", true, &inMemory);
    EXPECT_EQ(whole.appName, u"crm");
    EXPECT_EQ(whole.firstForm, fetchDescriptor(u"plf://mid/crm/app.xad", true).firstForm);
    EXPECT_NE(whole.firstForm.find(u"main.xhtml"), std::u16string::npos);
}

TEST_F(XADDeploymentTest, TheJavaBuildsHandlerShowsAnEmptyDescriptorsRefusal) {
    CountingRenderer renderer;
    testsupport::InProcessClass handler(
        CLSID_PLFFilter,
        [&renderer](com::IUnknown *, const com::Guid &iid, void **object) {
            return com::makeObject<CPLFFilter>(renderer, true)->QueryInterface(iid, object);
        },
        testsupport::InProcessClass::Kind::Handler, u"plf");
    cache(u"plf://mid/crm/empty.xad", "");
    BindHost host;
    const Binding binding = host.navigate(u"plf://mid/crm/empty.xad");
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_NE(binding.body.find("XAD is zero bytes"), std::string::npos) << binding.body;
    EXPECT_TRUE(renderer.calls.empty());
}

} // namespace
