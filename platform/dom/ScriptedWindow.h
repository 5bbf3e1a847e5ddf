// A browser window for tests and tools: it shows an in-process page DOM, records what the page
// asked of the user (alerts, questions, dialogs, navigations), answers questions from a script and
// keeps timers on a clock of its own that only advances when told.
#pragma once

#include "platform/dom/HtmlDocument.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dom {

class ScriptedWindow : public Window {
public:
    // What the page did through the window, in order.
    struct Record {
        enum class Kind { ALERT, CONFIRM, PROMPT, MODELESS_DIALOG, MODAL_DIALOG, NAVIGATION };
        Kind kind;
        std::u16string text;    // the message, question or address
        std::u16string options; // a prompt's default answer, a dialog's options
    };
    struct Timer {
        int32_t id;
        std::u16string code;
        int64_t due; // milliseconds on the window's clock
    };

    // The window shows the page given (an empty page without one).
    explicit ScriptedWindow(std::u16string_view html = u"");
    ScriptedWindow(const ScriptedWindow &) = delete;
    ScriptedWindow &operator=(const ScriptedWindow &) = delete;

    HtmlDocument &page() { return document_; }
    const std::vector<Record> &records() const { return records_; }

    // Answers for the next questions, in order. Without an answer left, confirm says no, prompt
    // is cancelled and a modal dialog returns an empty text.
    void answerConfirm(bool answer) { confirms_.push_back(answer); }
    void answerPrompt(std::optional<std::u16string> answer) { prompts_.push_back(std::move(answer)); }
    void answerModalDialog(std::u16string result) { modals_.push_back(std::move(result)); }
    // Modeless dialogs fail to open from now on (or open again).
    void refuseDialogs(bool refuse) { refuseDialogs_ = refuse; }
    // The windows the page opened as modeless dialogs, in order.
    ScriptedWindow *dialog(size_t index) const {
        return index < dialogs_.size() ? dialogs_[index].get() : nullptr;
    }

    // Timers not yet run or cleared, in the order they were set.
    const std::vector<Timer> &timers() const { return timers_; }
    // Moves the clock on and takes out the timers that came due, earliest first; the caller runs
    // their code.
    std::vector<Timer> advance(int64_t milliseconds);
    int64_t now() const { return now_; }

    // The event being handled (none: between events).
    void setEvent(std::optional<Event> event) { event_ = std::move(event); }
    int32_t focusCount() const { return focusCount_; }

    void alert(std::u16string_view message) override;
    bool confirm(std::u16string_view question) override;
    std::optional<std::u16string> prompt(std::u16string_view question,
                                         std::u16string_view defaultAnswer) override;
    int32_t setTimeout(std::u16string_view code, int32_t delay) override;
    void clearTimeout(int32_t id) override;
    Window *showModelessDialog(std::u16string_view url, std::u16string_view arguments,
                               std::u16string_view options) override;
    std::u16string showModalDialog(std::u16string_view url, std::u16string_view arguments,
                                   std::u16string_view options) override;
    void focus() override { ++focusCount_; }
    void navigate(std::u16string_view url) override;
    const Event *event() const override { return event_ ? &*event_ : nullptr; }
    Document *document() override { return &document_; }

private:
    HtmlDocument document_;
    std::vector<Record> records_;
    std::deque<bool> confirms_;
    std::deque<std::optional<std::u16string>> prompts_;
    std::deque<std::u16string> modals_;
    bool refuseDialogs_ = false;
    std::vector<std::unique_ptr<ScriptedWindow>> dialogs_;
    std::vector<Timer> timers_;
    int32_t nextTimer_ = 1;
    int64_t now_ = 0;
    std::optional<Event> event_;
    int32_t focusCount_ = 0;
};

} // namespace platform::dom
