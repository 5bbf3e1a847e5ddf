// The XPath parser: recursive descent over the lexer's tokens into the expression tree, one
// function per grammar level, operators built left-deep. Trees deeper than MaxDepth are refused,
// so that neither the parse nor a later evaluation can run out of stack.
#include "xml/xslt/xpath/lpxxplex.h"

namespace quillxml::xpath {

namespace {

// Bounds two things separately: how deep orExpr() may nest while parsing, and how high the
// finished tree may grow.
constexpr int MaxDepth = 400;

// Nodes and steps live in the caller's tree and are linked by raw pointers, so the tree's
// containers must not move their elements as they grow. The parser looks one token ahead through
// peek() and does not back up.
class Parser {
public:
    Parser(lpxxpctx &c, std::vector<Token> tokens, xpexpr &tree)
        : c_(c), t_(std::move(tokens)), tree_(tree) {}

    // Whatever is left after a complete expression is an error, which is how "a )" and "1 2" are
    // refused.
    Expr *whole() {
        Expr *e = orExpr();
        if (peek().kind != TkEnd)
            fail(ErrSyntax, "unexpected token");
        return e;
    }

private:
    const Token &peek() const { return t_[i_]; }
    // Stays on the last token, which is the end token, however often it is called. That keeps
    // peek() in range after an early end such as "(1".
    const Token &take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }

    // Reports the offset of the token still ahead. Code that has already taken the offending token
    // calls raise() with that token's own offset instead.
    [[noreturn]] void fail(int number, const std::string &what) const {
        raise(number, what + " at offset " + std::to_string(peek().offset));
    }

    Expr *make(uint8_t kind) {
        Expr &e = tree_.exprs.emplace_back();
        e.kind = kind;
        return &e;
    }

    // Every operand hangs below its operator: the height of the tree bounds the evaluator's depth.
    int height(const Expr *e) const { return e->height; }
    // The limit is checked as each node is finished, so a tree that grows too high is refused
    // while it is being built, before anything walks it.
    void setHeight(const Expr *e, int h) {
        if (h > MaxDepth)
            fail(ErrTooDeep, "expression nested deeper than " + std::to_string(MaxDepth));
        const_cast<Expr *>(e)->height = h;
    }

    // A null right side marks a unary operator; unaryExpr() passes it for negation.
    Expr *binary(uint8_t op, Expr *l, Expr *r) {
        Expr *e = make(ExOp);
        e->op = op;
        e->left = l;
        e->right = r;
        // Long flat chains gain height too: in "1+1+1" the second sum sits on top of the first, so
        // every further term adds a level although nothing is nested.
        setHeight(e, 1 + std::max(height(l), r ? height(r) : 0));
        return e;
    }

    // Counts the nesting of parentheses, predicates and arguments while they are parsed.
    struct Nest {
        explicit Nest(Parser &p) : p_(p) {
            // If this raises, the destructor does not run and the count stays one too high. That
            // has no effect, because the exception ends the whole parse.
            if (++p_.depth_ > MaxDepth)
                p_.fail(ErrTooDeep, "expression nested deeper than " + std::to_string(MaxDepth));
        }
        ~Nest() { --p_.depth_; }
        Parser &p_;
    };

