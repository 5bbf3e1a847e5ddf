// The XPath evaluator: the value of an expression tree at a focus (node, position, size), with the
// XPath 1.0 conversions and comparison rules. Every call takes its focus by value, so no
// sub-expression can change the context of its caller.
#include "xml/xslt/xpath/lpxxpint.h"

#include <cmath>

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

bool compareStrings(uint8_t op, const std::string &a, const std::string &b) {
    if (op == OpEq)
        return a == b;
    if (op == OpNe)
        return a != b;
    return compareNumbers(op, strToNum(a), strToNum(b));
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

// A node set against anything: true when one member makes the comparison true.
bool compareSet(const lpxxpctx &c, uint8_t op, const Value &set, const Value &other) {
    if (other.kind == Kind::Boolean)
        return compareNumbers(op, toBoolean(set) ? 1 : 0, other.b ? 1 : 0);
    std::string sv;
    if (other.kind == Kind::NodeSet) {
        std::vector<std::string> right;
        right.reserve(other.nodes().size());
        for (xmlnode *n : other.nodes())
            right.push_back(stringValue(c, n));
        for (xmlnode *n : set.nodes()) {
            sv.clear();
            appendStringValue(c, n, sv);
            for (const std::string &r : right)
                if (compareStrings(op, sv, r))
                    return true;
        }
        return false;
    }
    if (other.kind == Kind::Number) {
        for (xmlnode *n : set.nodes()) {
            sv.clear();
            appendStringValue(c, n, sv);
            if (compareNumbers(op, strToNum(sv), other.n))
                return true;
        }
        return false;
    }
    // A string, or a fragment's string value.
    std::string converted;
    const std::string &o = other.kind == Kind::String ? other.s : (converted = toString(c, other));
    for (xmlnode *n : set.nodes()) {
        sv.clear();
        appendStringValue(c, n, sv);
        if (compareStrings(op, sv, o))
            return true;
    }
    return false;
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
    case OpMod:
        // Truncating division: the remainder keeps the dividend's sign.
        return std::fmod(a, b);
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
