// Character sets of schema patterns: sorted, disjoint ranges of code points with the set algebra that
// bracketed classes need, and the sets behind escapes, Unicode categories and blocks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillxsd {

struct CodeRange {
    char32_t lo, hi; // both included
};

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

class CharSet {
public:
    static CharSet single(char32_t c) { return range(c, c); }
    static CharSet range(char32_t lo, char32_t hi);
    static CharSet all() { return range(0, kMaxCodePoint); }

    void add(char32_t lo, char32_t hi);
    void add(char32_t c) { add(c, c); }
    void add(const CharSet &other);
    CharSet complement() const;
    CharSet minus(const CharSet &other) const;

    bool contains(char32_t c) const {
        if (c < 128)
            return (ascii_[c >> 6] >> (c & 63)) & 1;
        return containsWide(c);
    }
    bool empty() const { return ranges_.empty(); }
    const std::vector<CodeRange> &ranges() const { return ranges_; }
    bool operator==(const CharSet &other) const;

private:
    bool containsWide(char32_t c) const;
    void normalize(); // sorts, merges touching ranges and refreshes the ASCII bitmap

    std::vector<CodeRange> ranges_;
    uint64_t ascii_[2] = {0, 0}; // membership of U+0000-U+007F, the common case of every match
};

// The set of a multi-character escape letter (s S d D i I c C w W) or of ".", or false for others.
bool escapeSet(char32_t letter, CharSet &out);
// The set of a category (L, Lu, ... Cn) or block (IsBasicLatin ...) name, or false when unknown.
bool propertySet(std::u32string_view name, CharSet &out);

} // namespace quillxsd
