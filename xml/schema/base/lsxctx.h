// The schema context and the records of a compiled schema. A context belongs to one parser context
// and is used by one thread at a time; it owns every record it makes (in stable containers, freed
// by LsxTerminate), while texts that records hold point into the parser contexts' documents.
#pragma once

#include "quillxsd/lsx.h"

#include "quillxml/lpx.h"
#include "quillxml/lpxerr.h"

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillxsd {
class Pattern;
}

// Derivation codes of final, block, finalDefault and blockDefault.
enum {
    LSX_DERIV_RESTRICTION = 1,
    LSX_DERIV_ALL = 2,
    LSX_DERIV_SUBSTITUTION = 3,
    LSX_DERIV_EXTENSION = 4,
    LSX_DERIV_LIST = 5,
    LSX_DERIV_UNION = 6
};

// Type varieties and content kinds.
enum { LSX_VARIETY_BUILTIN = 1, LSX_VARIETY_SIMPLE = 2, LSX_VARIETY_COMPLEX = 3 };
enum { LSX_CONTENT_ELEMENT = 1, LSX_CONTENT_SIMPLE = 2, LSX_CONTENT_MIXED = 3, LSX_CONTENT_EMPTY = 4 };

// Type flags.
enum {
    LSX_TYPE_ABSTRACT = 0x1,
    LSX_TYPE_IDREF = 0x2,
    LSX_TYPE_RESOLVED = 0x4,
    LSX_TYPE_LIST = 0x8,
    LSX_TYPE_SIMPLE_CONTENT = 0x10
};

// Facet codes (vocabulary codes of the facet elements); bit (code - 1000) stands for each in a mask.
enum {
    LSX_FACET_LENGTH = 1001,
    LSX_FACET_MINLENGTH,
    LSX_FACET_MAXLENGTH,
    LSX_FACET_PATTERN,
    LSX_FACET_ENUMERATION,
    LSX_FACET_MININCLUSIVE,
    LSX_FACET_MAXINCLUSIVE,
    LSX_FACET_MINEXCLUSIVE,
    LSX_FACET_MAXEXCLUSIVE,
    LSX_FACET_WHITESPACE,
    LSX_FACET_FRACTIONDIGITS,
    LSX_FACET_TOTALDIGITS
};
inline constexpr uint32_t lsxFacetBit(int code) {
    return 1u << (code - 1000);
}

struct lsxtype;
struct lsxctx;

// One enumeration value.
struct lsxenum {
    const lpxtext *text;
};

// A bound: its text as written and its value parsed by the type's built-in ancestor.
struct lsxbound {
    const lpxtext *text = nullptr;
};

// A compiled pattern facet: the text it came from and its automaton.
struct lsxpattern {
    const lpxtext *text = nullptr;
    std::unique_ptr<quillxsd::Pattern> compiled;
    ~lsxpattern();
};

// The facets one type definition carries (not those of its bases).
struct lsxfacets {
    const xmlnode *node = nullptr; // the facet element read last
    uint32_t fixed = 0;            // a bit per facet whose fixed attribute is true
    uint32_t present = 0;          // lsxFacetBit per facet read
    int32_t length = 0;
    int32_t minLength = 0;
    uint32_t maxLength = UINT32_MAX; // unbounded
    // The patterns of one derivation step: a value must match one of them.
    std::vector<lsxpattern *> patterns;
    std::vector<lsxenum *> enumerations;
    uint32_t whiteSpace = 0; // 0 preserve, 1 replace, 2 collapse
    lsxbound minExclusive, maxExclusive, minInclusive, maxInclusive;
    int32_t totalDigits = 0;
    int32_t fractionDigits = 0;
};

typedef uint32_t (*lsxvalidator)(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);

struct lsxtype {
    uint32_t flags = 0;
    const xmlnode *node = nullptr;
    uint32_t variety = 0;
    uint32_t builtin = 0; // 1 to 45 for the built-in types
    const lpxtext *name = nullptr;
    uint32_t final = 0;
    uint32_t block = 0;
    uint32_t method = 0; // 0 none, 1 restriction, 2 extension
    const lpxtext *base = nullptr;
    lsxtype *baseType = nullptr;
    lsxvalidator validator = nullptr;
    uint32_t facetMask = 0; // the facets a restriction of it may carry
    uint32_t content = 0;
    lsxfacets facets;
    uint32_t encoding = 0; // 1 hex, 2 base64
    std::vector<lsxtype *> members;
};

