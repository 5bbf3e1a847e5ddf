// Texts of the admin program's lists.
#include "admin/base/RegistryText.h"

#include "platform/Text.h"

#include <ctime>
#include <string>

namespace admin {

// Digits and a minus sign are ASCII, so widening them as Latin-1 changes nothing.
std::u16string decimalText(int64_t value) {
    return platform::widenLatin1(std::to_string(value));
}

std::u16string localTimeText(uint32_t seconds) {
    time_t time = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&time, &local))
        return u"";
    char text[128];
    // A result that does not fit gives length 0, and so an empty text, as a failed conversion
    // does.
    size_t length = strftime(text, sizeof text, "%c", &local);
    return platform::toUtf16(std::string_view(text, length));
}

// blanks must be zero or more: a negative count would turn into a huge size_t.
std::u16string paddedTitle(const std::u16string &words, int blanks) {
    return words + std::u16string(static_cast<size_t>(blanks), u' ');
}

} // namespace admin
