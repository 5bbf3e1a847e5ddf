// The names of the generated files' surroundings that a class of the class generator cannot take.
#pragma once

#include <string_view>

namespace quillgen {

// A macro of what the generated files include: never usable as an identifier.
bool macroName(std::string_view text);
// A name declared at global scope by what the generated files include, or a member a generated
// class inherits from the node record: not usable for a class at global scope.
bool globalName(std::string_view text);

} // namespace quillgen
