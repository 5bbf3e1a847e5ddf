// Pattern compilation (a parser into a small tree, then Thompson's construction with counted
// repetitions unrolled) and matching by simulating the automaton one character at a time. The sets
// of automaton states reached are cached as deterministic states, so that a value costs one table
// step per ASCII character once the pattern has warmed up; the cache is bounded and rebuilt when full.
#include "xml/schema/regex/lsxre.h"

#include "xml/schema/regex/lsxutf.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillxsd {

namespace {

// Stands for a missing upper bound. number() refuses values above kPatternMaxBound, so no bound
// written in a pattern can be mistaken for it.
constexpr uint32_t kUnbounded = UINT32_MAX;
// Each deterministic state carries a table of 128 four-byte entries, 512 bytes, so 1024 states
// take 512 KiB before their NFA lists and wide edges, which the next limit bounds.
constexpr size_t kMaxDStates = 1024;
constexpr size_t kMaxCacheEntries = 1u << 21; // NFA state numbers and edges the cache may hold

// Children are indices into nodes_, not pointers, because that vector reallocates as parsing goes
// on. The defaults min = max = 1 make a kRepeat node a plain group, which atom() relies on for
// parentheses.
struct Node {
    enum Kind { kEmpty, kSet, kConcat, kAlt, kRepeat } kind;
    uint32_t set = 0;
    std::vector<int> kids{};
    uint32_t min = 1, max = 1;
    explicit Node(Kind k, uint32_t s = 0) : kind(k), set(s) {}
};

// Unwinds the recursive parser and the construction from any depth. Pattern::compile catches it
// and turns it into an error number, so it does not reach callers.
struct CompileError {
    uint32_t code;
};

} // namespace

class PatternCompiler {
public:
    PatternCompiler(std::u32string_view text, Pattern &out) : p_(text), out_(out) {}

    void run() {
        if (p_.size() > kPatternMaxLength)
            throw CompileError{LSXERR_RE_TOO_LARGE};
        int root = regExp(0);
        if (i_ < p_.size()) // only a ")" stops the top level early
            throw CompileError{LSXERR_RE_PARENS};
        Frag f = emit(root);
        // The match state is added after the whole pattern, and every exit still dangling is
        // joined to it. It consumes nothing, so a set of states that holds it accepts only when
        // the value ends there.
        int32_t match = add({Pattern::State::kMatch});
        patch(f.outs, match);
        out_.start_ = f.start;
    }

private:
    // ---- Parsing ----

    bool atEnd() const { return i_ >= p_.size(); }
    char32_t peek() const { return p_[i_]; }

    int node(Node n) {
        nodes_.push_back(std::move(n));
        return static_cast<int>(nodes_.size() - 1);
    }
    int setNode(const CharSet &s) {
        out_.sets_.push_back(s);
        return node(Node(Node::kSet, static_cast<uint32_t>(out_.sets_.size() - 1)));
    }

    // The depth is the number of parentheses open around this point. Parsing stops at the end or
    // at a ")" that is left unread, since only the caller knows whether one is due.
    int regExp(int depth) {
        std::vector<int> branches;
        // A branch may be empty anywhere ("|a", "a||b", "(|a)"): it matches the empty string.
        for (;;) {
            branches.push_back(branch(depth));
            if (atEnd() || peek() != U'|')
                break;
            ++i_;
        }
        if (branches.size() == 1)
            return branches[0];
        Node alt(Node::kAlt);
        alt.kids = std::move(branches);
        return node(std::move(alt));
    }

    int branch(int depth) {
        std::vector<int> pieces;
        while (!atEnd() && peek() != U'|' && peek() != U')')
            pieces.push_back(piece(depth));
        if (pieces.empty())
            return node(Node(Node::kEmpty));
        if (pieces.size() == 1)
            return pieces[0];
        Node cat(Node::kConcat);
        cat.kids = std::move(pieces);
        return node(std::move(cat));
    }

