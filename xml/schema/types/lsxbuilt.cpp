// The built-in datatypes and the built-in schema of a context.
#include "xml/schema/types/lsxbuilt.h"

#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/types/lsxvalue.h"

namespace {

// Builds the built-in schema of a context and answers lookups in it. LsxBuiltinSchema runs the
// build once: it creates the schema, has LsxMakeBuiltinTypes add a type record per id from the
// table below, adds the vocabulary records and only then stores the schema in sctx->builtin. Until
// that last step the lookups by id, by vocabulary name and for anySimpleType answer null, so the
// build itself works on the schema pointer it is handed. Ids index the types vector, and names go
// through maps keyed by the text's bytes. The anySimpleType record is added on demand and has a
// name but no id of its own.
struct BuiltinEntry {
    lsxvalidator validator;
    uint32_t facets;
};

// Indexed by id - 1, in the byte order of the names.
const BuiltinEntry kBuiltins[kLsxBuiltins] = {
    {LsxValidateString, LSX_FACETS_LIST},     // ENTITIES
    {LsxValidateString, LSX_FACETS_STRING},   // ENTITY
    {LsxValidateString, LSX_FACETS_STRING},   // ID
    {LsxValidateString, LSX_FACETS_STRING},   // IDREF
    {LsxValidateString, LSX_FACETS_LIST},     // IDREFS
    {LsxValidateString, LSX_FACETS_STRING},   // NCName
    {LsxValidateString, LSX_FACETS_STRING},   // NMTOKEN
    {LsxValidateString, LSX_FACETS_LIST},     // NMTOKENS
    {LsxValidateString, LSX_FACETS_STRING},   // NOTATION
    {LsxValidateString, LSX_FACETS_STRING},   // Name
    {LsxValidateString, LSX_FACETS_STRING},   // QName
    {LsxValidateAny, LSX_FACETS_ANY},         // anyType
    {LsxValidateString, LSX_FACETS_STRING},   // anyURI
    {LsxValidateBinary, LSX_FACETS_STRING},   // base64Binary
    {LsxValidateBoolean, LSX_FACETS_BOOLEAN}, // boolean
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // byte
    {LsxValidateDate, LSX_FACETS_ORDERED},    // date
    {LsxValidateDate, LSX_FACETS_ORDERED},    // dateTime
    {LsxValidateDecimal, LSX_FACETS_DECIMAL}, // decimal
    {LsxValidateDouble, LSX_FACETS_ORDERED},  // double
    {LsxValidateDate, LSX_FACETS_ORDERED},    // duration
    {LsxValidateDouble, LSX_FACETS_ORDERED},  // float
    {LsxValidateDate, LSX_FACETS_ORDERED},    // gDay
    {LsxValidateDate, LSX_FACETS_ORDERED},    // gMonth
    {LsxValidateDate, LSX_FACETS_ORDERED},    // gMonthDay
    {LsxValidateDate, LSX_FACETS_ORDERED},    // gYear
    {LsxValidateDate, LSX_FACETS_ORDERED},    // gYearMonth
    {LsxValidateBinary, LSX_FACETS_STRING},   // hexBinary
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // int
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // integer
    {LsxValidateString, LSX_FACETS_STRING},   // language
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // long
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // negativeInteger
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // nonNegativeInteger
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // nonPositiveInteger
    {LsxValidateString, LSX_FACETS_STRING},   // normalizedString
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // positiveInteger
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // short
    {LsxValidateString, LSX_FACETS_STRING},   // string
    {LsxValidateDate, LSX_FACETS_ORDERED},    // time
    {LsxValidateString, LSX_FACETS_STRING},   // token
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // unsignedByte
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // unsignedInt
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // unsignedLong
    {LsxValidateInteger, LSX_FACETS_DECIMAL}, // unsignedShort
};

} // namespace

