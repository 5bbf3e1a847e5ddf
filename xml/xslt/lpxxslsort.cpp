// xsl:sort: orders the nodes that apply-templates and for-each select by a chain of keys, each
// evaluated once per node, for all nodes at once and only when a comparison needs that key, in a
// stable sort.
#include "xml/xslt/lpxxsllib.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace quillxml::xslt {

using namespace quillxml::xpath;

// A collator of one language and case order; its sort keys compare as bytes. Only read once made,
// so that one compiled stylesheet's collator serves every run.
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

    // Appends the sort key of utf8 (without its closing zero) to out; units_ is the caller's
    // buffer for the UTF-16 form.
    void appendKey(const std::string &utf8, std::string &out, std::vector<UChar> &units_) const {
        // A UTF-16 form never has more units than the UTF-8 form has bytes.
        units_.resize(utf8.size() + 1);
        UErrorCode status = U_ZERO_ERROR;
        int32_t len = 0;
        u_strFromUTF8Lenient(units_.data(), static_cast<int32_t>(units_.size()), &len, utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
        size_t at = out.size();
        size_t room = 4 * utf8.size() + 16;
        for (;;) {
            out.resize(at + room);
            int32_t need =
                ucol_getSortKey(collator_, units_.data(), len, reinterpret_cast<uint8_t *>(out.data() + at),
                                static_cast<int32_t>(room));
            if (need <= static_cast<int32_t>(room)) {
                out.resize(at + (need > 0 ? static_cast<size_t>(need) - 1 : 0));
                return;
            }
            room = static_cast<size_t>(need);
        }
    }

private:
    UCollator *collator_ = nullptr;
};

std::shared_ptr<const Collation> openCollation(const std::string &lang, int caseOrder) {
    return std::make_shared<const Collation>(lang, caseOrder);
}

namespace {

// One key's value for one node. Text keys live in their column's arena; their first eight bytes,
// big-endian and zero-padded, settle most comparisons without reaching it (neither sort keys nor
// XML text hold a zero byte, so the padding never ties with a real byte).
struct Slot {
    bool empty = false;
    double number = 0;
    uint64_t head = 0;
    uint32_t offset = 0, length = 0;
};

// The values of one key for every node, computed together in the nodes' order the first time a
// comparison needs that key: a walk in document order reads the tree as it lies in memory, where
// one node at a time in the order of the comparisons would jump about it.
struct Column {
    bool ready = false;
    std::vector<Slot> slots;
    std::string arena;
};

class Sorter {
public:
    Sorter(lpxxpctx &xp, const std::vector<SortSpec> &keys, const NodeVec &nodes, const Evaluator &eval)
        : xp_(xp), keys_(keys), nodes_(nodes), eval_(eval), columns_(keys.size()) {
        for (const SortSpec &k : keys) {
            if (k.number || xp.mode == Mode::Bytes) {
                collations_.push_back(nullptr);
            } else if (k.collation) {
                collations_.push_back(k.collation);
            } else {
                own_.push_back(std::make_unique<Collation>(k.lang, k.caseOrder));
                collations_.push_back(own_.back().get());
            }
        }
    }

    bool before(size_t a, size_t b) {
        for (size_t k = 0; k < keys_.size(); ++k) {
            const Column &col = column(k);
            int c = compare(k, col, col.slots[a], col.slots[b]);
            if (c)
                return keys_[k].descending ? c > 0 : c < 0;
        }
        return false;
    }

private:
    const Column &column(size_t k) {
        Column &col = columns_[k];
        if (col.ready)
            return col;
        col.ready = true;
        col.slots.resize(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) {
            Slot &s = col.slots[i];
            std::string v = toString(xp_, eval_(keys_[k].select, Focus{nodes_[i], i + 1, nodes_.size()}));
            s.empty = v.empty();
            if (keys_[k].number) {
                s.number = strToNum(v);
                continue;
            }
            size_t at = col.arena.size();
            if (collations_[k])
                collations_[k]->appendKey(v, col.arena, units_);
            else
                col.arena += v; // single-byte data compares by its bytes
            s.offset = static_cast<uint32_t>(at);
            s.length = static_cast<uint32_t>(col.arena.size() - at);
            for (size_t j = 0; j < 8; ++j)
                s.head = s.head << 8 | (j < s.length ? static_cast<unsigned char>(col.arena[at + j]) : 0u);
        }
        return col;
    }

    // Negative, zero or positive as x sorts before, with or after y in ascending order. The empty
    // string and NaN are least.
    int compare(size_t k, const Column &col, const Slot &x, const Slot &y) const {
        if (keys_[k].number) {
            bool xn = std::isnan(x.number), yn = std::isnan(y.number);
            if (xn || yn)
                return xn == yn ? 0 : xn ? -1 : 1;
            return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        }
        if (x.empty || y.empty)
            return x.empty == y.empty ? 0 : x.empty ? -1 : 1;
        if (x.head != y.head)
            return x.head < y.head ? -1 : 1;
        if (x.length <= 8 && y.length <= 8)
            return 0;
        std::string_view xs(col.arena.data() + x.offset, x.length), ys(col.arena.data() + y.offset, y.length);
        int c = xs.substr(8).compare(ys.substr(8));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    lpxxpctx &xp_;
    const std::vector<SortSpec> &keys_;
    const NodeVec &nodes_;
    const Evaluator &eval_;
    std::vector<Column> columns_;
    std::vector<const Collation *> collations_;
    std::vector<std::unique_ptr<Collation>> own_; // those the stylesheet did not open
    std::vector<UChar> units_;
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
