// The bounds that end a hostile or careless page's runaway work with an error instead of a crash or
// a hang: how deep markup and events nest, how often an action re-enters itself, how many nodes the
// actions of one page event may insert, how deep an expression may nest. Each is generous for real
// pages.
#pragma once

#include <cstddef>

namespace xforms {

// How deep elements may nest in a page or instance the engine parses, and in a page a deployment
// rewrites: deeper markup fails either, so that every page a deployment takes is one the engine
// reads. Xerces resolves each element's namespace prefix by walking all the open elements, so
// parsing costs the square of the nesting depth, and releasing or writing a document recurses as
// deep as it nests, which the XML writer's stack bounds. Real pages nest a few dozen levels.
inline constexpr size_t MAX_MARKUP_DEPTH = 512;

// Events dispatched from inside the handling of other events nest; past this depth a page's
// handlers are taken to loop (an action re-dispatching the event it handles), and the event is
// refused with a recorded exception instead of exhausting the stack. Real pages nest a few levels:
// an action's recalculation, the value changes it reports and their handlers.
inline constexpr size_t MAX_DISPATCH_DEPTH = 64;

// An action run again from inside its own run (a dispatch of the event it handles to its own
// observer) loops; past this many runs one inside the other it is not run again. Pages chain an
// action into itself a few times at most (value changes that cause further value changes).
inline constexpr size_t MAX_ACTION_REENTRY = 16;

// The nodes that the actions run for one page event (one facade call) may insert, counting every
// element, attribute and text of each copy: a cascade that copies without end is refused before
// it exhausts memory. A page event copies a row or a few, a few hundred nodes at most.
inline constexpr size_t MAX_INSERTED_NODES = 50000;

// How deep an expression may nest (xpathNestingDepth: brackets, calls and predicates, and the
// chains of operators, steps and minuses within each), checked before it is compiled: the parsers
// and the evaluation recurse as deep as the expression. A page's expressions nest a few levels and
// chain a few dozen terms.
inline constexpr size_t MAX_EXPRESSION_DEPTH = 1000;

// Counts one more level for as long as it lives.
class ScopedDepth {
public:
    explicit ScopedDepth(size_t &depth) : depth_(depth) { ++depth_; }
    ~ScopedDepth() { --depth_; }
    ScopedDepth(const ScopedDepth &) = delete;
    ScopedDepth &operator=(const ScopedDepth &) = delete;

private:
    size_t &depth_;
};

} // namespace xforms
