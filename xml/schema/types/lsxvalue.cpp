// Value validation of simple types. Values are handled as UTF-8 whatever the context's encoding, so
// that lengths count characters and numbers read the same in every locale.
#include "xml/schema/types/lsxvalue.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/regex/lsxcls.h"
#include "xml/schema/regex/lsxutf.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxlex.h"
#include "xml/schema/types/lsxorder.h"
#include "xml/schema/types/lsxpat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

using quillxml::DataText;

namespace {

inline bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Eight bytes at a time until one is below "!" (white space is), then byte by byte from there.
bool anySpace(std::string_view v) {
    const char *p = v.data();
    const size_t n = v.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if ((x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull)
            break;
    }
    for (; i < n; ++i)
        if (space(p[i]))
            return true;
    return false;
}

// The code point of the UTF-8 sequence at s[i] and the sequence's length; 0 for bytes that are not
// UTF-8 (overlong, cut short, past U+10FFFF). Surrogates decode, so that they can be named.
size_t decodeAt(const unsigned char *s, size_t n, size_t i, char32_t &c) {
    const unsigned char b = s[i];
    if (b < 0x80)
        return c = b, 1;
    const size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (!len || i + len > n)
        return 0;
    c = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    return c < kLeast[len] || c > 0x10FFFF ? 0 : len;
}

// A character of XML 1.0: not a control other than tab, line feed and carriage return, not a
// surrogate, not U+FFFE or U+FFFF.
bool xmlCharacter(char32_t c) {
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

// 0, or the error that a value holds what is no character of XML, named by its code point
// ("U+0001") or, for bytes that are not UTF-8, by the first of them ("the byte 0xFF").
uint32_t xmlCharacters(lsxctx *sctx, const xmlnode *node, const std::string &v) {
    const auto *s = reinterpret_cast<const unsigned char *>(v.data());
    const size_t n = v.size();
    size_t i = 0, len = 0;
    char32_t c = 0;
    while (i < n) {
        // Eight bytes at a time while all are printable ASCII: none below 0x20 (the subtraction
        // borrows) and none from 0x80 on.
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((((word - 0x2020202020202020u) | word) & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        if (s[i] >= 0x20 && s[i] < 0x80) {
            ++i;
            continue;
        }
        len = decodeAt(s, n, i, c);
        if (!len || !xmlCharacter(c))
            break;
        i += len;
    }
    if (i == n)
        return 0;
    char name[24];
    if (len)
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    else
        std::snprintf(name, sizeof name, "the byte 0x%02X", s[i]);
    return LsxErrorAtInstance(sctx, node, LSXERR_NOT_XML_CHAR, name);
}

std::vector<std::string> tokens(const std::string &collapsed) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= collapsed.size()) {
        size_t e = collapsed.find(' ', pos);
        if (e == std::string::npos)
            e = collapsed.size();
        out.push_back(collapsed.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

// XML 1.0 names over code points.
struct NameSets {
    quillxsd::CharSet start, name, ncStart, ncName;
    NameSets() {
        quillxsd::escapeSet(U'i', start);
        quillxsd::escapeSet(U'c', name);
        ncStart = start.minus(quillxsd::CharSet::single(U':'));
        ncName = name.minus(quillxsd::CharSet::single(U':'));
    }
};
const NameSets &nameSets() {
    static const NameSets sets;
    return sets;
}

enum NameKind { kName, kNCName, kNmtoken, kQName };
bool isName(std::string_view v, NameKind kind) {
    if (v.empty())
        return false;
    if (kind == kQName) {
        size_t colon = v.find(':');
        if (colon == std::string::npos)
            return isName(v, kNCName);
        return isName(v.substr(0, colon), kNCName) && isName(v.substr(colon + 1), kNCName);
    }
    // Read in place: names are short and common, and a copy of their code points would cost more
    // than the check.
    const NameSets &s = nameSets();
    bool first = true;
    return quillxsd::eachUtf8(v, [&](char32_t c) {
        const quillxsd::CharSet &set = kind == kNmtoken ? s.name
                                       : kind == kName  ? (first ? s.start : s.name)
                                                        : (first ? s.ncStart : s.ncName);
        first = false;
        return set.contains(c);
    });
}

bool isLanguage(const std::string &v) {
    // [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*
    size_t pos = 0, part = 0;
    for (;;) {
        size_t start = pos;
        while (pos < v.size() && pos - start < 9 && std::isalnum(static_cast<unsigned char>(v[pos])) &&
               static_cast<unsigned char>(v[pos]) < 128 &&
               (part > 0 || std::isalpha(static_cast<unsigned char>(v[pos]))))
            ++pos;
        size_t n = pos - start;
        if (n < 1 || n > 8)
            return false;
        if (pos == v.size())
            return true;
        if (v[pos] != '-')
            return false;
        ++pos;
        ++part;
    }
}

bool isUri(const std::string &v) {
    // A URI reference, with the characters that escaping makes legal (spaces, quotes, angle
    // brackets, non-ASCII) taken as escaped: refused are the controls, the characters URI syntax
    // calls unwise (the backslash among them), an escape "%" without two hex digits, and a scheme
    // left empty (a leading ":").
    if (!v.empty() && v[0] == ':')
        return false;
    for (size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 || c == 0x7F || std::strchr("\\^`{}|", c))
            return false;
        if (c == '%' && (i + 2 >= v.size() || !std::isxdigit(static_cast<unsigned char>(v[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(v[i + 2]))))
            return false;
    }
    return true;
}

const char *typeName(lsxctx *sctx, const lsxtype *t) {
    static thread_local std::string name;
    name = LsxTextUtf8(sctx, t->name);
    return name.c_str();
}

// The bounds of the integer types as decimals, parsed as written (no sign for zero, no leading
// zeros); a side without a bound is absent.
struct IntRange {
    bool hasMin = false, hasMax = false;
    LsxDecimal min, max;
};
IntRange intRange(uint32_t id) {
    auto range = [](int minSign, std::string_view min, std::string_view max) {
        IntRange r;
        r.hasMin = r.hasMax = true;
        r.min.sign = minSign;
        r.min.whole = min;
        r.max.whole = max;
        return r;
    };
    auto oneSide = [](bool isMin, int sign, std::string_view whole) {
        IntRange r;
        (isMin ? r.hasMin : r.hasMax) = true;
        LsxDecimal &d = isMin ? r.min : r.max;
        d.sign = sign;
        d.whole = whole;
        return r;
    };
    switch (id) {
    case LSX_ID_BYTE:
        return range(-1, "128", "127");
    case LSX_ID_SHORT:
        return range(-1, "32768", "32767");
    case LSX_ID_INT:
        return range(-1, "2147483648", "2147483647");
    case LSX_ID_LONG:
        return range(-1, "9223372036854775808", "9223372036854775807");
    case LSX_ID_UNSIGNEDBYTE:
        return range(1, "", "255");
    case LSX_ID_UNSIGNEDSHORT:
        return range(1, "", "65535");
    case LSX_ID_UNSIGNEDINT:
        return range(1, "", "4294967295");
    case LSX_ID_UNSIGNEDLONG:
        return range(1, "", "18446744073709551615");
    case LSX_ID_NONNEGATIVEINTEGER:
        return oneSide(true, 1, "");
    case LSX_ID_POSITIVEINTEGER:
        return oneSide(true, 1, "1");
    case LSX_ID_NONPOSITIVEINTEGER:
        return oneSide(false, 1, "");
    case LSX_ID_NEGATIVEINTEGER:
        return oneSide(false, -1, "1");
    default:
        return {};
    }
}

// The syntax error number of an integer type.
uint32_t integerSyntaxError(uint32_t id) {
    switch (id) {
    case LSX_ID_BYTE:
    case LSX_ID_SHORT:
    case LSX_ID_INT:
    case LSX_ID_INTEGER:
    case LSX_ID_NEGATIVEINTEGER:
    case LSX_ID_NONNEGATIVEINTEGER:
    case LSX_ID_NONPOSITIVEINTEGER:
    case LSX_ID_POSITIVEINTEGER:
        return LSXERR_NOT_INTEGER;
    case LSX_ID_UNSIGNEDBYTE:
    case LSX_ID_UNSIGNEDSHORT:
    case LSX_ID_UNSIGNEDINT:
        return LSXERR_NOT_UNSIGNED;
    default:
        return LSXERR_NOT_LONG;
    }
}

// A prefixed name in an instance needs its prefix declared where it stands (xmlns itself is never
// a prefix); schema texts, which have no node here, are not looked at.
bool prefixBound(const lsxctx *sctx, const xmlnode *node, const std::string &v) {
    size_t colon = v.find(':');
    if (colon == std::string::npos || !node || !sctx->instance)
        return true;
    std::string prefix = v.substr(0, colon);
    if (prefix == "xml")
        return true;
    const xmlnode *el = LpxGetNodeType(node) == LPX_ATTRIBUTE_NODE ? node->parent : node;
    const std::string want = "xmlns:" + prefix;
    for (const xmlnode *n = el; n && LpxGetNodeType(n) == LPX_ELEMENT_NODE; n = LpxGetParentNode(n)) {
        lpxlist *list = LpxGetAttributes(n);
        for (uint32_t i = 0, c = list ? LpxNumAttributes(list) : 0; i < c; ++i)
            if (LsxTextUtf8(sctx, LpxGetAttrName(LpxGetChildNode(list, i))) == want)
                return !LsxTextUtf8(sctx, LpxGetAttrValue(LpxGetChildNode(list, i))).empty();
    }
    return !el || LpxGetNodeType(el) != LPX_ELEMENT_NODE;
}

// A bound's value as a decimal, read once for all the values compared with it.
bool boundDecimal(const lsxbound &b, LsxDecimal &out) {
    const std::string_view text = b.value;
    if (!b.decimalRead) {
        LsxDecimal d;
        b.decimalRead = LsxParseDecimal(text, d) ? 1 : -1;
        auto at = [&](std::string_view part) {
            return part.empty() ? 0u : static_cast<uint32_t>(part.data() - text.data());
        };
        b.decimalSign = static_cast<int8_t>(d.sign);
        b.decimalPoint = d.hadPoint;
        b.wholeAt = at(d.whole), b.wholeLength = static_cast<uint32_t>(d.whole.size());
        b.fractionAt = at(d.fraction), b.fractionLength = static_cast<uint32_t>(d.fraction.size());
    }
    if (b.decimalRead < 0)
        return false;
    out.sign = b.decimalSign;
    out.hadPoint = b.decimalPoint;
    out.whole = text.substr(b.wholeAt, b.wholeLength);
    out.fraction = text.substr(b.fractionAt, b.fractionLength);
    return true;
}

// The white space a type's values are normalised by: the string family keeps what its own facets
// say (string itself keeps all); every other type collapses. id is its built-in ancestor's.
uint32_t whiteSpaceOf(const lsxtype *type, uint32_t id) {
    if (id == LSX_ID_ANYTYPE)
        return LSX_WS_PRESERVE;
    if (!LsxIsStringFamily(id))
        return LSX_WS_COLLAPSE;
    uint32_t mode = id == LSX_ID_NORMALIZEDSTRING ? LSX_WS_REPLACE
                    : id == LSX_ID_STRING         ? LSX_WS_PRESERVE
                                                  : LSX_WS_COLLAPSE;
    for (const lsxtype *t = type; t; t = t->baseType)
        if (t->facets.present & lsxFacetBit(LSX_FACET_WHITESPACE))
            return std::max(mode, t->facets.whiteSpace);
    return mode;
}

// The facets of one type definition on a value its built-in ancestor accepted.
uint32_t checkFacets(lsxctx *sctx, const lsxtype *t, uint32_t id, const xmlnode *node,
                     const std::string &value) {
    const lsxfacets &f = t->facets;
    if (!f.present)
        return 0;
    // Lengths of QName and NOTATION values are not measured: their values are names in namespaces,
    // which have no length.
    if ((f.present & (lsxFacetBit(LSX_FACET_LENGTH) | lsxFacetBit(LSX_FACET_MINLENGTH) |
                      lsxFacetBit(LSX_FACET_MAXLENGTH))) &&
        id != LSX_ID_QNAME && id != LSX_ID_NOTATION) {
        size_t len = LsxUtf8Length(value);
        if (id == LSX_ID_HEXBINARY || id == LSX_ID_BASE64BINARY) {
            std::string compact;
            for (char c : value)
                if (!space(c))
                    compact += c;
            len = id == LSX_ID_HEXBINARY
                      ? compact.size() / 2
                      : compact.size() / 4 * 3 - std::count(compact.begin(), compact.end(), '=');
        }
        if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && len != static_cast<size_t>(f.length))
            return LsxErrorAtInstance(sctx, node, LSXERR_LENGTH, value.c_str(), f.length);
        if ((f.present & lsxFacetBit(LSX_FACET_MINLENGTH)) && len < static_cast<size_t>(f.minLength))
            return LsxErrorAtInstance(sctx, node, LSXERR_TOO_SHORT, value.c_str(), f.minLength);
        if ((f.present & lsxFacetBit(LSX_FACET_MAXLENGTH)) && len > f.maxLength)
            return LsxErrorAtInstance(sctx, node, LSXERR_TOO_LONG, value.c_str(), f.maxLength);
    }
    if (!f.patterns.empty()) {
        bool any = std::any_of(f.patterns.begin(), f.patterns.end(),
                               [&](const lsxpattern *p) { return LsxPatternMatchUtf8(p, value); });
        if (!any)
            return LsxErrorAtInstance(sctx, node, LSXERR_NO_MATCH, value.c_str());
    }
    if (!f.enumerations.empty()) {
        // Enumerations compare as values: ordered types by their order, others by canonical form.
        // The string family (and unions) compare the texts themselves, without copies. A literal is
        // a value of the base type, so its white space is normalised as the base type's values are
        // (a token's "a   b" is "a b"; a whiteSpace facet beside the enumeration does not count).
        bool ordered = LsxIsOrderedId(id), plain = !id || LsxIsStringFamily(id);
        std::string canonical = ordered || plain ? std::string() : LsxCanonicalValue(id, value);
        const uint32_t mode = !plain ? static_cast<uint32_t>(LSX_WS_COLLAPSE)
                              : id   ? whiteSpaceOf(t->baseType ? t->baseType : t, id)
                                     : static_cast<uint32_t>(LSX_WS_PRESERVE);
        bool found = false;
        // Texts already UTF-8 compare as they stand, unless white space in them is to be normalised.
        const bool asTheyStand = plain && LsxTextsAreUtf8(sctx);
        for (const lsxenum *e : f.enumerations) {
            if (asTheyStand) {
                std::string_view text = LsxTextBytes(sctx, e->text);
                if (mode == LSX_WS_PRESERVE || !anySpace(text)) {
                    if ((found = text == value))
                        break;
                    continue;
                }
            }
            std::string ev = LsxTextUtf8(sctx, e->text);
            LsxNormalizeSpace(mode, ev);
            found = plain     ? ev == value
                    : ordered ? LsxCompareValues(id, value, ev) == 0
                              : LsxCanonicalValue(id, ev) == canonical;
            if (found)
                break;
        }
        if (!found)
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_ENUMERATED, value.c_str());
    }
    // A decimal value is read once for all its bounds and digits.
    const bool decimal = LsxIsDecimalId(id);
    LsxDecimal dv;
    int8_t read = 0; // 0 not yet, 1 a decimal, -1 not one
    auto readValue = [&] {
        if (!read)
            read = LsxParseDecimal(value, dv) ? 1 : -1;
        return read > 0;
    };
    if (LsxIsOrderedId(id)) {
        auto bound = [&](const lsxbound &b, int code, const char *word, auto ok) -> uint32_t {
            if (!b.text)
                return 0;
            const std::string &bt = b.value;
            LsxDecimal db;
            int c = !decimal                             ? LsxCompareValues(id, value, bt)
                    : readValue() && boundDecimal(b, db) ? LsxDecimalCompare(dv, db)
                                                         : LSX_ORDER_NONE;
            if (c != LSX_ORDER_NONE && !ok(c))
                return LsxErrorAtInstance(sctx, node, code, value.c_str(), bt.c_str(), word);
            return 0;
        };
        if (uint32_t e =
                bound(f.minInclusive, LSXERR_BELOW_MIN, "inclusive", [](int c) { return c == 0 || c == 1; }))
            return e;
        if (uint32_t e =
                bound(f.maxInclusive, LSXERR_ABOVE_MAX, "inclusive", [](int c) { return c == 0 || c == -1; }))
            return e;
        if (uint32_t e = bound(f.minExclusive, LSXERR_BELOW_MIN, "exclusive", [](int c) { return c == 1; }))
            return e;
        if (uint32_t e = bound(f.maxExclusive, LSXERR_ABOVE_MAX, "exclusive", [](int c) { return c == -1; }))
            return e;
    }
    if (decimal &&
        (f.present & (lsxFacetBit(LSX_FACET_TOTALDIGITS) | lsxFacetBit(LSX_FACET_FRACTIONDIGITS)))) {
        readValue();
        if ((f.present & lsxFacetBit(LSX_FACET_TOTALDIGITS)) &&
            dv.totalDigits() > static_cast<size_t>(f.totalDigits))
            return LsxErrorAtInstance(sctx, node, LSXERR_TOTAL_DIGITS, value.c_str(), f.totalDigits);
        if ((f.present & lsxFacetBit(LSX_FACET_FRACTIONDIGITS)) &&
            dv.fraction.size() > static_cast<size_t>(f.fractionDigits))
            return LsxErrorAtInstance(sctx, node, LSXERR_FRACTION_DIGITS, value.c_str(), f.fractionDigits);
    }
    return 0;
}

} // namespace

bool LsxIsDecimalId(uint32_t id) {
    switch (id) {
    case LSX_ID_DECIMAL:
    case LSX_ID_INTEGER:
    case LSX_ID_BYTE:
    case LSX_ID_SHORT:
    case LSX_ID_INT:
    case LSX_ID_LONG:
    case LSX_ID_UNSIGNEDBYTE:
    case LSX_ID_UNSIGNEDSHORT:
    case LSX_ID_UNSIGNEDINT:
    case LSX_ID_UNSIGNEDLONG:
    case LSX_ID_NEGATIVEINTEGER:
    case LSX_ID_NONNEGATIVEINTEGER:
    case LSX_ID_NONPOSITIVEINTEGER:
    case LSX_ID_POSITIVEINTEGER:
        return true;
    default:
        return false;
    }
}

void LsxNormalizeSpace(uint32_t mode, std::string &v) {
    if (mode == LSX_WS_PRESERVE || !anySpace(v))
        return;
    for (char &c : v)
        if (space(c))
            c = ' ';
    if (mode != LSX_WS_COLLAPSE)
        return;
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    v = std::move(out);
}

const lsxtype *LsxBuiltinAncestor(const lsxtype *t) {
    for (int guard = 0; t && t->variety != LSX_VARIETY_BUILTIN && guard < 100000; ++guard)
        t = t->baseType;
    return t && t->variety == LSX_VARIETY_BUILTIN ? t : nullptr;
}

// The types whose grammar takes any text still take only characters of XML.
uint32_t LsxValidateAny(lsxctx *sctx, lsxtype *, const xmlnode *node, const std::string &v) {
    return xmlCharacters(sctx, node, v);
}

uint32_t LsxValidateString(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &v) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t id = anc ? anc->builtin : 0;
    switch (id) {
    case LSX_ID_ENTITIES:
    case LSX_ID_IDREFS:
    case LSX_ID_NMTOKENS:
        // Each token of the list; an empty list or an empty token fails like a bad one.
        for (const std::string &tok : tokens(v)) {
            if (id == LSX_ID_NMTOKENS ? !isName(tok, kNmtoken) : !isName(tok, kNCName))
                return LsxErrorAtInstance(
                    sctx, node, id == LSX_ID_NMTOKENS ? LSXERR_NOT_NMTOKEN : LSXERR_NOT_NCNAME, tok.c_str());
        }
        if (id == LSX_ID_IDREFS && sctx->instance)
            for (const std::string &tok : tokens(v))
                sctx->deferred.push_back({tok, node, LSX_ID_IDREF});
        return 0;
    case LSX_ID_ENTITY:
    case LSX_ID_NCNAME:
        return isName(v, kNCName) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_NCNAME, v.c_str());
    case LSX_ID_IDREF:
        if (!isName(v, kNCName))
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_NCNAME, v.c_str());
        // Checked once the whole instance is read, so that a reference may come before its ID.
        if (sctx->instance)
            sctx->deferred.push_back({v, node, LSX_ID_IDREF});
        return 0;
    case LSX_ID_ID:
        if (!isName(v, kNCName))
            return LsxErrorAtInstance(sctx, node, LSXERR_ID_NOT_NCNAME, v.c_str());
        if (sctx->instance && !sctx->instanceIds.insert(v))
            return LsxErrorAtInstance(sctx, node, LSXERR_DUP_ID, v.c_str());
        return 0;
    case LSX_ID_NMTOKEN:
        return isName(v, kNmtoken) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_NMTOKEN, v.c_str());
    case LSX_ID_NAME:
        return isName(v, kName) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_NAME, v.c_str());
    case LSX_ID_QNAME:
        return isName(v, kQName) && prefixBound(sctx, node, v)
                   ? 0
                   : LsxErrorAtInstance(sctx, node, LSXERR_NOT_QNAME, v.c_str());
    case LSX_ID_NOTATION:
        if (!isName(v, kQName))
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_QNAME, v.c_str());
        if (sctx->instance)
            sctx->deferred.push_back({v, node, LSX_ID_NOTATION});
        return 0;
    case LSX_ID_ANYURI:
        return isUri(v) ? xmlCharacters(sctx, node, v)
                        : LsxErrorAtInstance(sctx, node, LSXERR_NOT_URI, v.c_str());
    case LSX_ID_LANGUAGE:
        return isLanguage(v) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_LANGUAGE, v.c_str());
    case LSX_ID_NORMALIZEDSTRING:
    case LSX_ID_TOKEN:
    case LSX_ID_STRING:
        return xmlCharacters(sctx, node, v);
    default:
        return LsxErrorAtInstance(sctx, node, LSXERR_INTERNAL, "LsxValidateString prim");
    }
}

