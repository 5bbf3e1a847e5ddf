// xsl:number: counting nodes at level single, multiple or any, and writing the numbers by a format
// string (decimal with padding and grouping, letters, roman numerals). Walks are loops, never
// recursion, so that a flat document of a million siblings is numbered in constant stack.
#include "xml/xslt/xsl/lpxxslint.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace quillxml::xslt {

using namespace quillxml::xpath;

namespace {

bool isText(uint32_t t) {
    return t == LPX_TEXT_NODE || t == LPX_CDATA_NODE;
}

bool sameName(const lpxtext *a, const lpxtext *b) {
    return text(a) == text(b);
}

// The default count rule: a node of the same kind and, when it has one, the same expanded name.
bool sameKind(const lpxxpctx &xp, xmlnode *x, xmlnode *like) {
    uint32_t a = typeOf(x), b = typeOf(like);
    if (a != b && !(isText(a) && isText(b)))
        return false;
    if (isNamespaceNode(xp, x) != isNamespaceNode(xp, like))
        return false;
    switch (a) {
    case LPX_ELEMENT_NODE:
    case LPX_ATTRIBUTE_NODE:
        return sameName(localOf(x), localOf(like)) && sameName(uriOf(x), uriOf(like));
    case LPX_PI_NODE:
        return sameName(nameOf(x), nameOf(like));
    default:
        return true;
    }
}

// A pattern alternative is a location path, or an id() or key() call whose nodes it matches.
bool anyMatches(lpxxpctx &xp, const std::vector<const Expr *> &alts, xmlnode *x) {
    for (const Expr *p : alts) {
        if (p->kind == ExPath ? matches(xp, p, x) : false)
            return true;
        if (p->kind != ExPath) {
            Value v = evaluate(xp, p, Focus{x, 1, 1});
            if (v.kind == Kind::NodeSet &&
                std::binary_search(v.nodes.begin(), v.nodes.end(), x,
                                   [&](xmlnode *a, xmlnode *b) { return docBefore(xp, a, b); }))
                return true;
        }
    }
    return false;
}

// The node before x in document order among the nodes level="any" counts: the last descendant of
// the previous sibling, or else the parent. An attribute is preceded by its element.
xmlnode *before(xmlnode *x) {
    if (typeOf(x) == LPX_ATTRIBUTE_NODE)
        return parentOf(x);
    if (xmlnode *p = prevSibling(x)) {
        while (xmlnode *last = lastChild(p))
            p = last;
        return p;
    }
    return parentOf(x);
}

// The nodes a level="any" walk may visit before its count is worth remembering.
constexpr size_t LongWalk = 64;

} // namespace

bool NumberCounter::counted(lpxxpctx &xp, const NumberInstr &n, xmlnode *x, xmlnode *like) const {
    return n.count.empty() ? sameKind(xp, x, like) : anyMatches(xp, n.count, x);
}

bool NumberCounter::isFrom(lpxxpctx &xp, const NumberInstr &n, xmlnode *x) const {
    return !n.from.empty() && anyMatches(xp, n.from, x);
}

// 1 plus the preceding siblings of x that are counted. The last answer under the same parent is
// where a walk may stop: numbering siblings one after another then reads each sibling once.
double NumberCounter::siblings(lpxxpctx &xp, const NumberInstr &n, xmlnode *x, xmlnode *like) {
    if (typeOf(x) == LPX_ATTRIBUTE_NODE)
        return 1;
    Memo *memo = nullptr;
    if (n.memo && parentOf(x)) { // a root has no siblings to remember
        auto [it, added] = siblingMemo_.try_emplace({&n, parentOf(x)});
        if (added)
            memosOf_[parentOf(x)->ctx].push_back(it->first);
        memo = &it->second;
        if (memo->node && (n.count.empty() ? !sameKind(xp, memo->like, like) : false))
            memo->node = nullptr;
    }
    double total = 1;
    for (xmlnode *s = prevSibling(x); s; s = prevSibling(s)) {
        if (memo && s == memo->node) {
            total += memo->count;
            break;
        }
        if (counted(xp, n, s, like))
            ++total;
    }
    if (memo)
        *memo = Memo{x, like, total};
    return total;
}

