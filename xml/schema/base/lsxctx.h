// The schema context and the records of a compiled schema. A context belongs to one parser context
// and is used by one thread at a time; it owns every record it makes (in stable containers, freed
// by LsxTerminate), while texts that records hold point into the parser contexts' documents.
#pragma once

#include "quillxsd/lsx.h"

#include "quillxml/lpx.h"
#include "quillxml/lpxerr.h"
#include "xml/schema/base/lsxids.h"

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    LSX_TYPE_SIMPLE_CONTENT = 0x10,
    LSX_TYPE_VISITING = 0x20,      // on the path of the resolution under way: meeting it again is a cycle
    LSX_TYPE_PROPAGATED = 0x40,    // what it inherits has been added once
    LSX_TYPE_FAILED = 0x80,        // made by a load that failed: no longer reachable
    LSX_TYPE_BASE_PENDING = 0x100, // its base chain is being resolved: meeting it there is a cycle
    LSX_TYPE_UNION = 0x200         // defined by a union element, with or without members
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
struct lsxcp;
struct lsxatgrp;
struct lsxattr;
struct lsxany;

// One enumeration value.
struct lsxenum {
    const lpxtext *text;
    const xmlnode *node = nullptr; // its facet element
};

// A bound: its text as written and its value parsed by the type's built-in ancestor.
struct lsxbound {
    const lpxtext *text = nullptr;
    std::string value; // the text collapsed, UTF-8, for the checks of instance values
    // The value read as a decimal by the first check that compares one with it, kept as places in
    // value (so that a copy of the bound keeps it right): read 0 not yet, 1 a decimal, -1 not one.
    mutable int8_t decimalRead = 0;
    mutable int8_t decimalSign = 1;
    mutable bool decimalPoint = false;
    mutable uint32_t wholeAt = 0, wholeLength = 0, fractionAt = 0, fractionLength = 0;
};

// A compiled pattern facet: the text it came from and its automaton.
struct lsxpattern {
    const lpxtext *text = nullptr;
    std::unique_ptr<quillxsd::Pattern> compiled;
    ~lsxpattern();
};

// The facets one type definition carries (not those of its bases).
struct lsxfacets {
    const xmlnode *node = nullptr;           // the facet element read last
    std::array<const xmlnode *, 13> nodes{}; // the element of each facet, by code - 1000
    uint32_t fixed = 0;                      // a bit per facet whose fixed attribute is true
    uint32_t present = 0;                    // lsxFacetBit per facet read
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
    // Written by the loader.
    xsd *schema = nullptr;
    lsxtype *anonymousBase = nullptr;     // the simpleType child of a restriction or the item type of a list
    lsxtype *contentType = nullptr;       // the simpleType child of a simple-content restriction
    const lpxtext *memberTypes = nullptr; // the memberTypes text of a union
    const xmlnode *refNode = nullptr;     // the element holding base, itemType or memberTypes
    std::vector<lsxtype *> anonymousMembers;
    std::vector<lsxcp *> particles;
    std::vector<lsxattr *> attributes;
    std::vector<lsxatgrp *> attributeGroups;
    lsxany *wildcard = nullptr;
    // Written by resolution.
    std::vector<lsxtype *> derived;
    std::vector<lsxattr *> inherited;
    // The complete attribute wildcard, made on first use by validation.
    lsxany *complete = nullptr;
    bool completeMade = false;
};

// Element declaration flags.
enum {
    LSX_ELEM_ABSTRACT = 0x1,
    LSX_ELEM_NILLABLE = 0x2,
    LSX_ELEM_GLOBAL = 0x4,
    LSX_ELEM_RESOLVED = 0x8,
    LSX_ELEM_FORM_GIVEN = 0x10,
    LSX_ELEM_NILLABLE_GIVEN = 0x20,
    LSX_ELEM_CONSTRAINED = 0x40 // holds identity constraints, which validation does not enforce
};

