// The component parsers. Attribute errors are recorded and parsing goes on; errors of children and
// of missing required parts are returned and end the document's parse. Either way the document
// fails, since a load's result is its first recorded error.
#include "xml/schema/load/lsxparse.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxfacet.h"
#include "xml/schema/types/lsxvalue.h"
#include "xml/schema/types/lsxwild.h"

#include "quillxml/lpxm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>

using quillxml::DataText;

namespace {

// Model groups may nest this deep; deeper content is refused instead of exhausting the stack.
constexpr uint32_t kMaxNesting = 512;

// One attribute as the parsers see it. Only qname is an owned copy. node is the attribute node of
// the parsed document, and value points either at that node's own text or, when white space was
// collapsed, at a converted text kept by the context. An entry must not be used beyond the
// document and the context it came from.
struct Attr {
    const xmlnode *node;
    std::string qname; // UTF-8
    // May differ from what the attribute node itself holds, so names must be read from here and
    // not again from node.
    const lpxtext *value;
};

std::string u8(const lsxctx *sctx, const lpxtext *t) {
    return LsxUtf8(sctx, t);
}
DataText kw(lsxctx *sctx, const char *text) {
    return LsxKeywordArg(sctx, text);
}

// The attributes of the schema language whose values are names or references to names: their
// white space collapses before they are read, so that " xs:string " names xs:string. Booleans and
// keywords are read exactly as written.
bool collapsed(std::string_view q) {
    // Matching is against the qualified name, so a prefixed attribute such as x:name is left as
    // written. A new attribute that is later tested by isNCName or isQName belongs in this list
    // too; otherwise a value with a space around it is refused as no name.
    static constexpr std::string_view kNames[] = {"base", "id",    "itemType",          "name",
                                                  "ref",  "refer", "substitutionGroup", "type"};
    return std::find(std::begin(kNames), std::end(kNames), q) != std::end(kNames);
}

// True when collapsing white space leaves the units as they are: no tab, line feed or carriage
// return, no space at either end, no two spaces together.
template <class Unit> bool alreadyCollapsed(const Unit *u) {
    // The loop below notices a space only by what follows it, so a leading space needs its own
    // test: " a" fails here, while "a " and "a  b" fail in the loop and "a b" passes. An empty
    // text passes as well.
    if (*u == ' ')
        return false;
    // Looking at u[1] stays within the text, since it is read only when *u is a space and is then
    // at worst the terminator.
    for (; *u; ++u)
        if (*u == '\t' || *u == '\n' || *u == '\r' || (*u == ' ' && (u[1] == ' ' || !u[1])))
            return false;
    return true;
}

// The same for a text of the context: read in place in UTF-8 and UTF-16, where those characters
// are single units; a text of another data encoding is converted to tell.
bool alreadyCollapsed(const lsxctx *sctx, const lpxtext *t) {
    // The cast has to match the unit size of the context's texts, so UTF-16 is settled first. Read
    // as bytes, a UTF-16 text could seem to end after its first character.
    if (sctx->utf16)
        return alreadyCollapsed(reinterpret_cast<const lxuchar *>(t));
    if (LsxTextsAreUtf8(sctx))
        return alreadyCollapsed(reinterpret_cast<const char *>(t));
    // The converted string is a temporary that lives until the whole expression is evaluated,
    // which is long enough because only a bool leaves the call.
    return alreadyCollapsed(u8(sctx, t).c_str());
}

// The attributes of an element in document order, namespace declarations left out. Only a name
// whose white space collapses to something else is converted, and then kept by the context.
std::vector<Attr> attributesOf(lsxctx *sctx, const xmlnode *node) {
    std::vector<Attr> out;
    // An element without an attribute list yields a null list, which counts as zero attributes and
    // gives an empty result.
    lpxlist *list = LpxGetAttributes(node);
    uint32_t n = list ? LpxNumAttributes(list) : 0;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(list, i);
        std::string q = u8(sctx, LpxGetAttrName(a));
        if (q == "xmlns" || q.rfind("xmlns:", 0) == 0)
            continue;
        const lpxtext *value = LpxGetAttrValue(a);
        // The cheap tests come first, so that the usual value, already collapsed, costs no
        // allocation and keeps pointing into the document. For name=" a " the text becomes "a" and
        // the entry refers to the new text, while its node stays the original attribute.
        if (value && collapsed(q) && !alreadyCollapsed(sctx, value)) {
            std::string v = u8(sctx, value);
            LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
            value = LsxTextFromUtf8(sctx, v);
        }
        out.push_back({a, std::move(q), value});
    }
    return out;
}

// A null value counts as no name, so callers report it through the same branch as a malformed one.
// isQName does the same.
bool isNCName(lsxctx *sctx, const lpxtext *t) {
    return t && LpxvIsNCName(sctx->xctx, t);
}
bool isQName(lsxctx *sctx, const lpxtext *t) {
    return t && LpxvIsQName(sctx->xctx, t);
}

// A boolean as written: true/1 and false/0 exactly.
bool parseBoolean(const std::string &v, bool &out) {
    // The comma expression first assigns out and then yields the second operand as the result, so
    // "false" returns true with out set to false. On a failed parse out keeps what it held.
    if (v == "true" || v == "1")
        return out = true, true;
    if (v == "false" || v == "0")
        return out = false, true;
    return false;
}

// An occurrence count: digits (an optional +), or unbounded (-1) when allowed; white space around it
// is collapsed away, as for every value of its type. A count beyond 31 bits is held as the largest
// one, more than any document holds; digits, when given, receive the count as written (without
// leading zeros, empty for unbounded), so that counts compare exactly whatever their size.
bool parseOccurs(const std::string &raw, bool unbounded, int32_t &out, std::string *digits = nullptr) {
    // A blank or empty value gives npos for both positions and becomes an empty string, which is
    // refused below for having no digits. For "  3 " both positions are 2, and substr(2, 1) leaves
    // "3".
    size_t b = raw.find_first_not_of(" \t\n\r"), e = raw.find_last_not_of(" \t\n\r");
    const std::string v = b == std::string::npos ? std::string() : raw.substr(b, e - b + 1);
    // Where unbounded is not allowed, as for minOccurs, the word falls through to the digit loop
    // and is refused at its first letter.
    if (unbounded && v == "unbounded") {
        if (digits)
            digits->clear();
        return out = -1, true;
    }
    // Skips one optional sign. Both "" and "+" leave no digit to read and are refused by the next
    // test.
    size_t i = v.size() && v[0] == '+' ? 1 : 0;
    if (i == v.size())
        return false;
    long long n = 0;
    // Must be taken before the loop moves i. For "+007" the sign makes i 1, first becomes 3 and
    // the digits handed back are "7"; for "000" nothing but zeros is found and the digits become
    // "0".
    size_t first = v.find_first_not_of('0', i);
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9')
            return false;
        // Clamping at every digit keeps n at or below INT32_MAX, so n * 10 + 9 always fits a long
        // long. 5000000000 ends as 2147483647. The loop still runs to the end of the value, so a
        // letter after a huge number is refused all the same.
        n = std::min<long long>(n * 10 + (v[i] - '0'), INT32_MAX);
    }
    // Written only once the whole value has been accepted, so a refused count leaves the caller's
    // digits as they were.
    if (digits)
        *digits = first == std::string::npos ? "0" : v.substr(first);
    out = static_cast<int32_t>(n);
    return true;
}

// The minOccurs and maxOccurs of one particle as written (1 when absent; an empty maximum is
// unbounded): maxOccurs below minOccurs is refused by the counts themselves, not by the 31 bits
// they are held in, where 5000000000 and 3000000000 would both be the largest count.
struct Occurs {
    // Both strings hold digits without leading zeros, the form parseOccurs hands back. The
    // comparison in belowMinimum depends on that form.
    std::string min = "1", max = "1";
    // Any name other than minOccurs selects the maximum, so callers must have checked that the
    // attribute is one of the two.
    std::string &of(const std::string &name) { return name == "minOccurs" ? min : max; }
    bool belowMinimum() const {
        if (max.empty())
            return false;
        // Without leading zeros the longer number is the greater one, and numbers of equal length
        // order as text does. With min "10" and max "9" the lengths 1 and 2 decide; with min
        // "5000000000" and max "3000000000" the lengths are equal and "3" sorts before "5", so
        // both cases are below the minimum.
        return max.size() != min.size() ? max.size() < min.size() : max < min;
    }
};

// Compares exactly, and leaves out untouched for any other value, so a declaration with a bad form
// keeps the schema's default that was stored before its attributes were read.
bool parseForm(const std::string &v, uint32_t &out) {
    if (v == "qualified")
        return out = 1, true;
    if (v == "unqualified")
        return out = 0, true;
    return false;
}

const lpxtext *targetText(const xsd *s) {
    // No copy is made: the result points into the schema's own string and stays valid only while
    // that string is neither changed nor destroyed.
    return reinterpret_cast<const lpxtext *>(s->targetText.c_str());
}

bool isFacet(const std::string &l) {
    // Built once, on the first call, and shared by all later ones. A name found here is passed by
    // parseRestriction to LsxFacet, so a facet added to the set has to be known there as well.
    static const std::unordered_set<std::string> facets = {
        "length",       "minLength",    "maxLength",    "pattern",    "enumeration",    "minInclusive",
        "maxInclusive", "minExclusive", "maxExclusive", "whiteSpace", "fractionDigits", "totalDigits"};
    return facets.count(l) != 0;
}

