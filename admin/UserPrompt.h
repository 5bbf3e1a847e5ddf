// The admin program's message boxes as an interface: the models ask the user through it, the window
// shows real boxes, and tests answer from a script.
#pragma once

#include <string>

namespace admin {

// Which buttons a box offers.
enum class Buttons { Ok, OkCancel, YesNo };
// The picture beside the text.
enum class Icon { None, Error, Question, Information };
// The button the user chose; closing a box counts as its Cancel or No.
enum class Answer { Ok, Cancel, Yes, No };

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // Shows one modal box and waits for the user's answer.
    virtual Answer show(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                        Icon icon = Icon::None) = 0;
};

} // namespace admin
