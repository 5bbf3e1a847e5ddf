// The formula is read from the op-code map of the compiled expression, term by term, and every
// operator applies XPath 1.0's conversions as Xalan does: numbers through Xalan's own arithmetic
// and string-to-number conversion, a node-set's number and string from its first node, and
// comparisons with a node-set true when some node (or pair of nodes) compares true.
#include "xforms/xpath/SimpleFormula.h"

#include <xalanc/PlatformSupport/DoubleSupport.hpp>
#include <xalanc/XPath/XPath.hpp>

namespace xforms {

namespace {

using xalanc::DoubleSupport;
using xalanc::XPathExpression;
using xercesc::DOMNode;

xalanc::MemoryManager &memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

// Equality and inequality compare strings or booleans when neither operand calls for numbers,
// while the four relations compare numbers whatever the operands are. compare branches on this.
bool isEquality(int op) {
    return op == XPathExpression::eOP_EQUALS || op == XPathExpression::eOP_NOTEQUALS;
}

} // namespace

// One operand or result during evaluation. kind says which field counts; the others may hold
// leftovers, because value() reuses one Value for an operand and then for the result. After a
// comparison of two paths, for example, kind is BOOLEAN while nodes still holds the left path's
// nodes.
struct SimpleFormula::Value {
    enum Kind { NODES, NUMBER, STRING, BOOLEAN };
    Kind kind = NUMBER;
    double number = 0;
    bool boolean = false;
    std::u16string text;
    std::vector<DOMNode *> nodes;

