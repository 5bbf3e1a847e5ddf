// The table of help contexts: windows and lists by their resource numbers, commands by their ids.
#include "admin/ui/HelpTopics.h"

#include "admin/base/ResourceIds.h"

namespace admin {

namespace {

// Maps a help context number to a page and its title through one constant table. Both public
// lookups go through the same linear search, so a page and its title come from the same row. A
// context without a row gets the first row, which makes the order of the table matter there.
struct Topic {
    uint32_t context;
    const char *page;
    std::u16string_view title;
};

using T = HelpTopics;

// The contents row must stay first, because topicFor falls back to it. Windows and commands have
// separate bases: resource 5 is 0x20005 and command 5 is 0x10005, so equal numbers do not collide
// while command ids stay below 0x10000. Several contexts may share a page, but a second row with
// the same context would never be reached.
constexpr Topic TOPICS[] = {
    {T::CONTENTS, "index.html", u"KOVA Help"},
    {T::MAIN_WINDOW, "main-window.html", u"The KOVA window"},
    {T::window(MENU_QUEUE), "post-queue.html", u"The post queue"},
    {T::window(MENU_APPS), "applications.html", u"Applications"},
    {T::window(MENU_SAVED), "saved-documents.html", u"Saved documents"},
    {T::POST_PROGRESS, "post-progress.html", u"Post Progress"},
    {T::APP_PROPERTIES, "app-properties.html", u"Application Properties"},
    {T::window(IDD_SETTINGS_GENERAL), "settings-general.html", u"Settings: General"},
    {T::window(IDD_SETTINGS_OFFLINE), "settings-offline.html", u"Settings: Offline"},
    {T::window(IDD_SETTINGS_SYNC), "settings-sync.html", u"Settings: Sync"},
    {T::window(IDD_SETTINGS_PUSH), "settings-push.html", u"Settings: Push"},
    {T::window(IDD_SETTINGS_LOGGING), "settings-logging.html", u"Settings: Logging"},
    {T::command(ID_VIEW_REFRESH), "main-window.html#refresh", u"The KOVA window"},
    {T::command(ID_POST_NOW), "main-window.html#post-now", u"The KOVA window"},
    {T::command(ID_FILE_OPEN), "main-window.html#open", u"The KOVA window"},
    {T::command(ID_EDIT_DELETE), "main-window.html#delete", u"The KOVA window"},
    {T::command(ID_VIEW_PROPERTIES), "main-window.html#properties", u"The KOVA window"},
    {T::command(ID_FORCE_OFFLINE), "main-window.html#force-offline", u"The KOVA window"},
    {T::command(ID_TRAY_FORCE_OFFLINE), "main-window.html#force-offline", u"The KOVA window"},
    {T::command(ID_SETTINGS), "main-window.html#settings", u"The KOVA window"},
    {T::command(ID_TRAY_SETTINGS), "main-window.html#settings", u"The KOVA window"},
    {T::command(ID_VIEW_APPLICATIONS), "applications.html", u"Applications"},
    {T::command(ID_VIEW_POST_QUEUE), "post-queue.html", u"The post queue"},
    {T::command(ID_VIEW_SAVED_DOCUMENTS), "saved-documents.html", u"Saved documents"},
    {T::command(ID_TRAY_OPEN), "main-window.html#tray", u"The KOVA window"},
    {T::command(ID_TRAY_EXIT), "main-window.html#tray", u"The KOVA window"},
    {T::command(ID_APP_EXIT), "main-window.html#tray", u"The KOVA window"},
};

// The returned reference points into the constant table, so it stays valid for the whole run.
const Topic &topicFor(uint32_t context) {
    for (const Topic &topic : TOPICS)
        if (topic.context == context)
            return topic;
    return TOPICS[0];
}

} // namespace

std::string HelpTopics::pageFor(uint32_t context) {
    return topicFor(context).page;
}

// The view refers to a string literal of the table, so callers may keep it without copying.
std::u16string_view HelpTopics::titleFor(uint32_t context) {
    return topicFor(context).title;
}

} // namespace admin