uint32_t LsxValidateBoolean(lsxctx *sctx, lsxtype *, const xmlnode *node, const std::string &v) {
    return v == "true" || v == "false" || v == "1" || v == "0"
               ? 0
               : LsxErrorAtInstance(sctx, node, LSXERR_NOT_BOOLEAN, v.c_str());
}

uint32_t LsxValidateDecimal(lsxctx *sctx, lsxtype *, const xmlnode *node, const std::string &v) {
    LsxDecimal d;
    return LsxParseDecimal(v, d) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_DECIMAL, v.c_str());
}

uint32_t LsxValidateInteger(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &v) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t id = anc ? anc->builtin : static_cast<uint32_t>(LSX_ID_INTEGER);
    LsxDecimal d;
    bool decimal = LsxParseDecimal(v, d);
    if (integerSyntaxError(id) == LSXERR_NOT_INTEGER && id != LSX_ID_BYTE && id != LSX_ID_SHORT &&
        id != LSX_ID_INT) {
        // The integer types derived from decimal: no decimal at all, or a decimal with a point.
        if (!decimal)
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_DECIMAL, v.c_str());
        if (d.hadPoint)
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_INTEGER, v.c_str());
    } else if (!decimal || d.hadPoint) {
        return LsxErrorAtInstance(sctx, node, integerSyntaxError(id), v.c_str());
    }
    IntRange r = intRange(id);
    if ((r.hasMin && LsxDecimalCompare(d, r.min) < 0) || (r.hasMax && LsxDecimalCompare(d, r.max) > 0))
        return LsxErrorAtInstance(sctx, node, LSXERR_OUT_OF_RANGE, typeName(sctx, type));
    return 0;
}

