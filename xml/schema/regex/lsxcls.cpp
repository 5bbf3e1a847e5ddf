// Character sets of schema patterns. Categories come from ICU's property sets, blocks from the schema
// block list where it bounds a block otherwise than ICU and from ICU for the rest; the name classes
// \i and \c are those of XML 1.0, which the schema datatypes are defined over.
#include "xml/schema/regex/lsxcls.h"

#include "xmlclasses.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillxsd {

CharSet CharSet::range(char32_t lo, char32_t hi) {
    CharSet s;
    s.add(lo, hi);
    return s;
}

void CharSet::add(char32_t lo, char32_t hi) {
    if (lo > hi)
        return;
    ranges_.push_back({lo, std::min(hi, kMaxCodePoint)});
    normalize();
}

void CharSet::add(const CharSet &other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalize();
}

void CharSet::normalize() {
    std::sort(ranges_.begin(), ranges_.end(), [](CodeRange a, CodeRange b) { return a.lo < b.lo; });
    std::vector<CodeRange> merged;
    merged.reserve(ranges_.size());
    for (CodeRange r : ranges_) {
        if (!merged.empty() && r.lo <= merged.back().hi + 1)
            merged.back().hi = std::max(merged.back().hi, r.hi);
        else
            merged.push_back(r);
    }
    ranges_ = std::move(merged);
    ascii_[0] = ascii_[1] = 0;
    for (CodeRange r : ranges_) {
        if (r.lo >= 128)
            break;
        for (char32_t c = r.lo; c <= std::min<char32_t>(r.hi, 127); ++c)
            ascii_[c >> 6] |= uint64_t{1} << (c & 63);
    }
}

CharSet CharSet::complement() const {
    CharSet out;
    char32_t next = 0;
    for (CodeRange r : ranges_) {
        if (r.lo > next)
            out.ranges_.push_back({next, r.lo - 1});
        next = r.hi + 1;
    }
    if (next <= kMaxCodePoint)
        out.ranges_.push_back({next, kMaxCodePoint});
    out.normalize();
    return out;
}

CharSet CharSet::minus(const CharSet &other) const {
    CharSet keep = other.complement();
    // Intersection of two sorted range lists.
    CharSet out;
    size_t i = 0, j = 0;
    while (i < ranges_.size() && j < keep.ranges_.size()) {
        char32_t lo = std::max(ranges_[i].lo, keep.ranges_[j].lo);
        char32_t hi = std::min(ranges_[i].hi, keep.ranges_[j].hi);
        if (lo <= hi)
            out.ranges_.push_back({lo, hi});
        if (ranges_[i].hi < keep.ranges_[j].hi)
            ++i;
        else
            ++j;
    }
    out.normalize();
    return out;
}

bool CharSet::containsWide(char32_t c) const {
    auto it =
        std::upper_bound(ranges_.begin(), ranges_.end(), c, [](char32_t v, CodeRange r) { return v < r.lo; });
    return it != ranges_.begin() && c <= std::prev(it)->hi;
}

bool CharSet::operator==(const CharSet &other) const {
    return ranges_.size() == other.ranges_.size() &&
           std::equal(ranges_.begin(), ranges_.end(), other.ranges_.begin(),
                      [](CodeRange a, CodeRange b) { return a.lo == b.lo && a.hi == b.hi; });
}

namespace {

template <size_t N> void addTable(CharSet &s, const quillunls::UnitRange (&table)[N]) {
    for (const auto &r : table)
        s.add(r.first, r.last);
}

struct USetCloser {
    void operator()(USet *s) const { uset_close(s); }
};

// The code points of an ICU property value, as ranges.
CharSet fromIcu(UProperty property, int32_t value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USet, USetCloser> set(uset_openEmpty());
    uset_applyIntPropertyValue(set.get(), property, value, &status);
    CharSet out;
    if (U_FAILURE(status))
        return out;
    int32_t n = uset_getRangeCount(set.get());
    for (int32_t k = 0; k < n; ++k) {
        UChar32 lo = 0, hi = 0;
        status = U_ZERO_ERROR;
        uset_getItem(set.get(), k, &lo, &hi, nullptr, 0, &status);
        out.add(static_cast<char32_t>(lo), static_cast<char32_t>(hi));
    }
    return out;
}

CharSet category(uint32_t mask) {
    return fromIcu(UCHAR_GENERAL_CATEGORY_MASK, static_cast<int32_t>(mask));
}

CharSet letters() {
    CharSet s;
    addTable(s, quillunls::kBaseChar);
    addTable(s, quillunls::kIdeographic);
    return s;
}

struct CategoryName {
    const char *name;
    uint32_t mask;
};

// The categories a pattern may name. The one-letter names are the unions of their two-letter ones,
// without the surrogates, which are no characters of a document.
constexpr CategoryName kCategories[] = {
    {"L", U_GC_L_MASK},   {"Lu", U_GC_LU_MASK},
    {"Ll", U_GC_LL_MASK}, {"Lt", U_GC_LT_MASK},
    {"Lm", U_GC_LM_MASK}, {"Lo", U_GC_LO_MASK},
    {"M", U_GC_M_MASK},   {"Mn", U_GC_MN_MASK},
    {"Mc", U_GC_MC_MASK}, {"Me", U_GC_ME_MASK},
    {"N", U_GC_N_MASK},   {"Nd", U_GC_ND_MASK},
    {"Nl", U_GC_NL_MASK}, {"No", U_GC_NO_MASK},
    {"P", U_GC_P_MASK},   {"Pc", U_GC_PC_MASK},
    {"Pd", U_GC_PD_MASK}, {"Ps", U_GC_PS_MASK},
    {"Pe", U_GC_PE_MASK}, {"Pi", U_GC_PI_MASK},
    {"Pf", U_GC_PF_MASK}, {"Po", U_GC_PO_MASK},
    {"Z", U_GC_Z_MASK},   {"Zs", U_GC_ZS_MASK},
    {"Zl", U_GC_ZL_MASK}, {"Zp", U_GC_ZP_MASK},
    {"S", U_GC_S_MASK},   {"Sm", U_GC_SM_MASK},
    {"Sc", U_GC_SC_MASK}, {"Sk", U_GC_SK_MASK},
    {"So", U_GC_SO_MASK}, {"C", U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CN_MASK},
    {"Cc", U_GC_CC_MASK}, {"Cf", U_GC_CF_MASK},
    {"Co", U_GC_CO_MASK}, {"Cn", U_GC_CN_MASK},
};

// The blocks of the schema's block list (Unicode 3.1's blocks) whose bounds later Unicode versions
// moved: Private Use has three ranges there, Specials holds U+FEFF (which later versions give to
// Arabic Presentation Forms-B) and stops at U+FFFD, and Hangul Syllables and the two CJK extensions
// end at their last character. Every other block of that list has the bounds ICU gives it. Looked
// up by the name exactly as the list spells it.
struct SchemaBlockRange {
    const char *name;
    char32_t lo, hi;
};

constexpr SchemaBlockRange kSchemaBlockRanges[] = {
    {"CJKUnifiedIdeographsExtensionA", 0x3400, 0x4DB5},
    {"HangulSyllables", 0xAC00, 0xD7A3},
    {"PrivateUse", 0xE000, 0xF8FF},
    {"PrivateUse", 0xF0000, 0xFFFFD},
    {"PrivateUse", 0x100000, 0x10FFFD},
    {"ArabicPresentationForms-B", 0xFE70, 0xFEFE},
    {"Specials", 0xFEFF, 0xFEFF},
    {"Specials", 0xFFF0, 0xFFFD},
    {"CJKUnifiedIdeographsExtensionB", 0x20000, 0x2A6D6},
};

} // namespace

