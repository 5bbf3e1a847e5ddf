// The push document's alerts.
#include "admin/PushPoller.h"

#include "admin/CKovaApp.h"
#include "admin/SyncClient.h"
#include "store/Log.h"

#include <memory>
#include <mutex>

using namespace xercesc;

namespace admin {

// Reads the push mode afresh at each poll, fetches the document when push is on, and keeps it for
// handleMessages, which passes each alert element directly under syncbody to handleAlert. The mode
// also sets promptUser_, which later decides whether a sync alert is carried out at once or put to
// the user first. handleMessages follows a successful poll and ends the document's life;
// syncRequested then holds the result until the next call.
bool PushPoller::poll() {
    switch (CKovaApp::getRegistryDword(KEY, u"pushMode", 1)) {
    case 1:
        promptUser_ = false;
        return fetch();
    case 2:
        promptUser_ = true;
        return fetch();
    default:
        return false;
    }
}

bool PushPoller::fetch() {
    const std::u16string server = CKovaApp::getRegistryString(KEY, u"pushServer", u"");
    if (server.empty())
        return false;
    document_ = loadDocument(server);
    return document_ != nullptr;
}

// An exception ends the loop, so later alerts are skipped, but what earlier ones did stays,
// including a syncRequested_ already set.
void PushPoller::handleMessages() {
    syncRequested_ = false;
    try {
        if (DOMElement *body = ServerDocumentParser::findElement(document_, u"syncbody")) {
            for (DOMNode *child = body->getFirstChild(); child; child = child->getNextSibling())
                if (ServerDocumentParser::isNamed(child, u"alert"))
                    handleAlert(static_cast<DOMElement *>(child));
        }
    } catch (...) {
        store::Log::instance().write(4, u"PushPoller: the push document could not be handled");
    }
    // Each poll's document goes once handled, so a long-running program does not collect them.
    document_ = nullptr;
    parser_.release();
}

void PushPoller::handleAlert(DOMElement *alert) {
    const auto text = ServerDocumentParser::getFirstText(ServerDocumentParser::findElement(alert, u"LocURI"));
    if (!text)
        return;
    // Leading colons are skipped: ":sync:/a" gives begin 1 and colon 5, so the command is "sync"
    // and the argument "/a". Later colons stay in the argument.
    const size_t begin = text->find_first_not_of(u':');
    if (begin == std::u16string::npos)
        return;
    const size_t colon = text->find(u':', begin);
    if (colon == std::u16string::npos)
        return;
    const std::u16string command = text->substr(begin, colon - begin);
    const std::u16string argument = text->substr(colon + 1);
    if (argument.empty())
        return;
    if (command == u"sync") {
        if (promptUser_) {
            if (!ownerWindow_)
                return;
            // Answered at once (within this call), the forced instance counts for this poll's run;
            // answered later, the answer queues a run of its own.
            struct Consent {
                std::mutex mutex;
                bool pending = true;
                bool forced = false;
            };
            // Shared with the callback, which may run after this call has returned; for the same
            // reason it captures copies and not this. The queue must outlive an open box.
            auto consent = std::make_shared<Consent>();
            WorkQueue *queue = syncQueue_;
            ownerWindow_->messageBoxLater(u"Server request to perform sync to path:  \n" + argument +
                                              u"\nWould you like to perform sync?",
                                          ALERT_CAPTION, UserPrompt::Buttons::YES_NO,
                                          [consent, queue, argument](UserPrompt::Answer answer) {
                                              if (answer != UserPrompt::Answer::YES ||
                                                  !SyncClient::forceSync(argument))
                                                  return;
                                              std::lock_guard<std::mutex> lock(consent->mutex);
                                              if (consent->pending)
                                                  consent->forced = true;
                                              else if (queue)
                                                  queue->push({WorkItem::SYNCHRONISE, u""});
                                          });
            // Under the lock the answer falls on one side only: forced seen here sets
            // syncRequested_, while a later yes finds pending false and queues its own run, so one
            // consent does not cause two.
            std::lock_guard<std::mutex> lock(consent->mutex);
            consent->pending = false;
            if (consent->forced)
                syncRequested_ = true;
            return;
        }
        if (SyncClient::forceSync(argument))
            syncRequested_ = true;
    } else if (command == u"msg") {
        if (ownerWindow_)
            ownerWindow_->messageBoxLater(argument, MESSAGE_CAPTION, UserPrompt::Buttons::OK, {});
    }
}

} // namespace admin
