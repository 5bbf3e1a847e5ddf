// xsl:sort: orders the nodes that apply-templates and for-each select by a chain of keys, each
// evaluated once per node and only when a comparison needs it, in a stable sort.
#include "xml/xslt/lpxxsllib.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillxml::xslt {

namespace {

using namespace quillxml::xpath;

// A collator of one language and case order; its sort keys compare as bytes.
class Collation {
public:
    Collation(const std::string &lang, int caseOrder) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU reads "en_US" and "en-US" alike; an unknown language falls back to the root order.
        collator_ = ucol_open(lang.c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            collator_ = ucol_open("", &status);
        }
        if (U_FAILURE(status))
            fail(ErrInternal, "no collation for xsl:sort");
        if (caseOrder)
            ucol_setAttribute(collator_, UCOL_CASE_FIRST,
                              caseOrder == 1 ? UCOL_UPPER_FIRST : UCOL_LOWER_FIRST, &status);
    }
    ~Collation() { ucol_close(collator_); }
    Collation(const Collation &) = delete;
    Collation &operator=(const Collation &) = delete;

    std::string key(const std::string &utf8) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t len = 0;
        u_strFromUTF8Lenient(nullptr, 0, &len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
        units_.resize(static_cast<size_t>(len) + 1);
        status = U_ZERO_ERROR;
        u_strFromUTF8Lenient(units_.data(), len + 1, &len, utf8.data(), static_cast<int32_t>(utf8.size()),
                             &status);
        std::string out(64, '\0');
        for (;;) {
            int32_t need =
                ucol_getSortKey(collator_, units_.data(), len, reinterpret_cast<uint8_t *>(out.data()),
                                static_cast<int32_t>(out.size()));
            if (need <= static_cast<int32_t>(out.size())) {
                out.resize(need > 0 ? static_cast<size_t>(need) - 1 : 0); // without its closing zero
                return out;
            }
            out.resize(static_cast<size_t>(need));
        }
    }

private:
    UCollator *collator_ = nullptr;
    std::vector<UChar> units_;
};

struct Slot {
    bool done = false;
    bool empty = false;
    double number = 0;
    std::string text; // the collation key
};

class Sorter {
public:
    Sorter(lpxxpctx &xp, const std::vector<SortSpec> &keys, const NodeVec &nodes, const Evaluator &eval)
        : xp_(xp), keys_(keys), nodes_(nodes), eval_(eval), slots_(keys.size() * nodes.size()) {
        for (const SortSpec &k : keys)
            collations_.push_back(!k.number && xp.mode != Mode::Bytes
                                      ? std::make_unique<Collation>(k.lang, k.caseOrder)
                                      : nullptr);
    }

    bool before(size_t a, size_t b) {
        for (size_t k = 0; k < keys_.size(); ++k) {
            int c = compare(k, slot(k, a), slot(k, b));
            if (c)
                return keys_[k].descending ? c > 0 : c < 0;
        }
        return false;
    }

private:
    Slot &slot(size_t k, size_t i) {
        Slot &s = slots_[k * nodes_.size() + i];
        if (s.done)
            return s;
        s.done = true;
        std::string v = toString(xp_, eval_(keys_[k].select, Focus{nodes_[i], i + 1, nodes_.size()}));
        s.empty = v.empty();
        if (keys_[k].number)
            s.number = strToNum(v);
        else if (collations_[k])
            s.text = collations_[k]->key(v);
        else
            s.text = std::move(v); // single-byte data compares by its bytes
        return s;
    }

    // Negative, zero or positive as x sorts before, with or after y in ascending order. The empty
    // string and NaN are least.
    int compare(size_t k, const Slot &x, const Slot &y) const {
        if (keys_[k].number) {
            bool xn = std::isnan(x.number), yn = std::isnan(y.number);
            if (xn || yn)
                return xn == yn ? 0 : xn ? -1 : 1;
            return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        }
        if (x.empty || y.empty)
            return x.empty == y.empty ? 0 : x.empty ? -1 : 1;
        int c = x.text.compare(y.text);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    lpxxpctx &xp_;
    const std::vector<SortSpec> &keys_;
    const NodeVec &nodes_;
    const Evaluator &eval_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Collation>> collations_;
};

} // namespace

NodeVec sortNodes(lpxxpctx &xp, const std::vector<SortSpec> &keys, NodeVec nodes, const Evaluator &eval) {
    if (keys.empty() || nodes.size() < 2)
        return nodes;
    Sorter sorter(xp, keys, nodes, eval);
    std::vector<size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sorter.before(a, b); });
    NodeVec out;
    out.reserve(nodes.size());
    for (size_t i : order)
        out.push_back(nodes[i]);
    return out;
}

} // namespace quillxml::xslt