// level="any": the counted nodes from the current node back, in reverse document order, to the
// first node before it that matches from, which is not counted. The last answer of the instruction
// is where a later walk may stop.
double NumberCounter::any(lpxxpctx &xp, const NumberInstr &n, xmlnode *node) {
    // A node numbered before by a long walk has the same number again without one (a chapter's
    // label asked for at every reference); numbering in document order walks little each time and
    // keeps nothing per node.
    if (n.memo) {
        auto done = anyDone_.find({&n, node});
        if (done != anyDone_.end())
            return done->second;
    }
    Memo *memo = n.memo ? &anyMemo_[&n] : nullptr;
    if (memo && memo->node && n.count.empty() && !sameKind(xp, memo->like, node))
        memo->node = nullptr;
    double total = counted(xp, n, node, node) ? 1 : 0;
    size_t walked = 0;
    for (xmlnode *x = before(node); x; x = before(x), ++walked) {
        if (memo && x == memo->node) {
            total += memo->count;
            break;
        }
        if (isFrom(xp, n, x))
            break;
        if (counted(xp, n, x, node))
            ++total;
    }
    // An attribute is never met by the walk, so it cannot be where a later walk stops.
    if (memo && typeOf(node) != LPX_ATTRIBUTE_NODE)
        *memo = Memo{node, node, total};
    if (n.memo && walked > LongWalk) {
        anyDone_.emplace(std::pair{&n, node}, total);
        doneOf_[node->ctx].emplace_back(&n, node);
    }
    return total;
}

void NumberCounter::forget(const xmlctx *ctx) {
    auto mine = memosOf_.find(ctx);
    if (mine != memosOf_.end()) {
        for (const auto &key : mine->second)
            siblingMemo_.erase(key);
        memosOf_.erase(mine);
    }
    auto done = doneOf_.find(ctx);
    if (done != doneOf_.end()) {
        for (const auto &key : done->second)
            anyDone_.erase(key);
        doneOf_.erase(done);
    }
    for (auto it = anyMemo_.begin(); it != anyMemo_.end();)
        it = it->second.node && it->second.node->ctx == ctx ? anyMemo_.erase(it) : std::next(it);
}

// Levels single and multiple look at the current node and its ancestors up to the nearest one that
// matches from: level single finds the first counted node there, which may be that one; level
// multiple counts every counted node below it.
std::vector<double> NumberCounter::count(lpxxpctx &xp, const NumberInstr &n, xmlnode *node) {
    std::vector<double> out;
    switch (n.level) {
    case NumberInstr::Level::Any:
        out.push_back(any(xp, n, node));
        break;
    case NumberInstr::Level::Single:
        for (xmlnode *x = node; x; x = parentOf(x)) {
            if (counted(xp, n, x, node)) {
                out.push_back(siblings(xp, n, x, node));
                break;
            }
            if (isFrom(xp, n, x))
                break;
        }
        break;
    case NumberInstr::Level::Multiple:
        for (xmlnode *x = node; x; x = parentOf(x)) {
            if (isFrom(xp, n, x))
                break;
            if (counted(xp, n, x, node))
                out.insert(out.begin(), siblings(xp, n, x, node));
        }
        break;
    }
    return out;
}

// ---- Formatting ----