// Counts the nesting of model groups for the parse of one group.
class Nesting {
public:
    // The counter lives in the context and not in this object, so it adds up over the whole
    // recursion. That includes the way round through a local element with an anonymous complex
    // type, whose inner groups are parsed while the outer ones are still open.
    explicit Nesting(lsxctx *sctx) : sctx_(sctx) { ++sctx_->nesting; }
    // Runs on each way out of parseModelGroup, errors and the refusal for depth included, so the
    // count returns to what it was before the group.
    ~Nesting() { --sctx_->nesting; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
    // The constructor has already counted the current group, so 512 open groups are accepted and
    // the 513th is refused.
    bool tooDeep() const { return sctx_->nesting > kMaxNesting; }

private:
    lsxctx *sctx_;
};

lsxcp *particle(lsxctx *sctx, uint32_t kind) {
    // The address is handed out and kept in particle lists, so the store must be a container that
    // leaves its elements in place as it grows. The caller fills in the one member that matches
    // kind.
    lsxcp &cp = sctx->cpStore.emplace_back();
    cp.kind = kind;
    return &cp;
}

uint32_t parseAny(lsxctx *sctx, const xmlnode *node, bool attribute, lsxany *&out);
uint32_t parseModelGroup(lsxctx *sctx, uint32_t kind, const xmlnode *node, lsxall *&out);

// The children of an element that allows only annotations.
uint32_t annotationsOnly(lsxctx *sctx, const xmlnode *node, const char *keyword, bool returned) {
    // In this and the other child callbacks, 0 means go on with the next child, and any other
    // value becomes the result of the walk and ends the parse of the element.
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else {
                uint32_t r =
                    LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
                // With returned false a misplaced child is only recorded, so its later siblings
                // are still checked.
                if (returned)
                    return r;
            }
            return 0;
        }))
        return walk;
    return 0;
}

uint32_t parseAttributeUses(lsxctx *sctx, const xmlnode *&c, std::string &local, lsxtype *type,
                            const char *keyword);

} // namespace

std::string LsxUtf8(const lsxctx *sctx, const lpxtext *text) {
    // Null becomes the empty string, so the comparisons and value parsers that take this result
    // need no null test: a null count or boolean is refused like an empty one.
    return text ? LsxTextUtf8(sctx, text) : std::string();
}

DataText LsxKeywordArg(lsxctx *sctx, const char *keyword) {
    // Error arguments are texts in the context's encoding, so a literal from the code has to be
    // converted before it can stand beside names taken from the document.
    return DataText{LsxTextFromUtf8(sctx, keyword)};
}

// Moves the cursor to the next element child and puts its local name in local. With advance false
// the cursor's own node is considered first, which is how a walk starts from the first child; with
// true it starts at the next sibling. An error returns a nonzero code and sets the cursor to null.
// A null cursor alone therefore doesn't tell the end of the children from a failure: the code
// does.
uint32_t LsxNextChild(lsxctx *sctx, const xmlnode *&cursor, std::string &local, bool advance) {
    const xmlnode *n = cursor ? (advance ? LpxGetNextSibling(cursor) : cursor) : nullptr;
    for (; n; n = LpxGetNextSibling(n)) {
        uint32_t t = LpxGetNodeType(n);
        if (t == LPX_ELEMENT_NODE)
            break;
        // Text, CDATA sections, comments and processing instructions are passed over; any other
        // kind of node between the elements is an error.
        if (t != LPX_TEXT_NODE && t != LPX_CDATA_NODE && t != LPX_COMMENT_NODE && t != LPX_PI_NODE) {
            cursor = nullptr;
            return LsxErrorAt(sctx, n, LSXERR_NOT_ALLOWED);
        }
    }
    // At the end of the children the cursor is null, local is empty and the code is 0.
    cursor = n;
    local.clear();
    if (!n)
        return 0;
    const lpxtext *ns = LpxGetNodeNamespace(n);
    // An element outside the schema language's namespace is always refused here. The lookup that
    // follows only picks the message: one for a namespace that has no schema in the context,
    // another for a namespace that has one but whose elements are not schema components.
    if (!LsxIsKeyword(sctx, ns, LSX_KW_XSD_NS)) {
        cursor = nullptr;
        if (!LsxSchemaOf(sctx, LsxTextBytes(sctx, ns)))
            return LsxErrorAt(sctx, n, LSXERR_NO_SCHEMA, DataText{ns ? ns : LsxTextFromUtf8(sctx, "")});
        return LsxErrorAt(sctx, n, LSXERR_NOT_XSD_ELEMENT, DataText{LpxGetTagName(n)});
    }
    // Names unknown to the schema language stop here. The parsers' final else branches therefore
    // deal with known elements in the wrong place, not with invented ones.
    if (!LsxVocabulary(sctx, LpxGetNodeLocal(n))) {
        cursor = nullptr;
        return LsxErrorAt(sctx, n, LSXERR_NOT_DECLARED_IN_NS, DataText{LpxGetTagName(n)});
    }
    local = u8(sctx, LpxGetNodeLocal(n));
    if (local == "annotation") {
        // A component holds one annotation, before its other children; only schema and redefine
        // hold them anywhere, as many as they like.
        const xmlnode *parent = LpxGetParentNode(n);
        std::string owner = parent ? u8(sctx, LpxGetNodeLocal(parent)) : "";
        if (owner != "schema" && owner != "redefine")
            for (const xmlnode *p = LpxGetPreviousSibling(n); p; p = LpxGetPreviousSibling(p))
                if (LpxGetNodeType(p) == LPX_ELEMENT_NODE) {
                    // Any earlier element counts, another annotation included, so a second
                    // annotation in a row is refused just like one that follows a complexType.
                    // Text and comments before it do no harm.
                    cursor = nullptr;
                    return LsxErrorAt(sctx, n, LSXERR_ANNOTATION_NOT_FIRST,
                                      DataText{LpxGetNodeLocal(parent)});
                }
    }
    return 0;
}

// The fallback of the attribute loops, for whatever an element's parser does not recognise. It
// returns nothing, because its errors are only recorded and the loop goes on. An attribute of the
// schema namespace is refused, and keyword names the element in that message.
void LsxForeignAttribute(lsxctx *sctx, const xmlnode *element, const xmlnode *attr, const char *keyword) {
    const lpxtext *ns = LpxGetNodeNamespace(attr);
    if (LsxIsKeyword(sctx, ns, LSX_KW_XSD_NS)) {
        LsxErrorAt(sctx, element, LSXERR_XSD_ATTR, DataText{LpxGetAttrName(attr)}, kw(sctx, keyword));
        return;
    }
    // Attributes of other namespaces annotate the schema; one without a namespace that the
    // element does not define is a mistake (a misspelt name), not an annotation.
    std::string name = u8(sctx, LpxGetAttrName(attr));
    if (LsxTextBytes(sctx, ns).empty() && name != "xmlns" && name.rfind("xmlns:", 0) != 0)
        LsxErrorAt(sctx, element, LSXERR_ATTR_NOT_ALLOWED, DataText{LpxGetAttrName(attr)});
}

void LsxCheckId(lsxctx *sctx, const xmlnode *element, const lpxtext *value) {
    // An ID's white space collapses, wherever the value was read.
    if (value && !alreadyCollapsed(sctx, value)) {
        std::string v = u8(sctx, value);
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        value = LsxTextFromUtf8(sctx, v);
    }
    // A malformed id returns before it is filed, so the same bad value twice is reported as
    // malformed each time and never as a duplicate.
    if (!isNCName(sctx, value)) {
        LsxErrorAt(sctx, element, LSXERR_ID_NOT_NCNAME, DataText{value});
        return;
    }
    // Ids are unique within one document: the key is the document's parser context and the value.
    const xmlnode *doc = LpxGetOwnerDocument(const_cast<xmlnode *>(element));
    // The set of ids is shared by the whole context, so the address of the owner document goes in
    // front of the value. The id "a" in two documents gives two different keys, and only a repeat
    // within one document makes the insert fail.
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(doc)) + '\n';
    key += LsxTextBytes(sctx, value);
    if (!sctx->ids.insert(std::move(key)).second)
        LsxErrorAt(sctx, element, LSXERR_DUP_ID, DataText{value});
}

// Reads a white-space separated list of derivation names into a set of bits. allowed limits which
// names may appear, and also says what #all stands for. On failure out may hold the bits of the
// names read so far.
bool LsxParseDerivationSet(lsxctx *sctx, const lpxtext *value, uint32_t allowed, uint32_t &out) {
    std::string v = u8(sctx, value);
    // Clearing first means that a set given on the element replaces the schema's default and is
    // not added to it. block="" thus leaves an empty set even where blockDefault is #all.
    out = 0;
    size_t i = 0;
    bool any = false;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < v.size() && v[j] != ' ' && v[j] != '\t' && v[j] != '\n' && v[j] != '\r')
            ++j;
        // Reached only when white space ended the value, so trailing blanks are not taken for an
        // empty name.
        if (j == i)
            break;
        std::string tok = v.substr(i, j - i);
        i = j;
        int code = tok == "#all"           ? LSX_DERIV_ALL
                   : tok == "restriction"  ? LSX_DERIV_RESTRICTION
                   : tok == "extension"    ? LSX_DERIV_EXTENSION
                   : tok == "substitution" ? LSX_DERIV_SUBSTITUTION
                   : tok == "list"         ? LSX_DERIV_LIST
                   : tok == "union"        ? LSX_DERIV_UNION
                                           : 0;
        // Unknown names have code 0. Known ones can be refused too: substitution is accepted for
        // the block of an element but not for its final.
        if (!code || !(allowed & lsxDerivBit(code)))
            return false;
        if (code == LSX_DERIV_ALL) {
            if (any || out)
                return false; // #all stands alone
            // Since #all itself had to pass the allowed test, its own bit is now part of out. That
            // is what refuses "#all extension" in the other branch, while "extension #all" fails
            // on the test above. A name given twice sets the same bit again and is accepted.
            out = allowed;
        } else {
            if (out & lsxDerivBit(LSX_DERIV_ALL))
                return false;
            out |= lsxDerivBit(code);
        }
        any = true;
    }
    return true;
}

