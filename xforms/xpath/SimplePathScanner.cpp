// A lexer and a recursive-descent parser of the whole XPath 1.0 grammar. Parsing all of it is what
// makes the path boundaries certain: `*` and `div` are operators or name tests depending on what
// precedes them, and a path ends where the grammar says, not at some character.
#include "xforms/xpath/SimplePathScanner.h"

#include "xforms/xpath/XPathLexical.h"

namespace xforms {

namespace {

// An operator word such as `and` or `div` has no kind of its own: it arrives as TOKEN_NAME, and
// the parser tells it from a name test by where it stands.
enum TokenKind {
    TOKEN_NAME,     // NCName, QName or prefix:*
    TOKEN_STAR,     // *
    TOKEN_LITERAL,  // '...' or "..."
    TOKEN_NUMBER,   // 1, 1.5, .5
    TOKEN_VARIABLE, // $name
    TOKEN_SYMBOL,   // ( ) [ ] . .. @ , :: / // | + - = != < <= > >=
    TOKEN_END,
};

// begin and end are a half-open range of UTF-16 units in the scanned text, and text is a view of
// that same range. The scanned text must therefore outlive the tokens.
struct Token {
    TokenKind kind;
    size_t begin;
    size_t end;
    std::u16string_view text;
    // Whether the next token is "(" (a function call or node type) or "::" (an axis).
    bool beforeParen = false;
    bool beforeAxis = false;
};

// Tokens of text ending with TOKEN_END; false for a character no token starts with.
bool tokenize(std::u16string_view text, std::vector<Token> &tokens) {
    // The lambda below moves i to the end of the token it adds, so each branch either adds a token
    // or returns false, and the loop cannot stall.
    size_t i = 0;
    auto add = [&](TokenKind kind, size_t begin, size_t end) {
        tokens.push_back({kind, begin, end, text.substr(begin, end - begin)});
        i = end;
    };
    while (true) {
        while (i < text.size() && isXPathSpace(text[i]))
            ++i;
        if (i >= text.size())
            break;
        const char16_t c = text[i];
        // Zero stands for "no next character", so the tests on next below need no bounds check of
        // their own.
        const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == u'"' || c == u'\'') {
            // The literal closes at the next quote of the same kind, as XPath 1.0 has no escape
            // inside a literal. Both quotes stay in the token, so a literal holding just a
            // parenthesis never equals the symbol `(`.
            const size_t close = text.find(c, i + 1);
            if (close == std::u16string_view::npos)
                return false;
            add(TOKEN_LITERAL, i, close + 1);
        } else if (isXPathDigit(c) || (c == u'.' && isXPathDigit(next))) {
            // For `.5` the first loop takes nothing and the part after the point takes the digit;
            // `1.` is accepted with no digits after its point. A sign is never part of the number:
            // unaryExpr() handles it.
            size_t end = i;
            while (end < text.size() && isXPathDigit(text[end]))
                ++end;
            if (end < text.size() && text[end] == u'.')
                for (++end; end < text.size() && isXPathDigit(text[end]);)
                    ++end;
            add(TOKEN_NUMBER, i, end);
        } else if (c == u'$') {
            size_t end = scanXPathNCName(text, i + 1);
            if (end == i + 1)
                return false;
            // The colon is taken only if a name follows at once. Otherwise the variable ends
            // before it, and the colon is left for the next round to accept or reject.
            if (end + 1 < text.size() && text[end] == u':' && scanXPathNCName(text, end + 1) > end + 1)
                end = scanXPathNCName(text, end + 1);
            add(TOKEN_VARIABLE, i, end);
        } else if (c == u'*') {
            add(TOKEN_STAR, i, i + 1);
        } else if (size_t end = scanXPathNCName(text, i); end > i) {
            // A prefix takes the name or "*" right after its colon; "a::b" is an axis.
            if (end + 1 < text.size() && text[end] == u':' && text[end + 1] != u':') {
                if (text[end + 1] == u'*')
                    end += 2;
                else if (size_t local = scanXPathNCName(text, end + 1); local > end + 1)
                    end = local;
                else
                    return false;
            }
            // With `child::a` the token stops before the double colon, giving `child`, `::` and
            // `a`. With `p:a` or `p:*` one token covers the whole text.
            add(TOKEN_NAME, i, end);
        } else if ((c == u'.' && next == u'.') || (c == u'/' && next == u'/') ||
                   (c == u':' && next == u':') || ((c == u'!' || c == u'<' || c == u'>') && next == u'=')) {
            // Pairs are tried before single characters. In the other order `//` would become two
            // `/` tokens and `<=` would become `<` and `=`.
            add(TOKEN_SYMBOL, i, i + 2);
        } else if (std::u16string_view(u"()[].@,/|+-=<>").find(c) != std::u16string_view::npos) {
            add(TOKEN_SYMBOL, i, i + 1);
        } else {
            return false;
        }
    }
    // The end token is always present, so the parser has something to peek at even for empty text.
    // Its empty text also leaves both lookahead flags of the last real token false.
    tokens.push_back({TOKEN_END, text.size(), text.size(), {}});
    for (size_t t = 0; t + 1 < tokens.size(); ++t) {
        tokens[t].beforeParen = tokens[t + 1].text == u"(";
        tokens[t].beforeAxis = tokens[t + 1].text == u"::";
    }
    return true;
}

// These names look like function calls when a parenthesis follows, but they are node tests, so
// startsFilterExpr() leaves them to the step rules.
bool isNodeType(std::u16string_view name) {
    return name == u"node" || name == u"text" || name == u"comment" || name == u"processing-instruction";
}

// Thrown from any depth of the descent to abandon the whole parse. scan() and negations() catch it
// and return an empty result, dropping whatever had been collected.
struct ParseError {};

// Builds no tree: it only moves pos_ over the tokens and records text ranges. A path is recorded
// once its last step is read, so paths inside its predicates come before it in found_. The tokens,
// both result vectors and the instance function's name are held by reference or view and must
// outlive the parser.
class Parser {
public:
    Parser(const std::vector<Token> &tokens, std::u16string_view instanceFunction,
           std::vector<SimplePathScanner::Path> &found, std::vector<SimplePathScanner::Negation> *negations,
           bool everyPath = false)
        : tokens_(tokens), instanceFunction_(instanceFunction), found_(found), negations_(negations),
          everyPath_(everyPath) {}

