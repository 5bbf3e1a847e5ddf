// Filling the application properties from the application's record and its form and instance
// lists, and opening a component's stored document.
#include "admin/ui/CAppInfo.h"

#include "admin/base/RegistryText.h"
#include "admin/ui/ListCtrlHelper.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/cache/FileMappingList.h"
#include "store/io/FileStream.h"

#include <memory>

namespace admin {

namespace {

// Adds one row per entry of list: its name, the type word and its source.
void addComponents(ListCtrlHelper &helper, store::RegList *list, const std::u16string &type) {
    std::unique_ptr<store::RegList> owned(list);
    if (!owned)
        return;
    forEachRecord<store::SourceInfo>(*owned, [&](store::SourceInfo &entry) {
        std::u16string name = textOr([&] { return entry.getName(); }, u"No name");
        std::u16string source = textOr([&] { return entry.getSource(); }, u"No source");
        helper.addRow(-1, {name, type, u"", u"", source});
    });
}

} // namespace

bool CAppInfo::OnInitDialog() {
    ListCtrlHelper helper(componentList);
    try {
        store::AppList apps;
        store::RegObj *found = nullptr;
        if (!apps.find(appName, found)) {
            prompt_.messageBox(u"Cannot find application by name", u"Error", UserPrompt::Buttons::OK,
                               UserPrompt::Icon::ERROR);
            return true;
        }
        std::unique_ptr<store::RegObj> record(found);
        auto &app = dynamic_cast<store::AppInfo &>(*record);
        startPage = textOr([&] { return app.getUrl(); }, u"No url");
        std::u16string version = textOr([&] { return app.getVersion(); }, u"No version");
        nameText = appName;
        versionText = version;
        startPageText = startPage;
        helper.insertColumn(paddedTitle(u"Name", 15), 0);
        helper.insertColumn(paddedTitle(u"Type", 8), 1);
        helper.insertColumn(paddedTitle(u"Version", 9), 2);
        helper.insertColumn(paddedTitle(u"Size", 10), 3);
        helper.insertColumn(paddedTitle(u"Source", 20), 4);
        addComponents(helper, app.getFormList(), u"form");
        addComponents(helper, app.getInstanceList(), u"data");
    } catch (const store::Exception &) {
        // The dialog shows what was filled before the failure.
    }
    return true;
}

void CAppInfo::OnComponentDblClk() {
    ListCtrlHelper helper(componentList);
    int row = helper.getFirstSelected();
    std::u16string source;
    if (row < 0 || !helper.getItemText(row, 4, source))
        return;
    // The cache is only looked up: a component that was never stored must not get an empty
    // record (and store file) that would later be served as its document.
    std::u16string path;
    try {
        store::FileMappingList cache;
        store::RegObj *found = nullptr;
        if (cache.find(source, found)) {
            std::unique_ptr<store::RegObj> entry(found);
            path = static_cast<store::FileMapping &>(*entry).getSource();
        }
    } catch (const store::Exception &) {
        path.clear();
    }
    store::FileStream file;
    if (!path.empty())
        file.setName(path);
    if (path.empty() || !file.exists()) {
        prompt_.messageBox(u"The component is not in the local store:\n" + source, u"Error",
                           UserPrompt::Buttons::OK, UserPrompt::Icon::ERROR);
        return;
    }
    opener_.openTextDocument(path);
}

} // namespace admin