uint32_t LsxParseAnnotation(lsxctx *sctx, const xmlnode *node) {
    // The result of this parser is 0 on every path, so an annotation never ends the parse of its
    // owner; its errors are only recorded. It returns a code so that it can be used like the other
    // child parsers.
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == "id")
            LsxCheckId(sctx, node, a.value);
        else
            LsxForeignAttribute(sctx, node, a.node, "annotation");
    }
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    for (uint32_t code = LsxNextChild(sctx, c, local, false); c; code = LsxNextChild(sctx, c, local, true)) {
        if (code)
            return 0; // the error stays recorded and fails the document
        if (local == "appinfo" || local == "documentation") {
            // Only the attributes of appinfo and documentation are looked at. Their children are
            // never visited, so they may hold any markup.
            for (const Attr &a : attributesOf(sctx, c)) {
                if (a.qname == "source")
                    continue;
                // On documentation the xml namespace is limited to xml:lang. On appinfo the same
                // attributes go to LsxForeignAttribute, which accepts them as belonging to another
                // namespace.
                if (local == "documentation" &&
                    LsxIsKeyword(sctx, LpxGetNodeNamespace(a.node), LSX_KW_XML_NS)) {
                    if (u8(sctx, LpxGetNodeLocal(a.node)) != "lang")
                        LsxErrorAt(sctx, c, LSXERR_ATTR_NOT_ALLOWED, DataText{LpxGetAttrName(a.node)});
                    continue;
                }
                LsxForeignAttribute(sctx, c, a.node, local.c_str());
            }
        } else {
            LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "annotation"), DataText{LpxGetTagName(c)});
        }
    }
    return 0;
}

uint32_t LsxParseNotation(lsxctx *sctx, const xmlnode *node) {
    // The record enters the store before anything is checked and stays there if the parse fails.
    // It can be found by name only after the last step of this function, which files its address,
    // so the store must not move its elements.
    lsxnote &n = sctx->noteStore.emplace_back();
    n.node = node;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == "name") {
            // Set even when malformed, so that the test for a missing name does not report the
            // same attribute a second time.
            n.name = a.value;
            if (!isNCName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
        } else if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (a.qname == "public") {
            n.publicId = a.value;
        } else if (a.qname == "system") {
            n.systemId = a.value;
        } else {
            LsxForeignAttribute(sctx, node, a.node, "notation");
        }
    }
    // One annotation at most, and nothing else: no text either.
    for (const xmlnode *c = LpxGetFirstChild(node); c; c = LpxGetNextSibling(c)) {
        // LsxNextChild passes over text without reading it, so text in a notation has to be found
        // by a separate walk over all the children. White space alone is accepted.
        uint32_t t = LpxGetNodeType(c);
        if ((t == LPX_TEXT_NODE || t == LPX_CDATA_NODE) &&
            u8(sctx, LpxGetNodeValue(c)).find_first_not_of(" \t\r\n") != std::string::npos)
            return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "notation"), kw(sctx, "text"));
    }
    bool annotated = false;
    if (uint32_t r = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local != "annotation" || annotated)
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "notation"),
                                  DataText{LpxGetTagName(c)});
            annotated = true;
            return LsxParseAnnotation(sctx, c);
        }))
        return r;
    if (!n.name)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "name"));
    // Either identifier is enough. When both are missing, the message names public.
    if (!n.publicId && !n.systemId)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "public"));
    std::string key(LsxTextBytes(sctx, n.name));
    // emplace does not replace an entry, so of two notations with one name the first stays filed
    // and the second is reported.
    if (!sctx->notations.emplace(key, &n).second)
        LsxErrorAt(sctx, node, LSXERR_DUP_NOTATION, DataText{n.name});
    return 0;
}

namespace {

// The path language of selectors and fields: paths joined by "|", each an optional ".//" and steps
// joined by "/", a step "." or a name test (with an optional child:: axis); a field's last step may
// be an attribute ("@" or attribute::). White space may stand between the tokens.
class ConstraintPath {
public:
    // Keeps a reference to the text, not a copy, so the string has to live as long as the object.
    ConstraintPath(const std::string &text, bool field) : s_(text), field_(field) {}

    // A path is required after each "|", so "a|" is refused, and so is an empty expression.
    // Whatever path leaves unread must be a "|" or the end: this is where the rest of "a//b" or
    // "@a/b" is turned down.
    bool valid() {
        for (;;) {
            if (!path())
                return false;
            space();
            if (i_ == s_.size())
                return true;
            if (s_[i_] != '|')
                return false;
            ++i_;
        }
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Skips white space, then matches word as a plain prefix: take("child") also succeeds on
    // "children". On failure only the white space has been consumed, which is why callers that try
    // alternatives restore the position themselves.
    bool take(const char *word) {
        space();
        size_t n = std::strlen(word);
        // At the end of the text i_ equals the size, which compare accepts, and the empty rest
        // differs from every word that is asked for.
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        return true;
    }
    // An axis name and "::", with white space allowed between them.
    bool axis(const char *name) {
        // For a step named "child", as in "child/a", the name matches but "::" does not. Going
        // back lets nameTest read the same characters as an ordinary element name.
        size_t at = i_;
        if (take(name) && take("::"))
            return true;
        i_ = at;
        return false;
    }
    bool nameChar(bool first) const {
        if (i_ >= s_.size())
            return false;
        // The ctype functions need a value in the range of unsigned char, so bytes of a multibyte
        // character must not reach them as negative numbers. Any byte from 0x80 up is taken as
        // part of a name.
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        return std::isalpha(c) || c == '_' || c >= 0x80 ||
               (!first && (std::isdigit(c) || c == '-' || c == '.'));
    }
    bool ncname() {
        if (!nameChar(true))
            return false;
        while (nameChar(false))
            ++i_;
        return true;
    }
    bool nameTest() {
        // Accepts "*", "n", "p:n" and "p:*". White space may come before the test but not inside
        // it, because ncname does not skip any: "p: n" fails after the colon.
        space();
        if (i_ < s_.size() && s_[i_] == '*')
            return ++i_, true;
        if (!ncname())
            return false;
        // A colon followed by another belongs to an axis, not to a prefix. In "a::b" only "a" is
        // read here, and the "::" left over makes valid refuse the expression.
        if (i_ < s_.size() && s_[i_] == ':' && (i_ + 1 >= s_.size() || s_[i_ + 1] != ':')) {
            ++i_;
            if (i_ < s_.size() && s_[i_] == '*')
                return ++i_, true;
            return ncname();
        }
        return true;
    }
    bool path() {
        space();
        // "./a" also begins with a dot, so when no "//" follows, the position goes back and the
        // dot is read again as the first step. Trace of ".//p:a/@id" for a field: the prefix is
        // taken, p:a is a name test, "/" leads to another step, and "@" with id ends the path.
        size_t start = i_;
        if (take(".") && take("//")) {
            // descendants first
        } else {
            i_ = start;
        }
        for (;;) {
            space();
            // Returning straight away is what makes an attribute the last step. In a selector
            // field_ is false, so "@" reaches nameTest, which refuses it.
            if (field_ && (take("@") || axis("attribute")))
                return nameTest();
            // Each alternative starts from this position again, since a failed one may have moved
            // past white space. The axis is tried first, because "child" would otherwise be read
            // as an element name and "::" would be left over.
            size_t at = i_;
            if (axis("child")) {
                if (!nameTest())
                    return false;
            } else if (i_ = at, take(".")) {
                // the context node
            } else if (i_ = at, !nameTest()) {
                return false;
            }
            size_t after = i_;
            space();
            // Only a single "/" leads to another step, which must then be there: "a/" fails in
            // nameTest. A "//" ends the path here, so it is accepted only in the leading ".//".
            if (i_ < s_.size() && s_[i_] == '/' && !(i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
                ++i_;
                continue;
            }
            i_ = after;
            return true;
        }
    }

    const std::string &s_;
    bool field_;
    size_t i_ = 0;
};

// A selector or field: its xpath, an id, one annotation at most.
uint32_t constraintPath(lsxctx *sctx, const xmlnode *node, bool field) {
    // Checks the form of the path and keeps nothing of it: neither the steps nor their prefixes
    // are stored or looked up here. A missing xpath is returned, while a malformed one is only
    // recorded and the children are still read.
    const char *keyword = field ? "field" : "selector";
    const lpxtext *xpath = nullptr;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == "xpath")
            xpath = a.value;
        else if (a.qname == "id")
            LsxCheckId(sctx, node, a.value);
        else
            LsxForeignAttribute(sctx, node, a.node, keyword);
    }
    if (!xpath)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "xpath"));
    // The string made by u8 lives until the end of this condition, as long as the ConstraintPath
    // that refers to it.
    if (!ConstraintPath(u8(sctx, xpath), field).valid())
        LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, "xpath"), DataText{xpath});
    bool annotated = false;
    return LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
        if (local != "annotation" || annotated)
            return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
        annotated = true;
        return LsxParseAnnotation(sctx, c);
    });
}

