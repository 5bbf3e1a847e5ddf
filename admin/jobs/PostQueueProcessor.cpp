// The post-queue processor. The walk goes over a list object of its own, so its position is never
// shared with the UI thread, which lists and changes the same queue meanwhile.
#include "admin/jobs/PostQueueProcessor.h"

#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/log/Log.h"
#include "store/posts/PostInfoList.h"
#include "store/submit/InstanceSubmitManager.h"

#include <memory>

namespace admin {

namespace {

std::u16string decimal(int32_t n) {
    return platform::toUtf16(std::to_string(n));
}

// A post that waits to be sent: kept offline, failed, or left in flight by a program that ended.
bool isWaiting(store::PostInfo &post, int32_t status) {
    return status == store::PostInfo::KEPT_OFFLINE || status == store::PostInfo::SEND_FAILED ||
           (status == store::PostInfo::IN_PROGRESS && store::InstanceSubmitManager::isAbandoned(post));
}

// Whether the schedule's send takes the post: waiting, tries left, and a failed one not too recently.
bool isDue(store::PostInfo &post) {
    // A value that cannot be read counts as 0: no status is waiting, no try was made.
    const int32_t status = post.findStatusCode().value_or(0);
    const int32_t tries = post.findLongValue(u"tryCount").value_or(0);
    if (tries > PostQueueProcessor::MAX_TRIES)
        return false;
    if (!isWaiting(post, status))
        return false;
    if (status != store::PostInfo::SEND_FAILED)
        return true;
    const uint64_t last = post.findPostTime().value_or(0u);
    return last + PostQueueProcessor::retryInterval(tries) <= store::Clock::current().seconds();
}

} // namespace

PostQueueProcessor::PostQueueProcessor(store::InstanceSubmitManager &manager,
                                       PostProgressListenerSlot &listeners, JobContext context)
    : manager_(manager), listeners_(listeners), context_(std::move(context)) {}

void PostQueueProcessor::processQueue(std::u16string postName) {
    process(postName, false);
}

void PostQueueProcessor::processDuePosts() {
    bool any = false;
    try {
        store::PostInfoList queue;
        queue.reset();
        while (!any && queue.hasNext()) {
            std::unique_ptr<store::RegObj> record(queue.next());
            if (auto *post = dynamic_cast<store::PostInfo *>(record.get()))
                any = isDue(*post);
        }
    } catch (const store::Exception &e) {
        store::Log::instance().write(store::LogLevel::ERROR,
                                     u"PostQueueProcessor::processDuePosts: " + e.getMessage());
    }
    if (any)
        process(u"", true);
}

void PostQueueProcessor::process(const std::u16string &postName, bool dueOnly) {
    // Each report looks for the listener afresh: the UI thread may point elsewhere meanwhile, and
    // the reference taken keeps the listener alive for the call.
    const auto report = [this](auto call) {
        if (auto listener = listeners_.get())
            call(*listener);
    };
    context_.startAnimation(ActivityIndicator::POSTING, 0);
    const bool go = context_.pause(START_PAUSE);
    report([](PostProgressListener &l) {
        l.onRunStarted();
        l.setPhase(u"Starting up");
        l.clearCurrentPost();
        l.setProgress(0, 100);
        l.setRunning(true);
        l.setStatusLine(u"Starting up");
    });

    int32_t scanned = 0, succeeded = 0, failed = 0;
    try {
        store::PostInfoList queue;
        queue.reset();
        while (go && !context_.stopRequested() && queue.hasNext()) {
            std::unique_ptr<store::RegObj> record(queue.next());
            auto *post = dynamic_cast<store::PostInfo *>(record.get());
            if (!post)
                continue;
            // Each value a post lacks has its stand-in, as the progress and the log show it.
            const std::u16string name = post->findName().value_or(u"No Id");
            const int32_t status = post->findStatusCode().value_or(0);
            const std::u16string docUrl = post->findDocUrl().value_or(u"no/bad source");
            const std::u16string appName = post->findAppName().value_or(docUrl);
            const std::u16string statusMsg = post->findStatusMsg().value_or(u"");
            const std::u16string target = post->findPostUrl().value_or(u"no/bad target");
            const int32_t tries = post->findLongValue(u"tryCount").value_or(0);

            if (!postName.empty() && postName != name)
                continue;
            if (!isWaiting(*post, status))
                continue;
            if (dueOnly && !isDue(*post))
                continue;
            if (tries > MAX_TRIES) {
                report([&](PostProgressListener &l) {
                    l.reportPost(name, status, appName, 1, tries, target,
                                 u"Not processed - too many retries");
                });
                continue;
            }
            ++scanned;
            // Counted before the send, so that an attempt that never returns counts too.
            post->setLongValue(u"tryCount", tries + 1);
            try {
                store::PostResult result;
                manager_.submitQueuedPost(*post, result, true);
            } catch (const store::Exception &e) {
                report([&](PostProgressListener &l) {
                    l.reportPost(name, status, appName, 1, 0, target, u"Submit failed: " + e.getMessage());
                });
            }
            const int32_t after = post->findStatusCode().value_or(status);
            const std::u16string afterMsg = post->findStatusMsg().value_or(statusMsg);
            record.reset();
            report([&](PostProgressListener &l) {
                l.setStatusLine(u"Posting: " + name);
                l.reportPost(name, after, appName, 1, tries, target, afterMsg);
            });
            if (after == store::PostInfo::SENT_ONLINE || after == store::PostInfo::SENT_LATER)
                ++succeeded;
            else
                ++failed;
        }
    } catch (const store::Exception &e) {
        store::Log::instance().write(store::LogLevel::ERROR,
                                     u"PostQueueProcessor::processQueue: " + e.getMessage());
    } catch (...) {
        // Whatever ended the walk, the run still ends: the dialog stops, the animation too.
        store::Log::instance().write(store::LogLevel::ERROR,
                                     u"PostQueueProcessor::processQueue: unexpected failure");
    }

    report([&](PostProgressListener &l) {
        l.setPhase(u"Posting completed");
        l.setProgress(100, 100);
        l.clearCurrentPost();
        l.setRunning(false);
        l.setStatusLine(scanned == 0 ? std::u16string(u"Completed: No pending posts.")
                                     : u"Completed: Posts Scanned=" + decimal(scanned) + u" (Succ=" +
                                           decimal(succeeded) + u" Failed=" + decimal(failed) + u").");
        l.onRunFinished(scanned > 0);
    });
    context_.stopAnimation();
}

} // namespace admin
