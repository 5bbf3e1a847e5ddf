// The XPath lexer and the keyword tables of function and axis names.
#include "xml/xslt/xpath/lpxxplex.h"

#include <cstring>

namespace quillxml::xpath {

namespace {

// A name's code is its index plus one, and the parser tests those codes as plain numbers (17 is
// last, 24 is position). Inserting or reordering a name shifts every code after it, so
// mayBeNumeric, callsTimed and usesPosition would have to change too.
const char *const FunctionNames[] = {"boolean",
                                     "ceiling",
                                     "concat",
                                     "contains",
                                     "count",
                                     "current",
                                     "document",
                                     "element-available",
                                     "false",
                                     "floor",
                                     "format-number",
                                     "function-available",
                                     "generate-id",
                                     "id",
                                     "key",
                                     "lang",
                                     "last",
                                     "local-name",
                                     "name",
                                     "namespace-uri",
                                     "normalize-space",
                                     "not",
                                     "number",
                                     "position",
                                     "round",
                                     "starts-with",
                                     "string",
                                     "string-length",
                                     "substring",
                                     "substring-after",
                                     "substring-before",
                                     "sum",
                                     "system-property",
                                     "translate",
                                     "true",
                                     "unparsed-entity-uri"};

// The order matters here as well: step() casts the code straight to an axis value, so "ancestor"
// must stay 1 and "self" 13.
const char *const AxisNames[] = {
    "ancestor",  "ancestor-or-self",  "attribute", "child",  "descendant", "descendant-or-self",
    "following", "following-sibling", "namespace", "parent", "preceding",  "preceding-sibling",
    "self"};

// N is the template's sole parameter, so the static map belongs to a table length, not to a table.
// The two tables have 36 and 13 entries and therefore get a map each; a third table of either
// length would share the wrong one.
template <size_t N> int lookup(const char *const (&table)[N], const std::string &name) {
    static const std::unordered_map<std::string, int> codes = [&] {
        std::unordered_map<std::string, int> m;
        // Codes start at 1 so that 0 is free to mean "not in the table": "round" at index 24 gets
        // 25.
        for (size_t i = 0; i < N; ++i)
            m.emplace(table[i], static_cast<int>(i + 1));
        return m;
    }();
    auto f = codes.find(name);
    return f == codes.end() ? 0 : f->second;
}

// The '\0' that at() gives past the end is not a space, so skipSpace() stops there.
bool space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}
bool digit(char ch) {
    return ch >= '0' && ch <= '9';
}
// Letters of names: ASCII letters and every character beyond ASCII.
bool nameStart(char ch) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and fail the
    // test against 0x80.
    auto u = static_cast<unsigned char>(ch);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}
// The colon is left out, so ncname() stops at a prefix or an axis name. The hyphen is in, so "a-b"
// is one name while "a - b" is a subtraction.
bool nameChar(char ch) {
    return nameStart(ch) || digit(ch) || ch == '.' || ch == '-';
}

const char XmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// One forward pass with the cursor i_. The context and the text are held by reference and must
// outlive the lexer; tokenize() uses it as a temporary within one expression.
class Lexer {
public:
    Lexer(const lpxxpctx &c, const std::string &text) : c_(c), s_(text) {}

    // Each token is read with a pointer to the one before it, which next() needs to tell operators
    // from names. The end token is pushed as well, so the result is not empty and the parser can
    // peek without a bounds check.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next(out.empty() ? nullptr : &out.back());
            // Noted before the token is moved into the vector.
            bool end = t.kind == TkEnd;
            out.push_back(std::move(t));
            if (end)
                return out;
        }
    }

