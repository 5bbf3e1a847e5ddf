// Qualifies the calls of XForms functions in an expression text with the prefix that the evaluator
// binds to the XForms namespace, so that form authors can call them without a prefix.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace xforms {

class FunctionNameRewriter {
public:
    FunctionNameRewriter();

    // Rewrites text in place. Only names followed (after optional white space) by "(" are calls;
    // names inside string literals, element names and variables are never touched.
    void rewrite(std::u16string &text, const std::u16string &prefix) const;

private:
    // How a call of a name in the table is rewritten.
    enum Kind {
        // Runs the XForms instance function whatever prefix it was written with; an unprefixed key()
        // runs it too.
        KIND_INSTANCE = 0,
        // Gets the XForms prefix, replacing any prefix it had.
        KIND_REPLACE_PREFIX = 1,
        KIND_REPLACE_PREFIX_SYSTEM = 2,
        // Gets the XForms prefix only when it has none.
        KIND_ADD_PREFIX = 3,
    };

    // Appends the rewritten form of one call's name (callPrefix empty when it had none) to out.
    void rewriteCall(std::u16string &out, const std::u16string &prefix, std::u16string_view written,
                     std::u16string_view callPrefix, std::u16string_view local) const;

    std::map<std::u16string, Kind, std::less<>> kinds_;
};

} // namespace xforms
