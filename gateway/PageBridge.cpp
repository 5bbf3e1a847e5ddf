// Pages, conversations and the event object's calls of the page bridge.
#include "gateway/PageBridge.h"

#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/VeltoEventProc.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/dom/BrowserObjects.h"

#include <climits>
#include <condition_variable>
#include <optional>
#include <vector>

namespace gateway {

namespace com = platform::com;

// Carries calls from a web page to an event object that works on a copy of that page, and carries
// operations and questions back. call() checks the JSON, registers a conversation, posts run() and
// waits in output(). When the object's side needs something from the page, ask() blocks the posted
// job while output() returns the question as the reply; the page's next "answer" call delivers the
// value and waits again. mutex_ guards the maps of pages and conversations, and each conversation
// has its own mutex, which is not taken while mutex_ is held.
struct PageBridge::Conversation : RemotePage::Conversation {
    Conversation(std::string pageKey, std::string originHost)
        : page(std::move(pageKey)), host(std::move(originHost)) {}
    const std::string page, host;
    std::mutex mutex;
    std::condition_variable changed;
    Json ops = Json::array();
    std::optional<Json> question;
    std::optional<Json> answer;
    bool answered = false;
    bool finished = false;
    bool abandoned = false;
    // A question waits for the page's answer.
    bool asking = false;
    int32_t result = 0;

    // Wakes nobody: operations travel with the next question or with the end, so a waiting
    // output() has no use for them yet.
    void operation(Json op) override {
        std::lock_guard<std::mutex> lock(mutex);
        ops.push_back(std::move(op));
    }
    // Blocks the calling thread until deliver(), an abandonment or ANSWER_LIMIT. No value means
    // that the page gave no answer; once the conversation is abandoned, further questions return
    // that at once.
    std::optional<Json> ask(Json q) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (abandoned)
            return std::nullopt;
        question = std::move(q);
        // Drops the mark of an answer that came while no question was open, which would otherwise
        // end the wait below immediately.
        answered = false;
        asking = true;
        changed.notify_all();
        const bool ended = changed.wait_for(lock, ANSWER_LIMIT, [this] { return answered || abandoned; });
        asking = false;
        if (!ended) {
            // Marked for good, so that later questions of the same call do not each wait the whole
            // limit again.
            abandoned = true;
            return std::nullopt;
        }
        if (abandoned)
            return std::nullopt;
        answered = false;
        return std::exchange(answer, std::nullopt);
    }
    // Must be reached however the call ends, abandoned or not: without a question, output() has
    // only this to wait for before its time limit.
    void finish(int32_t hr) {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        result = hr;
        changed.notify_all();
    }
    // What the page is sent next: the operations so far, then a question or the end.
    Json output(const std::string &id) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a question or end that came before this call
        // is not missed. On a timeout the posted job is not stopped; its open question ends and
        // later ones get no answer, while the page is told that the call is done.
        if (!changed.wait_for(lock, CALL_LIMIT, [this] { return finished || question.has_value(); })) {
            abandoned = true;
            changed.notify_all();
            return Json{{"ops", Json::array()}, {"done", true}, {"hr", -1}, {"timeout", true}};
        }
        // The exchange leaves an empty array behind, so each operation is sent once, in the order
        // it was made.
        Json out{{"ops", std::exchange(ops, Json::array())}};
        if (question) {
            // Emptied as it is sent; otherwise the output() that follows the answer would return
            // the same question again.
            out["ask"] = *std::exchange(question, std::nullopt);
            out["conversation"] = id;
            out["done"] = false;
        } else {
            out["done"] = true;
            out["hr"] = result;
        }
        return out;
    }
    void deliver(Json value) {
        std::lock_guard<std::mutex> lock(mutex);
        // A JSON null is an answer too, which is why answered is kept apart from the value.
        answer = std::move(value);
        answered = true;
        changed.notify_all();
    }
    // Ends a waiting ask() but not a waiting output(), which goes on until the object's call
    // returns and finish() is reached.
    void abandon() {
        std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        changed.notify_all();
    }
};

