// The page bridge's server side: for every form page the gateway sends, a remote page DOM and the
// client's own event object bound to it, as the browser's page object would be. A bridge call from
// the page (its object's process or processHint) runs the event object on a bindings' thread; the
// page gets back the operations to replay, and when the object asks the user something the call
// stops there with the question, and the page's answer (the next call) lets it go on.
#pragma once

#include "gateway/RemotePage.h"
#include "platform/JobThread.h"
#include "platform/com/Unknown.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::urlmon {
class BindHost;
}

namespace gateway {

class PageBridge {
public:
    // Runs a job on a bindings' thread without waiting for it.
    using Post = std::function<void(std::function<void(platform::urlmon::BindHost &)>)>;
    // Turns plf addresses in text sent to a page of the origin host into the gateway's.
    using Rewrite = std::function<std::string(const std::string &text, const std::string &host)>;
    // Pages kept at once; the oldest goes once another has been sent.
    static constexpr size_t PAGE_LIMIT = 16;
    // How long a call waits for the event object, and the event object for the page's answer.
    static constexpr std::chrono::seconds CALL_LIMIT{120};
    static constexpr std::chrono::seconds ANSWER_LIMIT{120};
    // Calls the page may have kept back for one request (a change of a text field waits for the
    // blur after it).
    static constexpr size_t BEFORE_LIMIT = 64;

    PageBridge(Post post, Rewrite rewrite);
    ~PageBridge();

    // A form page sent to the browser (html exactly as sent, shared with the answer) from the plf
    // address, on the origin whose host is host; its key. Its copy is not parsed in this call:
    // pageSent starts that, and the page's first call does it if it comes sooner.
    std::string addPage(const std::string &key, std::shared_ptr<const std::string> html,
                        const std::string &address, const std::string &host);
    // The answer with the page of key has ended, whole or not: the oldest pages beyond PAGE_LIMIT
    // are let go of, and a page that went out whole has its copy parsed on the bridge's own
    // thread while the browser loads it (a page let go of already is not).
    void pageSent(const std::string &key, bool whole);
    // One call of the page's bridge script, from the origin whose host is host; the answer's JSON,
    // or a refusal (status not 200) with a short reason. A page or call of another origin is not
    // found.
    struct Answer {
        int status = 200;
        std::string body;
    };
    Answer call(const std::string &body, const std::string &host);
    // What is wrong with the fields of a call, in a few words; none when nothing is.
    static std::optional<std::string> checkCall(const Json &request);
    // Lets go of every page; called on a bindings' thread before they end.
    void clear();
    // Every call waiting for the page's answer stops waiting (as if the page gave none).
    void abandonAll();
    // Every question of a page other than page (any, when page is empty) is cancelled, as if
    // that page gave no answer: the engine it holds is wanted for another page.
    void endQuestionsBut(const std::string &page);

    struct Conversation;

private:
    struct Page;
    void run(Page &page, const Json &request, const std::shared_ptr<Conversation> &conversation,
             platform::urlmon::BindHost &host);
    // One call of the event object with the state and event the page sent with it; its result.
    int32_t callObject(Page &page, const Json &request);

    Post post_;
    Rewrite rewrite_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Page>> pages_;
    std::deque<std::string> order_;
    std::map<std::string, std::shared_ptr<Conversation>> conversations_;
    uint64_t nextConversation_ = 1;
    // Parses the copies of pages sent, in turn. A thread of its own rather than a bindings' one: a
    // job queued there as the binding that made the page ends finds that thread still busy and
    // makes another, each with a bind host of its own. Declared last, so that it ends first.
    platform::JobThread parser_;
};

} // namespace gateway
