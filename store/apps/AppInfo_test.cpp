/*
 * Drives an application's record through its whole life: adding it with a form, an instance and
 * resources, reading it back as properties and lists, and removing it. Results are judged from
 * outside the objects, by counting files in the store directory and sub-keys in the registry, so
 * leftovers show up as well as missing entries. The helpers do that counting and store documents
 * through the same calls that the entries offer to other code. Further tests cover unset values,
 * failed lookups, a closed record and a removal that fails halfway.
 */
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/base/Exception.h"
#include "store/cache/FileMappingList.h"
#include "store/io/Stream.h"

#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace store;

const std::u16string kAppList = u"Software\\Tarvex\\Xforms\\AppList";

// Counts regular files only; the bool from is_regular_file adds 0 or 1, and sub-directories add
// nothing.
size_t storeFileCount(const testsupport::TempInstall &install) {
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(install.storeDir()))
        count += entry.is_regular_file();
    return count;
}

size_t subKeyCount(const std::u16string &path) {
    Registry key(platform::HKEY_LOCAL_MACHINE, path, true);
    std::u16string name;
    size_t count = 0;
    // The count goes up only after enumKey succeeds, so the index that throws isn't counted: with
    // two sub-keys, indexes 0 and 1 pass, 2 throws and the result is 2.
    try {
        for (;; ++count)
            key.enumKey(static_cast<uint32_t>(count), name);
    } catch (const RegistryException &) {
        // Enumeration reports the end of the sub-keys by throwing.
    }
    return count;
}

// Gives an entry a document in the store under url.
void keepDocument(SourceInfo &entry, const std::u16string &url, const std::string &bytes) {
    // The source has to be set first, because createStream finds the document through it and
    // returns nullptr without one.
    entry.setSource(url);
    std::unique_ptr<Stream> stream(entry.createStream());
    ASSERT_TRUE(stream);
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream->writeFully(bytes.data(), count);
    stream->close();
}

// GoogleTest builds a new fixture for each test, so each one gets its own install object.
class AppInfoTest : public ::testing::Test {
protected:
    testsupport::TempInstall install;
};

TEST_F(AppInfoTest, ApplicationIsFoundListedAndRemovedWithItsDocuments) {
    {
        // The inner scope ends the life of the objects that wrote the values, so the checks below
        // read through newly made ones.
        AppList apps;
        std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(apps.add(u"orders")));
        app->setTitle(u"Orders");
        app->setUrl(u"plf://mid:80/orders.xad");
        app->setVersion(u"1.2");
        app->setMidtierURI(u"http://mid/svc");
        app->setMidtierParams(u"a=1");
        app->setDownloadComplete(true);
        app->setSize(1234);
        std::unique_ptr<FormList> forms(app->getFormList());
        std::unique_ptr<InstanceList> instances(app->getInstanceList());
        std::unique_ptr<ResourceList> resources(app->getResourceList());
        std::unique_ptr<SourceInfo> form(static_cast<SourceInfo *>(forms->add(u"main")));
        keepDocument(*form, u"plf://mid:80/main.xhtml", "<html/>");
        std::unique_ptr<InstanceInfo> instance(static_cast<InstanceInfo *>(instances->add(u"data")));
        instance->setSyncRef(u"ref");
        instance->setSyncTTL(60);
        keepDocument(*instance, u"plf://mid:80/data.xml", "<data/>");
        for (auto url : {u"plf://mid:80/a.png", u"plf://mid:80/b.css"}) {
            // Both resources are added under the same name "r", yet two entries are expected: the
            // resource list is a SequenceList, unlike the other two.
            std::unique_ptr<SourceInfo> resource(static_cast<SourceInfo *>(resources->add(u"r")));
            keepDocument(*resource, url, "bytes");
        }
    }
    // One form, one instance and two resources make four documents, each with one store file and
    // one cache record.
    EXPECT_EQ(storeFileCount(install), 4u);
    EXPECT_EQ(subKeyCount(u"Software\\Tarvex\\Xforms\\FileMapping"), 4u);

    AppList apps;
    RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"orders", found));
    std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(found));
    // The rows stand in the index order of AppInfo::getProperty, since the loop compares row i
    // with property i. A property added there needs its row at the same place.
    struct Case {
        const char16_t *name, *value;
    } properties[] = {{u"name", u"orders"},
                      {u"downloadComplete", u"true"},
                      {u"midtierParams", u"a=1"},
                      {u"midtierURI", u"http://mid/svc"},
                      {u"size", u"1234"},
                      {u"title", u"Orders"},
                      {u"url", u"plf://mid:80/orders.xad"},
                      {u"version", u"1.2"}};
    ASSERT_EQ(app->getPropertyCount(), 8);
    for (int i = 0; i < 8; ++i) {
        std::u16string name;
        EXPECT_EQ(app->getProperty(i, name), properties[i].value);
        EXPECT_EQ(name, properties[i].name);
    }
    ASSERT_EQ(app->getListCount(), 3);
    const char16_t *listNames[] = {u"forms", u"instances", u"resources"};
    size_t entries[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<RegList> list(app->getList(i));
        EXPECT_EQ(list->getListName(), listNames[i]);
        EXPECT_EQ(subKeyCount(list->getPath()), entries[i]);
    }
    EXPECT_EQ(app->getList(3), nullptr);

    // Removal has to take the documents and their cache records along with the application's key,
    // so all three counts drop to zero.
    app->remove();
    EXPECT_EQ(subKeyCount(kAppList), 0u);
    EXPECT_EQ(storeFileCount(install), 0u);
    EXPECT_EQ(subKeyCount(u"Software\\Tarvex\\Xforms\\FileMapping"), 0u);
}

