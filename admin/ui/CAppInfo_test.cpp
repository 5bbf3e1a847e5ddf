// Application properties: the fields and components of a deployed application, the messages for an
// unknown application and an uncached component, and opening a component's stored copy.
#include "admin/ui/CAppInfo.h"

#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/ScriptedPrompt.h"
#include "platform/Text.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <memory>

using namespace admin;
using admin::testing::RecordingLauncher;
using admin::testing::ScriptedPrompt;

namespace {

// Runs the properties dialog as a model against records in a temporary install. A test first
// deploys an application into the store, then sets the dialog's application name and calls
// OnInitDialog, and only then selects rows and double-clicks. Results are read from the dialog's
// fields, from the boxes the prompt recorded and from the command lines the launcher recorded, so
// no window or viewer is needed.
class CAppInfoTest : public ::testing::Test {
protected:
    CAppInfoTest() : opener(launcher, prompt, "browser", "viewer"), dialog(prompt, opener) {}

    // An application with two forms, an instance and a resource.
    void deploy(const std::u16string &name, bool withVersion, const std::u16string &formSource) {
        store::AppInfo app(u"Software\\Tarvex\\Xforms\\AppList", name);
        app.setUrl(u"http://mid/app/main.xhtml");
        // Without this call the record has no version, which is what makes the dialog fall back to
        // its "No version" text.
        if (withVersion)
            app.setVersion(u"1.2");
        // add() frees the list it is given, so the second form needs a fresh list from
        // getFormList().
        add(app.getFormList(), u"main", formSource);
        add(app.getFormList(), u"edit", u"plf://mid/app/edit.xhtml");
        add(app.getInstanceList(), u"data", u"plf://mid/app/data.xml");
        add(app.getResourceList(), u"logo", u"plf://mid/app/logo.png");
    }
    static void add(store::RegList *list, const std::u16string &name, const std::u16string &source) {
        std::unique_ptr<store::RegList> owned(list);
        std::unique_ptr<store::RegObj> entry(owned->add(name));
        // The reference cast throws std::bad_cast if a list hands back an entry that carries no
        // source, which fails the test instead of writing through a wrong type.
        dynamic_cast<store::SourceInfo &>(*entry).setSource(source);
    }
    std::vector<std::u16string> row(int r) {
        std::vector<std::u16string> cells;
        // Reads as many cells as there are columns, so a row compares equal only if the column
        // count matches too.
        for (int c = 0; c < dialog.componentList.columnCount(); ++c) {
            std::u16string text;
            dialog.componentList.getItemText(r, c, text);
            cells.push_back(text);
        }
        return cells;
    }
    // Taken before and after a double click to show that looking a source up adds nothing to the
    // cache list.
    static size_t cacheRecords() { return testsupport::countEntries(new store::FileMappingList); }

    // Members are built in this order: the install is in place before the rest, and the prompt and
    // launcher exist before the opener and dialog that are constructed with them.
    testsupport::TempInstall install;
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    DocumentOpener opener;
    CAppInfo dialog;
};

TEST_F(CAppInfoTest, ShowsTheApplicationAndItsFormsThenInstances) {
    deploy(u"crm", true, u"plf://mid/app/main.xhtml");
    dialog.appName = u"crm";
    EXPECT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(dialog.nameText, u"crm");
    EXPECT_EQ(dialog.versionText, u"1.2");
    EXPECT_EQ(dialog.startPageText, u"http://mid/app/main.xhtml");
    ASSERT_EQ(dialog.componentList.columnCount(), 5);
    // The title is the word followed by its padding, here the 20 blanks requested for the Source
    // column.
    EXPECT_EQ(dialog.componentList.column(4).text, u"Source" + std::u16string(20, u' '));
    // Forms in list order (by name), then the instance; the resource is not shown.
    ASSERT_EQ(dialog.componentList.itemCount(), 3);
    // deploy() adds "main" before "edit", so finding "edit" in row 0 shows that the order is the
    // list's and not that of insertion. The two empty cells are Version and Size, which the dialog
    // leaves blank for components.
    EXPECT_EQ(row(0), (std::vector<std::u16string>{u"edit", u"form", u"", u"", u"plf://mid/app/edit.xhtml"}));
    EXPECT_EQ(row(1), (std::vector<std::u16string>{u"main", u"form", u"", u"", u"plf://mid/app/main.xhtml"}));
    EXPECT_EQ(row(2), (std::vector<std::u16string>{u"data", u"data", u"", u"", u"plf://mid/app/data.xml"}));
}

TEST_F(CAppInfoTest, MissingVersionAndUnknownApplication) {
    deploy(u"crm", false, u"plf://mid/app/main.xhtml");
    dialog.appName = u"crm";
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.versionText, u"No version");

    // A second dialog on the same prompt: the single box counted below also proves that the
    // missing version of the first dialog raised none.
    CAppInfo unknown(prompt, opener);
    unknown.appName = u"hr";
    EXPECT_TRUE(unknown.OnInitDialog());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Cannot find application by name");
    EXPECT_EQ(prompt.boxes()[0].caption, u"Error");
    EXPECT_EQ(prompt.boxes()[0].icon, UserPrompt::Icon::ERROR);
    EXPECT_EQ(unknown.versionText, u"");
    EXPECT_EQ(unknown.componentList.itemCount(), 0);
    // Only "crm" may be counted; a lookup that created what it did not find would make this 2.
    EXPECT_EQ(testsupport::countEntries(new store::AppList), 1u) << "no record is made for the name";
}

TEST_F(CAppInfoTest, OpensTheStoredCopyOfALongSourceInFull) {
    // Longer than the 255 and 511 characters a fixed buffer would keep.
    std::u16string source = u"plf://mid/app/" + std::u16string(600, u'x') + u".xhtml";
    deploy(u"crm", true, source);
    std::string path;
    {
        // Constructing the stream gives the source its stored copy, and its name is the path the
        // viewer must receive. The source is 14 + 600 + 6 = 620 characters, so a cut at either
        // length would miss the record. The stream is closed before the dialog looks it up.
        store::NamedStream stored(source);
        path = platform::toUtf8(stored.getName());
    }
    dialog.appName = u"crm";
    dialog.OnInitDialog();
    // Row 1 is "main", since "edit" sorts first, and cell 4 is the Source column that the double
    // click reads back.
    EXPECT_EQ(row(1)[4], source);
    // With no row selected the handler returns before any lookup, so neither a box nor a launch
    // may follow.
    dialog.OnComponentDblClk();
    EXPECT_TRUE(launcher.started.empty()) << "nothing without a selection";
    dialog.componentList.setSelected(1, true);
    dialog.OnComponentDblClk();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"viewer", path}));
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(CAppInfoTest, UncachedComponentIsReportedAndGetsNoCacheRecord) {
    deploy(u"crm", true, u"plf://mid/app/main.xhtml");
    dialog.appName = u"crm";
    dialog.OnInitDialog();
    const size_t before = cacheRecords();
    // Row 0 is "edit", whose source deploy() wrote into the form list without storing a document
    // for it.
    dialog.componentList.setSelected(0, true);
    dialog.OnComponentDblClk();
    EXPECT_TRUE(launcher.started.empty());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"The component is not in the local store:\nplf://mid/app/edit.xhtml");
    EXPECT_EQ(cacheRecords(), before);
}

} // namespace
