// The "Application Properties" dialog as a model: one deployed application's name, version and
// start page, and its forms and instance documents with their sources; a double click opens the
// stored copy of a component in the text viewer.
#pragma once

#include "admin/base/UserPrompt.h"
#include "admin/ui/DocumentOpener.h"
#include "admin/ui/ListCtrl.h"

#include <string>

namespace admin {

class CAppInfo {
public:
    static constexpr const char16_t *CAPTION = u"Application Properties";

    CAppInfo(UserPrompt &prompt, DocumentOpener &opener) : prompt_(prompt), opener_(opener) {}

    // Fills the fields and the component list from the application named appName; an unknown
    // name shows "Cannot find application by name" and leaves them empty. Returns true.
    bool OnInitDialog();
    // Opens the first selected component's stored copy. A component with no stored copy is
    // reported, and no cache record is made for it.
    void OnComponentDblClk();

    // Set by the caller before the dialog runs.
    std::u16string appName;
    std::u16string startPage;
    // The static texts beside "Name:", "Version:" and "Start Page:".
    std::u16string nameText;
    std::u16string versionText;
    std::u16string startPageText;
    // Columns Name, Type, Version, Size, Source.
    ListCtrl componentList;

private:
    UserPrompt &prompt_;
    DocumentOpener &opener_;
};

} // namespace admin