uint32_t LsxValidateDouble(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &v) {
    if (LsxDoubleLexical(v))
        return 0;
    // Only the error asks which of the two the type is.
    bool single = type->variety == LSX_VARIETY_BUILTIN && type->builtin == LSX_ID_FLOAT;
    return LsxErrorAtInstance(sctx, node, single ? LSXERR_NOT_FLOAT : LSXERR_NOT_NUMBER, v.c_str());
}

uint32_t LsxValidateBinary(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &v) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t encoding = anc ? anc->encoding : 0;
    size_t count = 0, pads = 0;
    char last = 0; // the last base64 character before the padding
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        char one[2] = {c, 0};
        // Base64 may space its groups; hex digits run without a break.
        if (space(c)) {
            if (encoding == 1)
                return LsxErrorAtInstance(sctx, node, LSXERR_NOT_HEX, one);
            continue;
        }
        if (encoding == 1) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return LsxErrorAtInstance(sctx, node, LSXERR_NOT_HEX, one);
            ++count;
        } else if (encoding == 2) {
            if (c == '=') {
                ++pads, ++count;
                continue;
            }
            if (pads)
                return LsxErrorAtInstance(sctx, node, LSXERR_BASE64_PADDING, v.c_str());
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') ||
                static_cast<unsigned char>(c) >= 128)
                return LsxErrorAtInstance(sctx, node, LSXERR_NOT_BASE64, one);
            last = c;
            ++count;
        } else {
            return LsxErrorAtInstance(sctx, node, LSXERR_INTERNAL, "LsxValidateBinary encoding");
        }
    }
    if (encoding == 1 && count % 2)
        return LsxErrorAtInstance(sctx, node, LSXERR_HEX_ODD, v.c_str());
    if (encoding == 2 && (pads > 2 || count % 4))
        return LsxErrorAtInstance(sctx, node, pads > 2 ? LSXERR_BASE64_PADDING : LSXERR_BASE64_GROUPS,
                                  v.c_str());
    // Padding stands for bits that are zero: before "=" the last character holds only four bits
    // of data, before "==" only two.
    if (encoding == 2 && pads && !std::strchr(pads == 1 ? "AEIMQUYcgkosw048" : "AQgw", last))
        return LsxErrorAtInstance(sctx, node, LSXERR_BASE64_PADDING, v.c_str());
    return 0;
}

