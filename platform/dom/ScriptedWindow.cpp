// The scripted window: records, scripted answers and a clock that tests move by hand.
#include "platform/dom/ScriptedWindow.h"

#include <algorithm>

namespace platform::dom {

ScriptedWindow::ScriptedWindow(std::u16string_view html) : document_(*this) {
    if (!html.empty())
        document_.load(html);
}

void ScriptedWindow::alert(std::u16string_view message) {
    records_.push_back({Record::Kind::ALERT, std::u16string(message), {}});
}

bool ScriptedWindow::confirm(std::u16string_view question) {
    records_.push_back({Record::Kind::CONFIRM, std::u16string(question), {}});
    if (confirms_.empty())
        return false;
    const bool answer = confirms_.front();
    confirms_.pop_front();
    return answer;
}

std::optional<std::u16string> ScriptedWindow::prompt(std::u16string_view question,
                                                     std::u16string_view defaultAnswer) {
    records_.push_back({Record::Kind::PROMPT, std::u16string(question), std::u16string(defaultAnswer)});
    if (prompts_.empty())
        return std::nullopt;
    auto answer = std::move(prompts_.front());
    prompts_.pop_front();
    return answer;
}

int32_t ScriptedWindow::setTimeout(std::u16string_view code, int32_t delay) {
    const int32_t id = nextTimer_++;
    timers_.push_back({id, std::u16string(code), now_ + std::max(delay, 0)});
    return id;
}

void ScriptedWindow::clearTimeout(int32_t id) {
    std::erase_if(timers_, [id](const Timer &t) { return t.id == id; });
}

std::vector<ScriptedWindow::Timer> ScriptedWindow::advance(int64_t milliseconds) {
    now_ += std::max<int64_t>(milliseconds, 0);
    std::vector<Timer> due;
    std::copy_if(timers_.begin(), timers_.end(), std::back_inserter(due),
                 [this](const Timer &t) { return t.due <= now_; });
    std::erase_if(timers_, [this](const Timer &t) { return t.due <= now_; });
    std::stable_sort(due.begin(), due.end(), [](const Timer &a, const Timer &b) { return a.due < b.due; });
    return due;
}

Window *ScriptedWindow::showModelessDialog(std::u16string_view url, std::u16string_view,
                                           std::u16string_view options) {
    records_.push_back({Record::Kind::MODELESS_DIALOG, std::u16string(url), std::u16string(options)});
    if (refuseDialogs_)
        return nullptr;
    dialogs_.push_back(std::make_unique<ScriptedWindow>());
    return dialogs_.back().get();
}

std::u16string ScriptedWindow::showModalDialog(std::u16string_view url, std::u16string_view,
                                               std::u16string_view options) {
    records_.push_back({Record::Kind::MODAL_DIALOG, std::u16string(url), std::u16string(options)});
    if (modals_.empty())
        return {};
    std::u16string result = std::move(modals_.front());
    modals_.pop_front();
    return result;
}

void ScriptedWindow::navigate(std::u16string_view url) {
    records_.push_back({Record::Kind::NAVIGATION, std::u16string(url), {}});
}

} // namespace platform::dom
