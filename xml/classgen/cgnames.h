// The names of the generated files' surroundings that a class of the class generator cannot take.
#pragma once

#include <string_view>

namespace quillgen {

// A macro of what the generated files include: never usable as an identifier.
bool macroName(std::string_view text);
// A name declared at global scope by what the generated files include, or a member a generated
// class inherits from the node record: not usable for a class at global scope.
bool globalName(std::string_view text);
// A name with a prefix of the library's macros (LPX, LSX ...) or, at global scope, of its functions
// and types (Lpx, lpx ...): the library's headers gain such names from release to release, so a
// class is kept clear of them whether or not one is declared today.
bool libraryPrefixed(std::string_view text, bool global);

} // namespace quillgen
