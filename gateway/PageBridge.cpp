// Pages, conversations and the event object's calls of the page bridge.
#include "gateway/PageBridge.h"

#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/VeltoEventProc.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/dom/BrowserObjects.h"

#include <optional>

namespace gateway {

namespace com = platform::com;

struct PageBridge::Conversation : RemotePage::Conversation {
    std::mutex mutex;
    std::condition_variable changed;
    Json ops = Json::array();
    std::optional<Json> question;
    std::optional<Json> answer;
    bool answered = false;
    bool finished = false;
    bool abandoned = false;
    int32_t result = 0;

    void operation(Json op) override {
        std::lock_guard<std::mutex> lock(mutex);
        ops.push_back(std::move(op));
    }
    std::optional<Json> ask(Json q) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (abandoned)
            return std::nullopt;
        question = std::move(q);
        answered = false;
        changed.notify_all();
        if (!changed.wait_for(lock, ANSWER_LIMIT, [this] { return answered || abandoned; })) {
            abandoned = true;
            return std::nullopt;
        }
        if (abandoned)
            return std::nullopt;
        answered = false;
        return std::exchange(answer, std::nullopt);
    }
    void finish(int32_t hr) {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        result = hr;
        changed.notify_all();
    }
    // What the page is sent next: the operations so far, then a question or the end.
    Json output(const std::string &id) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, CALL_LIMIT, [this] { return finished || question.has_value(); })) {
            abandoned = true;
            changed.notify_all();
            return Json{{"ops", Json::array()}, {"done", true}, {"hr", -1}, {"timeout", true}};
        }
        Json out{{"ops", std::exchange(ops, Json::array())}};
        if (question) {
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
        answer = std::move(value);
        answered = true;
        changed.notify_all();
    }
};

struct PageBridge::Page {
    Page(const std::string &html, const std::string &plf,
         std::function<std::string(const std::string &)> rewrite)
        : remote(html, std::move(rewrite)), address(plf) {}
    ~Page() {
        // The objects of the client library go first; the page DOM they point at after them.
        if (object) {
            if (auto withSite = object.as<com::IObjectWithSite>())
                withSite->SetSite(nullptr);
        }
        object = nullptr;
        site = nullptr;
    }
    RemotePage remote;
    std::string address;
    com::ComPtr<browser::IVeltoEventProc> object;
    com::ComPtr<platform::dom::BrowserSite> site;
};

PageBridge::PageBridge(Post post, std::function<std::string(const std::string &)> rewrite)
    : post_(std::move(post)), rewrite_(std::move(rewrite)) {}

PageBridge::~PageBridge() = default;

std::string PageBridge::addPage(const std::string &key, const std::string &html, const std::string &address) {
    auto page = std::make_shared<Page>(html, address, rewrite_);
    std::shared_ptr<Page> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[key] = page;
    order_.push_back(key);
    if (order_.size() > PAGE_LIMIT) {
        auto oldest = pages_.find(order_.front());
        if (oldest != pages_.end()) {
            // Its objects are released on the bindings' thread, where they were made.
            dropped = oldest->second;
            pages_.erase(oldest);
        }
        order_.pop_front();
    }
    if (dropped)
        post_([dropped](platform::urlmon::BindHost &) mutable { dropped.reset(); });
    return key;
}

void PageBridge::abandonAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &[id, conversation] : conversations_) {
        std::lock_guard<std::mutex> waiting(conversation->mutex);
        conversation->abandoned = true;
        conversation->changed.notify_all();
    }
}

void PageBridge::clear() {
    std::map<std::string, std::shared_ptr<Page>> pages;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pages.swap(pages_);
        order_.clear();
    }
}

PageBridge::Answer PageBridge::call(const std::string &body) {
    Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return {400, R"({"error":"not JSON"})"};
    const std::string kind = request.value("call", "");
    if (kind == "answer") {
        std::shared_ptr<Conversation> conversation;
        const std::string id = request.value("conversation", "");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = conversations_.find(id);
            if (found != conversations_.end())
                conversation = found->second;
        }
        if (!conversation)
            return {404, R"({"error":"no such call"})"};
        conversation->deliver(request.contains("answer") ? request["answer"] : Json());
        Json out = conversation->output(id);
        if (out.value("done", false)) {
            std::lock_guard<std::mutex> lock(mutex_);
            conversations_.erase(id);
        }
        return {200, out.dump()};
    }
    if (kind != "process" && kind != "processHint")
        return {400, R"({"error":"unknown call"})"};
    std::shared_ptr<Page> page;
    auto conversation = std::make_shared<Conversation>();
    std::string id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = pages_.find(request.value("page", ""));
        if (found == pages_.end())
            return {404, R"({"error":"no such page"})"};
        page = found->second;
        id = std::to_string(nextConversation_++);
        conversations_[id] = conversation;
    }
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
    int32_t hr = com::E_FAIL;
    try {
        if (!page.object) {
            hr = com::createInstance(browser::CLSID_VeltoEventProc, browser::IVeltoEventProc::IID,
                                     page.object.put());
            if (hr != com::S_OK || !page.object) {
                conversation->finish(hr);
                return;
            }
            page.site =
                com::makeObject<platform::dom::BrowserSite>(page.remote, platform::toUtf16(page.address));
            if (auto withSite = page.object.as<com::IObjectWithSite>())
                withSite->SetSite(static_cast<com::IServiceProvider *>(page.site.get()));
        }
        RemotePage &remote = page.remote;
        remote.applyState(request.value("controls", Json::array()));
        if (request.contains("scroll") && request["scroll"].is_array() && request["scroll"].size() == 2)
            remote.setScroll(request["scroll"][0].get<int32_t>(), request["scroll"][1].get<int32_t>());
        platform::dom::Element *source = remote.elementAt(request.value("source", Json()));
        remote.setExpandos(source, request.value("expandos", Json::object()));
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
        remote.setConversation(conversation.get());
        if (request.value("call", "") == "processHint") {
            hr = page.object->processHint();
        } else if (source) {
            auto reference = com::makeObject<platform::dom::ElementReference>(source);
            hr = page.object->process(static_cast<platform::dom::IPageElement *>(reference.get()));
        } else {
            hr = com::E_INVALIDARG;
        }
        remote.setConversation(nullptr);
        remote.setEvent(std::nullopt);
    } catch (...) {
        page.remote.setConversation(nullptr);
        hr = com::E_FAIL;
    }
    conversation->finish(hr);
}

} // namespace gateway