    // An atom without a quantifier is returned as it is, so no repeat node is made for it. After
    // "{" the position is already on the first digit when quantity() takes over.
    int piece(int depth) {
        int a = atom(depth);
        if (atEnd())
            return a;
        uint32_t lo = 0, hi = 0;
        switch (peek()) {
        case U'*':
            lo = 0, hi = kUnbounded, ++i_;
            break;
        case U'+':
            lo = 1, hi = kUnbounded, ++i_;
            break;
        case U'?':
            lo = 0, hi = 1, ++i_;
            break;
        case U'{':
            ++i_;
            quantity(lo, hi);
            break;
        default:
            return a;
        }
        // One quantifier per atom: a second one has no atom of its own.
        if (!atEnd() && (peek() == U'*' || peek() == U'+' || peek() == U'?' || peek() == U'{'))
            throw CompileError{LSXERR_RE_NO_ATOM};
        Node rep(Node::kRepeat);
        rep.kids = {a};
        rep.min = lo;
        rep.max = hi;
        return node(std::move(rep));
    }

    uint32_t number() {
        size_t start = i_;
        uint64_t v = 0;
        // The bound is tested after every digit, so v cannot overflow however many digits follow:
        // before a test it is at most 65534 * 10 + 9. Leading zeros are accepted, and "007" gives
        // 7.
        while (!atEnd() && peek() >= U'0' && peek() <= U'9') {
            v = v * 10 + (peek() - U'0');
            if (v > kPatternMaxBound)
                throw CompileError{LSXERR_RE_TOO_LARGE};
            ++i_;
        }
        if (i_ == start)
            throw CompileError{LSXERR_RE_BOUND};
        return static_cast<uint32_t>(v);
    }

    // Reads what follows "{" and moves past "}". "{3}" gives 3 and 3, "{3,}" gives 3 and
    // kUnbounded, "{2,5}" gives 2 and 5. "{,5}" fails in number(), because the lower bound must
    // have a digit.
    void quantity(uint32_t &lo, uint32_t &hi) {
        lo = number();
        if (atEnd())
            throw CompileError{LSXERR_RE_QUANTITY};
        if (peek() == U'}') {
            ++i_;
            hi = lo;
            return;
        }
        if (peek() != U',')
            throw CompileError{LSXERR_RE_QUANTITY};
        ++i_;
        if (atEnd())
            throw CompileError{LSXERR_RE_END};
        if (peek() == U'}') {
            ++i_;
            hi = kUnbounded;
            return;
        }
        hi = number();
        if (hi < lo)
            throw CompileError{LSXERR_MAX_BELOW_MIN};
        if (atEnd() || peek() != U'}')
            throw CompileError{LSXERR_RE_UNEXPECTED};
        ++i_;
    }

    // Must not be called at the end of the text, since peek() does not check. branch() ensures
    // this and also keeps "|" and ")" away, so they need no case here.
    int atom(int depth) {
        char32_t c = peek();
        switch (c) {
        case U'(': {
            // The top level has depth 0, so fifteen nested groups are accepted and the sixteenth
            // "(" is refused. This also bounds the recursion of regExp and, later, of emit over
            // groups.
            if (depth + 1 > kPatternMaxDepth)
                throw CompileError{LSXERR_RE_TOO_DEEP};
            ++i_;
            int inner = regExp(depth + 1);
            if (atEnd() || peek() != U')')
                throw CompileError{LSXERR_RE_PARENS};
            ++i_;
            // A group is a unit of its own for a quantifier, even when it holds one piece.
            Node rep(Node::kRepeat);
            rep.kids = {inner};
            return node(std::move(rep));
        }
        case U'*':
        case U'+':
        case U'?':
        case U'{':
            throw CompileError{LSXERR_RE_NO_ATOM};
        case U']':
        case U'}':
            throw CompileError{LSXERR_RE_UNEXPECTED};
        case U'[': {
            ++i_;
            if (atEnd())
                throw CompileError{LSXERR_RE_END};
            return setNode(charClass());
        }
        case U'\\': {
            ++i_;
            if (atEnd())
                throw CompileError{LSXERR_RE_END};
            CharSet s;
            char32_t single = 0;
            escape(false, s, single);
            // A zero in single means that escape() filled s instead. Zero is free for this because
            // no single-character escape yields U+0000.
            return setNode(single ? CharSet::single(single) : s);
        }
        case U'.': {
            ++i_;
            CharSet s;
            escapeSet(U'.', s);
            return setNode(s);
        }
        default:
            ++i_;
            return setNode(CharSet::single(c));
        }
    }