// unique (kind 2), key (0) and keyref (1): checked for form and name, filed by name.
uint32_t parseConstraint(lsxctx *sctx, const xmlnode *node, uint32_t kind, const char *keyword) {
    lsxcnstr &c = sctx->cnstrStore.emplace_back();
    c.kind = kind;
    c.node = node;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == "name") {
            c.name = a.value;
            if (!isNCName(sctx, a.value)) {
                uint32_t r = LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
                // A malformed name ends the parse for unique; for key and keyref it is only
                // recorded and the parse goes on.
                if (kind == 2)
                    return r;
            }
        } else if (a.qname == "refer" && kind == 1) {
            c.refer = a.value;
            if (!isQName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_QNAME, DataText{a.value});
        } else if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, keyword);
        }
    }
    if (!c.name)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "name"));
    if (kind == 1 && !c.refer)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "refer"));
    // An annotation, one selector, then one field or more.
    int stage = 0; // 0 nothing yet, 1 annotation, 2 selector, 3 fields
    if (uint32_t r = LsxEachChild(sctx, node, [&](const xmlnode *ch, const std::string &local) -> uint32_t {
            int next = local == "annotation" ? 1 : local == "selector" ? 2 : local == "field" ? 3 : 0;
            // next may never be lower than stage, and only fields may repeat. Selector, field,
            // field runs 2, 3, 3 and passes; a field first is 3 while stage is 0; a second
            // selector repeats 2; an annotation after the selector goes back from 2 to 1.
            if (!next || next < stage || (next == stage && next != 3) || (next == 3 && stage < 2))
                return LsxErrorAt(sctx, ch, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword),
                                  DataText{LpxGetTagName(ch)});
            stage = next;
            // Counts the fields by adding 0 or 1.
            c.fields += next == 3;
            return next == 1 ? LsxParseAnnotation(sctx, ch) : constraintPath(sctx, ch, next == 3);
        }))
        return r;
    // stage tells what is missing: below 2 there was no selector, at 2 there was one but no field.
    if (stage < 3)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, stage < 2 ? "selector" : "field"));
    xsd *s = sctx->main;
    // The three kinds share one table in the schema, so a key and a unique of the same name
    // collide. The first one stays filed.
    if (!s->constraintsByName.emplace(std::string(LsxTextBytes(sctx, c.name)), &c).second)
        LsxErrorAt(sctx, node, LSXERR_DUP_IDENTITY, DataText{c.name});
    return 0;
}

// The name, ref and type attributes that element and attribute declarations share: name an
// NCName, ref a QName that only a local declaration may have, type a QName. False, with nothing
// read, for any other attribute.
bool declarationName(lsxctx *sctx, const xmlnode *node, const Attr &a, bool global, const lpxtext *&name,
                     const lpxtext *&ref, const lpxtext *&typeName) {
    // True means that the attribute was dealt with, even if an error was recorded for it. A
    // malformed name or type is still stored, whereas a ref is stored only when it is a QName on a
    // local declaration. So ref is always null for a global one, and later tests rely on that.
    if (a.qname == "name") {
        name = a.value;
        if (!isNCName(sctx, a.value))
            LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
    } else if (a.qname == "ref") {
        if (global)
            LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, "ref"));
        else if (!isQName(sctx, a.value))
            LsxErrorAt(sctx, node, LSXERR_NOT_QNAME, DataText{a.value});
        else
            ref = a.value;
    } else if (a.qname == "type") {
        typeName = a.value;
        if (!isQName(sctx, a.value))
            LsxErrorAt(sctx, node, LSXERR_NOT_QNAME, DataText{a.value});
    } else {
        return false;
    }
    return true;
}

} // namespace

// Starts from the schema's defaults, lets the attributes override them, and tests combinations
// only after all attributes are read, since they may come in any order. The children come last
// because they depend on whether a type or ref was given. out is set only on success, and filing
// the element by name is left to the caller.
uint32_t LsxParseElement(lsxctx *sctx, const xmlnode *node, bool global, lsxelem *&out) {
    xsd *s = sctx->main;
    // This reference stays in use while the children are parsed, and nested local elements add to
    // the same store in the meantime. The store must therefore not move its elements.
    lsxelem &e = sctx->elemStore.emplace_back();
    e.node = node;
    e.schema = s;
    e.form = s->elementFormDefault;
    // The schema's default may also name list and union, which mean nothing for an element, so
    // only the bits that apply are taken over.
    e.final = s->finalDefault & (lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_EXTENSION) |
                                 lsxDerivBit(LSX_DERIV_RESTRICTION));
    e.block = s->blockDefault;
    if (global)
        e.flags |= LSX_ELEM_GLOBAL;
    const uint32_t finals =
        lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    // Needed because e.block already holds the schema's default, so its value can't show whether
    // the attribute was written.
    bool blockGiven = false; // a reference takes its block from the declaration it names
    Occurs occurs;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (declarationName(sctx, node, a, global, e.name, e.ref, e.typeName))
            continue;
        const std::string &q = a.qname;
        std::string v = u8(sctx, a.value);
        bool b = false;
        if (q == "abstract" && !global) {
            LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, "abstract"));
        } else if (q == "abstract" || q == "nillable") {
            // Set for any written value, nillable="false" included, because a reference may not
            // carry the attribute at all.
            if (q == "nillable")
                e.flags |= LSX_ELEM_NILLABLE_GIVEN;
            if (!parseBoolean(v, b))
                LsxErrorAt(sctx, node, LSXERR_NOT_BOOLEAN, DataText{a.value});
            else if (b)
                e.flags |= q == "abstract" ? LSX_ELEM_ABSTRACT : LSX_ELEM_NILLABLE;
        } else if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (q == "final" || q == "block") {
            blockGiven = blockGiven || q == "block";
            uint32_t allowed = q == "final" ? finals : finals | lsxDerivBit(LSX_DERIV_SUBSTITUTION);
            if (!LsxParseDerivationSet(sctx, a.value, allowed, q == "final" ? e.final : e.block))
                LsxErrorAt(sctx, node, LSXERR_BAD_DERIVATION_SET, kw(sctx, q.c_str()), DataText{a.value});
        } else if (q == "default") {
            e.defaultValue = a.value;
        } else if (q == "fixed") {
            e.fixedValue = a.value;
        } else if (q == "substitutionGroup") {
            e.substitutionGroup = a.value;
        } else if (q == "form") {
            if (parseForm(v, e.form))
                e.flags |= LSX_ELEM_FORM_GIVEN;
            else
                LsxErrorAt(sctx, node, LSXERR_BAD_FORM, kw(sctx, "form"), DataText{a.value});
        } else if (q == "minOccurs" || q == "maxOccurs") {
            int32_t n = 0;
            if (global)
                LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, q.c_str()));
            else if (!parseOccurs(v, q == "maxOccurs", n, &occurs.of(q)))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, q.c_str()), DataText{a.value});
            else
                (q == "minOccurs" ? e.minOccurs : e.maxOccurs) = n;
        } else {
            LsxForeignAttribute(sctx, node, a.node, "element");
        }
    }
    // The tests form one chain, so at most one of these errors is recorded for an element. A local
    // element must end up with exactly one of name and ref, and a reference is first checked for
    // attributes that belong to the declaration it names.
    if (global && !e.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    else if (!global && e.ref &&
             (e.fixedValue || e.defaultValue || e.typeName || blockGiven ||
              (e.flags & (LSX_ELEM_FORM_GIVEN | LSX_ELEM_NILLABLE_GIVEN))))
        LsxErrorAt(sctx, node, LSXERR_ELEMENT_REF_ATTRS);
    else if (!global && e.ref && e.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    else if (!global && !e.ref && !e.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    if (e.defaultValue && e.fixedValue)
        LsxErrorAt(sctx, node, LSXERR_DEFAULT_AND_FIXED);
    if (occurs.belowMinimum())
        LsxErrorAt(sctx, node, LSXERR_MAX_BELOW_MIN);

    bool first = true;
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            // Reads the flag and clears it in one step, so every child after the first sees false,
            // whatever branch handled the first.
            const bool atFirst = std::exchange(first, false);
            if (local == "annotation") {
                if (!atFirst)
                    LsxErrorAt(sctx, c, LSXERR_ANNOTATION_NOT_FIRST, kw(sctx, "element"));
                else if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "complexType" || local == "simpleType") {
                // The type is given already, so the anonymous one is reported and skipped: nothing
                // inside it is parsed or checked.
                if (e.typeName || e.ref) {
                    LsxErrorAt(sctx, c, LSXERR_ANONYMOUS_TYPE);
                    return 0;
                }
                lsxtype *t = nullptr;
                uint32_t r =
                    local == "complexType" ? LsxParseComplexType(sctx, c, t) : LsxParseSimpleType(sctx, c, t);
                if (r)
                    return r;
                e.type = t;
            } else if (local == "key" || local == "keyref" || local == "unique") {
                if (e.ref)
                    return LsxErrorAt(sctx, c, LSXERR_ELEMENT_REF_ATTRS);
                // The numbers are those parseConstraint expects: 0 for key, 1 for keyref, 2 for
                // unique.
                uint32_t kind = local == "key" ? 0 : local == "keyref" ? 1 : 2;
                if (uint32_t r = parseConstraint(sctx, c, kind, local.c_str()))
                    return r;
                // The constraint itself is filed in the schema by parseConstraint; the element
                // only gets this mark.
                e.flags |= LSX_ELEM_CONSTRAINED;
            } else {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN_DECL, DataText{LpxGetTagName(c)},
                           DataText{LpxGetTagName(node)});
            }
            return 0;
        }))
        return walk;
    // Without a type of either kind the element takes the context's urType. A reference is left
    // without a type.
    if (!e.typeName && !e.type && !e.ref)
        e.type = sctx->urType;
    out = &e;
    return 0;
}

