// UTF-16 strings and character classes. The XML name classes come from XML 1.0's own tables, so
// they need no Unicode database and stay what editions one to four of XML define; ICU supplies the
// general categories and case mappings of everything else.
#include "quillunls.h"
#include "xmlclasses.h"

#include <unicode/uchar.h>

#include <array>
#include <cstring>

namespace {

using quillunls::UnitRange;

// Answers questions about single UTF-16 units and handles strings of them. A table with one byte
// per unit, computed at compile time and only read afterwards, holds a bit for each XML class.
// lxu4TstClass reads mainly that table, while lxu4Property looks up ICU's category and then bends
// it to agree with the table. The string functions share one convention through lengthOf: a
// negative count means up to the zero unit. A context keeps a pointer to its hooks, so these must
// outlive it.
enum : uint8_t { kBase = 1, kIdeo = 2, kComb = 4, kDigitBit = 8, kExt = 16, kPubid = 32 };

template <size_t N>
constexpr void mark(std::array<uint8_t, 65536> &t, const UnitRange (&ranges)[N], uint8_t bit) {
    // Bits are added with OR, so a unit listed in several tables keeps them all. The counter is 32
    // bits wide because a 16-bit one would wrap after 0xFFFF and never pass a range ending there.
    for (const UnitRange &r : ranges)
        for (uint32_t u = r.first; u <= r.last; ++u)
            t[u] |= bit;
}

constexpr std::array<uint8_t, 65536> makeClasses() {
    std::array<uint8_t, 65536> t{};
    mark(t, quillunls::kBaseChar, kBase);
    mark(t, quillunls::kIdeographic, kIdeo);
    mark(t, quillunls::kCombiningChar, kComb);
    mark(t, quillunls::kDigit, kDigitBit);
    mark(t, quillunls::kExtender, kExt);
    // Space, carriage return and line feed are the only white space allowed in a public
    // identifier; a tab gets no bit.
    for (uint32_t u : {0x20u, 0x0Du, 0x0Au})
        t[u] |= kPubid;
    for (uint32_t u = 'a'; u <= 'z'; ++u)
        t[u] |= kPubid;
    for (uint32_t u = 'A'; u <= 'Z'; ++u)
        t[u] |= kPubid;
    for (uint32_t u = '0'; u <= '9'; ++u)
        t[u] |= kPubid;
    for (const char *p = "-'()+,./:=?;!*#@$_%"; *p; ++p)
        t[static_cast<unsigned char>(*p)] |= kPubid;
    return t;
}

// Being a compile-time constant, the table needs no set-up call and no lock, and is ready for
// other static initialisers.
constexpr std::array<uint8_t, 65536> kClasses = makeClasses();

bool xmlLetter(lxuchar u) {
    return kClasses[u] & (kBase | kIdeo);
}

uint8_t categoryOf(lxuchar u) {
    switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
        return LXU_MN;
    case U_COMBINING_SPACING_MARK:
        return LXU_MC;
    case U_ENCLOSING_MARK:
        return LXU_ME;
    case U_DECIMAL_DIGIT_NUMBER:
        return LXU_ND;
    case U_LETTER_NUMBER:
        return LXU_NL;
    case U_OTHER_NUMBER:
        return LXU_NO;
    case U_SPACE_SEPARATOR:
        return LXU_ZS;
    case U_LINE_SEPARATOR:
        return LXU_ZL;
    case U_PARAGRAPH_SEPARATOR:
        return LXU_ZP;
    case U_CONTROL_CHAR:
        return LXU_CC;
    case U_FORMAT_CHAR:
        return LXU_CF;
    // A unit is looked up alone, so each half of a surrogate pair reports LXU_CS and not the
    // category of the whole character.
    case U_SURROGATE:
        return LXU_CS;
    case U_PRIVATE_USE_CHAR:
        return LXU_CO;
    case U_UPPERCASE_LETTER:
        return LXU_LU;
    case U_LOWERCASE_LETTER:
        return LXU_LL;
    case U_TITLECASE_LETTER:
        return LXU_LT;
    case U_MODIFIER_LETTER:
        return LXU_LM;
    case U_OTHER_LETTER:
        return LXU_LO;
    case U_CONNECTOR_PUNCTUATION:
        return LXU_PC;
    case U_DASH_PUNCTUATION:
        return LXU_PD;
    case U_START_PUNCTUATION:
        return LXU_PS;
    case U_END_PUNCTUATION:
        return LXU_PE;
    // Opening and closing quotation marks have no value of their own here and fall in with other
    // punctuation.
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return LXU_PO;
    case U_MATH_SYMBOL:
        return LXU_SM;
    case U_CURRENCY_SYMBOL:
        return LXU_SC;
    case U_MODIFIER_SYMBOL:
        return LXU_SK;
    case U_OTHER_SYMBOL:
        return LXU_SO;
    default:
        return LXU_CN;
    }
}