private:
    // Reading past the end gives '\0', which lets the lookahead at i_ + 1 go without a length
    // check.
    char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    void skipSpace() {
        while (space(at(i_)))
            ++i_;
    }

    // Gives an empty string and leaves the cursor in place when no name starts here; callers test
    // for that to raise their own error.
    std::string ncname() {
        if (!nameStart(at(i_)))
            return {};
        size_t b = i_;
        while (nameChar(at(i_)))
            ++i_;
        return s_.substr(b, i_ - b);
    }

    // The operator position: a token that ends an operand stands before it.
    static bool operatorPosition(const Token *prev) {
        // The first token has no operand before it, so a leading "*" is a wildcard and a leading
        // "div" is a name.
        if (!prev)
            return false;
        // The kinds listed leave an operand still to come. TkFunction and TkNodeType are among
        // them because they have swallowed their '('. In "div div div" the first is a name test,
        // which falls to the default, so the second is an operator; after that operator the third
        // is a name again.
        switch (prev->kind) {
        case TkAxis:
        case TkPipe:
        case TkComma:
        case TkLBracket:
        case TkAt:
        case TkSlash:
        case TkSlashSlash:
        case TkLParen:
        case TkFunction:
        case TkNodeType:
        case TkNe:
        case TkEq:
        case TkLe:
        case TkLt:
        case TkGe:
        case TkGt:
        case TkPlus:
        case TkMinus:
        case TkMul:
        case TkDiv:
        case TkMod:
        case TkOr:
        case TkAnd:
            return false;
        default:
            return true;
        }
    }

    Token make(uint8_t kind, size_t offset, std::string text = {}, std::string ns = {}) {
        Token t;
        t.kind = kind;
        t.offset = offset;
        t.text = std::move(text);
        t.ns = std::move(ns);
        return t;
    }

    // Takes "1", "1." and ".5"; for ".5" the first loop reads nothing. A second point ends the
    // number, so "1.2.3" becomes "1.2" and ".3", which the parser refuses.
    Token number(size_t b) {
        while (digit(at(i_)))
            ++i_;
        if (at(i_) == '.') {
            ++i_;
            while (digit(at(i_)))
                ++i_;
        }
        return make(TkNumber, b, s_.substr(b, i_ - b));
    }

    Token next(const Token *prev) {
        skipSpace();
        // Taken after the spaces, so offsets in error messages point at the token itself.
        size_t b = i_;
        bool opPos = operatorPosition(prev);
        char ch = at(i_);
        // A '}' outside a literal ends the expression just as the end of the text does: "a}b"
        // yields only the name a. Inside quotes it is consumed by the literal case and has no such
        // effect.
        if (i_ >= s_.size() || ch == '}')
            return make(TkEnd, b);
        char ch2 = at(i_ + 1);
        switch (ch) {
        case '.':
            // Two points are tried before a fraction, so "..." is read as ".." followed by ".".
            if (ch2 == '.') {
                i_ += 2;
                return make(TkDotDot, b);
            }
            if (digit(ch2))
                return number(b);
            ++i_;
            return make(TkDot, b);
        case ',':
            ++i_;
            return make(TkComma, b);
        case '[':
            ++i_;
            return make(TkLBracket, b);
        case ']':
            ++i_;
            return make(TkRBracket, b);
        case '=':
            ++i_;
            return make(TkEq, b);
        case '+':
            ++i_;
            return make(TkPlus, b);
        case '-':
            ++i_;
            return make(TkMinus, b);
        case '@':
            ++i_;
            return make(TkAt, b);
        case '|':
            ++i_;
            return make(TkPipe, b);
        case '(':
            ++i_;
            return make(TkLParen, b);
        case ')':
            ++i_;
            return make(TkRParen, b);
        case '!':
            if (ch2 != '=')
                raise(ErrSyntax, "'!' without '=' at offset " + std::to_string(b));
            i_ += 2;
            return make(TkNe, b);
        case '<':
        case '>': {
            bool eq = ch2 == '=';
            i_ += eq ? 2 : 1;
            return make(ch == '<' ? (eq ? TkLe : TkLt) : (eq ? TkGe : TkGt), b);
        }
        case '/':
            if (ch2 == '/') {
                i_ += 2;
                return make(TkSlashSlash, b);
            }
            ++i_;
            return make(TkSlash, b);
        case '*':
            ++i_;
            // After an operand this is multiplication, elsewhere a wildcard: "2*3" against "@*".
            return make(opPos ? TkMul : TkWildcard, b);
        case '\'':
        case '"': {
            // Looks for the same quote that opened the literal, so the other kind may stand
            // inside. There is no escape: 'it''s' gives two literals, it and s.
            size_t close = s_.find(ch, i_ + 1);
            if (close == std::string::npos)
                raise(ErrSyntax, "literal not closed at offset " + std::to_string(b));
            i_ = close + 1;
            return make(TkLiteral, b, s_.substr(b + 1, close - b - 1));
        }
        case '$': {
            ++i_;
            // No spaces are skipped after '$', so the name must follow it directly.
            std::string prefix, local = ncname();
            if (local.empty())
                raise(ErrNoToken, "no variable name at offset " + std::to_string(b));
            // A single colon makes the name just read a prefix; a double one is left alone.
            if (at(i_) == ':' && at(i_ + 1) != ':') {
                ++i_;
                prefix = std::move(local);
                local = ncname();
                if (local.empty())
                    raise(ErrNoToken, "no variable name at offset " + std::to_string(b));
            }
            // Passing false means that an extension namespace cannot stand in for an unbound
            // prefix of a variable, unlike for the names further down.
            std::string ns = prefix.empty() ? std::string() : resolvePrefix(c_, prefix, false);
            return make(TkVar, b, std::move(local), std::move(ns));
        }
        default:
            break;
        }
        // Digits are tested before the operator position, so "1 2" comes out as two numbers and it
        // is the parser that refuses it.
        if (digit(ch))
            return number(b);
        if (opPos) {
            // Only an operator name can stand after an operand.
            std::string word = ncname();
            // The whole word is compared, so "a android" is refused instead of being split into
            // "and" and "roid".
            if (word == "and")
                return make(TkAnd, b);
            if (word == "or")
                return make(TkOr, b);
            if (word == "mod")
                return make(TkMod, b);
            if (word == "div")
                return make(TkDiv, b);
            // When no name could be read, the message quotes the single character instead.
            raise(ErrSyntax, "unexpected '" + (word.empty() ? std::string(1, ch) : word) + "' at offset " +
                                 std::to_string(b));
        }
        std::string first = ncname();
        if (first.empty())
            raise(ErrNoToken,
                  "no token can start at '" + std::string(1, ch) + "' at offset " + std::to_string(b));
        if (at(i_) == ':' && at(i_ + 1) != ':') {
            ++i_;
            // Resolved before the local name is read, so "q:" with q unbound reports the prefix
            // and not the absent name.
            std::string ns = resolvePrefix(c_, first, true);
            if (at(i_) == '*') {
                ++i_;
                return make(TkWildcard, b, {}, std::move(ns));
            }
            std::string local = ncname();
            if (local.empty())
                raise(ErrNoToken, "a prefix without a name at offset " + std::to_string(b));
            return nameAfter(b, std::move(local), std::move(ns));
        }
        // Spaces may stand between an axis name and "::", as in "child ::a". The position is kept
        // so that the cursor can return when no "::" follows.
        size_t after = i_;
        skipSpace();
        if (at(i_) == ':' && at(i_ + 1) == ':') {
            // The code is used here only to refuse unknown names. The token carries the name, and
            // the parser looks the code up again.
            int code = axisCode(first);
            if (!code)
                raise(ErrAxis, "unknown axis " + first);
            i_ += 2;
            return make(TkAxis, b, std::move(first));
        }
        i_ = after;
        return nameAfter(b, std::move(first), {});
    }

    // A name read: a node type or function when '(' follows, else a name test.
    Token nameAfter(size_t b, std::string local, std::string ns) {
        // The '(' may follow after spaces and is consumed with the name, so the parser starts
        // directly at the first argument or at ')'.
        size_t after = i_;
        skipSpace();
        if (at(i_) == '(') {
            ++i_;
            // The namespace plays no part in this choice: "p:text()" is a node type too. The
            // result is stored before the name is moved into the token.
            bool nodeType =
                local == "comment" || local == "text" || local == "node" || local == "processing-instruction";
            return make(nodeType ? TkNodeType : TkFunction, b, std::move(local), std::move(ns));
        }
        i_ = after;
        return make(TkNameTest, b, std::move(local), std::move(ns));
    }

    const lpxxpctx &c_;
    const std::string &s_;
    size_t i_ = 0;
};

} // namespace

