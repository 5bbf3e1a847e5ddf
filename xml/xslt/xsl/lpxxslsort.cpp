// xsl:sort: orders the nodes that apply-templates and for-each select by a chain of keys, each
// evaluated once per node, for all nodes at once and only when a comparison needs that key, in a
// stable sort.
#include "xml/xslt/xsl/lpxxsllib.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <string_view>

namespace quillxml::xslt {

using namespace quillxml::xpath;

// A collator of one language and case order; its sort keys compare as bytes. Only read once made,
// so that one serves every run of every stylesheet in the process.
//
// Text of printable ASCII alone also has keys of its own making when the collator is the root
// order without rules of a language, gives each such character one collation element (no
// expansion or ignorable among them), no two of them equal at the primary level differ at the
// secondary, and it compares on three levels with no variable or numeric handling. Then a string's
// primary weights, then its tertiary weights, decide, and the key is the characters' primary
// ranks, a 1, and their tertiary ranks. The ranks are read from the collator when it is made, so
// such keys order as the collator's own do; a sort never mixes the two kinds within one key.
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
        rankAscii();
    }
    ~Collation() { ucol_close(collator_); }
    Collation(const Collation &) = delete;
    Collation &operator=(const Collation &) = delete;

    // Whether text has keys of this class's own making: printable ASCII under a collator that
    // orders it character by character.
    bool ranked(std::string_view text) const {
        if (!ranked_)
            return false;
        for (char c : text)
            if (c < First || c > Last)
                return false;
        return true;
    }

    // Appends the sort key of utf8 (without its closing zero) to out: the ranks when ranked says
    // so, else ICU's; units_ is the caller's buffer for the UTF-16 form.
    void appendKey(const std::string &utf8, std::string &out, std::vector<UChar> &units_, bool ranked) const {
        if (ranked) {
            for (char c : utf8)
                out += static_cast<char>(primary_[c - First]);
            out += '\x01';
            for (char c : utf8)
                out += static_cast<char>(tertiary_[c - First]);
            return;
        }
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
    static constexpr char First = 0x20, Last = 0x7e;
    static constexpr int Count = Last - First + 1;

    // Sets ranked_ and the ranks when the collator's settings and its elements for printable ASCII
    // allow keys of their own.
    void rankAscii() {
        UErrorCode status = U_ZERO_ERROR;
        auto is = [&](UColAttribute a, UColAttributeValue v) {
            return ucol_getAttribute(collator_, a, &status) == v;
        };
        if (ucol_getStrength(collator_) != UCOL_TERTIARY ||
            !is(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) || !is(UCOL_CASE_LEVEL, UCOL_OFF) ||
            !is(UCOL_NUMERIC_COLLATION, UCOL_OFF) || !is(UCOL_FRENCH_COLLATION, UCOL_OFF) ||
            U_FAILURE(status))
            return;
        // A language with rules of its own may make contractions of ASCII letters ("ch"); finding
        // out would take longer than its sorts save, so only the root order (perhaps reordered or
        // with a case order) has ranks.
        int32_t rules = 0;
        ucol_getRules(collator_, &rules);
        if (rules != 0)
            return;
        UChar chars[Count];
        for (int i = 0; i < Count; ++i) {
            chars[i] = static_cast<UChar>(First + i);
            if (elements(chars[i]) != 1)
                return;
        }
        UCollator *primary = ucol_clone(collator_, &status), *secondary = ucol_clone(collator_, &status);
        if (U_SUCCESS(status)) {
            ucol_setStrength(primary, UCOL_PRIMARY);
            ucol_setStrength(secondary, UCOL_SECONDARY);
            uint8_t seconds[Count];
            ranked_ = rank(primary, chars, primary_) == rank(secondary, chars, seconds);
            rank(collator_, chars, tertiary_);
        }
        ucol_close(primary);
        ucol_close(secondary);
    }

    // The number of collation elements of one character, or -1 when one is ignorable at the
    // primary level.
    int elements(UChar c) const {
        UErrorCode status = U_ZERO_ERROR;
        UCollationElements *it = ucol_openElements(collator_, &c, 1, &status);
        if (U_FAILURE(status))
            return -1;
        int count = 0;
        for (int32_t ce; (ce = ucol_next(it, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
            if (ucol_primaryOrder(ce) == 0)
                count = -1000;
            ++count;
        }
        ucol_closeElements(it);
        return U_SUCCESS(status) && count > 0 ? count : -1;
    }

    // Ranks the characters as coll orders them, equal ones alike, from 2 up (below every rank lie
    // the key's separator and the zero that pads key heads); returns the number of ranks.
    static int rank(const UCollator *coll, const UChar *chars, uint8_t *ranks) {
        auto order = [&](UChar a, UChar b) { return ucol_strcoll(coll, &a, 1, &b, 1); };
        std::vector<UChar> sorted(chars, chars + Count);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](UChar a, UChar b) { return order(a, b) == UCOL_LESS; });
        int r = 2;
        for (int i = 0; i < Count; ++i) {
            if (i && order(sorted[i - 1], sorted[i]) != UCOL_EQUAL)
                ++r;
            ranks[sorted[i] - First] = static_cast<uint8_t>(r);
        }
        return r - 1;
    }

    UCollator *collator_ = nullptr;
    bool ranked_ = false;
    uint8_t primary_[Count] = {}, tertiary_[Count] = {};
};

