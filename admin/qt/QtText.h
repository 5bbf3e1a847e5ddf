// Wide text of the models as Qt strings and back; both are UTF-16.
#pragma once

#include <QString>

#include <string>

namespace adminqt {

inline QString qs(const std::u16string &text) {
    return QString::fromStdU16String(text);
}
inline std::u16string us(const QString &text) {
    return text.toStdU16String();
}

} // namespace adminqt
