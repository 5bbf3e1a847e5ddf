// The admin program's message boxes as Qt message boxes, owned by the main window. Called on the
// UI thread only (background threads go through admin::UiThreadPrompt).
#pragma once

#include "admin/base/UserPrompt.h"

class QWidget;

namespace adminqt {

class QtPrompt : public admin::UserPrompt {
public:
    void setOwner(QWidget *owner) { owner_ = owner; }
    Answer messageBox(const std::u16string &text, const std::u16string &caption, Buttons buttons,
                      Icon icon = Icon::NONE) override;

private:
    QWidget *owner_ = nullptr;
};

} // namespace adminqt
