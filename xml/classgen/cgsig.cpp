// Signature sets: unions and products of child orders, each kept once, counted against the cap as
// they are made so that a long run of choices never builds its whole product. The work of a fold
// stays in proportion to the signatures it makes: appending one child to every signature keeps
// them apart (two that differ still differ with the same tail), so it needs no check for repeats.
#include "cgsig.h"

#include <set>

namespace quillgen {

// Adds signatures to a set once each, and marks the set overflowed past the cap.
class SignatureSet::Builder {
public:
    // The list never holds more than the cap, so the addresses the set keeps never move.
    explicit Builder(SignatureSet &set) : set_(set) {
        set_.list_.reserve(kCap);
        for (const Signature &s : set_.list_)
            seen_.insert(&s);
    }
    // Whether the set can take more: false once it has overflowed.
    bool add(Signature s) {
        if (set_.overflow_)
            return false;
        if (seen_.count(&s))
            return true;
        if (set_.list_.size() == kCap) {
            set_.overflow_ = true;
            set_.list_.clear();
            seen_.clear();
            return false;
        }
        set_.list_.push_back(std::move(s));
        seen_.insert(&set_.list_.back());
        return true;
    }

private:
    struct ByContent {
        bool operator()(const Signature *a, const Signature *b) const { return *a < *b; }
    };
    SignatureSet &set_;
    std::set<const Signature *, ByContent> seen_;
};

SignatureSet SignatureSet::unit() {
    SignatureSet s;
    s.list_.emplace_back();
    return s;
}

SignatureSet SignatureSet::leaf(size_t child) {
    SignatureSet s;
    s.list_.push_back({child});
    return s;
}

SignatureSet SignatureSet::choice(SignatureSet a, const SignatureSet &b) {
    if (b.overflow_) {
        a.overflow_ = true;
        a.list_.clear();
    }
    if (a.overflow_ || b.list_.empty())
        return a;
    Builder into(a);
    for (const Signature &x : b.list_)
        if (!into.add(x))
            break;
    return a;
}

SignatureSet SignatureSet::sequence(SignatureSet a, const SignatureSet &b) {
    bool aNone = a.list_.empty() && !a.overflow_;
    bool bNone = b.list_.empty() && !b.overflow_;
    if (aNone || bNone)
        return SignatureSet();
    if (a.overflow_ || b.overflow_) {
        SignatureSet s;
        s.overflow_ = true;
        return s;
    }
    if (b.list_.size() == 1) {
        for (Signature &x : a.list_)
            x.insert(x.end(), b.list_[0].begin(), b.list_[0].end());
        return a;
    }
    SignatureSet s;
    Builder into(s);
    for (const Signature &x : a.list_)
        for (const Signature &y : b.list_) {
            Signature joined = x;
            joined.insert(joined.end(), y.begin(), y.end());
            if (!into.add(std::move(joined)))
                return s;
        }
    return s;
}

size_t ChildList::add(const std::string &name) {
    auto [it, added] = index_.emplace(name, names_.size());
    if (added)
        names_.push_back(name);
    return it->second;
}

} // namespace quillgen
