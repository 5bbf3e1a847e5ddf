// Signature sets: unions and products of child orders, each kept once, counted against the cap as
// they are made so that a long run of choices never builds its whole product.
#include "cgsig.h"

#include <algorithm>

namespace quillgen {

SignatureSet SignatureSet::unit() {
    SignatureSet s;
    s.add({});
    return s;
}

SignatureSet SignatureSet::leaf(size_t child) {
    SignatureSet s;
    s.add({child});
    return s;
}

void SignatureSet::add(const Signature &s) {
    if (overflow_ || !seen_.insert(s).second)
        return;
    if (list_.size() == kCap) {
        overflow_ = true;
        list_.clear();
        seen_.clear();
        return;
    }
    list_.push_back(s);
}

SignatureSet SignatureSet::choice(const SignatureSet &a, const SignatureSet &b) {
    SignatureSet s;
    s.overflow_ = a.overflow_ || b.overflow_;
    for (const Signature &x : a.list_)
        s.add(x);
    for (const Signature &x : b.list_)
        s.add(x);
    return s;
}

SignatureSet SignatureSet::sequence(const SignatureSet &a, const SignatureSet &b) {
    SignatureSet s;
    bool aNone = a.list_.empty() && !a.overflow_;
    bool bNone = b.list_.empty() && !b.overflow_;
    if (aNone || bNone)
        return s;
    if (a.overflow_ || b.overflow_) {
        s.overflow_ = true;
        return s;
    }
    for (const Signature &x : a.list_)
        for (const Signature &y : b.list_) {
            Signature joined = x;
            joined.insert(joined.end(), y.begin(), y.end());
            s.add(joined);
            if (s.overflow_)
                return s;
        }
    return s;
}

size_t ChildList::add(const std::string &name) {
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end())
        return static_cast<size_t>(it - names_.begin());
    names_.push_back(name);
    return names_.size() - 1;
}

} // namespace quillgen
