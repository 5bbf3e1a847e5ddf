// The keyword table and the sorted name tables of the schema processor.
#include "xml/schema/base/lsxkey.h"

#include "xml/schema/base/lsxtext.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions matter: the LSX_KW_ indices and kVocabularyCodes refer to entries by number, so an
// entry added or moved shifts everything after it. The type names and the vocabulary must also
// stay in byte order, where capitals precede small letters ("NOTATION" before "Name").
const char *const kKeywords[kLsxKeywords] = {
    // Built-in types.
    "ENTITIES", "ENTITY", "ID", "IDREF", "IDREFS", "NCName", "NMTOKEN", "NMTOKENS", "NOTATION", "Name",
    "QName", "anyType", "anyURI", "base64Binary", "boolean", "byte", "date", "dateTime", "decimal", "double",
    "duration", "float", "gDay", "gMonth", "gMonthDay", "gYear", "gYearMonth", "hexBinary", "int", "integer",
    "language", "long", "negativeInteger", "nonNegativeInteger", "nonPositiveInteger", "normalizedString",
    "positiveInteger", "short", "string", "time", "token", "unsignedByte", "unsignedInt", "unsignedLong",
    "unsignedShort",
    // Vocabulary.
    "all", "annotation", "any", "anyAttribute", "appinfo", "attribute", "attributeGroup", "choice",
    "complexContent", "complexType", "documentation", "element", "enumeration", "extension", "field",
    "fractionDigits", "group", "import", "include", "key", "keyref", "length", "list", "maxExclusive",
    "maxInclusive", "maxLength", "minExclusive", "minInclusive", "minLength", "notation", "pattern",
    "redefine", "restriction", "schema", "selector", "sequence", "simpleContent", "simpleType", "totalDigits",
    "union", "unique", "whiteSpace",
    // Values.
    "anySimpleType", "qualified", "unqualified", "optional", "prohibited", "required", "lax", "skip",
    "strict", "#all", "substitution", "preserve", "collapse", "replace",
    // Attribute names.
    "attributeFormDefault", "blockDefault", "elementFormDefault", "finalDefault", "targetNamespace",
    "abstract", "base", "block", "collection", "content", "default", "fixed", "derivedBy", "final", "form",
    "id", "itemType", "minOccurs", "mixed", "maxOccurs", "memberTypes", "name", "namespace", "nillable",
    "order", "processContents", "public", "ref", "equivClass", "substitutionGroup", "system", "use", "value",
    // Other strings.
    "true", "false", "1", "0", "xmlns", "http://www.w3.org/XML/1998/namespace",
    "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/2001/XMLSchema", "##any", "##other",
    "##targetNamespace", "##local", "nil", "type", "schemaLocation", "noNamespaceSchemaLocation", "YMD", "MD",
    "D", "HMS.", "MS.", "S.", "unbounded", "refer", "lang", "version", "#complex", "#simple", "inclusive",
    "exclusive", "source"};

// Vocabulary codes of entries 45-86 in order.
constexpr uint32_t kVocabularyCodes[] = {1,  2,    3,    4,    5,    6,    7,    8,  9,    10, 11,
                                         12, 1005, 13,   14,   1011, 15,   16,   17, 18,   19, 1001,
                                         20, 1009, 1007, 1003, 1008, 1006, 1002, 21, 1004, 22, 23,
                                         24, 25,   26,   27,   28,   1012, 29,   30, 1010};
// 42 is the length of the range 45-86, the same bound that LsxVocabularyCode checks before it
// indexes this array.
static_assert(sizeof kVocabularyCodes / sizeof kVocabularyCodes[0] == 42);

// The characters compare as unsigned bytes, so non-ASCII UTF-8 bytes sort after all ASCII ones,
// and a text sorts before any longer text that it begins.
int compareBytes(std::string_view a, std::string_view b) {
    return a.compare(b);
}

} // namespace

// Gives null past the end of the table, so a caller with an unchecked index must test the result.
const char *LsxKeywordText(size_t index) {
    return index < kLsxKeywords ? kKeywords[index] : nullptr;
}

// The offset from 45 picks the code: "enumeration" is entry 57, so element 12 gives 1005. No
// vocabulary entry has code 0, which leaves 0 free to mean that the index is outside the range.
uint32_t LsxVocabularyCode(size_t index) {
    return index >= LSX_KW_VOCABULARY && index < LSX_KW_VOCABULARY + 42
               ? kVocabularyCodes[index - LSX_KW_VOCABULARY]
               : 0;
}

// Needs sctx->xctx set, as its encoding decides the form of the texts. It must run before
// LsxMakeNameTables, which copies these pointers into its tables.
void LsxEncodeKeywords(lsxctx *sctx) {
    for (size_t k = 0; k < kLsxKeywords; ++k) {
        // Starts at null for each keyword, so that one entry's pointer can never carry over into
        // the next.
        void *slot = nullptr;
        LpxEncodeString(sctx->xctx, kKeywords[k], &slot);
        sctx->keywords[k] = static_cast<const lpxtext *>(slot);
    }
}