    // Maps the letter after a backslash to the character it denotes, or to 0 when it is not a
    // single-character escape, in which case escape() goes on to try the sets.
    static char32_t singleEscape(char32_t c) {
        switch (c) {
        case U'n':
            return 0x0A;
        case U'r':
            return 0x0D;
        case U't':
            return 0x09;
        case U'\\':
        case U'|':
        case U'.':
        case U'-':
        case U'^':
        case U'?':
        case U'*':
        case U'+':
        case U'{':
        case U'}':
        case U'(':
        case U')':
        case U'[':
        case U']':
            return c;
        default:
            return 0;
        }
    }

    // After a backslash: a single character (single set) or a set (s); the position moves past it.
    void escape(bool inClass, CharSet &s, char32_t &single) {
        if (atEnd())
            throw CompileError{inClass ? uint32_t{LSXERR_RE_BAD_ESCAPE} : LSXERR_RE_END};
        char32_t c = peek();
        ++i_;
        if ((single = singleEscape(c)) != 0)
            return;
        if (c == U'p' || c == U'P') {
            if (atEnd() || peek() != U'{')
                throw CompileError{LSXERR_RE_NO_BRACE};
            ++i_;
            // The name is the text between the braces, so "\p{Lu}" passes "Lu" to propertySet().
            // "\P" looks up the same name and takes the complement.
            size_t start = i_;
            while (!atEnd() && peek() != U'}')
                ++i_;
            if (atEnd())
                throw CompileError{LSXERR_RE_BAD_ESCAPE};
            std::u32string_view name = p_.substr(start, i_ - start);
            ++i_;
            if (!propertySet(name, s))
                throw CompileError{LSXERR_RE_BAD_ESCAPE};
            if (c == U'P')
                s = s.complement();
            return;
        }
        if (c != U'.' && escapeSet(c, s))
            return;
        throw CompileError{LSXERR_RE_BAD_ESCAPE};
    }

    static bool multiEscape(char32_t c) {
        return std::u32string_view(U"sSdDiIcCwWpP").find(c) != std::u32string_view::npos;
    }

    // After "[": the class up to and including its "]".
    CharSet charClass() {
        // The caller has checked that a character follows "[", both in atom() and for a nested
        // class, so peek() is valid here.
        if (peek() == U']')
            throw CompileError{LSXERR_RE_EMPTY_CLASS};
        bool negate = false;
        if (peek() == U'^') {
            negate = true;
            ++i_;
            if (atEnd())
                throw CompileError{LSXERR_RE_END};
            if (peek() == U']')
                throw CompileError{LSXERR_RE_EMPTY_CLASS};
        }
        // A character is held back in pend because a "-" after it may turn it into the start of a
        // range. In "[a-c]", "a" becomes pending, "-" sets dash, and "c" adds the range a to c and
        // clears both. While first is true, which includes the place right after "^", a "-" is an
        // ordinary character.
        CharSet acc;
        bool pending = false, dash = false, first = true;
        char32_t pend = 0;
        // Settles what never became a range: in "[a-]" the class ends with both pending and dash
        // set, and "a" and "-" are added as two characters.
        auto flush = [&] {
            if (dash)
                acc.add(U'-');
            if (pending)
                acc.add(pend);
            dash = pending = false;
        };
        for (;;) {
            if (atEnd())
                throw CompileError{LSXERR_RE_END};
            char32_t c = peek();
            if (c == U']') {
                ++i_;
                // The held-back characters have to join before the complement is taken; otherwise
                // "[^a]" would exclude nothing.
                flush();
                return negate ? acc.complement() : acc;
            }
            if (c == U'-' && !first) {
                if (dash)
                    throw CompileError{LSXERR_RE_UNEXPECTED};
                // Looks one character ahead, because "-" followed by "[" begins a subtraction and
                // not a range. Only "]" may follow the nested class, so a subtraction ends the
                // class it stands in.
                if (i_ + 1 < p_.size() && p_[i_ + 1] == U'[') {
                    // Subtraction: the group read so far less the nested class, then "]".
                    flush();
                    i_ += 2;
                    if (atEnd())
                        throw CompileError{LSXERR_RE_END};
                    CharSet sub = charClass();
                    if (atEnd())
                        throw CompileError{LSXERR_RE_END};
                    if (peek() != U']')
                        throw CompileError{LSXERR_RE_UNEXPECTED};
                    ++i_;
                    // Negation applies to the outer group before the subtraction: "[^a-[b]]" is
                    // everything but "a", less "b". "[a-z-[aeiou]]" leaves the lower-case ASCII
                    // consonants.
                    return (negate ? acc.complement() : acc).minus(sub);
                }
                dash = true;
                ++i_;
                continue;
            }
            // "^" negates only right after "["; anywhere else in a class it is a character.
            if (c == U'[')
                throw CompileError{LSXERR_RE_UNEXPECTED};
            char32_t ch = c;
            ++i_;
            if (c == U'\\') {
                if (atEnd())
                    throw CompileError{LSXERR_RE_BAD_ESCAPE};
                bool multi = multiEscape(peek());
                CharSet s;
                char32_t single = 0;
                // A set cannot be the end of a range, so "[a-\d]" is refused. The letter is
                // examined before escape() consumes it, while dash still tells that a range is
                // open.
                if (multi && dash)
                    throw CompileError{LSXERR_RE_UNEXPECTED};
                escape(true, s, single);
                if (!single) {
                    // The set joins the class; a character before it stays open for a range.
                    acc.add(s);
                    first = false;
                    continue;
                }
                ch = single;
            }
            if (dash) {
                // A dash with nothing pending has no start for its range. In "[a-c-e]" the range a
                // to c has cleared pend, so the "e" after the second dash fails here.
                if (!pending)
                    throw CompileError{LSXERR_RE_RANGE_START};
                if (ch < pend)
                    throw CompileError{LSXERR_RE_RANGE_ORDER};
                acc.add(pend, ch);
                pending = dash = false;
            } else {
                // Another character follows without a dash, so the one held back can no longer
                // start a range and is added alone.
                if (pending)
                    acc.add(pend);
                pend = ch;
                pending = true;
            }
            first = false;
        }
    }