    void parse() {
        expr();
        // A valid expression followed by leftovers, such as `a b`, is rejected as a whole.
        if (peek().kind != TOKEN_END)
            throw ParseError();
    }

private:
    // What a location path's steps allow.
    struct Steps {
        bool simple = true;
        bool worthWalking = false; // a step that may select several nodes has a step after it
    };

    // The index is clamped to the end token, so looking past the end yields TOKEN_END instead of
    // reading out of range.
    const Token &peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    bool at(std::u16string_view symbol) const { return peek().kind == TOKEN_SYMBOL && peek().text == symbol; }
    bool atOperatorName(std::u16string_view name) const {
        return peek().kind == TOKEN_NAME && peek().text == name;
    }
    const Token &take() {
        const Token &t = peek();
        // The end token is never consumed, which keeps pos_ a valid index. This is also where an
        // empty expression or a missing operand fails.
        if (t.kind == TOKEN_END)
            throw ParseError();
        ++pos_;
        return t;
    }
    void expect(std::u16string_view symbol) {
        if (!at(symbol))
            throw ParseError();
        ++pos_;
    }

    void expr() { orExpr(); }
    // From here to unionExpr() each level reads an operand of the next tighter level, then loops
    // while its own operator follows. The nesting of the calls is the operator precedence.
    void orExpr() {
        andExpr();
        while (atOperatorName(u"or")) {
            ++pos_;
            andExpr();
        }
    }
    void andExpr() {
        equalityExpr();
        while (atOperatorName(u"and")) {
            ++pos_;
            equalityExpr();
        }
    }
    void equalityExpr() {
        relationalExpr();
        while (at(u"=") || at(u"!=")) {
            ++pos_;
            relationalExpr();
        }
    }
    void relationalExpr() {
        additiveExpr();
        while (at(u"<") || at(u"<=") || at(u">") || at(u">=")) {
            ++pos_;
            additiveExpr();
        }
    }
    void additiveExpr() {
        multiplicativeExpr();
        while (at(u"+") || at(u"-")) {
            ++pos_;
            multiplicativeExpr();
        }
    }
    void multiplicativeExpr() {
        unaryExpr();
        // An operand has just been read, so a star or a name here can only be an operator. In `* *
        // *` the outer two are consumed by nodeTest() and the middle one by this loop.
        while (peek().kind == TOKEN_STAR || atOperatorName(u"div") || atOperatorName(u"mod")) {
            ++pos_;
            unaryExpr();
        }
    }
    void unaryExpr() {
        const size_t begin = peek().begin;
        size_t minuses = 0;
        for (; at(u"-"); ++pos_)
            ++minuses;
        const size_t operandBegin = peek().begin;
        unionExpr();
        // Only runs of two or more minuses are recorded, and only if the caller asked for them.
        // `--a|b` gives 0, 2, 5 and a count of 2: the union binds tighter than the minus, so it
        // belongs to the operand.
        if (minuses >= 2 && negations_)
            negations_->push_back({begin, operandBegin, lastEnd(), minuses});
    }
    void unionExpr() {
        pathExpr();
        while (at(u"|")) {
            ++pos_;
            pathExpr();
        }
    }