TEST_F(AppInfoTest, MissingValuesAreListedEmpty) {
    AppList apps;
    std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(apps.add(u"bare")));
    std::u16string name;
    // A flag that was never stored reads as empty, which differs from a stored 0, listed as
    // "false". The name is filled in either way.
    EXPECT_EQ(app->getProperty(1, name), u"");
    EXPECT_EQ(name, u"downloadComplete");
    app->setDownloadComplete(false);
    EXPECT_EQ(app->getProperty(1, name), u"false");
    name = u"untouched";
    // Index 8 is the first past the end: the value is empty and the caller's name stays as it was.
    EXPECT_EQ(app->getProperty(8, name), u"");
    EXPECT_EQ(name, u"untouched");
    EXPECT_EQ(app->getTypeName(), u"application");
    EXPECT_EQ(apps.getListName(), u"applications");
}

TEST_F(AppInfoTest, FindingAnApplicationThatIsNotInstalledCreatesNothing) {
    AppList apps;
    RegObj *found = nullptr;
    EXPECT_FALSE(apps.find(u"nothere", found));
    // A name with a backslash would spell a path below the list's key, so this lookup must fail
    // too without leaving a key x behind.
    EXPECT_FALSE(apps.find(u"x\\FormList", found));
    EXPECT_EQ(subKeyCount(kAppList), 0u);
}

TEST_F(AppInfoTest, AClosedApplicationHasNoLists) {
    // A default-constructed record has no key open, so getFormList throws before it makes a list
    // and FAIL is reached only if that check is lost.
    AppInfo closed;
    try {
        delete closed.getFormList();
        FAIL();
    } catch (const AppInfoException &e) {
        EXPECT_EQ(e.getCode(), 100);
        EXPECT_EQ(e.getMessage(), u"AppInfo not opened");
    }
}

TEST_F(AppInfoTest, AnApplicationWhoseFormCannotBeRemovedStaysWithThatForm) {
    AppList apps;
    std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(apps.add(u"stuck")));
    std::unique_ptr<FormList> forms(app->getFormList());
    // Only the record object is deleted here; the form's key stays in the registry. The form has
    // no source, so the resource owns the sole store file.
    delete forms->add(u"f");
    std::unique_ptr<ResourceList> resources(app->getResourceList());
    std::unique_ptr<SourceInfo> resource(static_cast<SourceInfo *>(resources->add(u"r")));
    keepDocument(*resource, u"plf://mid:80/r.png", "x");
    // A sub-key below f keeps the form's key from being deleted. Forms are destroyed before
    // resources, so the counts below show that a failure in the first list doesn't stop the last.
    Registry child(platform::HKEY_LOCAL_MACHINE, forms->getPath() + u"\\f\\child", true);
    EXPECT_THROW(app->remove(), RegistryException);
    // What could go went: the resource and its document; the application and its form stay.
    EXPECT_EQ(subKeyCount(kAppList), 1u);
    EXPECT_EQ(storeFileCount(install), 0u);
}

} // namespace
