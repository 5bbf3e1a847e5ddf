// Constructor signatures of a generated class: the orders of children one constructor takes, made
// from a content model, without repeats and with a cap above which only assemblers are written.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace quillgen {

// A set of signatures, each an ordered list of child indexes (into the class's child list).
class SignatureSet {
public:
    using Signature = std::vector<size_t>;
    // Above this many constructors a class gets the document constructor and assemblers only.
    static constexpr size_t kCap = 64;

    // No signature at all (#PCDATA, a wildcard, an all group).
    static SignatureSet none() { return SignatureSet(); }
    // One signature holding nothing: the unit of a sequence.
    static SignatureSet unit();
    // One signature holding one child.
    static SignatureSet leaf(size_t child);
    // The signatures of both, in order, each once.
    static SignatureSet choice(SignatureSet a, const SignatureSet &b);
    // Every signature of a followed by every one of b; none when either has none. A long sequence
    // is folded one part at a time: with a moved in and b holding one signature (an element), b is
    // appended to a's signatures where they stand.
    static SignatureSet sequence(SignatureSet a, const SignatureSet &b);

    // More signatures than the cap: none are written.
    bool overflow() const { return overflow_; }
    // The signatures to write (empty after an overflow).
    const std::vector<Signature> &signatures() const { return list_; }

private:
    class Builder;

    std::vector<Signature> list_;
    bool overflow_ = false;
};

// The child list of one class: each child name once, in first-mention order, with the index the
// signatures use.
class ChildList {
public:
    size_t add(const std::string &name);
    const std::vector<std::string> &names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, size_t> index_;
};

} // namespace quillgen
