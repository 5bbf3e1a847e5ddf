// The page DOM of a page shown in a real browser, for the event object and the DOM manipulator: a
// copy of the page, parsed from exactly the HTML the browser was sent (when first needed, or ahead
// of that by prepare() on another thread, so that sending the page waits for none of it), answers
// every read at once;
// every change is applied to the copy and recorded as an operation the page's bridge script
// replays on the live page, so that both trees keep the same shape. Questions (confirm, prompt)
// are asked of the live page and wait for its answer. Nodes are named by their path of child
// positions from the document element, or, once taken out of the tree, by a handle.
#pragma once

#include "platform/dom/HtmlDocument.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gateway {

using Json = nlohmann::json;

class RemoteNode;

class RemotePage : public platform::dom::Window {
public:
    // Where operations go and questions are asked during one call of the page; none between calls
    // (operations are then dropped and questions answered no).
    struct Conversation {
        virtual ~Conversation() = default;
        virtual void operation(Json op) = 0;
        // Blocks until the page answers; none when it did not.
        virtual std::optional<Json> ask(Json question) = 0;
    };

    // html: the page as the browser received it (shared with the answer that sends it, and let go
    // of once the copy is parsed); rewrite: turns plf addresses in what is sent to the page into
    // the gateway's. The copy is not parsed yet.
    RemotePage(std::shared_ptr<const std::string> html,
               std::function<std::string(const std::string &)> rewrite);
    RemotePage(std::string html, std::function<std::string(const std::string &)> rewrite)
        : RemotePage(std::make_shared<const std::string>(std::move(html)), std::move(rewrite)) {}
    ~RemotePage() override;
    RemotePage(const RemotePage &) = delete;
    RemotePage &operator=(const RemotePage &) = delete;

    // Parses the copy unless that is done (or being done on another thread, which it waits for).
    // Any thread may call it, once or often; every use of the copy calls it first.
    void prepare();

    void setConversation(Conversation *conversation) { conversation_ = conversation; }

    // The state the live page reports with a call: the values, check marks and selections of its
    // form elements ([index among all elements or path, value, checked, selected]), the script
    // properties of the source element, and how far the body is scrolled.
    void applyState(const Json &controls);
    void setExpandos(platform::dom::Element *element, const Json &expandos);
    void setScroll(int32_t left, int32_t top) {
        scrollLeft_ = left;
        scrollTop_ = top;
    }
    // The element at a path the page sent, or none.
    platform::dom::Element *elementAt(const Json &path);
    // The event being handled; none between events.
    void setEvent(std::optional<platform::dom::Event> event) { event_ = std::move(event); }

    void alert(std::u16string_view message) override;
    bool confirm(std::u16string_view question) override;
    std::optional<std::u16string> prompt(std::u16string_view question,
                                         std::u16string_view defaultAnswer) override;
    int32_t setTimeout(std::u16string_view code, int32_t delay) override;
    void clearTimeout(int32_t id) override;
    platform::dom::Window *showModelessDialog(std::u16string_view url, std::u16string_view arguments,
                                              std::u16string_view options) override;
    std::u16string showModalDialog(std::u16string_view url, std::u16string_view arguments,
                                   std::u16string_view options) override;
    void focus() override;
    void navigate(std::u16string_view url) override;
    const platform::dom::Event *event() const override { return event_ ? &*event_ : nullptr; }
    platform::dom::Document *document() override;

    // For the nodes: the stand-in of a node of the copy, and the name of a node of the copy.
    RemoteNode *wrap(platform::dom::Node *node);
    Json ref(platform::dom::Node *node);
    // A handle for a node that leaves the tree.
    int64_t detach(platform::dom::Node *node);
    void emit(Json op);
    // An address, and markup, as sent to the page: plf addresses made the gateway's (in markup,
    // only those of its links and resources).
    std::string sent(std::u16string_view text) const;
    std::string sentMarkup(std::u16string_view markup) const;
    int32_t scrollLeft() const { return scrollLeft_; }
    int32_t scrollTop() const { return scrollTop_; }
    platform::dom::HtmlDocument &copy() {
        prepare();
        return *copy_;
    }

private:
    class RemoteDocument;
    class DialogWindow;

    // The element of the copy itself (not its stand-in) at a path, or none.
    platform::dom::Element *copyElementAt(const Json &path);

    // The page as sent, until the copy is parsed from it.
    std::shared_ptr<const std::string> html_;
    std::once_flag parsed_;
    std::unique_ptr<platform::dom::HtmlDocument> copy_;
    std::unique_ptr<RemoteDocument> document_;
    std::unique_ptr<DialogWindow> dialog_;
    std::function<std::string(const std::string &)> rewrite_;
    std::map<platform::dom::Node *, std::unique_ptr<RemoteNode>> nodes_;
    std::map<platform::dom::Node *, int64_t> handles_;
    int64_t nextHandle_ = 1;
    int32_t nextTimer_ = 1 << 24;
    int32_t scrollLeft_ = 0, scrollTop_ = 0;
    Conversation *conversation_ = nullptr;
    std::optional<platform::dom::Event> event_;
};

} // namespace gateway