// Works like LsxParseElement: defaults, attributes, combinations, children. The namespace is
// worked out after the attribute loop because form may follow name in the document. As with
// elements, out is set only on success and filing the declaration by name is left to the caller.
uint32_t LsxParseAttribute(lsxctx *sctx, const xmlnode *node, bool global, lsxattr *&out) {
    xsd *s = sctx->main;
    lsxattr &at = sctx->attrStore.emplace_back();
    at.node = node;
    at.schema = s;
    at.form = s->attributeFormDefault;
    if (global)
        at.flags |= LSX_ATTR_GLOBAL;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (declarationName(sctx, node, a, global, at.name, at.ref, at.typeName))
            continue;
        const std::string &q = a.qname;
        std::string v = u8(sctx, a.value);
        if (q == "form") {
            if (!parseForm(v, at.form))
                LsxErrorAt(sctx, node, LSXERR_BAD_FORM, kw(sctx, "form"), DataText{a.value});
            else
                at.flags |= LSX_ATTR_FORM_GIVEN;
        } else if (q == "use") {
            // 0 is optional, 1 prohibited and 2 required. 3 only marks an unknown word and is
            // never stored. The word is checked before the place, so a global declaration with a
            // bad use gets the error for the word.
            uint32_t use = v == "optional" ? 0 : v == "prohibited" ? 1 : v == "required" ? 2 : 3;
            if (use == 3)
                LsxErrorAt(sctx, node, LSXERR_BAD_USE, DataText{a.value});
            else if (global)
                LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, "use"));
            else
                at.use = use;
        } else if (q == "default") {
            at.defaultValue = a.value;
        } else if (q == "fixed") {
            at.fixedValue = a.value;
        } else if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, "attribute");
        }
    }
    // A global declaration always takes the target namespace; a local one follows its form.
    if (at.name)
        at.ns = global || at.form == 1 ? targetText(s) : LsxTextFromUtf8(sctx, "");
    // xmlns is no attribute, and the instance namespace holds only the four it defines.
    if (at.name && (u8(sctx, at.name) == "xmlns" || LsxIsKeyword(sctx, at.ns, LSX_KW_XSI_NS)))
        LsxErrorAt(sctx, node, LSXERR_RESERVED_ATTR, DataText{at.name});
    if (at.defaultValue && at.fixedValue)
        LsxErrorAt(sctx, node, LSXERR_DEFAULT_AND_FIXED);
    // A default needs use 0, optional: a required attribute never lacks a value, and a prohibited
    // one may not appear.
    if (at.defaultValue && at.use != 0)
        LsxErrorAt(sctx, node, LSXERR_DEFAULT_NOT_OPTIONAL);
    // One chain again, so at most one of these errors is recorded. declarationName never stores a
    // ref for a global declaration, so there only the name has to be tested.
    if (global && !at.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    else if (!global && at.ref && (at.typeName || (at.flags & LSX_ATTR_FORM_GIVEN)))
        LsxErrorAt(sctx, node, LSXERR_ATTR_REF_ATTRS);
    else if (!global && at.ref && at.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    else if (!global && !at.ref && !at.name)
        LsxErrorAt(sctx, node, LSXERR_NAME_OR_REF);
    // Fixed before the children are read: a type or ref attribute rules out a simpleType child,
    // which is then reported and not parsed. A second simpleType is caught separately, by at.type
    // being set.
    bool anonymous = !at.ref && !at.typeName;
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "simpleType") {
                if (!anonymous) {
                    LsxErrorAt(sctx, c, LSXERR_ANONYMOUS_TYPE);
                    return 0;
                }
                if (at.type) {
                    LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "attribute"),
                               DataText{LpxGetTagName(c)});
                    return 0;
                }
                lsxtype *t = nullptr;
                if (uint32_t r = LsxParseSimpleType(sctx, c, t))
                    return r;
                at.type = t;
            } else {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN_DECL, DataText{LpxGetTagName(c)},
                           DataText{LpxGetTagName(node)});
            }
            return 0;
        }))
        return walk;
    out = &at;
    return 0;
}

namespace {

// A wildcard's namespace value: ##any or ##other alone, or a list of namespace names,
// ##targetNamespace and ##local.
bool namespaceList(const std::string &v) {
    // Splits at white space; the braces around the iterators keep the declaration from being read
    // as a function. "##targetNamespace ##local urn:a" passes, "##any urn:a" fails because ##any
    // must stand alone, "##foo" fails as an unknown keyword, and an empty value passes as a list
    // without names.
    std::istringstream in(v);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(in),
                                    std::istream_iterator<std::string>()};
    for (const std::string &t : tokens) {
        if ((t == "##any" || t == "##other") && tokens.size() > 1)
            return false;
        if (t.rfind("##", 0) == 0 && t != "##any" && t != "##other" && t != "##targetNamespace" &&
            t != "##local")
            return false;
    }
    return true;
}

// Serves both wildcards. For anyAttribute the occurrence attributes are not recognised and go to
// LsxForeignAttribute, which reports them. Callers may pass the field that is to hold the wildcard
// as out, since it is written only on success.
uint32_t parseAny(lsxctx *sctx, const xmlnode *node, bool attribute, lsxany *&out) {
    const char *keyword = attribute ? "anyAttribute" : "any";
    lsxany &w = sctx->anyStore.emplace_back();
    w.target = targetText(sctx->main);
    Occurs occurs;
    for (const Attr &a : attributesOf(sctx, node)) {
        const std::string &q = a.qname;
        std::string v = u8(sctx, a.value);
        int32_t n = 0;
        if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (q == "namespace") {
            w.namespaces = a.value;
            if (!namespaceList(v))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, "namespace"), DataText{a.value});
        } else if (!attribute && (q == "minOccurs" || q == "maxOccurs")) {
            if (!parseOccurs(v, q == "maxOccurs", n, &occurs.of(q)))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, q.c_str()), DataText{a.value});
            else
                (q == "minOccurs" ? w.minOccurs : w.maxOccurs) = n;
        } else if (q == "processContents") {
            // Matched exactly as written: 0 is strict, 1 lax and 2 skip. Any other word leaves the
            // field at its default.
            if (v == "strict")
                w.processContents = 0;
            else if (v == "lax")
                w.processContents = 1;
            else if (v == "skip")
                w.processContents = 2;
            else
                LsxErrorAt(sctx, node, LSXERR_BAD_PROCESS_CONTENTS, DataText{a.value});
        } else {
            LsxForeignAttribute(sctx, node, a.node, keyword);
        }
    }
    if (occurs.belowMinimum())
        LsxErrorAt(sctx, node, LSXERR_MAX_BELOW_MIN);
    // Runs after the attribute loop because the namespace value is complete only then; w.target
    // was set before the loop.
    if (uint32_t r = LsxWildcardNamespaces(sctx, &w))
        return r;
    if (uint32_t r = annotationsOnly(sctx, node, keyword, false))
        return r;
    out = &w;
    return 0;
}

