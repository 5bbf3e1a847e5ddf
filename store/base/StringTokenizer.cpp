// Tokenizing of delimiter-separated wide text.
#include "store/base/StringTokenizer.h"

namespace store {

namespace {
constexpr size_t npos = std::u16string::npos;
}

StringTokenizer::StringTokenizer(const std::u16string &text, const std::u16string &delimiters)
    : text_(text), delimiters_(delimiters) {
    // Invariant: start_ is the next token's first character and end_ the delimiter after it, or
    // npos when the token runs to the end of the text. With no token left both are npos.
    start_ = text_.find_first_not_of(delimiters_, 0);
    end_ = start_ == npos ? npos : text_.find_first_of(delimiters_, start_);
}

bool StringTokenizer::hasMoreTokens() const {
    return !(start_ == npos && end_ == npos);
}

bool StringTokenizer::nextToken(std::u16string &token) {
    if (!hasMoreTokens())
        return false;
    token = end_ == npos ? text_.substr(start_) : text_.substr(start_, end_ - start_);
    // For ",,a,,b," with ",", taking "a" (2 to 3) moves the pair to 5 and 6; taking "b" makes both
    // npos.
    start_ = end_ == npos ? npos : text_.find_first_not_of(delimiters_, end_);
    end_ = start_ == npos ? npos : text_.find_first_of(delimiters_, start_);
    return true;
}

} // namespace store