    double toNumber() const {
        switch (kind) {
        case NODES:
            // The walk delivers nodes in document order, so the front one is the first node
            // XPath's number() asks for. An empty set is NaN, not 0.
            return nodes.empty() ? DoubleSupport::getNaN() : SimplePathEvaluator::numberOfNode(nodes.front());
        case STRING:
            return DoubleSupport::toDouble(text.c_str(), memory());
        case BOOLEAN:
            return boolean ? 1 : 0;
        default:
            return number;
        }
    }
    bool toBoolean() const {
        switch (kind) {
        case NODES:
            return !nodes.empty();
        case STRING:
            // Only the length counts: the strings "0" and "false" are both true.
            return !text.empty();
        case BOOLEAN:
            return boolean;
        default:
            return !DoubleSupport::isNaN(number) && number != 0;
        }
    }
};

// Slot 0 holds the XPATH op, slot 1 the length of the whole map, and the single top term starts at
// slot 2 with its own length in slot 3. A null result means the expression is not of this form,
// and the partly filled formula is dropped with it.
std::unique_ptr<SimpleFormula> SimpleFormula::read(const XPathExpression &map,
                                                   const SimplePathEvaluator &paths) {
    if (map.opCodeMapSize() < 3 || map.getOpCodeMapValue(0) != XPathExpression::eOP_XPATH)
        return nullptr;
    std::unique_ptr<SimpleFormula> formula(new SimpleFormula(paths));
    // readTerm has to come first: its success proves that slot 3 exists, which a map of three
    // slots would not have. The lengths must then agree, so that nothing follows the term: a lone
    // number literal takes 4 slots and the whole map 2 + 4 = 6.
    if (!formula->readTerm(map, 2, formula->root_) ||
        2 + map.getOpCodeMapValue(3) != map.getOpCodeMapValue(1) ||
        XPathExpression::OpCodeMapSizeType(map.getOpCodeMapValue(1)) > map.opCodeMapSize())
        return nullptr;
    return formula;
}

std::unique_ptr<SimpleFormula> SimpleFormula::ofWhole(const SimplePathEvaluator::Rewritten &whole,
                                                      const SimplePathEvaluator &paths) {
    if (whole.whole == SimplePathEvaluator::WHOLE_NONE || whole.path >= paths.size())
        return nullptr;
    std::unique_ptr<SimpleFormula> formula(new SimpleFormula(paths));
    Term t;
    t.kind = whole.whole == SimplePathEvaluator::WHOLE_SUM     ? Term::SUM
             : whole.whole == SimplePathEvaluator::WHOLE_COUNT ? Term::COUNT
                                                               : Term::PATH;
    t.path = whole.path;
    // The term pushed next gets index 0, so the list of calls can name it beforehand.
    formula->calls_.push_back(0);
    formula->terms_.push_back(std::move(t));
    formula->root_ = 0;
    return formula;
}

// Recursive descent that appends operands before their operator. For path 0 times 2 plus path 1
// the terms are 0: path, 1: number, 2: product, 3: path, 4: sum, with root 4 and calls_ holding 0
// and 3. On failure, terms and calls already appended stay behind, so the caller must discard the
// formula; term is set only on success.
bool SimpleFormula::readTerm(const XPathExpression &map, int pos, size_t &term) {
    const int size = int(map.opCodeMapSize());
    // Reading outside the map yields ENDOP, which is no term, so the checks below can look ahead
    // before the lengths they rely on are proved.
    auto slot = [&](int i) {
        return i >= 0 && i < size ? map.getOpCodeMapValue(i) : XPathExpression::eENDOP;
    };
    const int op = slot(pos);
    const int length = slot(pos + 1);
    if (length < 3 || pos + length > size)
        return false;
    Term t;
    switch (op) {
    case XPathExpression::eOP_GROUP: {
        // (e) is e; the group's length is the operand's and its own two slots.
        return 2 + slot(pos + 3) == length && readTerm(map, pos + 2, term);
    }
    case XPathExpression::eOP_NUMBERLIT:
        if (length != 4)
            return false;
        t.kind = Term::NUMBER;
        t.number = map.getNumberLiteral(slot(pos + 2));
        break;
    case XPathExpression::eOP_LITERAL: {
        const int token = slot(pos + 2);
        if (length != 3 || token < 0 || XPathExpression::TokenQueueSizeType(token) >= map.tokenQueueSize())
            return false;
        const xalanc::XalanDOMString &s = map.getToken(token)->str();
        t.kind = Term::STRING;
        // The text is copied, as numbers and path indexes are, so the finished formula needs the
        // path evaluator to outlive it but not the compiled expression.
        t.text.assign(s.c_str(), s.length());
        t.number = DoubleSupport::toDouble(t.text.c_str(), memory());
        break;
    }
    case XPathExpression::eOP_NEG: {
        size_t operand = 0;
        // The operand must fill the negation exactly: for -5 the literal takes 4 slots and the
        // negation 6.
        if (2 + slot(pos + 3) != length || !readTerm(map, pos + 2, operand))
            return false;
        t.kind = Term::NEGATE;
        t.left = operand;
        break;
    }
    case XPathExpression::eOP_EXTFUNCTION: {
        // One argument, the path's number: [op, 9, namespace, name, NUMBERLIT, 4, n, token, ENDOP].
        if (!SimplePathEvaluator::isCall(map, pos) || length != 9 ||
            slot(pos + 4) != XPathExpression::eOP_NUMBERLIT || slot(pos + 5) != 4 ||
            slot(pos + 8) != XPathExpression::eENDOP)
            return false;
        const double number = map.getNumberLiteral(slot(pos + 6));
        // Written as a negated range so that NaN is refused too. The cast to size_t runs only once
        // the range holds, since converting a double outside it would be undefined, and it then
        // refuses fractions: 1.5 becomes 1, which differs.
        if (!(number >= 0 && number < double(paths_.size())) || number != double(size_t(number)))
            return false;
        const xalanc::XalanDOMString &name = map.getToken(slot(pos + 3))->str();
        t.kind = name == SimplePathEvaluator::SUM     ? Term::SUM
                 : name == SimplePathEvaluator::COUNT ? Term::COUNT
                                                      : Term::PATH;
        t.path = size_t(number);
        // This is the index the term receives at the end of this method; nothing may be appended
        // to terms_ in between.
        calls_.push_back(terms_.size());
        break;
    }
    case XPathExpression::eOP_OR:
    case XPathExpression::eOP_AND:
    case XPathExpression::eOP_NOTEQUALS:
    case XPathExpression::eOP_EQUALS:
    case XPathExpression::eOP_LTE:
    case XPathExpression::eOP_LT:
    case XPathExpression::eOP_GTE:
    case XPathExpression::eOP_GT:
    case XPathExpression::eOP_PLUS:
    case XPathExpression::eOP_MINUS:
    case XPathExpression::eOP_MULT:
    case XPathExpression::eOP_DIV:
    case XPathExpression::eOP_MOD: {
        // The calls are listed as written: the left operand's before the right one's.
        const int left = pos + 2;
        // With two path calls of 9 slots each and the operator at 2, the left operand starts at 4
        // and the right one at 13; the operator's length must be 2 + 9 + 9 = 20.
        const int right = left + slot(left + 1);
        size_t a = 0, b = 0;
        if (slot(left + 1) < 3 || !readTerm(map, left, a) || 2 + slot(left + 1) + slot(right + 1) != length ||
            !readTerm(map, right, b))
            return false;
        // The last test relies on the order of Xalan's op codes: among the operators let in here,
        // the comparisons go up to eOP_GT and the arithmetic ones lie above it.
        t.kind = op == XPathExpression::eOP_OR    ? Term::OR
                 : op == XPathExpression::eOP_AND ? Term::AND
                 : op <= XPathExpression::eOP_GT  ? Term::COMPARE
                                                  : Term::ARITHMETIC;
        t.op = op;
        t.left = a;
        t.right = b;
        break;
    }
    default:
        return false;
    }
    // Taken only now, because reading the operands has appended their terms.
    term = terms_.size();
    terms_.push_back(std::move(t));
    return true;
}

// Evaluates the term at index into out, whose former content does not matter. The left operand is
// computed in out itself, so each case must finish reading it before changing its kind.
void SimpleFormula::value(size_t index, DOMNode *context, Value &out) const {
    const Term &t = terms_[index];
    switch (t.kind) {
    case Term::PATH:
        out.kind = Value::NODES;
        // evaluate appends, and out may still hold the left operand of an "and": without clearing,
        // an empty right path would count as true.
        out.nodes.clear();
        paths_.evaluate(t.path, context, out.nodes);
        return;
    case Term::SUM:
    case Term::COUNT: {
        SimplePathEvaluator::Rewritten call;
        call.whole = t.kind == Term::SUM ? SimplePathEvaluator::WHOLE_SUM : SimplePathEvaluator::WHOLE_COUNT;
        call.path = t.path;
        out.kind = Value::NUMBER;
        out.number = paths_.evaluateNumber(call, context);
        return;
    }
    case Term::NUMBER:
        out.kind = Value::NUMBER;
        out.number = t.number;
        return;
    case Term::STRING:
        out.kind = Value::STRING;
        out.text = t.text;
        return;
    case Term::NEGATE:
        value(t.left, context, out);
        // The conversion depends on the operand's kind, so kind is set to NUMBER afterwards.
        out.number = DoubleSupport::negative(out.toNumber());
        out.kind = Value::NUMBER;
        return;
    case Term::AND:
    case Term::OR: {
        // Xalan decides the right operand only when the left one leaves the answer open.
        value(t.left, context, out);
        bool result = out.toBoolean();
        // True for "and" after a true left operand and for "or" after a false one; otherwise the
        // left result is already the answer.
        if (result == (t.kind == Term::AND)) {
            value(t.right, context, out);
            result = out.toBoolean();
        }
        out.kind = Value::BOOLEAN;
        out.boolean = result;
        return;
    }
    case Term::COMPARE:
    case Term::ARITHMETIC:
        break;
    }
    Value right;
    value(t.left, context, out);
    value(t.right, context, right);
    if (t.kind == Term::COMPARE) {
        const bool result = compare(t.op, out, right);
        out.kind = Value::BOOLEAN;
        out.boolean = result;
        return;
    }
    const double a = out.toNumber();
    const double b = right.toNumber();
    switch (t.op) {
    case XPathExpression::eOP_PLUS:
        out.number = DoubleSupport::add(a, b);
        break;
    case XPathExpression::eOP_MINUS:
        out.number = DoubleSupport::subtract(a, b);
        break;
    case XPathExpression::eOP_MULT:
        out.number = DoubleSupport::multiply(a, b);
        break;
    case XPathExpression::eOP_DIV:
        out.number = DoubleSupport::divide(a, b);
        break;
    // Only eOP_MOD is left, as readTerm lets in five arithmetic operators.
    default:
        out.number = DoubleSupport::modulus(a, b);
        break;
    }
    out.kind = Value::NUMBER;
}

bool SimpleFormula::compare(int op, const Value &left, const Value &right) const {
    // Puts a lone node-set on the left, so the cases below need handle just that side: 3 > path
    // becomes path < 3.
    if (left.kind != Value::NODES && right.kind == Value::NODES)
        return compare(SimplePathEvaluator::swappedComparison(op), right, left);
    std::u16string buffer, other;
    if (left.kind == Value::NODES) {
        switch (right.kind) {
        case Value::BOOLEAN: {
            // The node-set as a boolean.
            Value converted;
            converted.kind = Value::BOOLEAN;
            // Against a boolean the set counts as a whole, not node by node, so an empty set
            // equals false. Against a number, a string or another set, an empty set makes even !=
            // false.
            converted.boolean = !left.nodes.empty();
            return compare(op, converted, right);
        }
        case Value::NODES:
            // One matching pair is enough, so = and != can both hold: with "a" and "b" on the left
            // and "a" on the right, the first node is equal and the second is not.
            for (DOMNode *a : left.nodes) {
                if (isEquality(op)) {
                    // Held as a string so that == compares characters; two plain pointers would
                    // compare addresses.
                    const std::u16string value = SimplePathEvaluator::stringOfNode(a, buffer);
                    for (DOMNode *b : right.nodes)
                        if ((value == SimplePathEvaluator::stringOfNode(b, other)) ==
                            (op == XPathExpression::eOP_EQUALS))
                            return true;
                } else {
                    const double value = SimplePathEvaluator::numberOfNode(a);
                    for (DOMNode *b : right.nodes)
                        if (SimplePathEvaluator::compare(op, value, SimplePathEvaluator::numberOfNode(b)))
                            return true;
                }
            }
            return false;
        case Value::STRING:
            if (isEquality(op)) {
                for (DOMNode *a : left.nodes)
                    if ((right.text == SimplePathEvaluator::stringOfNode(a, buffer)) ==
                        (op == XPathExpression::eOP_EQUALS))
                        return true;
                return false;
            }
            // A relation with a string compares numbers: a node "9" is less than "10", though not
            // as text.
            [[fallthrough]];
        default: {
            const double number = right.toNumber();
            for (DOMNode *a : left.nodes)
                if (SimplePathEvaluator::compare(op, SimplePathEvaluator::numberOfNode(a), number))
                    return true;
            return false;
        }
        }
    }
    // No node-sets from here on. A boolean on either side makes both booleans, else a number makes
    // both numbers, else the texts are compared. The string "0" thus equals true, being non-empty.
    if (isEquality(op)) {
        bool equal;
        if (left.kind == Value::BOOLEAN || right.kind == Value::BOOLEAN)
            equal = left.toBoolean() == right.toBoolean();
        else if (left.kind == Value::NUMBER || right.kind == Value::NUMBER)
            return SimplePathEvaluator::compare(op, left.toNumber(), right.toNumber());
        else
            equal = left.text == right.text;
        // For != the wanted outcome is "not equal": equal false against false gives true.
        return equal == (op == XPathExpression::eOP_EQUALS);
    }
    return SimplePathEvaluator::compare(op, left.toNumber(), right.toNumber());
}

// The root term decides the kind of result: a path gives its nodes, a product a number. With a
// null context the walks select nothing, so paths are empty and sums and counts are 0.
std::unique_ptr<XXPathResult> SimpleFormula::evaluate(DOMNode *context) const {
    Value result;
    value(root_, context, result);
    switch (result.kind) {
    case Value::NODES:
        return std::make_unique<XXPathResult>(std::move(result.nodes));
    case Value::STRING:
        return XXPathResult::makeString(std::move(result.text));
    case Value::BOOLEAN:
        return XXPathResult::makeBoolean(result.boolean);
    default:
        return std::make_unique<XXPathResult>(result.number);
    }
}

// Goes through the calls rather than the terms, so it also records what evaluate may skip: when
// the left side of an "and" is false, the right path is not walked there but is still listed here.
void SimpleFormula::reads(DOMNode *context, const std::function<void(DOMNode *)> &record) const {
    std::vector<DOMNode *> nodes;
    for (size_t call : calls_) {
        const Term &t = terms_[call];
        nodes.clear();
        paths_.evaluate(t.path, context, nodes);
        for (DOMNode *n : nodes)
            record(n);
        // Adds nothing unless the path has predicates that themselves read nodes.
        paths_.reads(t.path, {context}, record);
    }
}

} // namespace xforms
