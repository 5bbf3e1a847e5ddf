// The XPath evaluator: the value of an expression tree at a focus (node, position, size), with the
// XPath 1.0 conversions and comparison rules. Every call takes its focus by value, so no
// sub-expression can change the context of its caller.
#include "xml/xslt/xpath/lpxxpint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillxml::xpath {

namespace {

bool compareNumbers(uint8_t op, double a, double b) {
    switch (op) {
    case OpEq:
        return a == b;
    case OpNe:
        return a != b;
    case OpLt:
        return a < b;
    case OpGt:
        return a > b;
    case OpLe:
        return a <= b;
    case OpGe:
        return a >= b;
    }
    raise(ErrOperator, "operator " + std::to_string(op));
}

// The same comparison with the operands' sides exchanged.
uint8_t mirrored(uint8_t op) {
    switch (op) {
    case OpLt:
        return OpGt;
    case OpGt:
        return OpLt;
    case OpLe:
        return OpGe;
    case OpGe:
        return OpLe;
    default:
        return op;
    }
}

bool isSet(const Value &v) {
    return v.kind == Kind::NodeSet;
}

// What tells two string values apart without reading them twice: their length and a hash of their
// text, however it is split into text nodes.
struct TextKey {
    uint64_t hash = 14695981039346656037ull;
    size_t length = 0;
    bool operator<(const TextKey &o) const { return hash != o.hash ? hash < o.hash : length < o.length; }
    bool operator==(const TextKey &o) const = default;
};

TextKey keyOf(const lpxxpctx &c, xmlnode *n) {
    TextKey k;
    StringValueReader r(c, n);
    for (std::string_view p = r.next(); !p.empty(); p = r.next()) {
        for (char ch : p)
            k.hash = (k.hash ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
        k.length += p.size();
    }
    return k;
}

// Whether a member of a and a member of b have the same string value. One node against the others
// is compared with each as far as their first difference; many against many, each value is read
// once for its key, and only nodes of equal keys are compared.
bool anyEqual(const lpxxpctx &c, const NodeVec &a, const NodeVec &b) {
    if (a.size() == 1 || b.size() == 1) {
        xmlnode *one = a.size() == 1 ? a[0] : b[0];
        const NodeVec &others = a.size() == 1 ? b : a;
        return std::any_of(others.begin(), others.end(),
                           [&](xmlnode *n) { return sameStringValue(c, one, n); });
    }
    const NodeVec &fewer = a.size() < b.size() ? a : b, &more = a.size() < b.size() ? b : a;
    std::vector<std::pair<TextKey, xmlnode *>> keys;
    keys.reserve(fewer.size());
    for (xmlnode *n : fewer)
        keys.emplace_back(keyOf(c, n), n);
    std::sort(keys.begin(), keys.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (xmlnode *n : more) {
        TextKey k = keyOf(c, n);
        auto it = std::lower_bound(keys.begin(), keys.end(), k,
                                   [](const auto &x, const TextKey &key) { return x.first < key; });
        for (; it != keys.end() && it->first == k; ++it)
            if (sameStringValue(c, it->second, n))
                return true;
    }
    return false;
}

// Whether a member of a and a member of b have different string values: unless every member of b
// has the value of a's first, its first and one of them differ; else a member of a that differs
// from b's first does.
bool anyDifferent(const lpxxpctx &c, const NodeVec &a, const NodeVec &b) {
    for (xmlnode *n : b)
        if (!sameStringValue(c, a[0], n))
            return true;
    for (size_t i = 1; i < a.size(); ++i)
        if (!sameStringValue(c, a[i], b[0]))
            return true;
    return false;
}

// Whether op holds between a number of a and one of b, their string values read as numbers once
// each: the least of one side against the greatest of the other (a value that is no number makes
// no comparison true).
bool anyNumbers(const lpxxpctx &c, uint8_t op, const NodeVec &a, const NodeVec &b) {
    auto range = [&](const NodeVec &v) {
        double low = std::nan(""), high = std::nan("");
        for (xmlnode *n : v) {
            double d = numberValue(c, n);
            if (std::isnan(d))
                continue;
            low = std::isnan(low) ? d : std::min(low, d);
            high = std::isnan(high) ? d : std::max(high, d);
        }
        return std::pair{low, high};
    };
    auto [lowA, highA] = range(a);
    auto [lowB, highB] = range(b);
    if (op == OpLt || op == OpLe)
        return compareNumbers(op, lowA, highB);
    return compareNumbers(op, highA, lowB);
}

// A node set against anything: true when one member makes the comparison true. String values are
// read where they lie, never built whole, and only as far as a comparison needs.
bool compareSet(const lpxxpctx &c, uint8_t op, const Value &set, const Value &other) {
    if (other.kind == Kind::Boolean)
        return compareNumbers(op, toBoolean(set) ? 1 : 0, other.b ? 1 : 0);
    const NodeVec &nodes = set.nodes();
    if (nodes.empty())
        return false;
    if (other.kind == Kind::NodeSet) {
        const NodeVec &others = other.nodes();
        if (others.empty())
            return false;
        if (op == OpEq)
            return anyEqual(c, nodes, others);
        if (op == OpNe)
            return anyDifferent(c, nodes, others);
        return anyNumbers(c, op, nodes, others);
    }
    if (other.kind == Kind::Number || (op != OpEq && op != OpNe)) {
        // A string (or a fragment's string value) is compared as a number by <, <=, > and >=.
        double o = toNumber(c, other);
        return std::any_of(nodes.begin(), nodes.end(),
                           [&](xmlnode *n) { return compareNumbers(op, numberValue(c, n), o); });
    }
    // A string, or a fragment's string value.
    std::string converted;
    const std::string &o = other.kind == Kind::String ? other.s : (converted = toString(c, other));
    bool equal = op == OpEq;
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](xmlnode *n) { return stringValueIs(c, n, o) == equal; });
}

bool compare(const lpxxpctx &c, uint8_t op, const Value &l, const Value &r) {
    if (isSet(l))
        return compareSet(c, op, l, r);
    if (isSet(r))
        return compareSet(c, mirrored(op), r, l);
    if (op == OpEq || op == OpNe) {
        bool eq;
        if (l.kind == Kind::Boolean || r.kind == Kind::Boolean)
            eq = toBoolean(l) == toBoolean(r);
        else if (l.kind == Kind::Number || r.kind == Kind::Number)
            eq = toNumber(c, l) == toNumber(c, r);
        else
            eq = toString(c, l) == toString(c, r);
        return op == OpEq ? eq : !eq;
    }
    return compareNumbers(op, toNumber(c, l), toNumber(c, r));
}

double arithmetic(uint8_t op, double a, double b) {
    switch (op) {
    case OpAdd:
        return a + b;
    case OpSub:
        return a - b;
    case OpMul:
        return a * b;
    case OpDiv:
        return a / b;
    case OpMod: {
        // Truncating division: the remainder keeps the dividend's sign. Whole numbers that a 64-bit
        // integer holds exactly (positions, counts) take the integer remainder, which is fmod's.
        constexpr double Exact = 9007199254740992.0; // 2^53
        if (a == std::trunc(a) && b == std::trunc(b) && std::fabs(a) < Exact && std::fabs(b) < Exact &&
            b != 0) {
            double r = static_cast<double>(static_cast<int64_t>(a) % static_cast<int64_t>(b));
            return r == 0 && std::signbit(a) ? -0.0 : r;
        }
        return std::fmod(a, b);
    }
    }
    raise(ErrOperator, "operator " + std::to_string(op));
}

// Inside an operator a fragment stands for the node set of its root.
Value asOperand(Value v) {
    if (v.kind == Kind::Fragment && v.frag) {
        xmlnode *root = v.frag->root;
        return Value::nodeSet({root});
    }
    return v;
}

// An operand of a comparison or of arithmetic, which only reads it: a variable's value where the
// stylesheet holds it (no binding changes while an expression is evaluated), else the value of the
// expression, kept in own.
const Value &operand(lpxxpctx &c, const Expr *e, const Focus &f, Value &own) {
    switch (e->kind) {
    case ExVar:
        if (c.variableRef)
            if (const Value *v = c.variableRef(e->text); v && v->kind != Kind::Fragment)
                return *v;
        break;
    case ExLiteral: // made where it is kept, without a value moved there
        own.kind = Kind::String;
        own.s = e->text;
        return own;
    case ExNumber:
        own.kind = Kind::Number;
        own.n = e->num;
        return own;
    default:
        break;
    }
    own = evaluate(c, e, f);
    if (own.kind == Kind::Fragment && own.frag)
        own = asOperand(std::move(own));
    return own;
}

Value evalOp(lpxxpctx &c, const Expr *e, const Focus &f) {
    if (e->op == OpNeg) {
        if (!e->left)
            raise(ErrNoOperand, "unary minus without its operand");
        return Value::number(-toNumber(c, evaluate(c, e->left, f)));
    }
    if (!e->left || !e->right)
        raise(ErrNoOperand, "operator without both operands");
    if (e->op == OpOr || e->op == OpAnd) {
        bool l = toBoolean(evaluate(c, e->left, f));
        if (e->op == OpOr ? l : !l)
            return Value::boolean(l);
        return Value::boolean(toBoolean(evaluate(c, e->right, f)));
    }
    if (e->op == OpUnion) {
        Value l = asOperand(evaluate(c, e->left, f));
        Value r = asOperand(evaluate(c, e->right, f));
        if (!isSet(l) || !isSet(r))
            raise(ErrKind, "a union of values that are not node sets");
        return Value::nodeSet(unite(c, l.takeNodes(), r.takeNodes()));
    }
    if (e->op > OpMod)
        raise(ErrOperator, "operator " + std::to_string(e->op));
    Value ownLeft, ownRight;
    const Value &l = operand(c, e->left, f, ownLeft);
    const Value &r = operand(c, e->right, f, ownRight);
    Value v = e->op <= OpGe ? Value::boolean(compare(c, e->op, l, r))
                            : Value::number(arithmetic(e->op, toNumber(c, l), toNumber(c, r)));
    // The operands' lists are done with.
    giveList(c, ownLeft);
    giveList(c, ownRight);
    return v;
}

} // namespace

Value evaluate(lpxxpctx &c, const Expr *e, const Focus &f) {
    switch (e->kind) {
    case ExPath:
        return Value::nodeSet(evalPath(c, e, f));
    case ExCall:
        return callFunction(c, e, f);
    case ExVar:
        if (c.variable)
            return c.variable(e->text);
        // A context without a stylesheet binds no variables.
        raise(ErrVariable, "variable " + e->text + " is not defined");
    case ExOp:
        return evalOp(c, e, f);
    case ExLiteral:
        return Value::string(e->text);
    case ExNumber:
        return Value::number(e->num);
    }
    raise(ErrOperator, "expression kind " + std::to_string(e->kind));
}

} // namespace quillxml::xpath