    // Parentheses, predicates and arguments all come back in through this method, so a single Nest
    // here counts every kind of nesting. The methods below it go from the loosest operator to the
    // tightest.
    Expr *orExpr() {
        Nest nest(*this);
        Expr *l = andExpr();
        while (peek().kind == TkOr) {
            take();
            l = binary(OpOr, l, andExpr());
        }
        return l;
    }
    Expr *andExpr() {
        Expr *l = eqExpr();
        while (peek().kind == TkAnd) {
            take();
            l = binary(OpAnd, l, eqExpr());
        }
        return l;
    }
    Expr *eqExpr() {
        Expr *l = relExpr();
        // Equality binds looser than the relations, so "a = b < c" compares a with the result of b
        // < c.
        while (peek().kind == TkEq || peek().kind == TkNe) {
            uint8_t op = take().kind == TkEq ? OpEq : OpNe;
            l = binary(op, l, relExpr());
        }
        return l;
    }
    Expr *relExpr() {
        Expr *l = addExpr();
        for (;;) {
            uint8_t k = peek().kind, op;
            if (k == TkLt)
                op = OpLt;
            else if (k == TkGt)
                op = OpGt;
            else if (k == TkLe)
                op = OpLe;
            else if (k == TkGe)
                op = OpGe;
            else
                return l;
            take();
            l = binary(op, l, addExpr());
        }
    }
    Expr *addExpr() {
        Expr *l = multExpr();
        // The loop puts the tree so far on the left, so "1 - 2 - 3" is (1 - 2) - 3. Recursing on
        // the right would give 1 - (2 - 3).
        while (peek().kind == TkPlus || peek().kind == TkMinus) {
            uint8_t op = take().kind == TkPlus ? OpAdd : OpSub;
            l = binary(op, l, multExpr());
        }
        return l;
    }
    Expr *multExpr() {
        Expr *l = unaryExpr();
        for (;;) {
            uint8_t k = peek().kind, op;
            if (k == TkMul)
                op = OpMul;
            else if (k == TkDiv)
                op = OpDiv;
            else if (k == TkMod)
                op = OpMod;
            else
                return l;
            take();
            l = binary(op, l, unaryExpr());
        }
    }
    Expr *unaryExpr() {
        bool negative = false;
        // Signs are counted by parity in a loop, so a hundred thousand of them need neither stack
        // nor height. "--1" leaves just 1, and "---1" a single negation.
        while (peek().kind == TkMinus) {
            take();
            negative = !negative;
        }
        // The operand is a whole union, so "-a | b" negates a | b, while in "-a * b" only a is
        // negated.
        Expr *e = unionExpr();
        return negative ? binary(OpNeg, e, nullptr) : e;
    }
    Expr *unionExpr() {
        Expr *l = pathExpr();
        while (peek().kind == TkPipe) {
            take();
            l = binary(OpUnion, l, pathExpr());
        }
        return l;
    }

    Expr *pathExpr() {
        const Token &t = peek();
        // The first token decides. The lexer has already told names followed by '(' apart, so a
        // function call goes to filterExpr() and a node type such as text() starts a step.
        if (t.beginsStep() || t.kind == TkSlash || t.kind == TkSlashSlash) {
            Expr *e = make(ExPath);
            locationPath(e, true);
            return e;
        }
        return filterExpr();
    }

    Expr *filterExpr() {
        Expr *primary = primaryExpr();
        uint8_t k = peek().kind;
        // With no predicate or slash behind it the primary is returned as it is, without a path
        // around it.
        if (k != TkLBracket && k != TkSlash && k != TkSlashSlash)
            return primary;
        Expr *e = make(ExPath);
        // The primary becomes predicate 0 of a filter step and the real predicates follow it:
        // "$x[1]/a" is a filter step holding $x and 1, then a child step a.
        Step &s = tree_.steps.emplace_back();
        s.axis = AxFilter;
        s.preds.push_back(primary);
        int h = height(primary);
        predicates(s, h);
        e->steps.push_back(&s);
        // Must be set before locationPath(), which starts its own maximum from this height.
        setHeight(e, h + 1);
        if (peek().kind == TkSlash || peek().kind == TkSlashSlash)
            locationPath(e, false);
        return e;
    }

    // Reads the predicates that follow and raises h to the highest of them, so that the path
    // containing the step can be given its height.
    void predicates(Step &s, int &h) {
        while (peek().kind == TkLBracket) {
            take();
            Expr *p = orExpr();
            if (peek().kind != TkRBracket)
                fail(ErrBracket, "predicate not closed by ']'");
            take();
            s.preds.push_back(p);
            h = std::max(h, height(p));
        }
        // In a filter step entry 0 is the primary expression and not a predicate, so it must not
        // make the step positional or timed; callsTimed() looks at it separately.
        for (size_t i = s.axis == AxFilter ? 1 : 0; i < s.preds.size(); ++i) {
            s.positional = s.positional || mayBeNumeric(s.preds[i]);
            s.timed = s.timed || callsTimed(s.preds[i]);
        }
    }