// One page: its copy, made at once, and the event object with its site, made by the first call in
// run(). held must stay declared before remote, which is bound to what it points to.
struct PageBridge::Page {
    Page(std::shared_ptr<const std::string> html, const std::string &plf, const std::string &originHost,
         const Rewrite &rewrite)
        : held(std::make_shared<RemotePage>(
              std::move(html),
              [rewrite, originHost](const std::string &text) { return rewrite(text, originHost); })),
          remote(*held), address(plf), host(originHost) {}
    ~Page() {
        // The objects of the client library go first; the page DOM they point at after them.
        if (object) {
            // The object is told to let go of its site before either is released.
            if (auto withSite = object.as<com::IObjectWithSite>())
                withSite->SetSite(nullptr);
        }
        // Released by hand because members are destroyed in reverse order of declaration, which
        // would take site before object.
        object = nullptr;
        site = nullptr;
    }
    // One call of the page at a time: its copy and event object are not shared between threads.
    std::mutex calling;
    // Shared with the thread that parses the copy, which may hold it a little longer: the page DOM
    // holds no objects of the client library.
    std::shared_ptr<RemotePage> held;
    RemotePage &remote;
    std::string address;
    std::string host;
    com::ComPtr<browser::IVeltoEventProc> object;
    com::ComPtr<platform::dom::BrowserSite> site;
};

PageBridge::PageBridge(Post post, Rewrite rewrite) : post_(std::move(post)), rewrite_(std::move(rewrite)) {}

PageBridge::~PageBridge() = default;

// Does not apply PAGE_LIMIT; pageSent() does, so the pages held can exceed it until then.
std::string PageBridge::addPage(const std::string &key, std::shared_ptr<const std::string> html,
                                const std::string &address, const std::string &host) {
    auto page = std::make_shared<Page>(std::move(html), address, host, rewrite_);
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[key] = std::move(page);
    order_.push_back(key);
    return key;
}

// Drops the oldest pages beyond PAGE_LIMIT and, if the page went out whole, queues the parsing of
// its copy ahead of the first call. With whole false only the dropping is done.
void PageBridge::pageSent(const std::string &key, bool whole) {
    std::weak_ptr<RemotePage> copy;
    std::vector<std::shared_ptr<Page>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (order_.size() > PAGE_LIMIT) {
            auto oldest = pages_.find(order_.front());
            if (oldest != pages_.end()) {
                dropped.push_back(std::move(oldest->second));
                pages_.erase(oldest);
            }
            order_.pop_front();
        }
        // Looked up after the dropping, so that a page just dropped is not queued for parsing.
        auto found = pages_.find(key);
        if (whole && found != pages_.end())
            copy = found->second->held;
    }
    // Their objects are released on a bindings' thread, as they were made: the job takes the last
    // references with it, so that none is left here to release them on this thread should the job
    // run before this call returns.
    if (!dropped.empty())
        post_([dropped = std::move(dropped)](platform::urlmon::BindHost &) mutable { dropped.clear(); });
    // A page let go of before its turn comes is not parsed.
    if (!copy.expired())
        parser_.post([copy = std::move(copy)] {
            // The lock keeps the copy alive while prepare() runs, even if its page is dropped
            // meanwhile.
            if (auto held = copy.lock())
                held->prepare();
        });
}

void PageBridge::abandonAll() {
    std::map<std::string, std::shared_ptr<Conversation>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that mutex_ is free again before any conversation's mutex is taken. The
        // entries stay in the map; call() erases them when their output is done.
        open = conversations_;
    }
    for (auto &[id, conversation] : open)
        conversation->abandon();
}

void PageBridge::endQuestionsBut(const std::string &page) {
    std::map<std::string, std::shared_ptr<Conversation>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open = conversations_;
    }
    for (auto &[id, conversation] : open) {
        std::lock_guard<std::mutex> waiting(conversation->mutex);
        // Both the test and the mark are made under the conversation's mutex, so the question
        // cannot be answered in between. A call that is running without an open question is left
        // alone.
        if (conversation->asking && conversation->page != page) {
            conversation->abandoned = true;
            conversation->changed.notify_all();
        }
    }
}

void PageBridge::clear() {
    std::map<std::string, std::shared_ptr<Page>> pages;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out so that the pages are let go after mutex_ is released. A page that a posted
        // job still uses lives on until that job ends.
        pages.swap(pages_);
        order_.clear();
    }
}

namespace {

// Keeps numbers within what callObject() later reads as int32_t: 2147483647 fits, while 2147483648
// and 1.5 do not.
bool isInt32(const Json &value) {
    return value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
           value.get<int64_t>() <= INT32_MAX;
}

bool isPath(const Json &value) {
    return value.is_null() || value.is_array();
}

Json refusal(const std::string &reason) {
    return Json{{"error", reason}};
}

} // namespace