// A vocabulary record of the built-in schema, or an element declaration.
struct lsxelem {
    uint32_t flags = 0;
    const lpxtext *name = nullptr;
    uint32_t code = 0;
    const xmlnode *node = nullptr;
    xsd *schema = nullptr;
    int32_t minOccurs = 1;
    int32_t maxOccurs = 1; // -1 unbounded
    uint32_t form = 0;     // 0 unqualified, 1 qualified
    uint32_t final = 0;
    uint32_t block = 0;
    const lpxtext *typeName = nullptr;
    const lpxtext *ref = nullptr;
    const lpxtext *substitutionGroup = nullptr;
    const lpxtext *defaultValue = nullptr;
    const lpxtext *fixedValue = nullptr;
    lsxtype *type = nullptr;
    lsxelem *refDecl = nullptr; // the global declaration a reference names
    lsxelem *head = nullptr;    // the head of its substitution group
    std::vector<lsxelem *> substitutes;
};

enum { LSX_ATTR_RESOLVED = 0x1, LSX_ATTR_GLOBAL = 0x2, LSX_ATTR_FORM_GIVEN = 0x4 };
struct lsxattr {
    uint32_t flags = 0;
    const lpxtext *name = nullptr;
    const lpxtext *ns = nullptr;
    uint32_t use = 0; // 0 optional, 1 prohibited, 2 required
    lsxtype *type = nullptr;
    const xmlnode *node = nullptr;
    uint32_t form = 0;
    const lpxtext *typeName = nullptr;
    const lpxtext *ref = nullptr;
    const lpxtext *defaultValue = nullptr;
    const lpxtext *fixedValue = nullptr;
    xsd *schema = nullptr;
};

// Particle kinds.
enum {
    LSX_CP_ELEMENT = 1,
    LSX_CP_SEQUENCE = 2,
    LSX_CP_CHOICE = 3,
    LSX_CP_ALL = 4,
    LSX_CP_GROUP = 5,
    LSX_CP_ANY = 6
};

struct lsxall;
struct lsxgrp;
// One particle of a content model: exactly one of its pointers is set, by its kind.
struct lsxcp {
    uint32_t kind = 0;
    lsxelem *element = nullptr;
    lsxall *body = nullptr; // sequence, choice, all
    lsxgrp *group = nullptr;
    lsxany *any = nullptr;
};

// A model group body: sequence, choice or all.
struct lsxall {
    uint32_t kind = 0;
    int32_t minOccurs = 1;
    int32_t maxOccurs = 1;
    const xmlnode *node = nullptr;
    std::vector<lsxcp *> particles;
};

// A named model group, or a reference to one inside a content model.
enum { LSX_GRP_RESOLVED = 0x1, LSX_GRP_VISITING = 0x2 };
struct lsxgrp {
    uint32_t flags = 0;
    int32_t minOccurs = 1;
    int32_t maxOccurs = 1;
    const lpxtext *name = nullptr;
    const lpxtext *ref = nullptr;
    const xmlnode *node = nullptr;
    xsd *schema = nullptr;
    lsxgrp *group = nullptr; // the definition a reference names
    std::vector<lsxcp *> particles;
};

// A named attribute group, or a reference to one.
enum { LSX_ATGRP_RESOLVED = 0x1, LSX_ATGRP_VISITING = 0x2 };
struct lsxatgrp {
    uint32_t flags = 0;
    const lpxtext *name = nullptr;
    const lpxtext *ref = nullptr;
    const xmlnode *node = nullptr;
    xsd *schema = nullptr;
    lsxatgrp *group = nullptr; // the definition a reference names
    std::vector<lsxattr *> attributes;
    std::vector<lsxatgrp *> references;
    lsxany *wildcard = nullptr;
};

struct lsxnote {
    const lpxtext *name = nullptr;
    const lpxtext *publicId = nullptr;
    const lpxtext *systemId = nullptr;
    const xmlnode *node = nullptr;
};