    // ---- Construction ----

    struct Frag {
        // A piece of automaton under construction: it is entered at start, and each pair in outs
        // names a state whose out (false) or out1 (true) has yet to be given a target.
        int32_t start;
        std::vector<std::pair<int32_t, bool>> outs; // dangling exits: state, second choice
    };

    // Every state is created here, so this check alone stops an unrolled repetition from growing
    // without limit. It returns an index because push_back may move the states.
    int32_t add(Pattern::State s) {
        if (out_.states_.size() >= kPatternMaxStates)
            throw CompileError{LSXERR_RE_TOO_LARGE};
        out_.states_.push_back(s);
        return static_cast<int32_t>(out_.states_.size() - 1);
    }
    void patch(const std::vector<std::pair<int32_t, bool>> &outs, int32_t to) {
        for (auto [s, second] : outs)
            (second ? out_.states_[s].out1 : out_.states_[s].out) = to;
    }
    // A split with one choice. Its out1 stays -1, which closure() skips, so it acts as a plain
    // move that consumes no character.
    Frag epsilon() {
        int32_t s = add({Pattern::State::kSplit});
        return {s, {{s, false}}};
    }

    // Each call adds fresh states, even for a node already emitted, which is how repeat() gets
    // independent copies of a body. Only the set index is shared between the copies.
    Frag emit(int n) {
        const Node nd = nodes_[n];
        switch (nd.kind) {
        case Node::kEmpty:
            return epsilon();
        case Node::kSet: {
            Pattern::State st{Pattern::State::kSet};
            st.set = nd.set;
            int32_t s = add(st);
            return {s, {{s, false}}};
        }
        case Node::kConcat: {
            Frag f = emit(nd.kids[0]);
            for (size_t k = 1; k < nd.kids.size(); ++k) {
                Frag g = emit(nd.kids[k]);
                patch(f.outs, g.start);
                f.outs = std::move(g.outs);
            }
            return f;
        }
        case Node::kAlt: {
            // A chain of two-way choices, one per branch but the last.
            Frag result{-1, {}};
            // For "a|b|c" the first split leads to "a" and, through out1, to a second split, which
            // leads to "b" and to "c". The last branch is entered directly. The out1 links are
            // filled within this loop, so the result's exits are just those of the branches.
            int32_t prevSplit = -1;
            for (size_t k = 0; k < nd.kids.size(); ++k) {
                Frag g = emit(nd.kids[k]);
                result.outs.insert(result.outs.end(), g.outs.begin(), g.outs.end());
                int32_t entry = g.start;
                if (k + 1 < nd.kids.size()) {
                    Pattern::State sp{Pattern::State::kSplit};
                    sp.out = g.start;
                    entry = add(sp);
                }
                if (prevSplit < 0)
                    result.start = entry;
                else
                    out_.states_[prevSplit].out1 = entry;
                prevSplit = k + 1 < nd.kids.size() ? entry : -1;
            }
            return result;
        }
        case Node::kRepeat:
            return repeat(nd.kids[0], nd.min, nd.max);
        }
        return epsilon();
    }