// Returns the first complaint, or nothing when the call fits. Only fields that are present are
// checked, as the readers have defaults for absent ones. call() runs this before it reads a field,
// because Json's value() throws when a field has another type than its default.
std::optional<std::string> PageBridge::checkCall(const Json &request) {
    if (!request.is_object())
        return "a call is a JSON object";
    struct Field {
        const char *name;
        bool (*fits)(const Json &);
        const char *what;
    };
    static const Field fields[] = {
        {"call", [](const Json &v) { return v.is_string(); }, "a string"},
        {"page", [](const Json &v) { return v.is_string(); }, "a string"},
        {"conversation", [](const Json &v) { return v.is_string(); }, "a string"},
        {"source", isPath, "an array or null"},
        {"controls", [](const Json &v) { return v.is_array(); }, "an array"},
        {"expandos", [](const Json &v) { return v.is_object(); }, "an object"},
        {"event", [](const Json &v) { return v.is_null() || v.is_object(); }, "an object or null"},
        {"scroll",
         [](const Json &v) { return v.is_array() && v.size() == 2 && isInt32(v[0]) && isInt32(v[1]); },
         "two integers"},
        {"before", [](const Json &v) { return v.is_array() && v.size() <= BEFORE_LIMIT; },
         "an array of at most 64 calls"},
        {"value", [](const Json &v) { return v.is_string(); }, "a string"},
    };
    for (const Field &field : fields) {
        auto found = request.find(field.name);
        if (found != request.end() && !field.fits(*found))
            return std::string(field.name) + " must be " + field.what;
    }
    auto event = request.find("event");
    if (event != request.end() && event->is_object()) {
        static const Field eventFields[] = {
            {"type", [](const Json &v) { return v.is_string(); }, "a string"},
            {"keyCode", isInt32, "an integer"},
            {"shiftKey", [](const Json &v) { return v.is_boolean(); }, "true or false"},
            {"button", isInt32, "an integer"},
            {"clientX", isInt32, "an integer"},
            {"clientY", isInt32, "an integer"},
            {"src", isPath, "an array or null"},
        };
        for (const Field &field : eventFields) {
            auto found = event->find(field.name);
            if (found != event->end() && !field.fits(*found))
                return std::string("event.") + field.name + " must be " + field.what;
        }
    }
    // The calls that waited on the page for this one: each a call of the event object of its own.
    auto before = request.find("before");
    if (before != request.end()) {
        for (const Json &earlier : *before) {
            // Refusing a nested "before" keeps the recursion below to one level.
            if (!earlier.is_object() || earlier.contains("before"))
                return std::string("before holds calls without calls before them");
            const std::string kind = earlier.value("call", "");
            if (kind != "process" && kind != "processHint")
                return std::string("before holds process and processHint calls only");
            // The complaint keeps its path: a text as key code in an earlier call gives "before:
            // event.keyCode must be an integer".
            if (std::optional<std::string> wrong = checkCall(earlier))
                return "before: " + *wrong;
        }
    }
    return std::nullopt;
}

// Returns 400 for a malformed call, 404 for an unknown page or conversation and 200 otherwise,
// even when the object's call failed, which shows in "hr". A call with one question takes two
// requests: the first reply has "ask", "conversation" and "done" false; the "answer" request with
// that id then gets the remaining operations, "done" true and "hr".
PageBridge::Answer PageBridge::call(const std::string &body, const std::string &host) {
    // With the last argument false, bad input gives a discarded value instead of an exception.
    Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded())
        return {400, refusal("not JSON").dump()};
    if (const std::optional<std::string> wrong = checkCall(request))
        return {400, refusal(*wrong).dump()};
    const std::string kind = request.value("call", "");
    if (kind == "answer") {
        std::shared_ptr<Conversation> conversation;
        const std::string id = request.value("conversation", "");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = conversations_.find(id);
            // A conversation of another host is treated as if it did not exist, so an id works
            // only from the host that began the call.
            if (found != conversations_.end() && found->second->host == host)
                conversation = found->second;
        }
        if (!conversation)
            return {404, refusal("no such call").dump()};
        // A missing "answer" is delivered as JSON null, so that the waiting job goes on instead of
        // running into its limit.
        conversation->deliver(request.contains("answer") ? request["answer"] : Json());
        Json out = conversation->output(id);
        if (out.value("done", false)) {
            std::lock_guard<std::mutex> lock(mutex_);
            conversations_.erase(id);
        }
        return {200, out.dump()};
    }
    if (kind != "process" && kind != "processHint" && kind != "processCalendarInput")
        return {400, refusal("unknown call").dump()};
    // The engine is held by a question of another page: that page has lost the user.
    endQuestionsBut(request.value("page", ""));
    std::shared_ptr<Page> page;
    std::shared_ptr<Conversation> conversation;
    const std::string key = request.value("page", "");
    std::string id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = pages_.find(key);
        if (found == pages_.end() || found->second->host != host)
            return {404, refusal("no such page").dump()};
        page = found->second;
        conversation = std::make_shared<Conversation>(key, host);
        id = std::to_string(nextConversation_++);
        // Registered before the job is posted, so that the id is already known when the first
        // question reaches the page.
        conversations_[id] = conversation;
    }
    // The job holds its own references to the page and the conversation, so both outlast a dropped
    // page or a timed-out reply. The bridge is held only as this and must outlive the job.
    post_([this, page, request, conversation](platform::urlmon::BindHost &host) {
        run(*page, request, conversation, host);
    });
    Json out = conversation->output(id);
    if (out.value("done", false)) {
        std::lock_guard<std::mutex> lock(mutex_);
        conversations_.erase(id);
    }
    return {200, out.dump()};
}