// One collation per language and case order serves the whole process, as making one (ICU's and
// the ranks) costs far more than a sort of a few nodes; the first MaxShared stay until the process
// ends, any others only as long as their users, so computed languages cannot grow the table.
std::shared_ptr<const Collation> openCollation(const std::string &lang, int caseOrder) {
    constexpr size_t MaxShared = 32;
    static std::mutex lock;
    static auto &opened = *new std::map<std::pair<std::string, int>, std::shared_ptr<const Collation>>;
    std::lock_guard<std::mutex> hold(lock);
    auto key = std::make_pair(lang, caseOrder);
    if (auto it = opened.find(key); it != opened.end())
        return it->second;
    auto made = std::make_shared<const Collation>(lang, caseOrder);
    if (opened.size() < MaxShared)
        opened.emplace(std::move(key), made);
    return made;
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
                own_.push_back(openCollation(k.lang, k.caseOrder));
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
        // The values first, as text in the arena; with a collation, keys replace them once it is
        // known whether every value has keys of the ranks (one kind of key per column, as the two
        // kinds do not compare).
        bool ranked = collations_[k] != nullptr;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            Slot &s = col.slots[i];
            std::string v = toString(xp_, eval_(keys_[k].select, Focus{nodes_[i], i + 1, nodes_.size()}));
            s.empty = v.empty();
            if (keys_[k].number) {
                s.number = strToNum(v);
                continue;
            }
            ranked = ranked && collations_[k]->ranked(v);
            s.offset = static_cast<uint32_t>(col.arena.size());
            s.length = static_cast<uint32_t>(v.size());
            col.arena += v; // single-byte data compares by its bytes
        }
        if (collations_[k]) {
            std::string keys, text;
            for (Slot &s : col.slots) {
                text.assign(col.arena, s.offset, s.length);
                s.offset = static_cast<uint32_t>(keys.size());
                collations_[k]->appendKey(text, keys, units_, ranked);
                s.length = static_cast<uint32_t>(keys.size() - s.offset);
            }
            col.arena = std::move(keys);
        }
        if (!keys_[k].number)
            for (Slot &s : col.slots)
                for (size_t j = 0; j < 8; ++j)
                    s.head = s.head << 8 |
                             (j < s.length ? static_cast<unsigned char>(col.arena[s.offset + j]) : 0u);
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
    std::vector<std::shared_ptr<const Collation>> own_; // those the stylesheet did not open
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
