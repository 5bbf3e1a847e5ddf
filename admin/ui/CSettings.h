// The settings sheet as a model: five pages that read their registry values when first shown and
// write them when the sheet is confirmed, the start-on-login entry, and "Delete Files" of the
// Offline page, which empties the deployed applications, the cache, the post queue and the store.
#pragma once

#include "admin/base/ResourceIds.h"
#include "admin/base/UserPrompt.h"
#include "admin/ui/HelpTopics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace admin {

class CSettingsPage {
public:
    CSettingsPage(std::u16string caption, int dialog) : caption(std::move(caption)), dialog(dialog) {}
    virtual ~CSettingsPage() = default;

    // Reads the page's values into its members (a value that cannot be read gives its default).
    virtual void OnInitDialog() = 0;
    // Writes back, in the page's order, the members that differ from what OnInitDialog read, so that
    // a value the user left alone is never rewritten; a value that cannot be written keeps its old one.
    virtual void OnOK() = 0;

    // The page's help context (its Help button and F1).
    uint32_t helpContext() const { return HelpTopics::window(dialog); }

    const std::u16string caption;
    const int dialog;
    // Whether the page has been brought to the front; only such pages read and write.
    bool shown = false;
};

class CSettings_General : public CSettingsPage {
public:
    static constexpr const char16_t *START_ON_LOGIN_LABEL = u"Start KOVA on login";
    static constexpr const char16_t *PROMPT_ON_DELETE_LABEL = u"Prompt when deleting item";

    CSettings_General() : CSettingsPage(u"General", IDD_SETTINGS_GENERAL) {}
    void OnInitDialog() override;
    void OnOK() override;

    // The start-on-login entry: with query, whether it exists; otherwise create makes it when
    // missing (an existing one is kept) and !create deletes it. Failures are not reported; without
    // a folder for login entries nothing happens and the query answers false.
    static bool setStartOnLogin(bool query, bool create);
    // The entry's file: "Tarvex Brevanta.desktop" in the user's autostart folder; empty when the
    // folder cannot be determined.
    static std::string startOnLoginPath();
    // The entry's text for a program started hidden at login; none for a path the entry cannot hold.
    static std::optional<std::string> startOnLoginEntry(const std::string &program);

    bool startOnLogin = false;
    bool promptOnDelete = true;

private:
    struct Read {
        bool startOnLogin, promptOnDelete;
    } read_{false, true};
};

class CSettings_Offline : public CSettingsPage {
public:
    static constexpr std::array<const char16_t *, 3> POST_MODES{
        u"Disable", u"Prompt user before posting to queue", u"Add failed posts to the queue automatically"};
    static constexpr const char16_t *DELETE_FILES_NOTE =
        u"Click \"Delete Files\" to remove all locally cached files. Note that this will also remove any "
        u"offline "
        u"deployed document and locally saved files";

    CSettings_Offline(UserPrompt &prompt, std::function<void()> afterDeleteFiles)
        : CSettingsPage(u"Offline", IDD_SETTINGS_OFFLINE), prompt_(prompt),
          afterDeleteFiles_(std::move(afterDeleteFiles)) {}
    void OnInitDialog() override;
    void OnOK() override;

    // Asks, then removes every deployed application, deploy entry, cache record and post with the
    // files of the store folder. Refused, with a message, unless the install folder is an absolute
    // path with a store folder.
    void OnDeleteFiles();

    bool instanceReadOnly = false;
    bool repostOnResume = true;
    bool xadBackgroundDownload = false;
    bool xadIgnoreVersion = false;
    int32_t postMode = 1; // index of the chosen option; another number chooses none

private:
    struct Read {
        bool instanceReadOnly, repostOnResume, xadBackgroundDownload, xadIgnoreVersion;
        int32_t postMode;
    } read_{false, true, false, false, 1};
    UserPrompt &prompt_;
    std::function<void()> afterDeleteFiles_;
};

