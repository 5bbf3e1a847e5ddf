// The page's answers for tests: questions and name requests answered from queues the test fills,
// and every navigation, question, notice and request recorded in order.
#pragma once

#include "browser/common/PageActions.h"

#include <deque>
#include <string>
#include <vector>

namespace browser {

class ScriptedPageActions : public PageActions {
public:
    // What the page was asked, in order: "navigate URL", "confirm TEXT", "alert TEXT", "name PROMPT".
    std::vector<std::u16string> seen;
    // Answers to confirmMessage; yes when none is left.
    std::deque<bool> confirmAnswers;
    // Answers to requestDocumentName: a name entered, or CANCEL. Cancel when none is left.
    std::deque<std::u16string> names;
    static constexpr const char16_t *CANCEL = u"\x1b";

    void setPendingNavigation(const std::u16string &url) override {
        navigation = url;
        seen.push_back(u"navigate " + url);
    }
    std::u16string getPendingNavigation() const override { return navigation; }
    bool confirmMessage(const std::u16string &text) override {
        seen.push_back(u"confirm " + text);
        if (confirmAnswers.empty())
            return true;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    void alert(const std::u16string &text) override { seen.push_back(u"alert " + text); }
    bool requestDocumentName(const std::u16string &prompt, std::u16string &name) override {
        seen.push_back(u"name " + prompt);
        if (names.empty() || names.front() == CANCEL) {
            if (!names.empty())
                names.pop_front();
            return false;
        }
        name = names.front();
        names.pop_front();
        return true;
    }

    std::u16string navigation;
};

} // namespace browser
