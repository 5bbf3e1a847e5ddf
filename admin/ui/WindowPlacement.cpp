// The placement text, written and read field by field.
#include "admin/ui/WindowPlacement.h"

#include "platform/Text.h"

#include <array>
#include <charconv>
#include <string_view>

namespace admin {

// parsePlacement reads the fields back by position, so a field added or moved here must change
// there too.
std::u16string formatPlacement(const WindowPlacement &p, int32_t kind) {
    const std::string text =
        std::to_string(p.flags) + "," + std::to_string(p.showCommand) + "," + std::to_string(p.minX) + "," +
        std::to_string(p.minY) + "," + std::to_string(p.maxX) + "," + std::to_string(p.maxY) + "," +
        std::to_string(p.left) + "," + std::to_string(p.top) + "," + std::to_string(p.right) + "," +
        std::to_string(p.bottom) + "," + std::to_string(kind);
    return platform::toUtf16(text);
}

std::optional<StoredPlacement> parsePlacement(const std::u16string &wide) {
    const std::string text = platform::toUtf8(wide);
    std::array<int64_t, 11> fields{};
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        // After the last comma find gives npos, which min turns into text.size(), the value that
        // ends the loop.
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string_view field(text.data() + start, end - start);
        // Checking the count before storing keeps a twelfth field from being written past the
        // array. An empty field covers empty text, doubled commas and a trailing comma.
        if (count == fields.size() || field.empty())
            return std::nullopt;
        int64_t value = 0;
        const auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars stops at the first character it cannot use, so "0x" parses as 0 with last
        // short of the end and is refused.
        if (error != std::errc() || last != field.data() + field.size())
            return std::nullopt;
        // Values are held in 64 bits, so 4294967296 arrives whole and fails the range check
        // instead of wrapping to 0.
        const bool unsignedField = count < 2;
        if (unsignedField ? (value < 0 || value > UINT32_MAX) : (value < INT32_MIN || value > INT32_MAX))
            return std::nullopt;
        fields[count++] = value;
        if (end == text.size())
            break;
        start = end + 1;
    }
    if (count != fields.size())
        return std::nullopt;
    StoredPlacement stored;
    WindowPlacement &p = stored.placement;
    p.flags = static_cast<uint32_t>(fields[0]);
    p.showCommand = static_cast<uint32_t>(fields[1]);
    int32_t *const rest[] = {&p.minX, &p.minY,  &p.maxX,   &p.maxY,     &p.left,
                             &p.top,  &p.right, &p.bottom, &stored.kind};
    // The first two fields are already taken, hence the offset: rest[8], the kind, receives
    // fields[10].
    for (size_t i = 0; i < std::size(rest); ++i)
        *rest[i] = static_cast<int32_t>(fields[i + 2]);
    return stored;
}

} // namespace admin