namespace {

bool computeEscape(char32_t letter, CharSet &out) {
    switch (letter) {
    case U's':
        out = CharSet::single(0x20);
        out.add(0x09, 0x0A);
        out.add(0x0D);
        return true;
    case U'S':
        computeEscape(U's', out);
        out = out.complement();
        return true;
    case U'd':
        out = category(U_GC_ND_MASK);
        return true;
    case U'D':
        out = category(U_GC_ND_MASK).complement();
        return true;
    case U'i':
        out = letters();
        out.add(U'_');
        out.add(U':');
        return true;
    case U'I':
        computeEscape(U'i', out);
        out = out.complement();
        return true;
    case U'c':
        out = letters();
        addTable(out, quillunls::kDigit);
        addTable(out, quillunls::kCombiningChar);
        addTable(out, quillunls::kExtender);
        for (char32_t c : {U'.', U'-', U'_', U':'})
            out.add(c);
        return true;
    case U'C':
        computeEscape(U'c', out);
        out = out.complement();
        return true;
    case U'w':
        out = category(U_GC_P_MASK | U_GC_Z_MASK | U_GC_C_MASK).complement();
        return true;
    case U'W':
        out = category(U_GC_P_MASK | U_GC_Z_MASK | U_GC_C_MASK);
        return true;
    case U'.':
        out = CharSet::single(0x0A);
        out.add(0x0D);
        out = out.complement();
        return true;
    default:
        return false;
    }
}

bool computeProperty(std::u32string_view name, CharSet &out) {
    std::string ascii;
    for (char32_t c : name) {
        if (c >= 128)
            return false;
        ascii += static_cast<char>(c);
    }
    for (const CategoryName &cat : kCategories) {
        if (ascii == cat.name) {
            out = category(cat.mask);
            return true;
        }
    }
    // Blocks are written Is followed by the block's name without spaces.
    if (ascii.size() <= 2 || ascii.compare(0, 2, "Is") != 0)
        return false;
    std::string block = ascii.substr(2);
    for (char c : block)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
            return false;
    bool listed = false;
    out = CharSet();
    for (const SchemaBlockRange &b : kSchemaBlockRanges) {
        if (block == b.name) {
            out.add(b.lo, b.hi);
            listed = true;
        }
    }
    if (listed)
        return true;
    // ICU matches block names loosely (case, spaces, hyphens and underscores ignored), so the
    // schema spelling of the other listed blocks and of later blocks finds the block.
    int32_t code = u_getPropertyValueEnum(UCHAR_BLOCK, block.c_str());
    if (code == UCHAR_INVALID_CODE || code == UBLOCK_NO_BLOCK)
        return false;
    out = fromIcu(UCHAR_BLOCK, code);
    return true;
}

// Sets are made once per process and shared: ICU's property sets take long to turn into ranges.
std::mutex cacheLock;
std::map<std::u32string, std::pair<bool, CharSet>> cache;

template <class Make> bool cached(const std::u32string &key, CharSet &out, Make make) {
    std::lock_guard<std::mutex> lock(cacheLock);
    auto it = cache.find(key);
    if (it == cache.end()) {
        CharSet s;
        bool ok = make(s);
        it = cache.emplace(key, std::make_pair(ok, std::move(s))).first;
    }
    if (it->second.first)
        out = it->second.second;
    return it->second.first;
}

} // namespace

bool escapeSet(char32_t letter, CharSet &out) {
    return cached(std::u32string(1, U'\\') + letter, out,
                  [&](CharSet &s) { return computeEscape(letter, s); });
}

bool propertySet(std::u32string_view name, CharSet &out) {
    return cached(std::u32string(name), out, [&](CharSet &s) { return computeProperty(name, s); });
}

} // namespace quillxsd