// Each table must list its keywords in ascending order, because LsxLookupName searches by halves;
// an entry out of place could make itself or others impossible to find. The numbers beside the
// keywords are the results of the lookup and need no order.
void LsxMakeNameTables(lsxctx *sctx) {
    auto kw = [&](size_t i) { return sctx->keywords[i]; };
    // Finds keywords that have no index constant by their unencoded text and returns the encoded
    // pointer. The spelling must match a table entry exactly, or the name table would receive a
    // null keyword.
    auto find = [&](const char *text) {
        for (size_t k = 0; k < kLsxKeywords; ++k)
            if (std::strcmp(kKeywords[k], text) == 0)
                return kw(k);
        return static_cast<const lpxtext *>(nullptr);
    };
    sctx->formTable = {{kw(LSX_KW_QUALIFIED), 1}, {kw(LSX_KW_UNQUALIFIED), 0}};
    sctx->useTable = {{kw(LSX_KW_OPTIONAL), 0}, {kw(LSX_KW_PROHIBITED), 1}, {kw(LSX_KW_REQUIRED), 2}};
    sctx->processTable = {{kw(LSX_KW_LAX), 1}, {kw(LSX_KW_SKIP), 2}, {kw(LSX_KW_STRICT), 0}};
    // "#all" comes first because '#' sorts before every letter.
    sctx->derivationTable = {{kw(LSX_KW_HASHALL), LSX_DERIV_ALL},
                             {find("extension"), LSX_DERIV_EXTENSION},
                             {find("list"), LSX_DERIV_LIST},
                             {find("restriction"), LSX_DERIV_RESTRICTION},
                             {kw(LSX_KW_SUBSTITUTION), LSX_DERIV_SUBSTITUTION},
                             {find("union"), LSX_DERIV_UNION}};
    sctx->groupTable = {{find("all"), 4}, {find("choice"), 3}, {find("sequence"), 2}};
    // The other tables are replaced by assignment, but this one is appended to, so without the
    // clear a second call would double its entries.
    sctx->builtinTable.clear();
    for (uint32_t k = 0; k < kLsxBuiltins; ++k)
        sctx->builtinTable.push_back({kw(LSX_KW_TYPES + k), k + 1});
    // The order is that of the names, not of the values, which is why the values run 2, 0, 1.
    sctx->whiteSpaceTable = {{kw(LSX_KW_COLLAPSE), 2}, {kw(LSX_KW_PRESERVE), 0}, {kw(LSX_KW_REPLACE), 1}};
}

// Null text gives -1, the same answer as an unknown name. The failure value can't be 0, since 0 is
// a valid result, for example for "unqualified" or "strict".
int64_t LsxLookupName(const lsxctx *sctx, const std::vector<lsxename> &table, const lpxtext *text) {
    if (!text)
        return -1;
    // Byte order of the encoded texts is the order of the tables for UTF-8 and UTF-16 alike only for
    // ASCII keywords compared unit by unit; compare units, not bytes, in a wide context.
    std::string_view key = LsxTextBytes(sctx, text);
    // Must order texts as the tables are ordered. In UTF-16 the bytes would mislead on a
    // little-endian machine: U+0100 is stored as 00 01 and 'a' as 61 00, so a byte comparison
    // would put U+0100 first.
    auto less = [&](const lsxename &e, std::string_view k) {
        std::string_view ek = LsxTextBytes(sctx, e.keyword);
        if (!sctx->utf16)
            return compareBytes(ek, k) < 0;
        size_t n = std::min(ek.size(), k.size()) / 2;
        for (size_t i = 0; i < n; ++i) {
            uint16_t a, b;
            // Copying the two bytes avoids reading a 16-bit unit through a char pointer that may
            // not be aligned for it.
            std::memcpy(&a, ek.data() + 2 * i, 2);
            std::memcpy(&b, k.data() + 2 * i, 2);
            if (a != b)
                return a < b;
        }
        // All shared units are equal here, so the shorter text sorts first, as it does in the byte
        // comparison.
        return ek.size() < k.size();
    };
    // The search yields the first keyword not below the key, which need not equal it: "restrict"
    // in derivationTable lands on "restriction", and the equality test below turns that into -1.
    auto it = std::lower_bound(table.begin(), table.end(), key, less);
    if (it != table.end() && LsxTextBytes(sctx, it->keyword) == key)
        return it->value;
    return -1;
}

// Null text matches no keyword. Comparing bytes suffices in either encoding, since only equality
// is asked, not order. The index is not checked, so it must be below kLsxKeywords.
bool LsxIsKeyword(const lsxctx *sctx, const lpxtext *text, size_t index) {
    return text && LsxTextBytes(sctx, text) == LsxTextBytes(sctx, sctx->keywords[index]);
}