// Modifier letters are left out on purpose of the rule: lxu4Property reports a table letter of
// that category as LXU_LO.
bool isLetterCategory(uint8_t c) {
    return c == LXU_NL || c == LXU_LU || c == LXU_LL || c == LXU_LT || c == LXU_LO;
}
bool isMarkOrDigitCategory(uint8_t c) {
    return c == LXU_MN || c == LXU_MC || c == LXU_ME || c == LXU_ND;
}

// Letters from the XML tables never count as compatible, whatever their decomposition. For the
// rest, any decomposition except a canonical one does: fullwidth A, U+FF21, is a wide form of A.
bool compatible(lxuchar u) {
    if (xmlLetter(u))
        return false;
    int type = u_getIntPropertyValue(u, UCHAR_DECOMPOSITION_TYPE);
    return type != U_DT_NONE && type != U_DT_CANONICAL;
}

size_t lengthOf(const lxuchar *s, ssize_t count) {
    // A count that is given is taken as it stands, so zero units inside it are part of the string
    // and a count of 0 reads nothing.
    if (count >= 0)
        return static_cast<size_t>(count);
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace

extern "C" {

int lxuInitCtx(lxuctx *uni, const lxuhooks *env, const char *locale) {
    // The locale needs a dot and at least one character after it: ".UTF8" passes, "UTF8" and "."
    // do not. A rejected call leaves uni untouched.
    if (!uni || !env || !locale || locale[0] != '.' || !locale[1])
        return 1;
    size_t len = std::strlen(locale);
    if (len >= sizeof(lxuctx::locale))
        return 1;
    uni->hooks = env;
    std::memcpy(uni->locale, locale, len + 1);
    return 0;
}

lxuctx *lxuGetCtx(const lxuhooks *env, const char *locale) {
    // Built on the stack first, so a bad locale is refused before any memory is requested.
    lxuctx made;
    if (!env || !env->alloc || lxuInitCtx(&made, env, locale))
        return nullptr;
    auto *uni = static_cast<lxuctx *>(env->alloc(env->alloc_context, sizeof(lxuctx)));
    if (!uni)
        return nullptr;
    *uni = made;
    return uni;
}

// Meant for contexts from lxuGetCtx. One filled in place by lxuInitCtx did not come from the alloc
// hook and must not reach release.
void lxuFreCtx(lxuctx *uni) {
    if (uni && uni->hooks && uni->hooks->release)
        uni->hooks->release(uni->hooks->release_context, uni);
}

size_t lxuStrLen(const lxuctx *, const lxuchar *s) {
    return s ? lengthOf(s, -1) : 0;
}

size_t lxuCpStr(const lxuctx *, lxuchar *to, const lxuchar *from, ssize_t count) {
    if (!to || !from)
        return 0;
    size_t n = lengthOf(from, count);
    std::memmove(to, from, n * sizeof(lxuchar));
    // Only an open-ended copy is terminated, and it needs room for n + 1 units. A counted copy
    // writes exactly n.
    if (count < 0)
        to[n] = 0;
    return n;
}

size_t lxuAddToStr(const lxuctx *, lxuchar *to, const lxuchar *from, ssize_t count, size_t max) {
    if (!to)
        return 0;
    size_t have = lengthOf(to, -1);
    // max is the whole size of the target, terminator included. Returning here when it is full
    // also keeps the subtraction below from going under zero.
    if (!from || max == 0 || have + 1 >= max)
        return have;
    size_t add = lengthOf(from, count);
    // Cuts the addition to fit: with 5 units present and max 8, only 8 - 1 - 5 = 2 are added.
    if (have + add + 1 > max)
        add = max - 1 - have;
    std::memmove(to + have, from, add * sizeof(lxuchar));
    to[have + add] = 0;
    return have + add;
}

size_t lxuCpCplrStr(const lxuctx *, lxuchar *to, const char *ascii) {
    if (!to || !ascii)
        return 0;
    size_t n = 0;
    // Without the cast a signed char of 0xE9 would widen to 0xFFE9.
    for (; ascii[n]; ++n)
        to[n] = static_cast<unsigned char>(ascii[n]);
    to[n] = 0;
    return n;
}

int lxuCmpBinStr(const lxuctx *uni, const lxuchar *a, const lxuchar *b, ssize_t count, int flags) {
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (ssize_t i = 0; count < 0 || i < count; ++i) {
        lxuchar x = a[i], y = b[i];
        if (flags & LXU_CMP_NOCASE) {
            x = lxu4CnvCase(uni, x, LXU_LOWER);
            y = lxu4CnvCase(uni, y, LXU_LOWER);
        }
        // The order is by unit value, so a surrogate such as 0xD83D sorts below U+FF21 although
        // its character lies above it. A shorter string sorts first, as its zero is the lowest
        // unit.
        if (x != y)
            return x < y ? -1 : 1;
        if (!a[i])
            return 0;
    }
    return 0;
}

lxuchar lxu4CnvCase(const lxuctx *, lxuchar unit, int which) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    UChar32 c = which == LXU_UPPER ? u_toupper(unit) : u_tolower(unit);
    // A mapping that does not fit in one unit is dropped and the input returned.
    return c <= 0xFFFF ? static_cast<lxuchar>(c) : unit;
}

const lxuchar *lxuSchPattern(const lxuctx *, const lxuchar *text, ssize_t text_len, const lxuchar *pattern,
                             ssize_t pattern_len) {
    if (!text || !pattern)
        return nullptr;
    size_t n = lengthOf(text, text_len), m = lengthOf(pattern, pattern_len);
    if (m > n)
        return nullptr;
    // Adding m to i avoids an unsigned subtraction. An empty pattern matches at the start of the
    // text.
    for (size_t i = 0; i + m <= n; ++i)
        if (std::memcmp(text + i, pattern, m * sizeof(lxuchar)) == 0)
            return text + i;
    return nullptr;
}

uint8_t lxu4Property(const lxuctx *, lxuchar unit) {
    uint8_t cls = kClasses[unit];
    uint8_t cat = categoryOf(unit);
    if (cls & (kBase | kIdeo))
        return isLetterCategory(cat) ? cat : LXU_LO;
    if (cls & kComb)
        return cat == LXU_MN || cat == LXU_MC || cat == LXU_ME ? cat : LXU_MN;
    if (cls & kDigitBit)
        return LXU_ND;
    bool belowCompat = unit < 0xF900;
    // An extender must not pass as a letter, mark or digit, so those become LXU_LM; U+00B7 keeps
    // its punctuation category.
    if (cls & kExt)
        return isLetterCategory(cat) || isMarkOrDigitCategory(cat) ? LXU_LM : cat;
    // Letters, marks and digits that XML's tables leave out must not read as such wherever names
    // are tested by category (below U+F900, letters only when not compatibility characters).
    if (belowCompat && isMarkOrDigitCategory(cat))
        return LXU_CN;
    // U+0220 is a letter to ICU but not in the tables, so it reads as unassigned. A compatibility
    // letter such as U+00AA keeps its category, since the name rule excludes it by another test.
    if (belowCompat && isLetterCategory(cat) && (unit < 0xA0 || !compatible(unit)))
        return LXU_CN;
    return cat;
}

int lxu4TstClass(const lxuctx *uni, lxuchar unit, int cls) {
    uint8_t bits = kClasses[unit];
    switch (cls) {
    case LXU_CLASS_LETTER:
        return xmlLetter(unit);
    // Both sources must agree: a lower-case letter to ICU that the tables lack is not one here.
    case LXU_CLASS_LOWER:
        return xmlLetter(unit) && u_charType(unit) == U_LOWERCASE_LETTER;
    case LXU_CLASS_ALNUM:
        return xmlLetter(unit) || (bits & kDigitBit);
    case LXU_CLASS_DIGIT:
        return (bits & kDigitBit) != 0;
    case LXU_CLASS_XDIGIT:
        return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'F') || (unit >= 'a' && unit <= 'f');
    case LXU_CLASS_NAMESTART:
        return xmlLetter(unit) || unit == '_' || unit == ':';
    case LXU_CLASS_NAMECHAR:
        return (bits & (kBase | kIdeo | kComb | kDigitBit | kExt)) || unit == '.' || unit == '-' ||
               unit == '_' || unit == ':';
    default:
        (void)uni;
        return 0;
    }
}

int lxu4TstClsIsCompatibleChar(const lxuctx *, lxuchar unit) {
    return compatible(unit);
}

int lxu4TstClsXMLPubidChar0(const lxuctx *, lxuchar unit) {
    return (kClasses[unit] & kPubid) != 0;
}

} // extern "C"