namespace {

// The character classes a format reads. ASCII, which most formats are, is answered here without
// reaching ICU's property tables; its letters and digits are the only alphanumerics below 0x80.
bool alphanumeric(uint32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

int digitValue(uint32_t c) {
    if (c < 0x80)
        return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    return u_charDigitValue(static_cast<UChar32>(c));
}

bool upperCase(uint32_t c) {
    return c < 0x80 ? c >= 'A' && c <= 'Z' : u_isupper(static_cast<UChar32>(c));
}

using Codes = std::vector<uint32_t>;

// A natural number as exact as the double it comes from, however large: a start added to it and the
// digits or letters taken from it are exact, where double arithmetic would round beyond 2^53.
class Natural {
public:
    // d is a non-negative integer.
    explicit Natural(double d) {
        if (!(d >= 1))
            return;
        int exp = 0;
        double m = std::frexp(d, &exp); // d = m * 2^exp, 0.5 <= m < 1
        auto mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
        exp -= 53;
        if (exp < 0) {
            mantissa >>= -exp; // the bits shifted out are zeros: d is an integer
            exp = 0;
        }
        limbs_.assign(static_cast<size_t>(exp / 32), 0);
        unsigned shift = static_cast<unsigned>(exp % 32);
        unsigned __int128 v = static_cast<unsigned __int128>(mantissa) << shift;
        for (; v; v >>= 32)
            limbs_.push_back(static_cast<uint32_t>(v));
    }

    bool zero() const { return limbs_.empty(); }

    void add(uint64_t v) {
        for (size_t i = 0; v; ++i) {
            if (i == limbs_.size())
                limbs_.push_back(0);
            uint64_t sum = static_cast<uint64_t>(limbs_[i]) + (v & 0xFFFFFFFFu);
            limbs_[i] = static_cast<uint32_t>(sum);
            v = (v >> 32) + (sum >> 32);
        }
    }

    // One less; the number is not zero.
    void decrement() {
        size_t i = 0;
        while (limbs_[i] == 0)
            limbs_[i++] = 0xFFFFFFFFu;
        --limbs_[i];
        trim();
    }

    // Divides by d and gives the remainder.
    uint32_t divide(uint32_t d) {
        uint64_t rest = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            uint64_t cur = rest << 32 | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(cur / d);
            rest = cur % d;
        }
        trim();
        return static_cast<uint32_t>(rest);
    }

    // The number when it is below limit.
    bool below(uint64_t limit, uint64_t &value) const {
        if (limbs_.size() > 2)
            return false;
        value =
            limbs_.empty() ? 0 : limbs_[0] | (limbs_.size() > 1 ? static_cast<uint64_t>(limbs_[1]) << 32 : 0);
        return value < limit;
    }

    std::string decimal() const {
        if (zero())
            return "0";
        Natural n = *this;
        std::string out;
        while (!n.zero()) {
            uint32_t chunk = n.divide(1000000000);
            for (int k = 0; k < 9 && (chunk || !n.zero()); ++k, chunk /= 10)
                out.push_back(static_cast<char>('0' + chunk % 10));
        }
        return {out.rbegin(), out.rend()};
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_; // least significant first
};

// A format string cut into its alphanumeric tokens, each with the separator before it, and the
// prefix and suffix around them.
struct Format {
    Codes prefix, suffix;
    std::vector<std::pair<Codes, Codes>> tokens; // separator before, token
};

Format cut(const Codes &f) {
    Format out;
    size_t i = 0;
    while (i < f.size() && !alphanumeric(f[i]))
        out.prefix.push_back(f[i++]);
    Codes sep;
    while (i < f.size()) {
        Codes token;
        while (i < f.size() && alphanumeric(f[i]))
            token.push_back(f[i++]);
        Codes after;
        while (i < f.size() && !alphanumeric(f[i]))
            after.push_back(f[i++]);
        out.tokens.emplace_back(std::move(sep), std::move(token));
        sep = std::move(after);
    }
    out.suffix = std::move(sep);
    return out;
}

struct Writer {
    Mode mode;
    const NumberFormatting &how;
    std::string out;

    void put(uint32_t c) { appendCode(mode, c, out); }
    void put(const Codes &cs) {
        for (uint32_t c : cs)
            put(c);
    }

    // Decimal digits from the family of zero, at least width of them, grouped when asked.
    void decimal(const Natural &n, uint32_t zero, size_t width) {
        std::string digits = n.decimal();
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        Codes sep = codesOf(mode, how.groupingSeparator);
        size_t g = sep.empty() ? 0 : how.groupingSize;
        for (size_t k = 0; k < digits.size(); ++k) {
            if (g && k && (digits.size() - k) % g == 0)
                put(sep);
            put(zero + static_cast<uint32_t>(digits[k] - '0'));
        }
    }

    // The bijective numbering of an alphabet: a, ..., z, aa, ab, ...
    void letters(Natural v, uint32_t first, uint32_t size, bool greek) {
        Codes cs;
        while (!v.zero()) {
            v.decrement();
            uint32_t k = v.divide(size);
            // The Greek capitals skip the code that has no letter, where a final sigma would be.
            cs.insert(cs.begin(), first + k + (greek && k >= 17 ? 1 : 0));
        }
        put(cs);
    }

    void roman(uint64_t n, bool upper) {
        static const struct {
            uint64_t value;
            const char *one, *five, *ten;
        } rows[] = {{1000000, "(m)", "[v]", "[x]"},
                    {100000, "(c)", "(d)", "(m)"},
                    {10000, "(x)", "(l)", "(c)"},
                    {1000, "m", "(v)", "(x)"},
                    {100, "c", "d", "m"},
                    {10, "x", "l", "c"},
                    {1, "i", "v", "x"}};
        static const char *const patterns[] = {"", "1", "11", "111", "15", "5", "51", "511", "5111", "1t"};
        std::string s;
        for (; n > 1000000; n -= 1000000)
            s += "(m)";
        for (const auto &row : rows) {
            auto d = static_cast<int>(n / row.value);
            if (!d)
                continue;
            for (const char *p = patterns[d]; *p; ++p)
                s += *p == '1' ? row.one : *p == '5' ? row.five : row.ten;
            n -= d * row.value;
        }
        for (char ch : s)
            put(static_cast<uint32_t>(upper && ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch));
    }

    static int romanDigit(uint32_t c) {
        switch (c | 0x20) {
        case 'i':
            return 1;
        case 'v':
            return 5;
        case 'x':
            return 10;
        case 'l':
            return 50;
        case 'c':
            return 100;
        case 'd':
            return 500;
        case 'm':
            return 1000;
        default:
            return 0;
        }
    }

    // The position of a letter in its alphabet (1 for a), its alphabet's first letter and size.
    static bool alphabet(uint32_t c, uint32_t &pos, uint32_t &first, uint32_t &size, bool &greek) {
        greek = false;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            first = c <= 'Z' ? 'A' : 'a';
            size = 26;
        } else if (c >= 0x3B1 && c <= 0x3C9) {
            first = 0x3B1; // the small letters with the final sigma, as Greek lists number
            size = 25;
        } else if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) {
            first = 0x391; // the capitals, around the code that has no letter
            size = 24;
            greek = true;
        } else {
            return false;
        }
        pos = c - first + 1 - (greek && c - first > 17 ? 1 : 0);
        return true;
    }