void PageBridge::run(Page &page, const Json &request, const std::shared_ptr<Conversation> &conversation,
                     platform::urlmon::BindHost &) {
    // Held for the whole call, its questions included: a second call for the same page waits here
    // until the first has finished.
    std::lock_guard<std::mutex> one(page.calling);
    int32_t hr = com::E_FAIL;
    try {
        if (!page.object) {
            hr = com::createInstance(browser::CLSID_VeltoEventProc, browser::IVeltoEventProc::IID,
                                     page.object.put());
            if (hr != com::S_OK || !page.object) {
                // Even without an object the conversation is finished, or the page would wait
                // until CALL_LIMIT.
                conversation->finish(hr);
                return;
            }
            page.site =
                com::makeObject<platform::dom::BrowserSite>(page.remote, platform::toUtf16(page.address));
            if (auto withSite = page.object.as<com::IObjectWithSite>())
                withSite->SetSite(static_cast<com::IServiceProvider *>(page.site.get()));
        }
        // A plain pointer, so it is cleared on both ways out of the calls below, before the job
        // lets go of the conversation.
        page.remote.setConversation(conversation.get());
        // The calls that waited on the page, in their order, then this one; the page sees the
        // result of the last.
        if (const auto before = request.find("before"); before != request.end())
            for (const Json &earlier : *before)
                callObject(page, earlier);
        hr = callObject(page, request);
        page.remote.setConversation(nullptr);
    } catch (...) {
        page.remote.setConversation(nullptr);
        // An exception can leave callObject() before it clears the event, which the next call
        // would then find still set.
        page.remote.setEvent(std::nullopt);
        hr = com::E_FAIL;
    }
    conversation->finish(hr);
}

// Brings the copy up to date with what the page sent, sets the event and then calls the object.
// The state goes in first because the object works on the copy; each call in "before" brings its
// own state in the same way.
int32_t PageBridge::callObject(Page &page, const Json &request) {
    RemotePage &remote = page.remote;
    remote.applyState(request.value("controls", Json::array()));
    if (request.contains("scroll") && request["scroll"].is_array() && request["scroll"].size() == 2)
        remote.setScroll(request["scroll"][0].get<int32_t>(), request["scroll"][1].get<int32_t>());
    platform::dom::Element *source = remote.elementAt(request.value("source", Json()));
    remote.setExpandos(source, request.value("expandos", Json::object()));
    // Stays empty when the call has no event object, and setEvent() is then given that emptiness.
    std::optional<platform::dom::Event> event;
    if (request.contains("event") && request["event"].is_object()) {
        const Json &e = request["event"];
        platform::dom::Event made;
        made.type = platform::toUtf16(e.value("type", ""));
        made.keyCode = e.value("keyCode", 0);
        made.shiftKey = e.value("shiftKey", false);
        made.button = e.value("button", 0);
        made.clientX = e.value("clientX", 0);
        made.clientY = e.value("clientY", 0);
        made.srcElement = remote.elementAt(e.value("src", Json()));
        event = made;
    }
    remote.setEvent(event);
    // This stands when a "process" call names no element found in the copy; the other two kinds do
    // not need a source.
    int32_t hr = com::E_INVALIDARG;
    if (request.value("call", "") == "processHint") {
        hr = page.object->processHint();
    } else if (request.value("call", "") == "processCalendarInput") {
        hr = page.object->processCalendarInput(platform::toUtf16(request.value("value", "")));
    } else if (source) {
        auto reference = com::makeObject<platform::dom::ElementReference>(source);
        hr = page.object->process(static_cast<platform::dom::IPageElement *>(reference.get()));
    }
    // The event lasts only for this call, so a following one does not see it.
    remote.setEvent(std::nullopt);
    return hr;
}

} // namespace gateway
