// The admin program's resource numbers in one place: the command ids of the menus and the toolbar,
// the menu resources of the list's context menus, and the numbers of the main window, the dialogs
// and the settings pages, which are also their help contexts (HelpTopics).
#pragma once

namespace admin {

// The frame's own commands: its menus, the tray menu and the toolbar.
enum FrameCommand : int {
    ID_TRAY_HELP = 133,
    ID_TRAY_OPEN = 134,
    ID_TRAY_SETTINGS = 135,
    ID_TRAY_EXIT = 136,
    ID_TRAY_ABOUT = 137,
    ID_POST_NOW = 140,
    ID_VIEW_APPLICATIONS = 142,
    ID_VIEW_POST_QUEUE = 143,
    ID_FORCE_OFFLINE = 144,
    ID_TRAY_FORCE_OFFLINE = 151,
    ID_VIEW_SAVED_DOCUMENTS = 153,
    ID_VIEW_REFRESH = 154,
    ID_SETTINGS = 159,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// The command ids of the context menus (and of the frame's Open, Delete and Properties).
enum ItemCommand : int {
    ID_APPS_REMOVE = 162,
    ID_APPS_REFRESH = 163,
    ID_APPS_PROPERTIES = 164,
    ID_QUEUE_DELETE = 165,
    ID_QUEUE_PURGE_OLD = 167,
    ID_QUEUE_PROPERTIES = 168,
    ID_QUEUE_SUBMIT_NOW = 169,
    ID_SAVED_EDIT = 170,
    ID_SAVED_SUBMIT_NOW = 171,
    ID_SAVED_DELETE = 172,
    ID_SAVED_PROPERTIES = 173,
    ID_QUEUE_EDIT = 174,
    ID_APPS_START = 175,
    ID_QUEUE_MARK_AS_NEW = 176,
    ID_APPS_SYNCHRONIZE = 177,
    ID_QUEUE_MOVE_TO_SAVE = 188,
    ID_SAVED_MOVE_TO_POST = 189,
    ID_EDIT_DELETE = 146,
    ID_VIEW_PROPERTIES = 147,
    ID_FILE_OPEN = 57601,
};

// The menu resources of the three kinds.
enum ItemMenu : int { MENU_APPS = 132, MENU_SAVED = 133, MENU_QUEUE = 134 };

// The main window, the dialogs and the pages of the settings sheet.
enum DialogId : int {
    IDD_SETTINGS_GENERAL = 106,
    IDR_MAINFRAME = 128,
    IDD_POST_PROGRESS = 138,
    IDD_APP_PROPERTIES = 148,
    IDD_SETTINGS_OFFLINE = 149,
    IDD_SETTINGS_SYNC = 150,
    IDD_SETTINGS_LOGGING = 151,
    IDD_SETTINGS_PUSH = 152,
};

} // namespace admin
