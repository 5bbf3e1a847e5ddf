// The XPath lexer: cuts an expression into tokens, deciding from the token before whether `*` and
// the names and, or, mod, div are operators, and resolving namespace prefixes as it reads them.
#pragma once

#include "xml/xslt/xpath/lpxxpint.h"

#include <string>
#include <vector>

namespace quillxml::xpath {

enum TokKind : uint8_t {
    TkEnd = 1,
    TkAxis = 2,
    TkPipe = 3,
    TkDot = 4,
    TkDotDot = 5,
    TkComma = 6,
    TkLBracket = 7,
    TkRBracket = 8,
    TkNe = 9,
    TkEq = 10,
    TkLe = 11,
    TkLt = 12,
    TkGe = 13,
    TkGt = 14,
    TkPlus = 15,
    TkMinus = 16,
    TkAt = 17,
    TkSlash = 18,
    TkSlashSlash = 19,
    TkMul = 20,
    TkRParen = 21,
    TkLParen = 22,
    TkOr = 24,
    TkLiteral = 25,
    TkVar = 26,
    TkNumber = 27,
    TkAnd = 28,
    TkDiv = 30,
    TkMod = 31,
    TkFunction = 32,
    TkNameTest = 34,
    TkWildcard = 35,
    TkNodeType = 37
};

struct Token {
    uint8_t kind = TkEnd;
    std::string text; // local name, literal, number text or axis name
    std::string ns;   // resolved namespace URI (UTF-8), empty for none
    size_t offset = 0;
    // A token that can begin a location step.
    bool beginsStep() const {
        return kind == TkDot || kind == TkDotDot || kind == TkAt || kind == TkAxis || kind == TkNameTest ||
               kind == TkWildcard || kind == TkNodeType;
    }
};

// The tokens of a whole expression; the last one is the end token.
std::vector<Token> tokenize(const lpxxpctx &c, const std::string &text);

// The namespace URI of a prefix at the context's namespace node; with extensions, an extension
// namespace whose text is the prefix itself stands for an unbound prefix. Raises 404 when unbound.
std::string resolvePrefix(const lpxxpctx &c, const std::string &prefix, bool extensions);

} // namespace quillxml::xpath
