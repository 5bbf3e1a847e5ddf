// The admin program's message boxes, behind an interface so that the rules that ask the user can run
// and be tested without a window: the view shows a real box, tests answer from a script.
#pragma once

#include <functional>
#include <string>

namespace admin {

class UserPrompt {
public:
    enum class Buttons { OK, YES_NO, OK_CANCEL };
    enum class Icon { NONE, ERROR, WARNING, QUESTION, INFORMATION };
    enum class Answer { OK, CANCEL, YES, NO };

    virtual ~UserPrompt() = default;
    // Shows text under caption with the buttons and icon, and waits for the user's answer. A box
    // that cannot be shown (the program is shutting down) answers CANCEL, or NO for YES_NO.
    virtual Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                              Icon icon = Icon::NONE) = 0;
    // The same box for a caller that must not wait for the user: onAnswer (may be empty) is given
    // the answer when there is one. Here the box is shown at once and waited for; a prompt for
    // background threads shows it later on the UI thread.
    virtual void messageBoxLater(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                                 std::function<void(Answer)> onAnswer) {
        const Answer answer = messageBox(text, caption, buttons);
        if (onAnswer)
            onAnswer(answer);
    }
};

} // namespace admin