uint32_t LsxBuiltinId(const lsxctx *sctx, const lpxtext *name) {
    // A name outside the table looks up as a negative number. Ids start at 1, which leaves 0 free
    // to mean that the name is no built-in type.
    int64_t v = LsxLookupName(sctx, sctx->builtinTable, name);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

lsxtype *LsxBuiltinType(const lsxctx *sctx, uint32_t id) {
    // The id is unsigned, so without the lower check an id of 0 would wrap to a huge index.
    if (!sctx->builtin || id < 1 || id > kLsxBuiltins)
        return nullptr;
    // The records were pushed in id order, so byte, id 16, stands at index 15.
    return sctx->builtin->types[id - 1];
}

// Only looks: with a const context nothing can be added, so a missing entry gives null where
// LsxAnySimpleType would make the record.
const lsxtype *LsxAnySimpleTypeIfMade(const lsxctx *sctx) {
    if (!sctx->builtin)
        return nullptr;
    auto it = sctx->builtin->typesByName.find(
        std::string(LsxTextBytes(sctx, sctx->keywords[LSX_KW_ANYSIMPLETYPE])));
    return it == sctx->builtin->typesByName.end() ? nullptr : it->second;
}

lsxtype *LsxAnySimpleType(lsxctx *sctx) {
    xsd *b = sctx->builtin;
    if (!b)
        return nullptr;
    std::string key(LsxTextBytes(sctx, sctx->keywords[LSX_KW_ANYSIMPLETYPE]));
    auto it = b->typesByName.find(key);
    if (it != b->typesByName.end())
        return it->second;
    // A copy of the string record, which keeps string's validator, variety and built-in id; code
    // that tests the id therefore sees string. The maps and vectors hold plain pointers to these
    // records, so typeStore must not move its elements when it grows.
    lsxtype &t = sctx->typeStore.emplace_back(*LsxBuiltinType(sctx, LSX_ID_STRING));
    t.name = sctx->keywords[LSX_KW_ANYSIMPLETYPE];
    // The copy brings along what string has gathered in this list so far, and none of that belongs
    // to the new record.
    t.derived.clear();
    t.facetMask = 0; // no facet applies to anySimpleType itself
    // Entered by name only, not in the types vector, whose positions stand for ids. The next call
    // finds the record here and returns the same pointer.
    b->typesByName.emplace(key, &t);
    return &t;
}

// Gives one step up, so repeated calls walk the whole chain: byte, short, int, long, integer,
// decimal, then 0.
uint32_t LsxBuiltinParent(uint32_t id) {
    switch (id) {
    case LSX_ID_INTEGER:
        return LSX_ID_DECIMAL;
    case LSX_ID_LONG:
    case LSX_ID_NONNEGATIVEINTEGER:
    case LSX_ID_NONPOSITIVEINTEGER:
        return LSX_ID_INTEGER;
    case LSX_ID_INT:
        return LSX_ID_LONG;
    case LSX_ID_SHORT:
        return LSX_ID_INT;
    case LSX_ID_BYTE:
        return LSX_ID_SHORT;
    case LSX_ID_UNSIGNEDLONG:
    case LSX_ID_POSITIVEINTEGER:
        return LSX_ID_NONNEGATIVEINTEGER;
    case LSX_ID_UNSIGNEDINT:
        return LSX_ID_UNSIGNEDLONG;
    case LSX_ID_UNSIGNEDSHORT:
        return LSX_ID_UNSIGNEDINT;
    case LSX_ID_UNSIGNEDBYTE:
        return LSX_ID_UNSIGNEDSHORT;
    case LSX_ID_NEGATIVEINTEGER:
        return LSX_ID_NONPOSITIVEINTEGER;
    case LSX_ID_NORMALIZEDSTRING:
        return LSX_ID_STRING;
    case LSX_ID_TOKEN:
        return LSX_ID_NORMALIZEDSTRING;
    case LSX_ID_LANGUAGE:
    case LSX_ID_NAME:
    case LSX_ID_NMTOKEN:
        return LSX_ID_TOKEN;
    case LSX_ID_NCNAME:
        return LSX_ID_NAME;
    case LSX_ID_ID:
    case LSX_ID_IDREF:
    case LSX_ID_ENTITY:
        return LSX_ID_NCNAME;
    default:
        // Besides the primitive types and anyType, the three list types and ids out of range end
        // here too.
        return 0;
    }
}

// The three list types belong to the family, while anyURI, QName and NOTATION do not. The
// whiteSpace check of a restriction relies on this split: outside the family it takes collapse as
// fixed.
bool LsxIsStringFamily(uint32_t id) {
    switch (id) {
    case LSX_ID_STRING:
    case LSX_ID_NORMALIZEDSTRING:
    case LSX_ID_TOKEN:
    case LSX_ID_LANGUAGE:
    case LSX_ID_NAME:
    case LSX_ID_NMTOKEN:
    case LSX_ID_NMTOKENS:
    case LSX_ID_NCNAME:
    case LSX_ID_ID:
    case LSX_ID_IDREF:
    case LSX_ID_IDREFS:
    case LSX_ID_ENTITY:
    case LSX_ID_ENTITIES:
        return true;
    default:
        return false;
    }
}

namespace {

// The facets the built-ins derived from other built-ins carry themselves (the lists' minimum of
// one item, the integers' ranges), so that a restriction of one is checked against them. Values
// check these through their own validators; the records hold them for restrictions.
void implicitFacets(lsxctx *sctx, lsxtype &t) {
    // A null min or max leaves that side open.
    struct Range {
        uint32_t id;
        const char *min, *max;
    };
    // Kept as text because no single 64-bit integer type holds both ends: long starts at
    // -9223372036854775808 and unsignedLong ends at 18446744073709551615. The type integer has no
    // range and so no entry.
    static constexpr Range kRanges[] = {
        {LSX_ID_NONNEGATIVEINTEGER, "0", nullptr},
        {LSX_ID_POSITIVEINTEGER, "1", nullptr},
        {LSX_ID_NONPOSITIVEINTEGER, nullptr, "0"},
        {LSX_ID_NEGATIVEINTEGER, nullptr, "-1"},
        {LSX_ID_LONG, "-9223372036854775808", "9223372036854775807"},
        {LSX_ID_INT, "-2147483648", "2147483647"},
        {LSX_ID_SHORT, "-32768", "32767"},
        {LSX_ID_BYTE, "-128", "127"},
        {LSX_ID_UNSIGNEDLONG, "0", "18446744073709551615"},
        {LSX_ID_UNSIGNEDINT, "0", "4294967295"},
        {LSX_ID_UNSIGNEDSHORT, "0", "65535"},
        {LSX_ID_UNSIGNEDBYTE, "0", "255"},
    };
    lsxfacets &f = t.facets;
    // Reads flags, and the loop below reads the built-in id, so the caller has to set both before
    // calling.
    if (t.flags & LSX_TYPE_LIST) {
        f.present |= lsxFacetBit(LSX_FACET_MINLENGTH);
        f.minLength = 1;
    }
    for (const Range &r : kRanges) {
        if (r.id != t.builtin)
            continue;
        if (r.min) {
            f.present |= lsxFacetBit(LSX_FACET_MININCLUSIVE);
            f.minInclusive.text = LsxTextFromUtf8(sctx, r.min);
            // The literals hold no white space, so they can serve as the collapsed UTF-8 value
            // directly, without the normalizing that a bound read from a schema needs.
            f.minInclusive.value = r.min;
            f.minInclusive.decimalRead = 0;
        }
        if (r.max) {
            f.present |= lsxFacetBit(LSX_FACET_MAXINCLUSIVE);
            f.maxInclusive.text = LsxTextFromUtf8(sctx, r.max);
            f.maxInclusive.value = r.max;
            f.maxInclusive.decimalRead = 0;
        }
    }
}

} // namespace

uint32_t LsxMakeBuiltinTypes(lsxctx *sctx, xsd *builtin) {
    // Ascending ids are required: the position in the types vector, in kBuiltins and in the block
    // of type keywords is id - 1 each time.
    for (uint32_t id = 1; id <= kLsxBuiltins; ++id) {
        lsxtype &t = sctx->typeStore.emplace_back();
        t.variety = LSX_VARIETY_BUILTIN;
        t.builtin = id;
        t.name = sctx->keywords[LSX_KW_TYPES + id - 1];
        t.validator = kBuiltins[id - 1].validator;
        t.facetMask = kBuiltins[id - 1].facets;
        t.content = LSX_CONTENT_SIMPLE;
        // An assignment, so it has to come before the lines that add further flags.
        t.flags = LSX_TYPE_RESOLVED;
        if (id == LSX_ID_IDREF || id == LSX_ID_IDREFS)
            t.flags |= LSX_TYPE_IDREF;
        if (id == LSX_ID_ENTITIES || id == LSX_ID_IDREFS || id == LSX_ID_NMTOKENS)
            t.flags |= LSX_TYPE_LIST;
        // Both binary types share one validator and one facet mask; the encoding number tells
        // their records apart.
        if (id == LSX_ID_HEXBINARY)
            t.encoding = 1;
        if (id == LSX_ID_BASE64BINARY)
            t.encoding = 2;
        implicitFacets(sctx, t);
        sctx->builtinNames[id - 1] = t.name;
        // LsxBuiltinSchema gives this record to the wildcard attribute as its type, so the types
        // must be made before that.
        if (id == LSX_ID_ANYTYPE)
            sctx->urType = &t;
        builtin->types.push_back(&t);
        builtin->typesByName.emplace(std::string(LsxTextBytes(sctx, t.name)), &t);
    }
    return 0;
}

uint32_t LsxBuiltinSchema(lsxctx *sctx) {
    if (sctx->builtin)
        return 0;
    xsd *s = LsxNew(sctx, LsxTextBytes(sctx, sctx->keywords[LSX_KW_XSD_NS]));
    // sctx->builtin is still null here, so a later call starts the build again.
    if (!s)
        return LSXERR_INTERNAL;
    s->docctx = sctx->xctx;
    s->flags |= 0x1;
    LsxMakeNameTables(sctx);
    LsxMakeBuiltinTypes(sctx, s);
    sctx->wildcardAttr.flags = LSX_ATTR_GLOBAL;
    sctx->wildcardAttr.use = 0;
    sctx->wildcardAttr.type = sctx->urType;
    // One element record per keyword of the vocabulary block. Its code is what LsxFacet later uses
    // to tell which facet an element is.
    for (size_t k = LSX_KW_VOCABULARY; k < LSX_KW_VOCABULARY + 42; ++k) {
        lsxelem &e = sctx->elemStore.emplace_back();
        e.name = sctx->keywords[k];
        e.code = LsxVocabularyCode(k);
        e.schema = s;
        s->elementsByName.emplace(std::string(LsxTextBytes(sctx, e.name)), &e);
    }
    s->flags |= 0x4;
    // Set last, since a non-null pointer is what tells the lookups, and the check at the top, that
    // the schema is complete.
    sctx->builtin = s;
    return 0;
}

// The key is the name's bytes as they stand in the context, so the match is exact and case counts.
lsxelem *LsxVocabulary(const lsxctx *sctx, const lpxtext *local) {
    if (!sctx->builtin || !local)
        return nullptr;
    auto it = sctx->builtin->elementsByName.find(std::string(LsxTextBytes(sctx, local)));
    return it == sctx->builtin->elementsByName.end() ? nullptr : it->second;
}
