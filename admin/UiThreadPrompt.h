// Message boxes asked for by background threads: the box is shown by the UI thread's prompt while
// the asking thread waits. A box that cannot be shown any more (the program is exiting) answers as
// a box that was dismissed: CANCEL, or NO for a Yes/No question.
#pragma once

#include "admin/UiGate.h"
#include "admin/UserPrompt.h"

#include <memory>

namespace admin {

class UiThreadPrompt : public UserPrompt {
public:
    // Both are kept by the caller while the prompt is used.
    UiThreadPrompt(UserPrompt &uiPrompt, UiGate &gate) : uiPrompt_(uiPrompt), gate_(gate) {}

    Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                      Icon icon = Icon::NONE) override {
        auto answer = std::make_shared<Answer>(buttons == Buttons::YES_NO ? Answer::NO : Answer::CANCEL);
        const Answer dismissed = *answer;
        UserPrompt *prompt = &uiPrompt_;
        if (!gate_.call([=] { *answer = prompt->messageBox(text, caption, buttons, icon); }))
            return dismissed;
        return *answer;
    }

private:
    UserPrompt &uiPrompt_;
    UiGate &gate_;
};

} // namespace admin