uint32_t LsxValidateDate(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &v) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t id = anc ? anc->builtin : 0;
    if (id == LSX_ID_DURATION)
        return LsxParseDuration(v) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_DURATION, v.c_str());
    return LsxParseDateTime(v, id) ? 0 : LsxErrorAtInstance(sctx, node, LSXERR_NOT_DATE_TIME, v.c_str());
}

std::string LsxCanonicalValue(uint32_t id, const std::string &v) {
    LsxDecimal d;
    double x;
    switch (id) {
    case LSX_ID_BOOLEAN:
        return v == "1" || v == "true" ? "true" : "false";
    case LSX_ID_DECIMAL:
        return LsxParseDecimal(v, d) ? LsxDecimalCanonical(d) : v;
    case LSX_ID_FLOAT:
    case LSX_ID_DOUBLE:
        return LsxParseDouble(v, x, id == LSX_ID_FLOAT) ? LsxDoubleCanonical(x, id == LSX_ID_FLOAT) : v;
    case LSX_ID_HEXBINARY: {
        std::string out;
        for (char c : v)
            if (!space(c))
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
    case LSX_ID_BASE64BINARY: {
        std::string out;
        for (char c : v)
            if (!space(c))
                out += c;
        return out;
    }
    default:
        if (LsxIsDecimalId(id))
            return LsxParseDecimal(v, d) ? LsxIntegerCanonical(d) : v;
        return v;
    }
}

namespace {

uint32_t validateSimple(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value,
                        std::string *canonical) {
    if (!type)
        return LsxErrorAtInstance(sctx, node, LSXERR_INTERNAL, "LsxValidateSimple type");
    // The stack is checked where a check goes on to another type (unions, restrictions of them and
    // lists nest), not on the way of an atomic type, which ends here.
    if (!type->members.empty()) {
        LsxCheckStack("type derivations");
        // A union: the first member that accepts wins, and the others leave no trace.
        // IDs entered and references deferred by a member that fails are taken back with it.
        lsxerrmark mark = LsxErrorMark(sctx);
        size_t ids = sctx->instanceIds.size(), refs = sctx->deferred.size();
        for (lsxtype *m : type->members) {
            const uint32_t code = LsxValidateSimple(sctx, m, node, value, canonical);
            if (code == 0) {
                LsxErrorRestore(sctx, mark);
                return checkFacets(sctx, type, 0, node, value);
            }
            // An ID used before that is otherwise a value of the member (its facets too): that is
            // the one fault, said alone, and no other member is tried.
            if (code == LSXERR_DUP_ID && LsxIsValueOf(sctx, m, value)) {
                LsxErrorRestore(sctx, mark);
                std::string id = value;
                LsxNormalizeSpace(LSX_WS_COLLAPSE, id);
                return LsxErrorAtInstance(sctx, node, LSXERR_DUP_ID, id.c_str());
            }
            sctx->instanceIds.truncate(ids);
            sctx->deferred.erase(sctx->deferred.begin() + static_cast<std::ptrdiff_t>(refs),
                                 sctx->deferred.end());
        }
        return LsxErrorAtInstance(sctx, node, LSXERR_NOT_IN_UNION, value.c_str());
    }
    const lsxtype *anc = LsxBuiltinAncestor(type);
    if (!anc && !(type->flags & LSX_TYPE_LIST)) {
        LsxCheckStack("type derivations");
        // A restriction of a union: the union checks the value, then the facets of the steps below it.
        std::vector<const lsxtype *> steps;
        lsxtype *u = type;
        for (; u && u->members.empty() && steps.size() < 100000; u = u->baseType)
            steps.push_back(u);
        if (!u)
            return LsxErrorAtInstance(sctx, node, LSXERR_INTERNAL, "LsxValidateSimple base");
        if (uint32_t e = LsxValidateSimple(sctx, u, node, value, canonical))
            return e;
        for (const lsxtype *t : steps)
            if (uint32_t e = checkFacets(sctx, t, 0, node, value))
                return e;
        return 0;
    }
    if ((type->flags & LSX_TYPE_LIST) && type->variety != LSX_VARIETY_BUILTIN && type->baseType) {
        LsxCheckStack("type derivations");
        // A list type: its item type is the immediate base; facets count items.
        std::string v = value;
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        std::vector<std::string> items = v.empty() ? std::vector<std::string>{} : tokens(v);
        // A restriction of a list leaves the items to the list it restricts; a list made from an
        // item type checks each item against it.
        if (type->method == 1)
            if (uint32_t e = LsxValidateSimple(sctx, type->baseType, node, v))
                return e;
        if (type->method != 1)
            for (const std::string &item : items)
                if (uint32_t e = LsxValidateSimple(sctx, type->baseType, node, item))
                    return e;
        const lsxfacets &f = type->facets;
        // A pattern constrains the list's lexical form: the whole collapsed value, separators and all.
        if (!f.patterns.empty() &&
            std::none_of(f.patterns.begin(), f.patterns.end(),
                         [&](const lsxpattern *p) { return LsxPatternMatchUtf8(p, v); }))
            return LsxErrorAtInstance(sctx, node, LSXERR_NO_MATCH, v.c_str());
        if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && items.size() != static_cast<size_t>(f.length))
            return LsxErrorAtInstance(sctx, node, LSXERR_LENGTH, v.c_str(), f.length);
        if ((f.present & lsxFacetBit(LSX_FACET_MAXLENGTH)) && items.size() > f.maxLength)
            return LsxErrorAtInstance(sctx, node, LSXERR_TOO_LONG, v.c_str(), f.maxLength);
        if ((f.present & lsxFacetBit(LSX_FACET_MINLENGTH)) && items.size() < static_cast<size_t>(f.minLength))
            return LsxErrorAtInstance(sctx, node, LSXERR_TOO_SHORT, v.c_str(), f.minLength);
        // An enumeration of a list names whole lists, compared item by item.
        if (!f.enumerations.empty() &&
            std::none_of(f.enumerations.begin(), f.enumerations.end(), [&](const lsxenum *e) {
                std::string ev = LsxTextUtf8(sctx, e->text);
                LsxNormalizeSpace(LSX_WS_COLLAPSE, ev);
                return ev == v;
            }))
            return LsxErrorAtInstance(sctx, node, LSXERR_NOT_ENUMERATED, v.c_str());
        if (canonical)
            *canonical = v;
        return 0;
    }
    const uint32_t mode = whiteSpaceOf(type, anc->builtin);
    // Most values need no normalising: they are checked where they are, without a copy.
    const std::string *use = &value;
    std::string normalized;
    if (mode != LSX_WS_PRESERVE && anySpace(value)) {
        normalized = value;
        LsxNormalizeSpace(mode, normalized);
        use = &normalized;
    }
    const std::string &v = *use;
    if (uint32_t e = anc->validator(sctx, type, node, v))
        return e;
    // The facets of every step of the derivation: patterns of one step are alternatives, the steps
    // all apply.
    for (const lsxtype *t = type; t && t != anc; t = t->baseType)
        if (uint32_t e = checkFacets(sctx, t, anc->builtin, node, v))
            return e;
    if (canonical)
        *canonical = LsxCanonicalValue(anc->builtin, v);
    return 0;
}

} // namespace

uint32_t LsxValidateSimple(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value,
                           std::string *canonical) {
    // A built-in type is its own ancestor, with no facets of a derivation to check, and a value
    // without white space is the same in every white-space mode: its type's own check alone, without
    // the general path's set-up.
    if (type && type->variety == LSX_VARIETY_BUILTIN && type->members.empty() && !canonical &&
        !anySpace(value))
        return type->validator(sctx, type, node, value);
    return validateSimple(sctx, type, node, value, canonical);
}

bool LsxIsValueOf(lsxctx *sctx, lsxtype *type, const std::string &value, std::string *canonical) {
    xmlctx *instance = sctx->instance;
    sctx->instance = nullptr;
    lsxerrmark mark = LsxErrorMark(sctx);
    bool ok = LsxValidateSimple(sctx, type, nullptr, value, canonical) == 0;
    LsxErrorRestore(sctx, mark);
    sctx->instance = instance;
    return ok;
}