    // Steps after a path's start (or a filter step) until the path ends.
    void locationPath(Expr *e, bool start) {
        int h = height(e);
        bool first = start;
        for (;;) {
            // 0 stands for '/', 1 for '//' and 2 for no separator, which happens only at the start
            // of a relative path.
            uint8_t sep = 2;
            if (peek().kind == TkSlash || peek().kind == TkSlashSlash) {
                sep = take().kind == TkSlash ? 0 : 1;
            } else if (!first) {
                break;
            }
            if (first && sep != 2)
                e->op = 1; // absolute
            // A lone '/' is complete when no step can follow, as in "count(/)" or "f(/, /)". This
            // applies to the start alone: the slash ending "a/" goes on to step(), which raises
            // the error.
            if (first && !peek().beginsStep()) {
                if (sep == 0)
                    break; // the root alone
                fail(ErrSyntax, sep == 1 ? "'//' without a step" : "a path without a step");
            }
            first = false;
            if (sep == 1) {
                // '//' is short for /descendant-or-self::node()/, so that step is put in before
                // the one written.
                Step &any = tree_.steps.emplace_back();
                any.axis = AxDescendantOrSelf;
                any.test = TestNode;
                e->steps.push_back(&any);
            }
            // Looked at before step() consumes the token, since afterwards "." could not be told
            // from self::node().
            bool abbreviated = peek().kind == TkDot || peek().kind == TkDotDot;
            Step &s = step();
            // '.' and '..' stand for a whole step: XPath gives them no predicates.
            if (abbreviated && peek().kind == TkLBracket)
                fail(ErrSyntax, "a predicate after '.' or '..'");
            predicates(s, h);
            // descendant-or-self::node()/child::x is descendant::x when no predicate counts
            // positions among the children of one parent.
            if (sep == 1 && !s.positional && (s.axis == AxChild || s.axis == AxChildImplied)) {
                // "//b" becomes one descendant step, but "//b[1]" keeps both, because it asks for
                // the first b of each parent. The dropped step stays in the tree's storage, merely
                // without a path that refers to it.
                e->steps.pop_back();
                s.axis = AxDescendant;
            }
            e->steps.push_back(&s);
            if (peek().kind != TkSlash && peek().kind != TkSlashSlash)
                break;
        }
        // Only predicates add height. The steps are read in a loop and listed side by side, so a
        // long path does not get higher.
        setHeight(e, h + 1);
    }

    Step &step() {
        Step &s = tree_.steps.emplace_back();
        // A copy, because t is replaced below when an axis or '@' comes before the node test.
        Token t = take();
        bool optionalTest = false;
        if (t.kind == TkAxis) {
            // Cannot be 0: the lexer has already refused unknown axis names.
            s.axis = static_cast<uint8_t>(axisCode(t.text));
            t = take();
        } else if (t.kind == TkAt) {
            s.axis = AxAttribute;
            t = take();
        } else if (t.kind == TkDot || t.kind == TkDotDot) {
            s.axis = t.kind == TkDot ? AxSelf : AxParent;
            s.test = TestNode;
            optionalTest = true;
        } else {
            // Kept distinct from a written child axis: "a" gives axis 14 and "child::a" gives 4.
            // Code that means either has to test both, as locationPath() does.
            s.axis = AxChildImplied;
        }
        if (optionalTest)
            return s; // '.' and '..' take no node test
        switch (t.kind) {
        case TkNameTest:
            s.test = TestName;
            s.name = toData(c_, t.text);
            s.ns = toData(c_, t.ns);
            break;
        case TkWildcard:
            s.test = TestAny;
            s.ns = toData(c_, t.ns);
            break;
        case TkNodeType:
            if (t.text == "comment")
                s.test = TestComment;
            else if (t.text == "text")
                s.test = TestText;
            else if (t.text == "node")
                s.test = TestNode;
            else {
                s.test = TestPI;
                // Only processing-instruction takes an argument. For the other node types the ')'
                // must follow at once, since the lexer has consumed the '('.
                if (peek().kind == TkLiteral) {
                    s.test = TestPINamed;
                    s.name = toData(c_, take().text);
                } else if (peek().kind != TkRParen) {
                    fail(ErrSyntax, "processing-instruction() takes a literal");
                }
            }
            if (peek().kind != TkRParen)
                fail(ErrParen, "node type not closed by ')'");
            take();
            break;
        default:
            raise(ErrSyntax, "no node test at offset " + std::to_string(t.offset));
        }
        return s;
    }

    Expr *primaryExpr() {
        Token t = take();
        switch (t.kind) {
        case TkLParen: {
            // Parentheses leave no node behind, so "(a)" has the same tree as "a". They still
            // matter in "(a)[2]", where the predicate then applies to the whole result through a
            // filter step.
            Expr *e = orExpr();
            if (peek().kind != TkRParen)
                fail(ErrParen, "'(' not closed by ')'");
            take();
            return e;
        }
        case TkLiteral: {
            Expr *e = make(ExLiteral);
            e->text = std::move(t.text);
            return e;
        }
        case TkVar: {
            Expr *e = make(ExVar);
            // Namespace and local name are joined into one text: $p:x with p bound to urn:p gives
            // "urn:p:x".
            e->text = t.ns.empty() ? t.text : t.ns + ":" + t.text;
            return e;
        }
        case TkNumber: {
            Expr *e = make(ExNumber);
            e->num = strToNum(t.text);
            return e;
        }
        case TkFunction:
            return call(t);
        default:
            raise(ErrSyntax, "unexpected token at offset " + std::to_string(t.offset));
        }
    }

