// The push side of the admin program, whichever XML library reads the push document: the settings
// that decide whether to poll and whether to ask, and what one alert asks for (a synchronisation
// of one instance, or a message to show). A subclass fetches and reads the document.
#pragma once

#include "admin/base/UserPrompt.h"
#include "admin/base/WorkQueue.h"

#include <optional>
#include <string>

namespace admin {

class PushSource {
public:
    // Settings: pushMode (0 off, 1 carry out, 2 ask first; missing or unreadable 1; other values
    // off), pushServer (the document's address), reconnectInterval (read by the push thread).
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Push";
    static constexpr const char16_t *ALERT_CAPTION = u"Brevanta - Push Alert";
    static constexpr const char16_t *MESSAGE_CAPTION = u"Brevanta - Server Message";

    virtual ~PushSource() = default;

    // The prompt that shows the boxes (the main window's); without one nothing is shown and a
    // request that needs the user's consent is not carried out. Boxes are asked for without
    // waiting (messageBoxLater), so polls go on while one waits for the user.
    void setOwnerWindow(UserPrompt *prompt) { ownerWindow_ = prompt; }
    // Where a synchronisation the user agrees to after the poll is over is queued.
    void setSyncQueue(WorkQueue *queue) { syncQueue_ = queue; }

    // True when push is on and a push document was fetched and parsed.
    bool poll();
    bool fetch();
    // Carries out the alerts of the last document, then frees it. Never throws.
    virtual void handleMessages() = 0;

    // Whether the last handleMessages forced a synchronisation.
    bool syncRequested() const { return syncRequested_; }

protected:
    // Fetches and parses the document at address and keeps it for handleMessages.
    virtual bool fetchDocument(const std::u16string &address) = 0;
    // Carries out one alert, given its LocURI's text ("command:argument"; nothing without one).
    void carryOut(const std::optional<std::u16string> &text);

    bool syncRequested_ = false;

private:
    bool promptUser_ = false;
    UserPrompt *ownerWindow_ = nullptr;
    WorkQueue *syncQueue_ = nullptr;
};

} // namespace admin
