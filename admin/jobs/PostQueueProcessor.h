// Sends the posts that wait in the post queue (queued offline, or whose send failed), at most four
// tries each, through the submit queue, and reports every step to the current progress listener.
// It runs on the worker thread as the handler of work item 1.
#pragma once

#include "admin/base/JobContext.h"
#include "admin/jobs/PostProgressListener.h"

#include <string>

namespace store {
class InstanceSubmitManager;
}

namespace admin {

class PostQueueProcessor {
public:
    // More tries than this and a post is no longer sent.
    static constexpr int32_t MAX_TRIES = 3;
    static constexpr std::chrono::milliseconds START_PAUSE{2000};
    // A post whose send failed is due for the schedule's send once its last try is this old (s):
    // soon after the first failure (a server that was down for a moment), later after the next ones.
    static constexpr uint32_t RETRY_INTERVALS[] = {60, 300, 900};
    // The wait after a failed send when the post has been tried that many times by the schedule.
    static constexpr uint32_t retryInterval(int32_t tries) {
        return RETRY_INTERVALS[tries <= 0 ? 0 : tries >= 2 ? 2 : tries];
    }

    // manager sends the posts; listeners names the listener reported to (both kept by the caller).
    PostQueueProcessor(store::InstanceSubmitManager &manager, PostProgressListenerSlot &listeners,
                       JobContext context = {});

    // Sends every waiting post (postName empty) or only the post of exactly that name. Never throws.
    // A stop request ends the run between two posts; the run still reports its end.
    void processQueue(std::u16string postName);
    // The schedule's send: the posts kept offline, and those whose send failed long enough ago
    // (retryInterval), so that a server that fails does not use up their tries within minutes.
    // Nothing at all (no report, no animation) when no post is due.
    void processDuePosts();

private:
    void process(const std::u16string &postName, bool dueOnly);

    store::InstanceSubmitManager &manager_;
    PostProgressListenerSlot &listeners_;
    JobContext context_;
};

} // namespace admin