// An identity constraint: kind 0 key, 1 keyref, 2 unique. Checked for form and name only.
struct lsxcnstr {
    uint32_t kind = 0;
    const lpxtext *name = nullptr;
    const lpxtext *refer = nullptr;
    const xmlnode *node = nullptr;
    uint32_t fields = 0; // its field elements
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

enum { LSX_XSD_BUILTIN = 0x1, LSX_XSD_RESOLVED = 0x4, LSX_XSD_FAILED = 0x8 };
struct xsd {
    uint32_t flags = 0; // 0x1 built-in schema, 0x4 resolved, 0x8 discarded after a failed load
    xmlctx *docctx = nullptr;
    lsxctx *sctx = nullptr;
    std::string target;     // bytes of the target namespace in the context's encoding, "" for none
    std::string targetText; // the same with a terminator of the encoding's width, for callers
    std::vector<lsxtype *> types;
    std::unordered_map<std::string, lsxtype *> typesByName;
    std::unordered_map<std::string, lsxelem *> elementsByName;
    uint32_t elementFormDefault = 0;
    uint32_t attributeFormDefault = 0;
    uint32_t finalDefault = 0;
    uint32_t blockDefault = 0;
    // Global components in document order, and the tables resolution builds from them.
    std::vector<lsxelem *> elements;
    std::vector<lsxattr *> attributes;
    std::vector<lsxgrp *> groups;
    std::vector<lsxatgrp *> attributeGroups;
    std::unordered_map<std::string, lsxattr *> attributesByName;
    std::unordered_map<std::string, lsxgrp *> groupsByName;
    std::unordered_map<std::string, lsxatgrp *> attributeGroupsByName;
    std::unordered_map<std::string, lsxcnstr *> constraintsByName;
    // The locations of the redefine elements of its documents, which loading ignores (UTF-8).
    std::vector<std::string> ignoredRedefines;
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

// A warning of the operation under way: reported when it ends, after its errors, and never a
// failure. text is the formatted message with its newline.
struct lsxwarning {
    uint32_t code;
    const xmlnode *node;
    std::string text;
};
inline constexpr size_t kLsxMaxWarnings = 10;

// One message as a report hands it on: a program may lay messages out itself (lsxtool's validate
// gives each error its file, line, element and value) instead of the default report.
typedef void (*lsxreporter)(lsxctx *sctx, void *data, uint32_t code, const xmlnode *node, bool instance,
                            bool warning, const char *text);

// An ID reference, IDREF token or NOTATION value kept until the whole instance is read.
struct lsxref {
    std::string value; // UTF-8
    const xmlnode *node;
    uint32_t kind; // the built-in id: IDREF or NOTATION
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
    std::vector<lsxwarning> warnings;
    lsxreporter reporter = nullptr; // null for the default report
    void *reporterData = nullptr;
    // Validation goes on after an error, so that one run reports every error the list holds.
    bool reportAll = false;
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
    std::deque<lsxattr> attrStore;
    std::deque<lsxcp> cpStore;
    std::deque<lsxall> allStore;
    std::deque<lsxgrp> grpStore;
    std::deque<lsxatgrp> atgrpStore;
    std::deque<lsxnote> noteStore;
    std::deque<lsxcnstr> cnstrStore;

    // Loading.
    std::unordered_map<std::string, lsxnote *> notations;
    std::unordered_set<std::string> ids; // id values by document
    // Documents without targetNamespace included into a namespace, by document node: their names
    // without namespace stand for that namespace.
    std::unordered_map<const xmlnode *, std::string> chameleons;
    // The namespaces each schema document names, by document node, as its load read them: the
    // targetNamespace (null when absent) and the namespace of each import ("" for none). A
    // reference may name only these besides the XML Schema and XML namespaces and a chameleon's.
    struct DocumentNamespaces {
        const lpxtext *target = nullptr;
        std::vector<std::string> imports; // bytes of the context's encoding
    };
    std::unordered_map<const xmlnode *, DocumentNamespaces> documentNamespaces;
    std::vector<std::string> loaded;     // normalised locations of the documents loaded
    std::vector<std::string> inProgress; // those being loaded now, so that cycles end
    std::vector<xmlctx *> documents;     // every schema document's parser context, ended by LsxTerminate
    bool allowNetwork = false;           // schemaLocation may name an http or ftp URL
    uint32_t loadDepth = 0;              // documents nested in the load under way
    uint32_t nesting = 0;                // model groups nested in the component being parsed

    // Instance validation, for one run (instance is its document's parser context).
    LsxIdSet instanceIds;         // ID values seen, UTF-8
    std::vector<lsxref> deferred; // IDREF and NOTATION values to check at the end
    bool keepHints = false;       // schemas named by an instance stay after its run
    // The run could not validate for want of a schema: the one it was given or its hints named did
    // not load, or the validated element's namespace has none (its first code, else 0).
    uint32_t schemaFailure = 0;
};