// A vocabulary record of the built-in schema, or (later) an element declaration.
struct lsxelem {
    uint32_t flags = 0;
    const lpxtext *name = nullptr;
    uint32_t code = 0;
    const xmlnode *node = nullptr;
    xsd *schema = nullptr;
};

enum { LSX_ATTR_RESOLVED = 0x1, LSX_ATTR_GLOBAL = 0x2 };
struct lsxattr {
    uint32_t flags = 0;
    const lpxtext *name = nullptr;
    const lpxtext *ns = nullptr;
    uint32_t use = 0; // 0 optional, 1 prohibited, 2 required
    lsxtype *type = nullptr;
};

// Namespace constraint flags of a wildcard.
enum { LSX_WILD_ANY = 0x1, LSX_WILD_NOT = 0x2 };
struct lsxany {
    int32_t minOccurs = 1;
    int32_t maxOccurs = 1;
    uint32_t processContents = 0; // 0 strict, 1 lax, 2 skip
    uint32_t flags = 0;
    const lpxtext *target = nullptr;     // the schema's target namespace, "" for none
    const lpxtext *namespaces = nullptr; // the namespace attribute, or null
    std::vector<std::string> list;       // namespace names as bytes of the context's encoding
};

// One pair of a sorted name table.
struct lsxename {
    const lpxtext *keyword;
    uint32_t value;
};

struct xsd {
    uint32_t flags = 0; // 0x1 built-in schema, 0x4 resolved
    xmlctx *docctx = nullptr;
    lsxctx *sctx = nullptr;
    std::string target; // bytes of the target namespace in the context's encoding, "" for none
    std::string targetText; // the same with a terminator of the encoding's width, for callers
    std::vector<lsxtype *> types;
    std::unordered_map<std::string, lsxtype *> typesByName;
    std::unordered_map<std::string, lsxelem *> elementsByName;
};

inline constexpr size_t kLsxMaxErrors = 10;
inline constexpr size_t kLsxErrorText = 256;
inline constexpr uint32_t kLsxInstanceBit = 0x80000000u;
inline constexpr size_t kLsxKeywords = 165;
inline constexpr size_t kLsxBuiltins = 45;

inline constexpr size_t kLsxMaxArgs = 4;

// One recorded error. Its message is formatted when it is first needed (a report, or a comparison
// with the entry after it): a check that fails and is then taken back costs no formatting.
struct lsxerrentry {
    uint32_t code; // with kLsxInstanceBit for a node of an instance document
    const xmlnode *node;
    size_t nargs;
    lpxarg args[kLsxMaxArgs];
    std::string strs[kLsxMaxArgs]; // copies of the texts the arguments point at
    bool formatted;
    char text[kLsxErrorText];
};

struct lsxctx {
    xmlctx *xctx = nullptr;
    xsd *builtin = nullptr;
    xsd *main = nullptr;
    std::vector<xsd *> schemas;
    std::vector<xmlctx *> released; // parser contexts to end when the operation ends
    std::unordered_map<std::string, xsd *> byNamespace;
    lmshnd messages{};
    uint32_t errorCount = 0;
    std::array<lsxerrentry, kLsxMaxErrors> errors{};
    // Every error raised in the operation, recorded or not: a failure is never lost to the cap.
    uint32_t raised = 0;
    uint32_t lastCode = 0;
    xmlctx *instance = nullptr;
    std::array<const lpxtext *, kLsxKeywords> keywords{};
    bool utf16 = false;
    lxuctx *uni = nullptr;
    std::array<const lpxtext *, kLsxBuiltins> builtinNames{};
    lsxattr wildcardAttr;
    lsxtype *urType = nullptr;
    std::vector<lsxename> formTable, useTable, processTable, derivationTable, groupTable, builtinTable,
        whiteSpaceTable;

    // Storage of the records; deques keep their addresses stable as they grow.
    std::deque<xsd> schemaStore;
    std::deque<lsxtype> typeStore;
    std::deque<lsxelem> elemStore;
    std::deque<lsxany> anyStore;
    std::deque<lsxenum> enumStore;
    std::deque<lsxpattern> patternStore;
    std::deque<std::string> textStore; // texts the processor makes itself, in the context's encoding
};