    // The node a group or a sequence of one piece stands for.
    int unwrap(int n) const {
        for (;;) {
            const Node &nd = nodes_[n];
            if ((nd.kind == Node::kRepeat && nd.min == 1 && nd.max == 1) ||
                ((nd.kind == Node::kConcat || nd.kind == Node::kAlt) && nd.kids.size() == 1))
                n = nd.kids[0];
            else
                return n;
        }
    }

    // A counted repetition of a counted repetition, (x{a,b}){c,d}, is x repeated any number of
    // times that sums j counts of a to b, for j from c to d: the lengths j*a to j*b. When those
    // ranges leave no gap between them, that is x{c*a,d*b}, whose automaton has one copy of x per
    // count instead of one per pair of counts, and whose states stay few while a value is matched:
    // the nested form lets almost every split of a long value stand, and matching it costs the
    // value's length times the automaton's size.
    bool merged(int &body, uint32_t &lo, uint32_t &hi) const {
        // Looks through groups with unwrap(), so extra parentheses do not hide an inner
        // repetition. The three arguments are changed only when the result is true.
        const Node &inner = nodes_[unwrap(body)];
        if (inner.kind != Node::kRepeat || (inner.min == 1 && inner.max == 1) || hi == 0)
            return false;
        uint64_t a = inner.min, b = inner.max, c = lo, d = hi;
        bool gapless = c == d || a <= 1 || b == kUnbounded || (b > a && c * (b - a) >= a - 1);
        if (!gapless)
            return false;
        // The unbounded marker must not be multiplied as if it were a count. Zero copies stay zero
        // even when repeated without limit, so a zero on either side gives 0.
        auto times = [](uint64_t x, uint64_t y) {
            return x == kUnbounded || y == kUnbounded ? (x && y ? uint64_t{kUnbounded} : 0) : x * y;
        };
        // For example, (x{2,3}){2,4} allows 4 to 6, 6 to 9 or 8 to 12 copies, which together are
        // x{4,12}: min is 2 * 2 and max is 3 * 4. For (x{300}){300} both are 90000, above
        // kPatternMaxBound, and compilation fails.
        uint64_t min = a * c, max = times(b, d);
        if (min > kPatternMaxBound || (max != kUnbounded && max > kPatternMaxBound))
            throw CompileError{LSXERR_RE_TOO_LARGE}; // the nested form would unroll past the bound as well
        body = inner.kids[0];
        lo = static_cast<uint32_t>(min);
        hi = static_cast<uint32_t>(max);
        return true;
    }

