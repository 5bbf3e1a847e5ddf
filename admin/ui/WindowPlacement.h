// The main window's stored placement: eleven numbers in one registry string, "flags,show,minX,minY,
// maxX,maxY,left,top,right,bottom,kind", the last one the list the window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace admin {

struct WindowPlacement {
    // Flags and show commands as the window system gives them.
    static constexpr uint32_t RESTORE_TO_MAXIMIZED = 2;
    static constexpr uint32_t SHOW_HIDE = 0;
    static constexpr uint32_t SHOW_NORMAL = 1;
    static constexpr uint32_t SHOW_MINIMIZED = 2;
    static constexpr uint32_t SHOW_MAXIMIZED = 3;

    uint32_t flags = 0;
    uint32_t showCommand = SHOW_NORMAL;
    // Where the window goes when minimised and maximised; -1 when the window system chooses.
    int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
    // The window's frame in its normal (neither minimised nor maximised) state.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowPlacement &) const = default;
};

// The stored text of a placement and the list kind shown.
std::u16string formatPlacement(const WindowPlacement &placement, int32_t kind);

// A stored text read back: exactly eleven decimal numbers separated by commas, nothing else (the
// first two unsigned, the rest in the signed 32-bit range); anything else gives none.
struct StoredPlacement {
    WindowPlacement placement;
    int32_t kind = 0;
};
std::optional<StoredPlacement> parsePlacement(const std::u16string &text);

} // namespace admin
