// Finds, in the text of an XPath expression, the location paths that a single walk over the tree in
// document order may evaluate: steps on the child, attribute, self, parent, descendant ("//" too)
// and following-sibling axes with a name test, `*`, node() or text(), from the context, the root or
// an instance() call (which the evaluator narrows on the compiled path); and the calls of sum()
// and count() whose argument is such a path. Steps may carry predicates, whose kinds the evaluator
// checks on the compiled path; a path inside a predicate is found too, before the path around it.
// Also finds runs of unary minuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xforms {

class SimplePathScanner {
public:
    enum Aggregate { AGGREGATE_NONE, AGGREGATE_SUM, AGGREGATE_COUNT };

    // One such path: text[begin, end), or with an aggregate the whole call text[begin, end) and its
    // argument the path text[start, pathEnd). With an instance() start, text[start, callEnd) is the
    // instance() call and text[pathBegin, pathEnd) the relative path after its "/"; otherwise
    // start, callEnd and pathBegin are equal.
    struct Path {
        size_t begin = 0;
        size_t start = 0;
        size_t callEnd = 0;
        size_t pathBegin = 0;
        size_t pathEnd = 0;
        size_t end = 0;
        Aggregate aggregate = AGGREGATE_NONE;
        bool fromInstance() const { return pathBegin != start; }
    };

    // instanceFunction: the qualified name under which the expression calls instance(), as the
    // function-name rewriting leaves it ("_tarvXF:instance").
    explicit SimplePathScanner(std::u16string instanceFunction);

    // The paths of text in the order their ends come, only those where a step may select several
    // nodes that a later step starts from, or a step has predicates (a single-context path without
    // any gains nothing from the walk), or with everyPath every path of such steps. An expression
    // that does not parse as XPath 1.0 gives none: compiling it reports the error.
    std::vector<Path> scan(std::u16string_view text, bool everyPath = false) const;

    // Two or more unary minuses in a row, "--x": text[begin, operandBegin) holds the minuses,
    // text[operandBegin, operandEnd) the union expression they negate.
    struct Negation {
        size_t begin = 0;
        size_t operandBegin = 0;
        size_t operandEnd = 0;
        size_t minuses = 0;
    };
    // The runs of unary minuses, in the order their operands end; none for an expression that
    // does not parse.
    std::vector<Negation> negations(std::u16string_view text) const;

private:
    std::u16string instanceFunction_;
};

} // namespace xforms