    // One number by one token: the token names the first number of its sequence, so "1", "a" and
    // "i" count from one, "01" pads to two digits and "5" counts from five. Zero, which no sequence
    // holds, and tokens this processor knows no sequence for are written as "1" would write them.
    void number(double count, const Codes &token) {
        const Natural n(count);
        uint32_t c = token.empty() ? '1' : token[0];
        int value = digitValue(c);
        if (n.zero() || token.empty() || (value >= 0 && digitValue(c - value) != 0)) {
            decimal(n, '0', 1);
            return;
        }
        if (value >= 0) {
            uint32_t zero = c - static_cast<uint32_t>(value);
            size_t zeros = 0;
            while (zeros < token.size() && token[zeros] == zero)
                ++zeros;
            uint64_t start = 0;
            for (size_t k = zeros; k < token.size(); ++k) {
                int d = digitValue(token[k]);
                // A start of more than eighteen digits names no sequence this processor counts.
                if (d < 0 || token[k] - static_cast<uint32_t>(d) != zero || start >= 100000000000000000ull) {
                    decimal(n, '0', 1);
                    return;
                }
                start = start * 10 + static_cast<uint64_t>(d);
            }
            // The token's sequence gives n the number n + start - 1.
            Natural shown = n;
            shown.add(start ? start - 1 : 0);
            decimal(shown, zero, zeros + (zeros < token.size() ? 1 : 0));
            return;
        }
        bool upper = upperCase(c);
        if (!how.alphabetic && romanDigit(c)) {
            int64_t v = 0;
            for (size_t k = 0; k < token.size() && romanDigit(token[k]); ++k) {
                int d = romanDigit(token[k]);
                int next = k + 1 < token.size() ? romanDigit(token[k + 1]) : 0;
                v += d < next ? -d : d;
            }
            // Beyond a billion the numerals grow without use; such numbers are written in digits.
            constexpr int64_t Billion = 1000000000;
            uint64_t small = 0;
            if (v >= 1 && v <= Billion && n.below(static_cast<uint64_t>(Billion - v + 1), small))
                roman(small + static_cast<uint64_t>(v) - 1, upper);
            else
                decimal(n, '0', 1);
            return;
        }
        uint32_t pos = 0, first = 0, size = 0;
        uint64_t start = 0;
        bool greek = false;
        for (uint32_t t : token) {
            if (!alphabet(t, pos, first, size, greek)) {
                decimal(n, '0', 1);
                return;
            }
            start += pos;
        }
        alphabet(c, pos, first, size, greek);
        Natural shown = n;
        shown.add(start);
        shown.decrement();
        letters(shown, first, size, greek);
    }
};

} // namespace

// The numbers take the tokens in order; when there are more numbers than tokens the last token is
// used again with the separator before it, or "." when it is the only one, so that "1" over three
// numbers gives "1.2.3". An empty list, where nothing was counted, writes nothing at all.
std::string formatNumberList(const std::vector<double> &numbers, const NumberFormatting &how, Mode mode) {
    if (numbers.empty())
        return {};
    Format f = cut(codesOf(mode, how.format.empty() ? std::string("1") : how.format));
    if (f.tokens.empty())
        f.tokens.emplace_back(Codes{}, Codes{'1'});
    Writer w{mode, how, {}};
    w.put(f.prefix);
    for (size_t i = 0; i < numbers.size(); ++i) {
        size_t k = std::min(i, f.tokens.size() - 1);
        if (i > 0)
            w.put(k > 0 ? f.tokens[k].first : Codes{'.'});
        w.number(numbers[i], f.tokens[k].second);
    }
    w.put(f.suffix);
    return std::move(w.out);
}

} // namespace quillxml::xslt