    bool startsFilterExpr() const {
        const Token &t = peek();
        if (t.kind == TOKEN_LITERAL || t.kind == TOKEN_NUMBER || t.kind == TOKEN_VARIABLE)
            return true;
        if (t.kind == TOKEN_SYMBOL)
            return t.text == u"(";
        return t.kind == TOKEN_NAME && t.beforeParen && !isNodeType(t.text);
    }
    bool startsStep() const {
        const Token &t = peek();
        return t.kind == TOKEN_NAME || t.kind == TOKEN_STAR ||
               (t.kind == TOKEN_SYMBOL && (t.text == u"." || t.text == u".." || t.text == u"@"));
    }
    // Needs at least one consumed token; callers use it only after parsing something. It excludes
    // white space after that token, so recorded ranges end at the last character that belongs to
    // them.
    size_t lastEnd() const { return tokens_[pos_ - 1].end; }

    void pathExpr() {
        const size_t begin = peek().begin;
        if (startsFilterExpr()) {
            const bool instanceCall = filterExpr();
            const size_t callEnd = lastEnd();
            if (at(u"/") || at(u"//")) {
                // Read before the separator is consumed. After `//` the steps are still parsed,
                // and paths in their predicates recorded, but the path itself is not.
                const bool single = at(u"/");
                ++pos_;
                const size_t pathBegin = peek().begin;
                Steps steps = relativeLocationPath();
                // If the instance function is named `instance`, `instance('a')/b/c` records 0, 0,
                // 13, 14, 17, 17: the call ends at 13 and the relative path begins at 14. A path
                // from any other filter expression, such as `$x/a/b`, is parsed but not recorded.
                if (instanceCall && single && steps.simple && (steps.worthWalking || everyPath_))
                    found_.push_back({begin, begin, callEnd, pathBegin, lastEnd(), lastEnd()});
            }
            return;
        }
        Steps steps;
        bool multiple = false; // whether the previous step may select several nodes
        if (at(u"/") || at(u"//")) {
            // "//" is a step down every descendant, which may select several nodes.
            const bool descends = at(u"//");
            multiple = descends;
            ++pos_;
            // In `/ = 1` the slash is a complete path, and it is not recorded even with
            // everyPath_. A star or a name after the slash is always read as a step, never as an
            // operator.
            if (!startsStep()) {
                if (descends)
                    throw ParseError(); // "//" needs a path after it
                return;                 // the root alone
            }
        }
        relativeLocationPath(steps, multiple);
        // With no call in front, the first four positions are all the path's start: `a/b` gives 0,
        // 0, 0, 0, 3, 3. A lone `a` has no step after it, so it is recorded only with everyPath_.
        if (steps.simple && (steps.worthWalking || everyPath_))
            found_.push_back({begin, begin, begin, begin, lastEnd(), lastEnd()});
    }

    Steps relativeLocationPath() {
        Steps steps;
        bool multiple = false;
        relativeLocationPath(steps, multiple);
        return steps;
    }
    void relativeLocationPath(Steps &steps, bool &multiple) {
        while (true) {
            // Looks at the step before the one about to be read. `a/b` sets the flag at `b`, `./a`
            // never does, and `//a` does at once because the caller passes multiple as true.
            if (multiple)
                steps.worthWalking = true;
            multiple = step(steps);
            if (at(u"/")) {
                ++pos_;
            } else if (at(u"//")) {
                ++pos_;
                multiple = true;
            } else {
                return;
            }
        }
    }

    // One step; true when it may select several nodes from one context.
    bool step(Steps &steps) {
        // The abbreviated steps return before the predicate loop, so in `.[1]` the bracket stays
        // unconsumed and the parse fails, as the XPath 1.0 grammar requires.
        if (at(u".") || at(u"..")) {
            ++pos_;
            return false;
        }
        bool multiple = true;
        if (at(u"@")) {
            ++pos_;
        } else if (peek().kind == TOKEN_NAME && peek().beforeAxis) {
            const std::u16string_view axis = take().text;
            expect(u"::");
            if (axis == u"self" || axis == u"parent")
                multiple = false;
            else if (axis != u"child" && axis != u"attribute" && axis != u"descendant" &&
                     axis != u"descendant-or-self" && axis != u"following-sibling") {
                // These axes are valid XPath but make the path not simple. Parsing goes on, so the
                // end of the path is still found and paths inside its predicates can still be
                // recorded; an unknown axis name fails the parse.
                if (axis != u"ancestor" && axis != u"ancestor-or-self" && axis != u"following" &&
                    axis != u"namespace" && axis != u"preceding" && axis != u"preceding-sibling")
                    throw ParseError();
                steps.simple = false;
            }
        }
        nodeTest(steps);
        // Whether the evaluator walks a predicate depends on what it holds, which compiling the
        // path tells: a path with predicates is offered to it, and its inner paths too.
        while (at(u"[")) {
            // A predicate is enough even without a following step, so `a[1]` is recorded though
            // `a` alone is not. The predicate's own paths use their own Steps and do not affect
            // this one.
            steps.worthWalking = true;
            predicate();
        }
        return multiple;
    }

