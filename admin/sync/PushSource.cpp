// The push settings and the alerts' commands.
#include "admin/sync/PushSource.h"

#include "admin/base/CKovaApp.h"
#include "admin/sync/SyncSchedule.h"

#include <memory>
#include <mutex>

namespace admin {

// Turns the push settings into a poll and one alert's text into an action. poll stores whether the
// user is to be asked before it fetches, and carryOut reads that when the subclass hands on an
// alert, so poll has to come first. A synchronisation forced during carryOut sets syncRequested_;
// consent that comes later is passed on through the work queue instead.
bool PushSource::poll() {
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

bool PushSource::fetch() {
    const std::u16string server = CKovaApp::getRegistryString(KEY, u"pushServer", u"");
    if (server.empty())
        return false;
    return fetchDocument(server);
}

void PushSource::carryOut(const std::optional<std::u16string> &text) {
    if (!text)
        return;
    const size_t begin = text->find_first_not_of(u':');
    if (begin == std::u16string::npos)
        return;
    const size_t colon = text->find(u':', begin);
    if (colon == std::u16string::npos)
        return;
    // For "msg:Save at 18:00" begin is 0 and colon is 3, so the command is "msg" and the argument
    // "Save at 18:00", later colons included.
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
            // Shared, because the callback can outlive this call. It also holds copies of the
            // queue pointer and the argument and so does not touch this object, but the queue must
            // still exist when it runs.
            auto consent = std::make_shared<Consent>();
            WorkQueue *queue = syncQueue_;
            ownerWindow_->messageBoxLater(u"Server request to perform sync to path:  \n" + argument +
                                              u"\nWould you like to perform sync?",
                                          ALERT_CAPTION, UserPrompt::Buttons::YES_NO,
                                          [consent, queue, argument](UserPrompt::Answer answer) {
                                              if (answer != UserPrompt::Answer::YES ||
                                                  !SyncSchedule::forceSync(argument))
                                                  return;
                                              std::lock_guard<std::mutex> lock(consent->mutex);
                                              if (consent->pending)
                                                  consent->forced = true;
                                              else if (queue)
                                                  queue->push({WorkItem::SYNCHRONISE, u""});
                                          });
            // Locked only after messageBoxLater has returned, since a prompt that answers inside
            // it takes the same non-recursive mutex. Clearing pending and reading forced under one
            // lock means a Yes is either counted here or left to the callback to queue, not both.
            std::lock_guard<std::mutex> lock(consent->mutex);
            consent->pending = false;
            if (consent->forced)
                syncRequested_ = true;
            return;
        }
        if (SyncSchedule::forceSync(argument))
            syncRequested_ = true;
    } else if (command == u"msg") {
        if (ownerWindow_)
            ownerWindow_->messageBoxLater(argument, MESSAGE_CAPTION, UserPrompt::Buttons::OK, {});
    }
}

} // namespace admin