// Gives 0 for a name that is not a core function; the parser keeps such calls, since "f()" parses.
int functionCode(const std::string &name) {
    return lookup(FunctionNames, name);
}

int axisCode(const std::string &name) {
    return lookup(AxisNames, name);
}

// The names xml and xmlns are answered first and cannot be rebound. After them the bindings at the
// namespace node win, and extension namespaces come last.
std::string resolvePrefix(const lpxxpctx &c, const std::string &prefix, bool extensions) {
    if (prefix == "xml")
        return XmlNamespace;
    if (prefix == "xmlns")
        return "xmlns";
    std::string uri;
    // Without a namespace node the URI stays empty, and an extension namespace is the one
    // remaining way to resolve the prefix.
    if (c.nsNode)
        uri = fromData(c, VltDomPrefixToURI(c.dom, c.nsNode,
                                            reinterpret_cast<const lpxtext *>(toDataZ(c, prefix).c_str())));
    // The prefix itself is returned as the URI, as it equals the text of the extension namespace.
    if (uri.empty() && extensions)
        for (const ExtNamespace &e : c.ext)
            if (e.uri == prefix)
                return prefix;
    if (uri.empty())
        raise(ErrPrefix, "prefix " + prefix + " is not bound");
    return uri;
}

std::vector<Token> tokenize(const lpxxpctx &c, const std::string &text) {
    return Lexer(c, text).run();
}

} // namespace quillxml::xpath
