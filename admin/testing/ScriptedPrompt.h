// A user prompt for tests: records every box it is asked to show and answers from a script (YES or
// OK when the script has run out).
#pragma once

#include "admin/base/UserPrompt.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace admin::testing {

class ScriptedPrompt : public UserPrompt {
public:
    struct Box {
        std::u16string text, caption;
        Buttons buttons;
        Icon icon;
    };

    Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                      Icon icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({text, caption, buttons, icon});
        if (!answers_.empty()) {
            const Answer answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        return buttons == Buttons::YES_NO ? Answer::YES : Answer::OK;
    }
    void script(std::initializer_list<Answer> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    std::vector<Box> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Box> boxes_;
};

} // namespace admin::testing
