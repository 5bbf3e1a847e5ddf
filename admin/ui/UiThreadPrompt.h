// Message boxes asked for by background threads: the box is shown by the UI thread's prompt while
// the asking thread waits. A box that cannot be shown any more (the program is exiting) answers as
// a box that was dismissed: CANCEL, or NO for a Yes/No question. A box asked for without waiting is
// handed to the UI thread, one per caption at a time: while one is open, another of the same caption
// is not shown, so boxes nobody answers do not pile up.
#pragma once

#include "admin/base/UserPrompt.h"
#include "admin/ui/UiGate.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace admin {

class UiThreadPrompt : public UserPrompt {
public:
    // Carries a task to the UI thread without waiting; one that cannot run there any more is dropped.
    using Post = std::function<void(std::function<void()>)>;

    // All are kept by the caller while the prompt is used; uiPrompt also while a posted task may run.
    UiThreadPrompt(UserPrompt &uiPrompt, UiGate &gate, Post post = {})
        : uiPrompt_(uiPrompt), gate_(gate), post_(std::move(post)) {}

    Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                      Icon icon = Icon::NONE) override {
        auto answer = std::make_shared<Answer>(buttons == Buttons::YES_NO ? Answer::NO : Answer::CANCEL);
        const Answer dismissed = *answer;
        UserPrompt *prompt = &uiPrompt_;
        if (!gate_.call([=] { *answer = prompt->messageBox(text, caption, buttons, icon); }))
            return dismissed;
        return *answer;
    }

    // Without a way to post, the box is waited for as messageBox does; onAnswer then runs on the
    // calling thread, otherwise on the UI thread.
    void messageBoxLater(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                         std::function<void(Answer)> onAnswer) override {
        if (!post_) {
            UserPrompt::messageBoxLater(text, caption, buttons, std::move(onAnswer));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(open_->mutex);
            if (!open_->captions.insert(caption).second)
                return;
        }
        auto open = open_;
        UserPrompt *prompt = &uiPrompt_;
        post_([=] {
            const Answer answer = prompt->messageBox(text, caption, buttons, Icon::NONE);
            {
                std::lock_guard<std::mutex> lock(open->mutex);
                open->captions.erase(caption);
            }
            if (onAnswer)
                onAnswer(answer);
        });
    }

private:
    struct OpenBoxes {
        std::mutex mutex;
        std::set<std::u16string> captions;
    };

    UserPrompt &uiPrompt_;
    UiGate &gate_;
    Post post_;
    std::shared_ptr<OpenBoxes> open_ = std::make_shared<OpenBoxes>();
};

} // namespace admin
