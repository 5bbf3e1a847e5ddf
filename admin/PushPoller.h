// Polls the push server for its document and carries out the alerts in it: a server's request to
// synchronise one instance at once (asking the user first when the settings say so), or a message
// to show. The push thread polls; this object fetches and handles.
#pragma once

#include "admin/ServerDocument.h"
#include "admin/UserPrompt.h"
#include "admin/WorkQueue.h"

#include <string>

namespace admin {

class PushPoller {
public:
    // Settings: pushMode (0 off, 1 carry out, 2 ask first; missing or unreadable 1; other values
    // off), pushServer (the document's address), reconnectInterval (read by the push thread).
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Push";
    static constexpr const char16_t *ALERT_CAPTION = u"Brevanta - Push Alert";
    static constexpr const char16_t *MESSAGE_CAPTION = u"Brevanta - Server Message";

    PushPoller() = default;

    // The prompt that shows the boxes (the main window's); without one nothing is shown and a
    // request that needs the user's consent is not carried out. Boxes are asked for without
    // waiting (messageBoxLater), so polls go on while one waits for the user.
    void setOwnerWindow(UserPrompt *prompt) { ownerWindow_ = prompt; }
    // Where a synchronisation the user agrees to after the poll is over is queued.
    void setSyncQueue(WorkQueue *queue) { syncQueue_ = queue; }

    // True when push is on and a push document was fetched and parsed.
    bool poll();
    bool fetch();
    xercesc::DOMDocument *loadDocument(const std::u16string &address) { return parser_.load(address); }
    // Carries out the alerts of the last document, then frees it. Never throws.
    void handleMessages();
    void handleAlert(xercesc::DOMElement *alert);

    // Whether the last handleMessages forced a synchronisation.
    bool syncRequested() const { return syncRequested_; }

private:
    bool syncRequested_ = false;
    ServerDocumentParser parser_;
    xercesc::DOMDocument *document_ = nullptr;
    bool promptUser_ = false;
    UserPrompt *ownerWindow_ = nullptr;
    WorkQueue *syncQueue_ = nullptr;
};

} // namespace admin
