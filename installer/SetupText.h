// Text rules every step of the installer shares: fields separated by a character, and comparison
// that ignores the case of the letters A to Z only, as the setup's Windows paths are compared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The fields of text between separators: a run of separators counts as one, and separators at
// the start or the end give no field.
std::vector<std::u16string> splitFields(std::u16string_view text, std::u16string_view separators);

// Equal after folding A-Z to a-z; nothing else is folded or trimmed.
bool sameText(std::u16string_view a, std::u16string_view b);
bool startsWithText(std::u16string_view text, std::u16string_view prefix);
bool endsWithText(std::u16string_view text, std::u16string_view suffix);

} // namespace installer