    void nodeTest(Steps &steps) {
        const Token &t = take();
        if (t.kind == TOKEN_STAR)
            return;
        if (t.kind != TOKEN_NAME)
            throw ParseError();
        if (!t.beforeParen)
            return; // a name test
        if (!isNodeType(t.text))
            throw ParseError(); // a function call cannot be a step
        expect(u"(");
        if (t.text == u"processing-instruction" && peek().kind == TOKEN_LITERAL)
            ++pos_;
        expect(u")");
        // The other two node types, comment and processing-instruction, parse normally but keep
        // the path from being recorded.
        if (t.text != u"node" && t.text != u"text")
            steps.simple = false;
    }

    void predicate() {
        expect(u"[");
        expr();
        expect(u"]");
    }

    // A primary expression and its predicates; true when it is an instance() call with one
    // literal argument and no predicate, which a simple path may start from.
    bool filterExpr() {
        bool instanceCall = false;
        const Token &t = take();
        // The caller has checked startsFilterExpr(), so a symbol can only be the opening
        // parenthesis and a name only a function. A literal, number or variable is complete once
        // taken.
        if (t.kind == TOKEN_SYMBOL) { // "("
            expr();
            expect(u")");
        } else if (t.kind == TOKEN_NAME) {
            expect(u"(");
            size_t arguments = 0;
            bool literalOnly = false;
            bool pathOnly = false; // the argument is one path found just now
            if (!at(u")")) {
                do {
                    if (arguments > 0)
                        expect(u",");
                    const size_t first = pos_;
                    const size_t before = found_.size();
                    expr();
                    // Exactly one token must have been consumed, so `('a')` in extra parentheses
                    // does not count. This flag and pathOnly describe the latest argument, hence
                    // the check for a single argument below.
                    literalOnly = pos_ == first + 1 && tokens_[first].kind == TOKEN_LITERAL;
                    // The argument's own path is found last, after the paths of its predicates.
                    pathOnly = found_.size() > before &&
                               found_.back().aggregate == SimplePathScanner::AGGREGATE_NONE &&
                               found_.back().begin == tokens_[first].begin && found_.back().end == lastEnd();
                    ++arguments;
                } while (at(u","));
            }
            expect(u")");
            instanceCall = t.text == instanceFunction_ && arguments == 1 && literalOnly;
            if (arguments == 1 && pathOnly && (t.text == u"sum" || t.text == u"count")) {
                // The path's entry is changed in place instead of adding a second one. For
                // `count(a/b)` begin moves from 6 to 0 and end from 9 to 10, while the other
                // positions still describe the path inside the call.
                found_.back().aggregate =
                    t.text == u"sum" ? SimplePathScanner::AGGREGATE_SUM : SimplePathScanner::AGGREGATE_COUNT;
                found_.back().begin = t.begin;
                found_.back().end = lastEnd();
            }
        }
        while (at(u"[")) {
            // A predicate filters what the call returned, so `instance('a')[1]/b/c` no longer
            // starts from the plain call and is not recorded.
            instanceCall = false;
            predicate();
        }
        return instanceCall;
    }

    const std::vector<Token> &tokens_;
    std::u16string_view instanceFunction_;
    std::vector<SimplePathScanner::Path> &found_;
    std::vector<SimplePathScanner::Negation> *negations_;
    bool everyPath_;
    size_t pos_ = 0;
};

} // namespace

SimplePathScanner::SimplePathScanner(std::u16string instanceFunction)
    : instanceFunction_(std::move(instanceFunction)) {}

// An empty result means either that the text does not parse or that it holds no path to report;
// the caller cannot tell which. Inner paths precede the path that contains them.
std::vector<SimplePathScanner::Path> SimplePathScanner::scan(std::u16string_view text, bool everyPath) const {
    std::vector<Token> tokens;
    std::vector<Path> found;
    if (!tokenize(text, tokens))
        return {};
    try {
        Parser(tokens, instanceFunction_, found, nullptr, everyPath).parse();
    } catch (const ParseError &) {
        return {};
    }
    return found;
}

std::vector<SimplePathScanner::Negation> SimplePathScanner::negations(std::u16string_view text) const {
    std::vector<Token> tokens;
    // The parser needs somewhere to record paths, but they are dropped here; only the minus runs
    // are returned, inner runs before the ones around them.
    std::vector<Path> found;
    std::vector<Negation> runs;
    if (!tokenize(text, tokens))
        return {};
    try {
        Parser(tokens, instanceFunction_, found, &runs).parse();
    } catch (const ParseError &) {
        return {};
    }
    return runs;
}

} // namespace xforms
