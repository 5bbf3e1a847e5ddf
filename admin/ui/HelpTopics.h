// The admin program's help: the numbered contexts its windows and commands ask for, and the page of
// the help set that answers each.
#pragma once

#include "admin/base/ResourceIds.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace admin {

class HelpTopics {
public:
    // A window asks for 0x20000 plus its resource number, a command for 0x10000 plus its id.
    static constexpr uint32_t WINDOW_BASE = 0x20000;
    static constexpr uint32_t COMMAND_BASE = 0x10000;
    // The contents page (Help Topics).
    static constexpr uint32_t CONTENTS = 0;
    // The main window and the dialogs by their resource numbers.
    static constexpr uint32_t MAIN_WINDOW = WINDOW_BASE + IDR_MAINFRAME;
    static constexpr uint32_t POST_PROGRESS = WINDOW_BASE + IDD_POST_PROGRESS;
    static constexpr uint32_t APP_PROPERTIES = WINDOW_BASE + IDD_APP_PROPERTIES;

    static constexpr uint32_t window(int resource) { return WINDOW_BASE + static_cast<uint32_t>(resource); }
    static constexpr uint32_t command(int id) { return COMMAND_BASE + static_cast<uint32_t>(id); }

    // The page (a file name of the help set, with a "#part" for a command) that answers a context;
    // the contents page for a context no page answers.
    static std::string pageFor(uint32_t context);
    // The title of the page that answers a context.
    static std::u16string_view titleFor(uint32_t context);
};

} // namespace admin