    Frag repeat(int body, uint32_t lo, uint32_t hi) {
        // Each pass folds in one inner level until none is left to fold. ((x{2}){3}){4} first
        // becomes (x{2}){12}, then x{24}.
        while (merged(body, lo, hi)) {
        }
        // With no copies allowed the body is not emitted at all, and the fragment matches just the
        // empty string.
        if (hi == 0)
            return epsilon();
        Frag f{-1, {}};
        // Joins a fragment behind what is built so far. A negative start marks f as still empty,
        // so the first fragment becomes f itself.
        auto append = [&](Frag g) {
            if (f.start < 0)
                f = std::move(g);
            else {
                patch(f.outs, g.start);
                f.outs = std::move(g.outs);
            }
        };
        uint32_t copies = lo;
        if (hi == kUnbounded && lo > 0)
            --copies; // the last required copy doubles as the loop body
        for (uint32_t k = 0; k < copies; ++k)
            append(emit(body));
        if (hi == kUnbounded) {
            Frag g = emit(body);
            Pattern::State sp{Pattern::State::kSplit};
            sp.out = g.start;
            // The split leads back into the body through out and leaves through out1. For e{3,}
            // two copies come first and the third is the loop body; for e* the split is also the
            // entry, so the body can be skipped altogether.
            int32_t loop = add(sp);
            patch(g.outs, loop);
            if (lo > 0) // e+: the body first, then the choice of going round again
                append({g.start, {{loop, true}}});
            else
                append({loop, {{loop, true}}});
        } else {
            // e{lo,hi}: hi - lo optional copies, each one the way into the next.
            std::vector<std::pair<int32_t, bool>> exits;
            Frag chain{-1, {}};
            std::vector<std::pair<int32_t, bool>> lastOuts;
            // For e{2,4} two plain copies are followed by a split into a third, whose end leads to
            // a split into a fourth. Leaving at either split, or after the fourth copy, exits the
            // whole repetition, so each count has one path instead of several equivalent ones.
            for (uint32_t k = lo; k < hi; ++k) {
                Frag g = emit(body);
                Pattern::State sp{Pattern::State::kSplit};
                sp.out = g.start;
                int32_t choice = add(sp);
                exits.push_back({choice, true});
                if (chain.start < 0)
                    chain.start = choice;
                else
                    patch(lastOuts, choice);
                lastOuts = std::move(g.outs);
            }
            if (chain.start >= 0) {
                exits.insert(exits.end(), lastOuts.begin(), lastOuts.end());
                chain.outs = std::move(exits);
                append(std::move(chain));
            }
        }
        return f.start < 0 ? epsilon() : f;
    }

    // Only a view of the pattern text, which must outlive the compiler; compile() keeps to this by
    // using a temporary. The position i_ below moves forward only.
    std::u32string_view p_;
    size_t i_ = 0;
    std::vector<Node> nodes_;
    Pattern &out_;
};

// On failure the partly built pattern is destroyed and null is returned, with the number stored if
// error is not null. Success stores 0. Only CompileError is caught, so a failed allocation still
// propagates as an exception.
std::unique_ptr<Pattern> Pattern::compile(std::u32string_view text, uint32_t *error) {
    auto pattern = std::unique_ptr<Pattern>(new Pattern);
    try {
        PatternCompiler(text, *pattern).run();
    } catch (const CompileError &e) {
        if (error)
            *error = e.code;
        return nullptr;
    }
    if (error)
        *error = 0;
    // The states are final now, so one mark for each is enough for every later match. Their
    // initial 0 means not visited.
    pattern->mark_.assign(pattern->states_.size(), 0);
    return pattern;
}

// Adds to into the states reachable from s without consuming a character, following splits. The
// caller moves generation_ on before a step and not between the calls of that step, so states
// reached from several sources are added once. An explicit stack keeps long chains of splits off
// the call stack.
void Pattern::closure(int32_t s, std::vector<int32_t> &into) const {
    std::vector<int32_t> stack{s};
    while (!stack.empty()) {
        int32_t t = stack.back();
        stack.pop_back();
        // The mark also ends the walk on loops that consume nothing, such as the one in "(|a)*". A
        // negative index is the unused second choice of a plain move.
        if (t < 0 || mark_[t] == generation_)
            continue;
        mark_[t] = generation_;
        const State &st = states_[t];
        if (st.kind == State::kSplit) {
            stack.push_back(st.out1);
            stack.push_back(st.out);
        } else {
            into.push_back(t);
        }
    }
}