uint32_t parseModelGroup(lsxctx *sctx, uint32_t kind, const xmlnode *node, lsxall *&out) {
    const char *keyword = kind == LSX_CP_ALL ? "all" : kind == LSX_CP_CHOICE ? "choice" : "sequence";
    // Has to be constructed before the depth is tested, since the test counts this group too.
    Nesting nesting(sctx);
    if (nesting.tooDeep())
        return LsxErrorAt(sctx, node, LSXERR_BOUND, "model groups in one definition", kMaxNesting);
    // Success with out still null is a result of its own: the group was valid but adds nothing to
    // the content. Callers must test for it before making a particle.
    out = nullptr;
    // Built on the stack and moved into the store only at the end, so a group that is left out
    // leaves no record in allStore.
    lsxall body;
    body.kind = kind;
    body.node = node;
    Occurs occurs;
    for (const Attr &a : attributesOf(sctx, node)) {
        const std::string &q = a.qname;
        std::string v = u8(sctx, a.value);
        int32_t n = 0;
        if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (q == "maxOccurs") {
            // An all group accepts no maximum but 1: unbounded is refused by the parser, and 0 or
            // 2 by the second test. Its minimum may be 0 or 1. A refused value leaves the group's
            // field at its default.
            if (!parseOccurs(v, kind != LSX_CP_ALL, n, &occurs.max) || (kind == LSX_CP_ALL && n != 1))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, "maxOccurs"), DataText{a.value});
            else
                body.maxOccurs = n;
        } else if (q == "minOccurs") {
            if (!parseOccurs(v, false, n, &occurs.min) || (kind == LSX_CP_ALL && n > 1))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, "minOccurs"), DataText{a.value});
            else
                body.minOccurs = n;
        } else {
            LsxForeignAttribute(sctx, node, a.node, keyword);
        }
    }
    if (occurs.belowMinimum())
        LsxErrorAt(sctx, node, LSXERR_MAX_BELOW_MIN);
    bool first = true;
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            const bool atFirst = std::exchange(first, false);
            // An all group holds elements only. The misplaced child is recorded and skipped
            // without being parsed.
            if (kind == LSX_CP_ALL && local != "annotation" && local != "element") {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "all"), DataText{LpxGetTagName(c)});
                return 0;
            }
            if (local == "annotation") {
                if (!atFirst)
                    LsxErrorAt(sctx, c, LSXERR_ANNOTATION_NOT_FIRST, kw(sctx, keyword));
                else if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "any") {
                lsxany *w = nullptr;
                if (uint32_t r = parseAny(sctx, c, false, w))
                    return r;
                particle(sctx, LSX_CP_ANY)->any = w;
                // back() is the particle made on the line before, as nothing is added to the store
                // in between.
                body.particles.push_back(&sctx->cpStore.back());
            } else if (local == "choice" || local == "sequence") {
                lsxall *inner = nullptr;
                uint32_t k = local == "choice" ? LSX_CP_CHOICE : LSX_CP_SEQUENCE;
                if (uint32_t r = parseModelGroup(sctx, k, c, inner))
                    return r;
                // An inner group that came back null adds no particle, so a sequence that holds
                // only an empty sequence is itself left out.
                if (inner) {
                    lsxcp *cp = particle(sctx, k);
                    cp->body = inner;
                    body.particles.push_back(cp);
                }
            } else if (local == "element") {
                lsxelem *e = nullptr;
                if (uint32_t r = LsxParseElement(sctx, c, false, e))
                    return r;
                // A negative maximum is unbounded, so it needs a test of its own beside the one
                // for more than 1.
                if (kind == LSX_CP_ALL && (e->minOccurs > 1 || e->maxOccurs < 0 || e->maxOccurs > 1))
                    LsxErrorAt(sctx, c, LSXERR_ALL_OCCURS);
                // An element that may never occur adds nothing to the model. It is dropped only
                // after it was parsed, so errors inside it still count.
                if (e->minOccurs == 0 && e->maxOccurs == 0)
                    return 0;
                lsxcp *cp = particle(sctx, LSX_CP_ELEMENT);
                cp->element = e;
                body.particles.push_back(cp);
            } else if (local == "group") {
                lsxgrp *g = nullptr;
                if (uint32_t r = LsxParseGroup(sctx, c, false, g))
                    return r;
                lsxcp *cp = particle(sctx, LSX_CP_GROUP);
                // The particle is made without looking at the reference's occurrences or at the
                // group it names, so a group reference always makes the model non-empty.
                cp->group = g;
                body.particles.push_back(cp);
            } else {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
            }
            return 0;
        }))
        return walk;
    // A sequence or all without particles matches the empty sequence alone and is left out, as is
    // a choice without alternatives that may be absent; one that must occur matches no sequence at
    // all, the empty one included, and is kept.
    if (body.particles.empty() && (kind != LSX_CP_CHOICE || body.minOccurs == 0 || body.maxOccurs == 0))
        return 0;
    // Moving hands the particle list over without copying it, and from here on the address in the
    // store is the one that particles point to.
    out = &sctx->allStore.emplace_back(std::move(body));
    return 0;
}

// True for a component defined at the top of a schema document (or of a redefine).
bool topLevel(lsxctx *sctx, const xmlnode *node) {
    const xmlnode *parent = LpxGetParentNode(node);
    // A component without a parent element is the root of its tree and counts as top level. The
    // type parsers use this to refuse a name on an anonymous type inside another component.
    if (!parent || LpxGetNodeType(parent) != LPX_ELEMENT_NODE)
        return true;
    std::string owner = u8(sctx, LpxGetNodeLocal(parent));
    return owner == "schema" || owner == "redefine";
}

// The particles of a content model from the cursor on, then its attribute uses.
uint32_t parseTypeContent(lsxctx *sctx, lsxtype *type, const xmlnode *&c, std::string &local, bool &nonEmpty,
                          uint32_t &code) {
    // Expects the cursor on a child that was fetched but not yet handled, with its name in local
    // and the code of that fetch. The first child that belongs to no model stops the loop and is
    // left on the cursor for parseAttributeUses, which also reports it when it is no attribute
    // use.
    bool model = false; // one model group or group reference at most
    for (; c && !code; code = LsxNextChild(sctx, c, local, true)) {
        if ((local == "all" || local == "choice" || local == "sequence" || local == "group") && model)
            return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "complexType"),
                              DataText{LpxGetTagName(c)});
        if (local == "all" || local == "choice" || local == "sequence") {
            // Set even if the group turns out empty, so that a second model is refused after an
            // empty sequence too. nonEmpty is set only when a particle results.
            model = true;
            uint32_t k = local == "all" ? LSX_CP_ALL : local == "choice" ? LSX_CP_CHOICE : LSX_CP_SEQUENCE;
            lsxall *body = nullptr;
            if (uint32_t r = parseModelGroup(sctx, k, c, body))
                return r;
            if (body) {
                nonEmpty = true;
                lsxcp *cp = particle(sctx, k);
                cp->body = body;
                type->particles.push_back(cp);
            }
        } else if (local == "group") {
            model = true;
            lsxgrp *g = nullptr;
            if (uint32_t r = LsxParseGroup(sctx, c, false, g))
                return r;
            // What the named group contains isn't looked at here, so a reference counts as content
            // even if the group proves empty.
            nonEmpty = true;
            lsxcp *cp = particle(sctx, LSX_CP_GROUP);
            cp->group = g;
            type->particles.push_back(cp);
        } else if (local == "annotation") {
            if (uint32_t r = LsxParseAnnotation(sctx, c))
                return r;
        } else {
            break;
        }
    }
    // An error in LsxNextChild also leaves the cursor null. Without this test parseAttributeUses
    // would see no children and return success.
    if (code)
        return code;
    return parseAttributeUses(sctx, c, local, type, "complexType");
}

uint32_t parseAttributeUses(lsxctx *sctx, const xmlnode *&c, std::string &local, lsxtype *type,
                            const char *keyword) {
    // Enters with the cursor on an unread child and takes everything up to the end of the
    // children. Misplaced ones are recorded and passed over, so a model group after the first
    // attribute is reported here.
    uint32_t code = 0;
    for (; c; code = LsxNextChild(sctx, c, local, true)) {
        if (code)
            return code;
        if (local == "attribute") {
            lsxattr *a = nullptr;
            if (uint32_t r = LsxParseAttribute(sctx, c, false, a))
                return r;
            type->attributes.push_back(a);
        } else if (local == "attributeGroup") {
            lsxatgrp *g = nullptr;
            if (uint32_t r = LsxParseAttributeGroup(sctx, c, false, g))
                return r;
            type->attributeGroups.push_back(g);
        } else if (local == "annotation") {
            if (uint32_t r = LsxParseAnnotation(sctx, c))
                return r;
        } else if (local == "anyAttribute") {
            // The wildcard goes straight into the type. It must come last, so the loop below
            // reports each child that still follows, whatever it is.
            if (uint32_t r = parseAny(sctx, c, true, type->wildcard))
                return r;
            for (code = LsxNextChild(sctx, c, local, true); c; code = LsxNextChild(sctx, c, local, true)) {
                if (code)
                    return code;
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
            }
            return code;
        } else {
            LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
        }
    }
    // The loop ends on a null cursor, which may stand for the end or for an error; the code passes
    // the difference on.
    return code;
}

// The attribute that names the base of a derivation element (base, or a list's itemType), with id
// and foreign attributes.
void derivationAttributes(lsxctx *sctx, const xmlnode *node, lsxtype *type, const char *keyword,
                          const char *baseAttribute = "base") {
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == baseAttribute) {
            // Keeps the element that carries the name, because a prefix in the name is to be read
            // with the namespace declarations in scope there. A malformed value leaves type->base
            // null, and callers then treat the base as missing.
            type->refNode = node;
            if (!isQName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_QNAME, DataText{a.value});
            else
                type->base = a.value;
        } else if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, keyword);
        }
    }
}

// The restriction of a simple type or of simple content: a base or an anonymous base, facets and,
// for simple content, attribute uses.
uint32_t parseRestriction(lsxctx *sctx, const xmlnode *node, lsxtype *type, bool simpleContent) {
    // 1 stands for restriction; parseContent uses 2 for extension.
    type->method = 1;
    derivationAttributes(sctx, node, type, "restriction");
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    uint32_t code = LsxNextChild(sctx, c, local, false);
    for (; c && !code; code = LsxNextChild(sctx, c, local, true)) {
        if (local == "annotation") {
            if (uint32_t r = LsxParseAnnotation(sctx, c))
                return r;
        } else if (local == "simpleType") {
            // Simple content may restrict its base's content by a simple type beside the base,
            // which resolution checks against that content. One simple type at most.
            if (type->base && !simpleContent) {
                // continue goes on to the next child, so the anonymous type is reported but
                // neither parsed nor stored.
                LsxErrorAt(sctx, c, LSXERR_RESTRICTION_TWO_BASES);
                continue;
            }
            // Picks the field to fill. With a base, which here means simple content, the anonymous
            // type narrows the content; without one it is the base itself. The field is bound by
            // reference, so the parse below writes directly into the type, and a field that is
            // already set means a second simpleType.
            lsxtype *&slot = type->base ? type->contentType : type->anonymousBase;
            if (slot)
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "restriction"),
                                  DataText{LpxGetTagName(c)});
            if (uint32_t r = LsxParseSimpleType(sctx, c, slot))
                return r;
        } else if (isFacet(local)) {
            if (uint32_t r = LsxFacet(sctx, type, c))
                return r;
        } else if (simpleContent &&
                   (local == "attribute" || local == "attributeGroup" || local == "anyAttribute")) {
            // Attribute uses come last and this call reads all the remaining children, so the loop
            // must not go on afterwards. code is still 0 here, since the loop condition required
            // it.
            if (uint32_t r = parseAttributeUses(sctx, c, local, type, "restriction"))
                return r;
            break;
        } else {
            return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "restriction"),
                              DataText{LpxGetTagName(c)});
        }
    }
    if (code)
        return code;
    // The lengths are checked before the test for a base, so both kinds of error can be recorded.
    // When the base is missing, that error is the one returned.
    uint32_t r = LsxFacetLengthCheck(sctx, type);
    if (!type->base && !type->anonymousBase)
        return LsxErrorAt(sctx, node, LSXERR_DERIVATION_CYCLE);
    return r;
}

