// Whole expressions that combine walked paths (see SimplePathEvaluator), their sums and counts and
// literals with arithmetic, comparisons, "and" and "or", such as a calculate "../q * ../p", or are
// one of them: the engine evaluates them, and lists what they read, without Xalan, so that no
// Xalan view of the document and no execution context is made for them.
#pragma once

#include "xforms/xpath/SimplePathEvaluator.h"
#include "xforms/xpath/XXPathResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xalanc/XPath/XPathExpression.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class SimpleFormula {
public:
    // The formula of a compiled expression whose simple paths were rewritten into calls of paths;
    // none when any part of it is something else (another function, a variable, a union, a path
    // left to Xalan, a walked path from instance()).
    static std::unique_ptr<SimpleFormula> read(const xalanc::XPathExpression &map,
                                               const SimplePathEvaluator &paths);
    // The formula of a text rewritten as a whole into one call (SimplePathEvaluator::rewrite): what
    // read gives for its compiled form, without compiling it.
    static std::unique_ptr<SimpleFormula> ofWhole(const SimplePathEvaluator::Rewritten &whole,
                                                  const SimplePathEvaluator &paths);

    // The value XPath gives the expression from the context node.
    std::unique_ptr<XXPathResult> evaluate(xercesc::DOMNode *context) const;

    // The nodes the expression reads from the context node, in the order the analysis of the
    // compiled expression finds them: call by call as written, the nodes its path selects, then
    // what the path's predicates read (a node may come more than once).
    void reads(xercesc::DOMNode *context, const std::function<void(xercesc::DOMNode *)> &record) const;

private:
    struct Term {
        enum Kind { PATH, SUM, COUNT, NUMBER, STRING, NEGATE, ARITHMETIC, COMPARE, AND, OR };
        Kind kind = NUMBER;
        int op = 0;          // ARITHMETIC and COMPARE: the operator's op code
        size_t path = 0;     // PATH, SUM, COUNT
        double number = 0;   // NUMBER; STRING: number() of the string
        std::u16string text; // STRING
        size_t left = 0, right = 0;
    };
    struct Value;

    explicit SimpleFormula(const SimplePathEvaluator &paths) : paths_(paths) {}
    // The term at pos, ending at its length; false when it is not one of the kinds above.
    bool readTerm(const xalanc::XPathExpression &map, int pos, size_t &term);
    void value(size_t term, xercesc::DOMNode *context, Value &out) const;
    bool compare(int op, const Value &left, const Value &right) const;

    const SimplePathEvaluator &paths_;
    std::vector<Term> terms_;
    std::vector<size_t> calls_; // the PATH, SUM and COUNT terms, as written
    size_t root_ = 0;
};

} // namespace xforms
