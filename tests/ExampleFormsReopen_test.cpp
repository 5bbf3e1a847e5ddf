// Every sample form of examples/, as a user works with it: filled in, saved as a draft, reopened
// offline from the store, and saved again: the reopened form holds exactly what was saved.
#include "browser/engine/Connector.h"
#include "browser/pages/ConnectorPageServices.h"
#include "browser/testing/ScriptedPageActions.h"
#include "platform/Text.h"
#include "store/io/BufferedStream.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfo.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFESingleNodeBindable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::toUtf16;
using platform::toUtf8;

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SavedPost {
    std::u16string name, displayName;
    std::string data;
};

// The saved documents (status 8) of the post list, with their data.
std::vector<SavedPost> savedPosts() {
    browser::ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::vector<SavedPost> found;
    for (queue.reset(); queue.hasNext();) {
        std::unique_ptr<store::RegObj> record(queue.next());
        auto *post = dynamic_cast<store::PostInfo *>(record.get());
        if (!post || post->getStatusCode() != store::PostInfo::SAVED)
            continue;
        std::unique_ptr<store::Stream> stream(post->getStream());
        stream->open();
        stream->rewind();
        std::string bytes(stream->size(), '\0');
        uint32_t count = static_cast<uint32_t>(bytes.size());
        stream->readFully(bytes.data(), count);
        bytes.resize(count);
        stream->close();
        found.push_back({post->getName(), post->getDisplayName(), bytes});
    }
    return found;
}

// The one saved document of that display name (an empty one, failing the test, when there is none).
SavedPost savedPost(const std::u16string &displayName) {
    std::vector<SavedPost> matching;
    for (const SavedPost &post : savedPosts())
        if (post.displayName == displayName)
            matching.push_back(post);
    EXPECT_EQ(matching.size(), 1u) << toUtf8(displayName);
    return matching.empty() ? SavedPost{} : matching.front();
}

class ExampleFormsReopenTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::KovaController::storeWindowHandle(admin.handle());
        connector.getHost().setPageActions(&page);
        setOnline(true);
    }
    void TearDown() override { connector.getHost().setPageActions(nullptr); }

    void setOnline(bool online) {
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", online ? 0 : 1);
    }
    // Serves every file of the folder under /prefix/, forms with the form type.
    void serveFolder(const std::filesystem::path &folder, const std::string &prefix) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            const std::string type = ext == ".xhtml" ? FORM_TYPE : ext == ".xml" ? "text/xml" : "text/plain";
            mid.page(prefix + name, fileText(entry.path()), type);
        }
    }
    // What a user types into every input, text area and secret field that takes a value, those of
    // repeat items included (the numeric-id table holds them all); returns the values the data took.
    std::vector<std::u16string> fillIn() {
        std::vector<std::u16string> values;
        xforms::XFormsProcessor *processor = connector.getProcessor();
        xforms::XFormsDocument *document = processor->getXFormsDocument();
        int n = 40;
        for (int32_t id = 1, misses = 0; misses < 500; ++id) {
            xforms::XFE *e = document->getElementById(id);
            misses = e ? 0 : misses + 1;
            if (!e || (e->getType() != xforms::TYPE_INPUT && e->getType() != xforms::TYPE_TEXTAREA &&
                       e->getType() != xforms::TYPE_SECRET))
                continue;
            auto *control = dynamic_cast<xforms::XFESingleNodeBindable *>(e);
            if (!control || !control->getBoundNode())
                continue;
            const std::u16string value = toUtf16(std::to_string(++n));
            processor->updateControlValue(id, value);
            // Read-only and calculated nodes keep their value.
            if (control->getBoundNode() && control->getBoundNode()->getValue() == value)
                values.push_back(value);
        }
        return values;
    }
    // The save action of the page, carried out as a click on a save trigger does, under that name.
    void save(const std::u16string &name) {
        xforms::XFormsProcessor *processor = connector.getProcessor();
        xercesc::DOMDocument *pageDocument = processor->getDocument();
        xercesc::DOMElement *action = pageDocument->createElementNS(xforms::CLIENT_NAMESPACE, u"c:save");
        page.names = {name};
        connector.getHost().saveDocument(action, processor->getXFormsDocument());
        action->release();
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    testsupport::FakeAdmin admin;
    browser::ScriptedPageActions page;
    browser::Connector connector;
};

TEST_F(ExampleFormsReopenTest, EverySampleFormReopensWithTheDataSaved) {
    const std::filesystem::path examples = testsupport::sourcePath("examples");
    serveFolder(examples, "/app/");
    serveFolder(examples / "shop", "/app/shop/");
    std::vector<std::string> forms;
    for (const auto &folder : {examples, examples / "shop"})
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".xhtml")
                forms.push_back(std::filesystem::relative(entry.path(), examples).string());
    ASSERT_GE(forms.size(), 6u);
    // The pages that only show something: the catalog and the page an order queued offline leads to.
    const std::set<std::string> withoutFields{"shop/catalog.xhtml", "shop/queued.xhtml"};

    for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        const std::u16string url = toUtf16(mid.plfUrl("/app/" + form));
        store::BufferedStream out;
        setOnline(true);
        connector.render(url, u"shop", out);
        ASSERT_NE(connector.getProcessor(), nullptr);
        // A form without fields is saved and reopened all the same.
        const std::vector<std::u16string> typed = fillIn();
        EXPECT_EQ(typed.empty(), withoutFields.count(form) == 1);
        const std::u16string name = toUtf16("draft " + form);
        save(name);
        const SavedPost draft = savedPost(name);
        for (const std::u16string &value : typed)
            EXPECT_NE(draft.data.find(">" + toUtf8(value) + "<"), std::string::npos)
                << toUtf8(value) << " in " << draft.data;

        // Reopened from the store, offline; saved again under its name, the data are the same.
        setOnline(false);
        store::BufferedStream reopened;
        connector.renderPosted(url, draft.name, u"shop", reopened);
        ASSERT_NE(connector.getProcessor(), nullptr);
        EXPECT_TRUE(connector.isSavedDocument());
        save(name);
        EXPECT_EQ(savedPost(name).data, draft.data) << "the same draft, updated with the same data";
    }
}

} // namespace