uint32_t parseComplexDerivation(lsxctx *sctx, const xmlnode *node, lsxtype *type, bool extension) {
    const char *keyword = extension ? "extension" : "restriction";
    derivationAttributes(sctx, node, type, keyword);
    if (!type->base)
        return LsxErrorAt(sctx, node, LSXERR_DERIVATION_CYCLE);
    bool nonEmpty = false;
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    uint32_t code = LsxNextChild(sctx, c, local, false);
    if (uint32_t r = parseTypeContent(sctx, type, c, local, nonEmpty, code))
        return r;
    // A restriction states its whole content model, so having no particles means empty content. An
    // extension adds to the model of its base, so its kind of content is left as it was.
    if (!extension && !nonEmpty)
        type->content = LSX_CONTENT_EMPTY;
    return 0;
}

uint32_t parseSimpleExtension(lsxctx *sctx, const xmlnode *node, lsxtype *type) {
    // An extension of simple content adds attribute uses only, so a facet or a model group among
    // its children is reported by parseAttributeUses. There is no anonymous form: the base
    // attribute is required.
    derivationAttributes(sctx, node, type, "extension");
    if (!type->base)
        return LsxErrorAt(sctx, node, LSXERR_DERIVATION_CYCLE);
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    uint32_t code = LsxNextChild(sctx, c, local, false);
    if (code)
        return code;
    return parseAttributeUses(sctx, c, local, type, "extension");
}

// complexContent (simple false) and simpleContent.
uint32_t parseContent(lsxctx *sctx, const xmlnode *node, lsxtype *type, bool simple) {
    const char *keyword = simple ? "simpleContent" : "complexContent";
    if (simple) {
        // Set before the derivation is read, and both the kind of content and the flag say it.
        // parseRestriction is told separately, by its last argument.
        type->content = LSX_CONTENT_SIMPLE;
        type->flags |= LSX_TYPE_SIMPLE_CONTENT;
    }
    for (const Attr &a : attributesOf(sctx, node)) {
        bool b = false;
        if (!simple && a.qname == "mixed") {
            if (!parseBoolean(u8(sctx, a.value), b))
                LsxErrorAt(sctx, node, LSXERR_NOT_BOOLEAN, DataText{a.value});
            else if (b)
                type->content = LSX_CONTENT_MIXED;
        } else if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, keyword);
        }
    }
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    for (uint32_t code = LsxNextChild(sctx, c, local, false); c; code = LsxNextChild(sctx, c, local, true)) {
        if (code)
            return simple ? code : 0; // the error stays recorded either way
        if (local == "annotation") {
            if (uint32_t r = LsxParseAnnotation(sctx, c))
                return r;
        } else if (local == "extension" || local == "restriction") {
            bool extension = local == "extension";
            type->method = extension ? 2 : 1;
            // Three parsers cover the four cases: simple content has one for extension and shares
            // parseRestriction with simple types, while complex content uses
            // parseComplexDerivation for both.
            uint32_t r = simple ? (extension ? parseSimpleExtension(sctx, c, type)
                                             : parseRestriction(sctx, c, type, true))
                                : parseComplexDerivation(sctx, c, type, extension);
            if (r)
                return r;
            // The derivation is the last child: nothing, not even an annotation, follows it.
            code = LsxNextChild(sctx, c, local, true);
            if (!code && c)
                code =
                    LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
            // For complexContent the error stays recorded but 0 is returned, so the rest of the
            // complexType is still checked. For simpleContent it ends the parse.
            return simple ? code : 0;
        } else {
            uint32_t r =
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, keyword), DataText{LpxGetTagName(c)});
            if (simple)
                return r;
        }
    }
    // Without restriction or extension there is no content at all.
    return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "restriction"));
}

uint32_t parseList(lsxctx *sctx, const xmlnode *node, lsxtype *type) {
    // A list keeps its item type in the fields that a restriction uses for its base: base for the
    // itemType attribute and anonymousBase for a simpleType child. LSX_TYPE_LIST, which
    // LsxParseSimpleType sets, tells the two meanings apart.
    derivationAttributes(sctx, node, type, "list", "itemType");
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "simpleType") {
                // With an itemType present, the simpleType child is reported and not parsed.
                // Without one, a second simpleType is an error that ends the parse.
                if (type->base) {
                    LsxErrorAt(sctx, c, LSXERR_LIST_TWO_ITEM_TYPES);
                    return 0;
                }
                if (type->anonymousBase)
                    return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "list"),
                                      DataText{LpxGetTagName(c)});
                if (uint32_t r = LsxParseSimpleType(sctx, c, type->anonymousBase))
                    return r;
            } else {
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "list"),
                                  DataText{LpxGetTagName(c)});
            }
            return 0;
        }))
        return walk;
    if (!type->base && !type->anonymousBase)
        return LsxErrorAt(sctx, node, LSXERR_DERIVATION_CYCLE);
    return 0;
}

uint32_t parseUnion(lsxctx *sctx, const xmlnode *node, lsxtype *type) {
    type->flags |= LSX_TYPE_UNION;
    for (const Attr &a : attributesOf(sctx, node)) {
        // memberTypes is kept as one text, neither split into names nor checked here; refNode goes
        // with it, as for a base.
        if (a.qname == "memberTypes")
            type->memberTypes = a.value, type->refNode = node;
        else if (a.qname == "id")
            LsxCheckId(sctx, node, a.value);
        else
            LsxForeignAttribute(sctx, node, a.node, "union");
    }
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "simpleType") {
                lsxtype *m = nullptr;
                if (uint32_t r = LsxParseSimpleType(sctx, c, m))
                    return r;
                // Anonymous members are kept in document order, apart from the ones named by
                // memberTypes.
                type->anonymousMembers.push_back(m);
            } else {
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "union"),
                                  DataText{LpxGetTagName(c)});
            }
            return 0;
        }))
        return walk;
    return 0;
}

lsxtype *newType(lsxctx *sctx, const xmlnode *node, uint32_t variety) {
    // The common start of both type parsers. The returned pointer is stored in elements, lists and
    // unions while further types are added, so typeStore must not move its elements.
    lsxtype &t = sctx->typeStore.emplace_back();
    t.node = node;
    t.variety = variety;
    t.schema = sctx->main;
    return &t;
}

} // namespace

// Reads either form of a complex type: a complexContent or simpleContent child, or a model and
// attributes given directly. t->content starts as element content, becomes mixed with
// mixed="true", and is corrected once the children show whether any particle exists. The type is
// not filed by name here.
uint32_t LsxParseComplexType(lsxctx *sctx, const xmlnode *node, lsxtype *&out) {
    xsd *s = sctx->main;
    lsxtype *t = newType(sctx, node, LSX_VARIETY_COMPLEX);
    const uint32_t allowed =
        lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    // Bits of the schema's defaults that have no meaning for a complex type, such as substitution
    // or list, are dropped.
    t->block = s->blockDefault & allowed;
    t->final = s->finalDefault & allowed;
    t->content = LSX_CONTENT_ELEMENT;
    bool mixed = false;
    for (const Attr &a : attributesOf(sctx, node)) {
        const std::string &q = a.qname;
        bool b = false;
        if (q == "abstract" || q == "mixed") {
            if (!parseBoolean(u8(sctx, a.value), b))
                LsxErrorAt(sctx, node, LSXERR_NOT_BOOLEAN, DataText{a.value});
            else if (b && q == "abstract")
                t->flags |= LSX_TYPE_ABSTRACT;
            else if (b)
                mixed = true, t->content = LSX_CONTENT_MIXED;
        } else if (q == "block" || q == "final") {
            if (!LsxParseDerivationSet(sctx, a.value, allowed, q == "block" ? t->block : t->final))
                LsxErrorAt(sctx, node, LSXERR_BAD_DERIVATION_SET, kw(sctx, q.c_str()), DataText{a.value});
        } else if (q == "name") {
            t->name = a.value;
            if (!topLevel(sctx, node))
                LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, "name"));
            else if (!isNCName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
        } else if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, "complexType");
        }
    }
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    uint32_t code = LsxNextChild(sctx, c, local, false);
    // Moves past the annotation so that the cursor stands on the child that decides between the
    // two forms.
    while (c && !code && local == "annotation") {
        if (uint32_t r = LsxParseAnnotation(sctx, c))
            return r;
        code = LsxNextChild(sctx, c, local, true);
    }
    if (code)
        return code;
    if (c && (local == "complexContent" || local == "simpleContent")) {
        if (uint32_t r = parseContent(sctx, c, t, local == "simpleContent"))
            return r;
        // Only annotations may stand beside the content element.
        for (code = LsxNextChild(sctx, c, local, true); c; code = LsxNextChild(sctx, c, local, true)) {
            if (code)
                return code;
            if (local != "annotation")
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "complexType"),
                           DataText{LpxGetTagName(c)});
        }
    } else if (c) {
        // The cursor, its name and the fetch code are passed on as they stand, so the child
        // already read is handled first. With mixed="true" and only an attribute child nonEmpty
        // stays false and the content is mixed; without mixed it is empty.
        bool nonEmpty = false;
        if (uint32_t r = parseTypeContent(sctx, t, c, local, nonEmpty, code))
            return r;
        // Content with attributes alone and no particles is empty, or mixed text when mixed.
        if (!nonEmpty)
            t->content = mixed ? LSX_CONTENT_MIXED : LSX_CONTENT_EMPTY;
    } else if (!mixed) {
        t->content = LSX_CONTENT_EMPTY; // no children at all: empty content
    }
    // A type that names no base derives from urType and is entered in its list of derived types. A
    // type with a base is not entered anywhere here.
    if (!t->base && sctx->urType)
        sctx->urType->derived.push_back(t);
    out = t;
    return 0;
}

