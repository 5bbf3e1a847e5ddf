// Pattern regular expressions of schema facets: compiled into a Thompson automaton over code points
// and matched against whole values in time linear in the value, with a cache of the deterministic
// states met so far. There are no anchors: a value matches when the pattern covers all of it.
#pragma once

#include "xml/schema/regex/lsxcls.h"

#include "quillxsd/lsxcodes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillxsd {

// Limits that keep compilation and matching bounded whatever the pattern.
inline constexpr size_t kPatternMaxLength = 65535;  // code points of the pattern text
inline constexpr uint32_t kPatternMaxBound = 65534; // largest repetition bound
// Automaton states after counted repetitions: a character of the pattern makes two at most (an
// empty branch and its choice), so every pattern of the longest length compiles until counted
// repetitions unroll it past this.
inline constexpr size_t kPatternMaxStates = 2 * kPatternMaxLength + 2;
inline constexpr int kPatternMaxDepth = 15; // nested parentheses

class Pattern {
public:
    // The compiled pattern, or null with *error set to one of the numbers above.
    static std::unique_ptr<Pattern> compile(std::u32string_view text, uint32_t *error);

    // A compiled pattern keeps a cache of states; one thread uses it at a time, as its context.
    bool match(std::u32string_view value) const;
    bool matchUtf8(std::string_view value) const;     // false for bytes that are not UTF-8
    bool matchUtf16(std::u16string_view value) const; // false for unpaired surrogates
    size_t states() const { return states_.size(); }

    struct State {
        enum Kind : uint8_t { kSet, kSplit, kMatch } kind;
        int32_t out = -1;  // next state (kSet: after the character; kSplit: first choice)
        int32_t out1 = -1; // kSplit: second choice, -1 for a plain epsilon move
        uint32_t set = 0;  // kSet: index into sets_
    };

private:
    friend class PatternCompiler;
    struct DState {
        std::vector<int32_t> nfa; // sorted NFA states, the closure of a set
        bool accept = false;
        int32_t ascii[128];                         // next state per ASCII character, -1 unknown
        std::unordered_map<char32_t, int32_t> wide; // next state of other characters
    };
    struct Run; // one match in progress

    int32_t intern(std::vector<int32_t> &&nfa) const;
    int32_t next(int32_t d, char32_t c) const;
    void closure(int32_t s, std::vector<int32_t> &into) const;

    std::vector<State> states_;
    std::vector<CharSet> sets_;
    int32_t start_ = 0;

    // The deterministic states met so far; dropped wholesale when they grow past their bound.
    mutable std::vector<DState> dstates_;
    mutable std::unordered_map<std::string, int32_t> dindex_;
    mutable size_t dsize_ = 0; // NFA entries held by dstates_
    mutable std::vector<uint32_t> mark_;
    mutable uint32_t generation_ = 0;
    mutable int32_t dstart_ = -1;
};

} // namespace quillxsd