class CSettings_Sync : public CSettingsPage {
public:
    static constexpr std::array<const char16_t *, 3> AUTOMATIC_OPTIONS{
        u"Disable synchronization", u"Prompt user before sync", u"Perform sync in background"};

    CSettings_Sync() : CSettingsPage(u"Sync", IDD_SETTINGS_SYNC) {}
    void OnInitDialog() override;
    void OnOK() override;

    bool disableSync = false;
    // The "Automatic Synchronization" choice is shown only: none chosen, never stored.
    int32_t automaticSync = -1;

private:
    bool readDisableSync_ = false;
};

class CSettings_Push : public CSettingsPage {
public:
    static constexpr std::array<const char16_t *, 3> PUSH_MODES{
        u"Disable push", u"Enable push to run in background", u"Prompt user if server request push actions"};

    CSettings_Push() : CSettingsPage(u"Push", IDD_SETTINGS_PUSH) {}
    void OnInitDialog() override;
    void OnOK() override;
    // After the user chose a mode: the server and interval fields follow it.
    void OnModeChanged() { serverControlsEnabled = pushMode != 0; }

    // The interval stored for a text: its leading decimal number (0 for none), 60 when below 10 or
    // above 1024.
    static uint32_t intervalOf(const std::u16string &text);

    int32_t pushMode = 1;
    std::u16string pushServer;
    std::u16string reconnectInterval = u"60";
    // The server URL and interval fields (and the interval's arrows) are enabled.
    bool serverControlsEnabled = true;

private:
    struct Read {
        int32_t pushMode;
        std::u16string pushServer, reconnectInterval;
    } read_{1, u"", u"60"};
};

class CSettings_Logging : public CSettingsPage {
public:
    static constexpr std::array<const char16_t *, 10> LEVELS{
        u"0 - Disabled", u"1 - Fatal Errors", u"2 - Errors", u"3 - Warning", u"4 - Debug1",
        u"5 - Debug2",   u"6 - Debug3",       u"7 - Debug4", u"8 - Debug5",  u"9 - Debug All"};
    static constexpr const char16_t *BROWSE_FILTER =
        u"HTML Files (*.htm*)|*.htm*|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    static constexpr const char16_t *BROWSE_EXTENSION = u"txt";

    CSettings_Logging() : CSettingsPage(u"Logging", IDD_SETTINGS_LOGGING) {}
    void OnInitDialog() override;
    void OnOK() override;
    // The file the user chose in the Browse dialog becomes the file name (written only on OK).
    void OnBrowse(const std::u16string &folder, const std::u16string &file);

    int32_t level = 1; // index of the chosen item = the level; another number chooses none
    std::u16string filename;

private:
    struct Read {
        int32_t level;
        std::u16string filename;
    } read_{1, u""};
};

class CSettings {
public:
    // afterDeleteFiles runs once "Delete Files" has emptied the store, so the lists can be refilled.
    CSettings(UserPrompt &prompt, std::u16string caption = u"Settings", int firstPage = 0,
              std::function<void()> afterDeleteFiles = nullptr);
    CSettings(const CSettings &) = delete;
    CSettings &operator=(const CSettings &) = delete;

    // Opens the sheet on its first page.
    void open() { showPage(firstPage_); }
    // Brings a page to the front; the first time, it reads its values.
    void showPage(int index);
    int activePage() const { return active_; }
    // OK: every page that was shown writes its values, in page order. Cancel writes nothing.
    void OnOK();
    void OnCancel() {}

    static constexpr int PAGE_COUNT = 5;
    CSettingsPage &page(int index) { return *pages_.at(index); }

    const std::u16string caption;
    // The pages in the order of their tabs.
    CSettings_General general;
    CSettings_Offline offline;
    CSettings_Sync sync;
    CSettings_Push push;
    CSettings_Logging logging;

private:
    std::array<CSettingsPage *, PAGE_COUNT> pages_;
    int firstPage_;
    int active_ = -1;
};

} // namespace admin
