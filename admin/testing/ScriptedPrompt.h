// A user prompt for tests: records every box it is shown and answers from a script, with the
// cautious answer (OK, Cancel, No) once the script is used up.
#pragma once

#include "admin/UserPrompt.h"

#include <deque>
#include <string>
#include <vector>

namespace admin::testing {

class ScriptedPrompt : public UserPrompt {
public:
    struct Box {
        std::u16string text;
        std::u16string caption;
        Buttons buttons;
        Icon icon;
    };

    // Answers the next box with answer.
    void answerNext(Answer answer) { script_.push_back(answer); }

    Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                      Icon icon) override {
        boxes.push_back({text, caption, buttons, icon});
        if (!script_.empty()) {
            Answer answer = script_.front();
            script_.pop_front();
            return answer;
        }
        switch (buttons) {
        case Buttons::OK:
            return Answer::OK;
        case Buttons::OK_CANCEL:
            return Answer::CANCEL;
        case Buttons::YES_NO:
            break;
        }
        return Answer::NO;
    }

    std::vector<Box> boxes;

private:
    std::deque<Answer> script_;
};

} // namespace admin::testing
