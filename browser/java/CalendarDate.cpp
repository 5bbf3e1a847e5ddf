// The picked-date conversion of the calendar box.
#include "browser/java/CalendarDate.h"

#include <array>

namespace browser {

namespace {

constexpr std::array<std::u16string_view, 12> MONTHS = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                                        u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};

// The month's name for a month part; empty unless it is a number from 1 to 12.
std::u16string_view monthName(std::u16string_view part) {
    if (part.empty() || part.size() > 2)
        return {};
    int month = 0;
    for (char16_t c : part) {
        if (c < u'0' || c > u'9')
            return {};
        month = month * 10 + (c - u'0');
    }
    return month >= 1 && month <= 12 ? MONTHS[month - 1] : std::u16string_view{};
}

} // namespace

std::u16string convertPickedDate(std::u16string_view picked) {
    std::u16string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t slash = i < 2 ? picked.find(u'/') : std::u16string_view::npos;
        parts[i] = picked.substr(0, slash);
        picked = slash == std::u16string_view::npos ? std::u16string_view{} : picked.substr(slash + 1);
    }
    std::u16string out(parts[1]);
    out += u'-';
    out += monthName(parts[0]);
    out += u'-';
    out += parts[2];
    return out;
}

} // namespace browser
