// Splits a wide string at any of a set of delimiter characters; runs of delimiters give no empty token.
#pragma once

#include <string>

namespace store {

class StringTokenizer {
public:
    StringTokenizer(const std::u16string &text, const std::u16string &delimiters);

    bool hasMoreTokens() const;
    // Sets token to the next token and returns true, or returns false leaving token untouched.
    bool nextToken(std::u16string &token);

private:
    std::u16string text_;
    std::u16string delimiters_;
    size_t start_;
    size_t end_;
};

} // namespace store