uint32_t LsxParseSimpleType(lsxctx *sctx, const xmlnode *node, lsxtype *&out) {
    xsd *s = sctx->main;
    lsxtype *t = newType(sctx, node, LSX_VARIETY_SIMPLE);
    // Unlike a complex type, a simple type may also bar derivation by list and by union.
    const uint32_t allowed = lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_EXTENSION) |
                             lsxDerivBit(LSX_DERIV_RESTRICTION) | lsxDerivBit(LSX_DERIV_LIST) |
                             lsxDerivBit(LSX_DERIV_UNION);
    t->final = s->finalDefault & allowed;
    for (const Attr &a : attributesOf(sctx, node)) {
        if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (a.qname == "final") {
            if (!LsxParseDerivationSet(sctx, a.value, allowed, t->final))
                LsxErrorAt(sctx, node, LSXERR_BAD_DERIVATION_SET, kw(sctx, "final"), DataText{a.value});
        } else if (a.qname == "name") {
            t->name = a.value;
            if (!topLevel(sctx, node))
                LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, "name"));
            else if (!isNCName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
        } else {
            LsxForeignAttribute(sctx, node, a.node, "simpleType");
        }
    }
    bool derived = false; // one restriction, list or union
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            uint32_t r = 0;
            bool derivation = local == "list" || local == "restriction" || local == "union";
            // Any two of the three derivations exclude each other, also two of different kinds: a
            // list after a restriction ends the parse.
            if (derivation && derived)
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "simpleType"),
                                  DataText{LpxGetTagName(c)});
            derived = derived || derivation;
            if (local == "annotation") {
                r = LsxParseAnnotation(sctx, c);
            } else if (local == "list") {
                r = parseList(sctx, c, t);
                // parseUnion marks the type itself, whereas for a list the mark is set here.
                t->flags |= LSX_TYPE_LIST;
            } else if (local == "restriction") {
                r = parseRestriction(sctx, c, t, false);
            } else if (local == "union") {
                r = parseUnion(sctx, c, t);
            } else {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "simpleType"),
                           DataText{LpxGetTagName(c)});
            }
            if (r)
                return r;
            return 0;
        }))
        return walk;
    // Without a derivation the type would say nothing; the message names restriction to stand for
    // the three possible children.
    if (!derived)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "restriction"));
    out = t;
    return 0;
}

// Handles both uses of the element: a definition with a name and one model group, and a reference
// with a ref and its occurrences. The caller says which is expected, and attributes of the other
// use are reported and not stored, so the required one is still missed below.
uint32_t LsxParseGroup(lsxctx *sctx, const xmlnode *node, bool definition, lsxgrp *&out) {
    lsxgrp &g = sctx->grpStore.emplace_back();
    g.node = node;
    g.schema = sctx->main;
    Occurs occurs;
    for (const Attr &a : attributesOf(sctx, node)) {
        const std::string &q = a.qname;
        int32_t n = 0;
        // A definition has a name and no occurrences; a reference a ref.
        if ((definition && (q == "ref" || q == "minOccurs" || q == "maxOccurs")) ||
            (!definition && q == "name")) {
            LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, q.c_str()));
        } else if (q == "ref") {
            g.ref = a.value;
        } else if (q == "name") {
            g.name = a.value;
            if (!isNCName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
        } else if (q == "minOccurs" || q == "maxOccurs") {
            if (!parseOccurs(u8(sctx, a.value), q == "maxOccurs", n, &occurs.of(q)))
                LsxErrorAt(sctx, node, LSXERR_BAD_VALUE, kw(sctx, q.c_str()), DataText{a.value});
            else
                (q == "minOccurs" ? g.minOccurs : g.maxOccurs) = n;
        } else if (q == "id") {
            LsxCheckId(sctx, node, a.value);
        } else {
            LsxForeignAttribute(sctx, node, a.node, "group");
        }
    }
    if (!g.name && !g.ref)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, definition ? "name" : "ref"));
    if (occurs.belowMinimum())
        LsxErrorAt(sctx, node, LSXERR_MAX_BELOW_MIN);
    // A definition holds one model group; a reference nothing but its annotation.
    bool body = false;
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (definition && !body && (local == "all" || local == "choice" || local == "sequence")) {
                // Set before the model is parsed, because an empty model gives no particle. The
                // later test for a missing body thus accepts an empty sequence but not its
                // absence.
                body = true;
                // The model group of a definition occurs as often as each reference says.
                for (const Attr &a : attributesOf(sctx, c))
                    if (a.qname == "minOccurs" || a.qname == "maxOccurs")
                        LsxErrorAt(sctx, c, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, a.qname.c_str()));
                uint32_t k = local == "all"      ? LSX_CP_ALL
                             : local == "choice" ? LSX_CP_CHOICE
                                                 : LSX_CP_SEQUENCE;
                lsxall *model = nullptr;
                if (uint32_t r = parseModelGroup(sctx, k, c, model))
                    return r;
                // An empty model leaves the definition without particles, and the definition is
                // still valid.
                if (model) {
                    lsxcp *cp = particle(sctx, k);
                    cp->body = model;
                    g.particles.push_back(cp);
                }
            } else {
                return LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "group"),
                                  DataText{LpxGetTagName(c)});
            }
            return 0;
        }))
        return walk;
    if (definition && !body)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, "sequence"));
    out = &g;
    return 0;
}

// Like LsxParseGroup, serves definitions and references, told apart by the caller. Definitions
// collect their attributes, nested references and wildcard in separate fields.
uint32_t LsxParseAttributeGroup(lsxctx *sctx, const xmlnode *node, bool definition, lsxatgrp *&out) {
    lsxatgrp &g = sctx->atgrpStore.emplace_back();
    g.node = node;
    g.schema = sctx->main;
    for (const Attr &a : attributesOf(sctx, node)) {
        // A definition has a name, a reference a ref.
        if ((definition && a.qname == "ref") || (!definition && a.qname == "name")) {
            LsxErrorAt(sctx, node, LSXERR_ATTR_NOT_ALLOWED_HERE, kw(sctx, a.qname.c_str()));
            (a.qname == "ref" ? g.ref : g.name) = a.value; // so that it is not reported missing too
        } else if (a.qname == "name") {
            g.name = a.value;
            if (!isNCName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_NCNAME, DataText{a.value});
        } else if (a.qname == "id") {
            LsxCheckId(sctx, node, a.value);
        } else if (a.qname == "ref") {
            if (!isQName(sctx, a.value))
                LsxErrorAt(sctx, node, LSXERR_NOT_QNAME, DataText{a.value});
            else
                g.ref = a.value;
        } else {
            LsxForeignAttribute(sctx, node, a.node, "attributeGroup");
        }
    }
    if (!g.name && !g.ref)
        return LsxErrorAt(sctx, node, LSXERR_ATTR_REQUIRED, kw(sctx, definition ? "name" : "ref"));
    if (uint32_t walk = LsxEachChild(sctx, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
            if (local == "annotation") {
                if (uint32_t r = LsxParseAnnotation(sctx, c))
                    return r;
            } else if (local == "attribute" || local == "attributeGroup" || local == "anyAttribute") {
                // A reference may hold only its annotation. Each other child is recorded and
                // skipped without being parsed.
                if (g.ref) {
                    LsxErrorAt(sctx, c, LSXERR_ATTR_GROUP_REF_CHILDREN);
                    return 0;
                }
                if (local == "anyAttribute") {
                    if (uint32_t r = parseAny(sctx, c, true, g.wildcard))
                        return r;
                } else if (local == "attribute") {
                    lsxattr *a = nullptr;
                    if (uint32_t r = LsxParseAttribute(sctx, c, false, a))
                        return r;
                    g.attributes.push_back(a);
                } else {
                    lsxatgrp *r = nullptr;
                    // A group inside a group is always a reference, so false is passed here and
                    // the recursion never makes a nested definition. The names are kept as
                    // references and not followed, so a group that refers to itself cannot loop at
                    // this point.
                    if (uint32_t code2 = LsxParseAttributeGroup(sctx, c, false, r))
                        return code2;
                    g.references.push_back(r);
                }
            } else {
                LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, kw(sctx, "attributeGroup"),
                           DataText{LpxGetTagName(node)});
            }
            return 0;
        }))
        return walk;
    out = &g;
    return 0;
}