    Expr *call(Token &t) {
        Expr *e = make(ExCall);
        e->text = std::move(t.text);
        e->ns = std::move(t.ns);
        // Looked up by local name even for a prefixed call, so a nonzero code alone does not prove
        // a core function; the namespace has to be checked as well.
        e->code = functionCode(e->text);
        e->nsAt = c_.nsNode;
        int h = 1;
        if (peek().kind != TkRParen) {
            for (;;) {
                // After a comma another argument is required: in "f(1,)" the ')' reaches
                // primaryExpr(), which refuses it.
                Expr *a = orExpr();
                e->args.push_back(a);
                h = std::max(h, height(a));
                if (peek().kind == TkComma) {
                    take();
                    continue;
                }
                if (peek().kind != TkRParen)
                    fail(ErrParen, "argument list not closed by ')'");
                break;
            }
        }
        take();
        // A core function called with a number of arguments it does not take is refused before
        // anything runs; a call in a namespace may be an extension function's.
        if (e->ns.empty())
            checkArity(e);
        setHeight(e, h + 1);
        return e;
    }

    lpxxpctx &c_;
    std::vector<Token> t_;
    size_t i_ = 0;
    xpexpr &tree_;
    // The number of orExpr() calls now active, changed only by Nest.
    int depth_ = 0;
};

// Looks for last (17) and position (24) in operands and arguments. Steps of paths are not
// searched, because position() in a nested predicate, as in b[c[position()=1]], counts within that
// inner step.
bool usesPosition(const Expr *e) {
    if (!e)
        return false;
    if (e->kind == ExCall && (e->code == 17 || e->code == 24))
        return true;
    if (usesPosition(e->left) || usesPosition(e->right))
        return true;
    for (const Expr *a : e->args)
        if (usesPosition(a))
            return true;
    return false;
}

} // namespace

// True when a predicate might select by position, either by being a number or by calling
// position() or last(). When in doubt the answer is true, which makes locationPath() keep the
// longer form of '//'.
bool mayBeNumeric(const Expr *e) {
    if (usesPosition(e))
        return true;
    switch (e->kind) {
    case ExNumber:
    // The type of a variable's value is not known while parsing.
    case ExVar:
        return true;
    case ExOp:
        // Relies on the arithmetic operators having consecutive codes from OpAdd to OpNeg, with
        // comparisons below and union above them.
        return e->op >= OpAdd && e->op <= OpNeg;
    case ExCall:
        if (!e->ns.empty())
            return true; // an extension function may answer anything
        switch (e->code) {
        case 1:
        case 4:
        case 9:
        case 16:
        case 22:
        case 26:
        case 35: // booleans
        case 3:
        case 18:
        case 19:
        case 20:
        case 21:
        case 27:
        case 29:
        case 30: // strings
        case 31:
        case 34: // strings
        case 6:
        case 14: // nodes
            return false;
        // Number functions such as count (5) and string-length (28) end here, along with unknown
        // names and the functions not listed above.
        default:
            return true;
        }
    default:
        return false;
    }
}

bool callsTimed(const Expr *e) {
    if (!e)
        return false;
    // document(), generate-id() and key(), and any function that is not one of the library's.
    if (e->kind == ExCall &&
        (!e->ns.empty() || e->code == 0 || e->code == 7 || e->code == 13 || e->code == 15))
        return true;
    if (callsTimed(e->left) || callsTimed(e->right))
        return true;
    for (const Expr *a : e->args)
        if (callsTimed(a))
            return true;
    // The predicates of a step were summed up in its timed flag when it was parsed. The primary of
    // a filter step is not part of that flag, so in "document('a')/b" the call is found through
    // entry 0.
    for (const Step *s : e->steps)
        if (s->timed || (s->axis == AxFilter && callsTimed(s->preds[0])))
            return true;
    return false;
}

// The caller owns the returned tree. If lexing or parsing raises, the unique_ptr frees what was
// built. The whole text is cut into tokens first, so a lexer error anywhere comes before any
// parser error.
xpexpr *parse(lpxxpctx &c, const std::string &text) {
    auto tree = std::make_unique<xpexpr>();
    tree->root = Parser(c, tokenize(c, text), *tree).whole();
    return tree.release();
}

} // namespace quillxml::xpath