// Returns the number of the deterministic state for this set of NFA states, creating it if new.
// Sorting comes first because equal sets may arrive in different orders and must give the same
// key, which is the raw bytes of the sorted indices. An empty set is a valid state that never
// accepts.
int32_t Pattern::intern(std::vector<int32_t> &&nfa) const {
    std::sort(nfa.begin(), nfa.end());
    std::string key(reinterpret_cast<const char *>(nfa.data()), nfa.size() * sizeof(int32_t));
    auto it = dindex_.find(key);
    if (it != dindex_.end())
        return it->second;
    DState d;
    d.accept =
        std::any_of(nfa.begin(), nfa.end(), [&](int32_t s) { return states_[s].kind == State::kMatch; });
    std::fill(std::begin(d.ascii), std::end(d.ascii), -1);
    dsize_ += nfa.size() + 1;
    d.nfa = std::move(nfa);
    dstates_.push_back(std::move(d));
    int32_t id = static_cast<int32_t>(dstates_.size() - 1);
    dindex_.emplace(std::move(key), id);
    return id;
}

// One step from state d on character c. The result replaces d: a full cache is cleared on the way,
// after which older state numbers, d included, are no longer valid.
int32_t Pattern::next(int32_t d, char32_t c) const {
    if (c < 128) {
        if (dstates_[d].ascii[c] >= 0)
            return dstates_[d].ascii[c];
    } else {
        auto it = dstates_[d].wide.find(c);
        if (it != dstates_[d].wide.end())
            return it->second;
    }
    // When the counter wraps around, old marks could equal a new generation and hide states, so
    // all are reset and counting restarts at 1, since 0 means not visited.
    if (++generation_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        generation_ = 1;
    }
    std::vector<int32_t> target;
    for (int32_t s : dstates_[d].nfa) {
        const State &st = states_[s];
        if (st.kind == State::kSet && sets_[st.set].contains(c))
            closure(st.out, target);
    }
    // This test comes after target is computed, because clearing destroys the state d it is
    // computed from. For the same reason no edge from d is recorded on this path.
    if (dstates_.size() >= kMaxDStates || dsize_ + target.size() > kMaxCacheEntries) {
        // The cache is full: start it again from the state the match has reached.
        dstates_.clear();
        dindex_.clear();
        dsize_ = 0;
        dstart_ = -1;
        return intern(std::move(target));
    }
    int32_t id = intern(std::move(target));
    if (c < 128) {
        // The state is looked up again by index, since intern() may have moved dstates_ when
        // adding to it.
        dstates_[d].ascii[c] = id;
    } else {
        dstates_[d].wide.emplace(c, id);
        // Wide edges count towards the cache limit, because a value with many different characters
        // can add edges without adding states.
        ++dsize_;
    }
    return id;
}

bool Pattern::match(std::u32string_view value) const {
    // The start state is built at the first match and again after a cache reset, which sets
    // dstart_ back to -1.
    if (dstart_ < 0) {
        std::vector<int32_t> first;
        ++generation_;
        closure(start_, first);
        dstart_ = intern(std::move(first));
    }
    int32_t d = dstart_;
    for (char32_t c : value) {
        // Once the set of NFA states is empty no further character can revive it, so the rest of
        // the value need not be read.
        if (dstates_[d].nfa.empty())
            return false;
        d = next(d, c);
    }
    return dstates_[d].accept;
}

bool Pattern::matchUtf8(std::string_view value) const {
    // Matching an empty value has the useful side effect of building the start state, so that
    // dstart_ is valid below.
    if (dstart_ < 0)
        match(std::u32string_view());
    int32_t d = dstart_;
    bool dead = false;
    // The callback returns false once the automaton has no states left, and dead records that
    // separately, so the result is false then whatever eachUtf8 returns.
    bool ok = eachUtf8(value, [&](char32_t c) {
        if (dstates_[d].nfa.empty()) {
            dead = true;
            return false;
        }
        d = next(d, c);
        return true;
    });
    return ok && !dead && dstates_[d].accept;
}

bool Pattern::matchUtf16(std::u16string_view value) const {
    if (dstart_ < 0)
        match(std::u32string_view());
    // The state is held in a local copy, because next() may reset dstart_ to -1 in the middle of
    // the value while the number it returns stays usable.
    int32_t d = dstart_;
    for (size_t i = 0; i < value.size(); ++i) {
        char32_t c = value[i];
        // Joins a surrogate pair into one code point and steps over its second half: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high half without a low one after it, or a
        // low half alone, falls to the next test and fails the match.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
            value[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (value[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        if (dstates_[d].nfa.empty())
            return false;
        d = next(d, c);
    }
    return dstates_[d].accept;
}

} // namespace quillxsd
