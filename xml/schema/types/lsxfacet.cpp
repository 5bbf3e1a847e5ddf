// The facet readers. Every error is recorded at the facet element; reading goes on after an error
// except where a facet cannot be read at all (a repeated facet, a bad totalDigits).
#include "xml/schema/types/lsxfacet.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxlex.h"
#include "xml/schema/types/lsxorder.h"
#include "xml/schema/types/lsxpat.h"
#include "xml/schema/types/lsxvalue.h"

#include <climits>
#include <cmath>

using quillxml::DataText;

namespace {

// A bound keeps its text and, for the checks of instance values, the text collapsed in UTF-8.
void setBound(lsxctx *sctx, lsxbound &b, const lpxtext *text) {
    // Only the pointer is kept, so the text has to live as long as the bound does.
    b.text = text;
    b.value = LsxTextUtf8(sctx, text);
    // With this " 5 " is kept as "5", while the text above still has its spaces.
    LsxNormalizeSpace(LSX_WS_COLLAPSE, b.value);
    b.decimalRead = 0; // read again as a decimal when next compared
}

} // namespace

// A numbering of its own, separate from lsxFacetBit: these bits go into the fixed mask, the others
// into present. Pattern and enumeration get 0, so a test of the fixed mask is false for them.
uint32_t LsxFacetFixedBit(uint32_t code) {
    switch (code) {
    case LSX_FACET_LENGTH:
        return 0x1;
    case LSX_FACET_MINLENGTH:
        return 0x2;
    case LSX_FACET_MAXLENGTH:
        return 0x4;
    case LSX_FACET_WHITESPACE:
        return 0x8;
    case LSX_FACET_MAXINCLUSIVE:
        return 0x10;
    case LSX_FACET_MAXEXCLUSIVE:
        return 0x20;
    case LSX_FACET_MININCLUSIVE:
        return 0x40;
    case LSX_FACET_MINEXCLUSIVE:
        return 0x80;
    case LSX_FACET_TOTALDIGITS:
        return 0x100;
    case LSX_FACET_FRACTIONDIGITS:
        return 0x200;
    default:
        return 0;
    }
}

namespace {

// A count: ASCII digits, at least min, within 32 bits.
bool parseCount(const std::string &v, int32_t min, int32_t &out) {
    // Ten digits are enough for 2147483647, and even 9999999999 fits a long long, so the sum below
    // cannot overflow.
    if (v.empty() || v.size() > 10)
        return false;
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    // Catches what the length check lets through, such as "2147483648", and with a min of 1 also
    // "0". On each failure out keeps its old value.
    if (n > INT32_MAX || n < min)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

bool inXsd(lsxctx *sctx, const xmlnode *n) {
    return LsxIsKeyword(sctx, LpxGetNodeNamespace(n), LSX_KW_XSD_NS);
}

} // namespace

// Reads one facet element into the type's facets: finds its code by name, marks it present,
// gathers the attributes, stores the value by kind and looks over the children. The result is that
// of LsxErrorAt only where reading stops early; errors met on the way are recorded and still end
// in 0. A caller that wants to know about those has to look at the recorded errors.
uint32_t LsxFacet(lsxctx *sctx, lsxtype *type, const xmlnode *el) {
    const lpxtext *qname = LpxGetTagName(el);
    if (!inXsd(sctx, el))
        return LsxErrorAt(sctx, el, LSXERR_NOT_A_FACET, DataText{qname});
    lsxelem *decl = LsxVocabulary(sctx, LpxGetNodeLocal(el));
    // The vocabulary holds the whole schema language, not just facets, so a hit here does not yet
    // make the element a facet; the code range below decides that.
    if (!decl)
        return LsxErrorAt(sctx, el, LSXERR_NOT_DECLARED_IN_NS, DataText{qname});
    uint32_t code = decl->code;
    if (code < LSX_FACET_LENGTH || code > LSX_FACET_TOTALDIGITS) {
        LsxErrorAt(sctx, el, LSXERR_INTERNAL, "LsxFacet ft");
        return 0;
    }
    lsxfacets &f = type->facets;
    // Moves on with each facet element, so it names the last one read. The later checks report
    // there when they have no better node.
    f.node = el;
    // The bit number and the index into nodes are both code - 1000, so the two always speak of the
    // same facet.
    uint32_t bit = lsxFacetBit(static_cast<int>(code));
    bool repeatable = code == LSX_FACET_PATTERN || code == LSX_FACET_ENUMERATION;
    // Patterns and enumerations add to lists and may come again. Any other facet has a single
    // field, which a second element would overwrite, so the element is refused before anything of
    // it is stored.
    if ((f.present & bit) && !repeatable)
        return LsxErrorAt(sctx, el, LSXERR_FACET_REPEATED, DataText{decl->name});
    // Has to run before the first bit is set. The defaults let LsxFacetLengthCheck compare without
    // asking which facets were given: minLength 5 alone is tested against UINT32_MAX, and
    // maxLength 3 alone against 0.
    if (!f.present) {
        f.minLength = 0;
        f.maxLength = UINT32_MAX;
    }
    // Set before the value is read, so a facet with a bad value counts as present and a second one
    // is still reported as repeated.
    f.present |= bit;
    f.nodes[code - 1000] = el;

    const lpxtext *value = nullptr;
    lpxlist *attrs = LpxGetAttributes(el);
    uint32_t nattrs = attrs ? LpxNumAttributes(attrs) : 0;
    for (uint32_t k = 0; k < nattrs; ++k) {
        xmlnode *a = LpxGetChildNode(attrs, k);
        const lpxtext *local = LpxGetNodeLocal(a);
        const lpxtext *ns = LpxGetNodeNamespace(a);
        const lpxtext *av = LpxGetAttrValue(a);
        // An attribute in the schema namespace itself is an error, one in another namespace is
        // passed over. An empty namespace string is treated like none.
        if (ns && *ns) {
            if (LsxIsKeyword(sctx, ns, LSX_KW_XSD_NS))
                LsxErrorAt(sctx, el, LSXERR_XSD_ATTR, DataText{LpxGetAttrName(a)}, DataText{decl->name});
            continue;
        }
        if (LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 15)) { // id
            lsxtype *ncname = LsxBuiltinType(sctx, LSX_ID_NCNAME);
            std::string v = LsxTextUtf8(sctx, av);
            // The validator may record errors of its own about the string. The mark is taken first
            // so that they can be dropped and the one about the id recorded instead.
            lsxerrmark mark = LsxErrorMark(sctx);
            if (LsxValidateString(sctx, ncname, el, v)) {
                LsxErrorRestore(sctx, mark);
                LsxErrorAt(sctx, el, LSXERR_ID_NOT_NCNAME, DataText{av});
            }
        } else if (LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 32)) { // value
            value = av;
        } else if (!repeatable && LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 11)) { // fixed
            // "true" and "1" set the bit, "false" and "0" leave it clear, and other text is an
            // error that leaves it clear too. On a pattern or enumeration the attribute does not
            // get here and is ignored.
            if (LsxIsKeyword(sctx, av, LSX_KW_TRUE) || LsxIsKeyword(sctx, av, LSX_KW_ONE))
                f.fixed |= LsxFacetFixedBit(code);
            else if (!LsxIsKeyword(sctx, av, LSX_KW_FALSE) && !LsxIsKeyword(sctx, av, LSX_KW_ZERO))
                LsxErrorAt(sctx, el, LSXERR_NOT_BOOLEAN, DataText{av});
        }
        // Other attributes without a namespace are not the facet's: ignored.
    }

    std::string v = LsxTextUtf8(sctx, value);
    int32_t count = 0;
    switch (code) {
    case LSX_FACET_LENGTH:
    case LSX_FACET_MINLENGTH:
    case LSX_FACET_MAXLENGTH:
    case LSX_FACET_FRACTIONDIGITS:
        // Zero is a legal count for these four, while totalDigits below needs at least 1. After a
        // bad value the field stays as it was and the children are still checked.
        if (!parseCount(v, 0, count)) {
            LsxErrorAt(sctx, el, LSXERR_FACET_VALUE, DataText{decl->name}, v.c_str());
            break;
        }
        if (code == LSX_FACET_LENGTH)
            f.length = count;
        else if (code == LSX_FACET_MINLENGTH)
            f.minLength = count;
        else if (code == LSX_FACET_MAXLENGTH)
            f.maxLength = static_cast<uint32_t>(count);
        else
            f.fractionDigits = count;
        break;
    case LSX_FACET_TOTALDIGITS:
        // Leaves the function at once, so the children of this element are not looked at.
        if (!parseCount(v, 1, count))
            return LsxErrorAt(sctx, el, LSXERR_FACET_VALUE, DataText{decl->name}, v.c_str());
        f.totalDigits = count;
        break;
    case LSX_FACET_WHITESPACE: {
        int64_t mode = LsxLookupName(sctx, sctx->whiteSpaceTable, value);
        if (mode >= 0)
            f.whiteSpace = static_cast<uint32_t>(mode);
        break;
    }
    // The four bounds are stored without being judged. Whether the text is a value of the type,
    // and how it stands to inherited bounds, is decided in RestrictionCheck::bounds, which needs
    // the base type.
    case LSX_FACET_MININCLUSIVE:
        setBound(sctx, f.minInclusive, value);
        break;
    case LSX_FACET_MAXINCLUSIVE:
        setBound(sctx, f.maxInclusive, value);
        break;
    case LSX_FACET_MINEXCLUSIVE:
        setBound(sctx, f.minExclusive, value);
        break;
    case LSX_FACET_MAXEXCLUSIVE:
        setBound(sctx, f.maxExclusive, value);
        break;
    default:
        break;
    }

    // Children: annotations only.
    for (xmlnode *c = LpxGetFirstChild(el); c; c = LpxGetNextSibling(c)) {
        // Node type 1 is an element in the DOM, so text and comments between the tags are passed
        // over.
        if (LpxGetNodeType(c) != 1)
            continue;
        if (!(inXsd(sctx, c) && LsxIsKeyword(sctx, LpxGetNodeLocal(c), LSX_KW_VOCABULARY + 1)))
            LsxErrorAt(sctx, c, LSXERR_NOT_ALLOWED_IN, DataText{sctx->keywords[LSX_KW_VOCABULARY + 1]},
                       DataText{LpxGetTagName(c)});
    }

    if (code == LSX_FACET_PATTERN) {
        // Several patterns of one step are alternatives: each is kept.
        static const lxuchar kEmpty16[1] = {0};
        // A facet without a value compiles as the empty pattern. In a UTF-16 context the end of a
        // text is a whole 16-bit zero, which the one-byte "" does not supply.
        const lpxtext *text =
            value ? value : reinterpret_cast<const lpxtext *>(sctx->utf16 ? (const void *)kEmpty16 : "");
        // A pattern that does not compile gives null and is left out, so the list never holds a
        // null pointer.
        if (lsxpattern *p = LsxPatternCompile(sctx, text, el))
            f.patterns.push_back(p);
    } else if (code == LSX_FACET_ENUMERATION) {
        // The list keeps a pointer into enumStore, which therefore must not move its elements. The
        // text is null when the element had no value; RestrictionCheck::enumeration skips such an
        // entry.
        lsxenum &e = sctx->enumStore.emplace_back();
        e.text = value;
        e.node = el;
        f.enumerations.push_back(&e);
    }
    return 0;
}

// Looks only at facets of the type itself; RestrictionCheck::lengths compares them with those
// inherited. A length beside both minLength and maxLength is recorded twice, once for each
// partner.
uint32_t LsxFacetLengthCheck(lsxctx *sctx, lsxtype *type) {
    const lsxfacets &f = type->facets;
    const xmlnode *at = type->node ? type->node : f.node;
    if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && (f.present & lsxFacetBit(LSX_FACET_MINLENGTH)))
        LsxErrorAt(sctx, at, LSXERR_LENGTH_WITH_MIN_MAX);
    if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && (f.present & lsxFacetBit(LSX_FACET_MAXLENGTH)))
        LsxErrorAt(sctx, at, LSXERR_LENGTH_WITH_MIN_MAX);
    // Relies on the defaults 0 and UINT32_MAX that LsxFacet sets with the first facet. Equal
    // values pass, and minLength 5 with maxLength 3 is an error.
    if (static_cast<uint32_t>(f.minLength) > f.maxLength)
        LsxErrorAt(sctx, at, LSXERR_MIN_LENGTH_ABOVE_MAX);
    return 0;
}

bool LsxBoundEqual(lsxctx *sctx, const lsxtype *type, const lsxbound &a, const lsxbound &b) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t id = anc ? anc->builtin : 0;
    // Ordered types compare by value, so two spellings of one number, such as "1.0" and "1", can
    // be equal. Other types fall through to a comparison of the bytes.
    if (LsxIsOrderedId(id))
        return LsxCompareValues(id, LsxTextUtf8(sctx, a.text), LsxTextUtf8(sctx, b.text)) == 0;
    return LsxTextBytes(sctx, a.text) == LsxTextBytes(sctx, b.text);
}

namespace {

// The checks of one restriction's facets against those of the steps above it.
class RestrictionCheck {
public:
    RestrictionCheck(lsxctx *sctx, lsxtype *t) : sctx_(sctx), t_(t), f_(t->facets) {
        const lsxtype *anc = LsxBuiltinAncestor(t);
        id_ = anc ? anc->builtin : 0;
        list_ = (t->flags & LSX_TYPE_LIST) != 0;
        // Climbs to the first step that has members or defines a list. What lies above that step
        // describes another kind of value, so the search for a union ends there.
        for (const lsxtype *b = t->baseType; b && !list_; b = b->baseType) {
            if (!b->members.empty())
                union_ = true;
            if (!b->members.empty() || listDefinition(b))
                break;
        }
    }

    void run() {
        // Enumerations are checked for lists and unions as well, so they come before the early
        // return.
        for (const lsxenum *e : f_.enumerations)
            enumeration(e);
        // Bounds, digits and white space are checked for single values only; a list or a union has
        // just its lengths compared.
        if (list_ || union_ || t_->members.size())
            return lengths();
        bounds();
        lengths();
        digits();
        whiteSpace();
    }

private:
    static bool listDefinition(const lsxtype *b) {
        // True for the step that makes a list, not for a built-in list, whose variety is
        // LSX_VARIETY_BUILTIN. The walks therefore reach NMTOKENS and find the minLength of 1 in
        // its record.
        return (b->flags & LSX_TYPE_LIST) && b->variety == LSX_VARIETY_SIMPLE && b->method == 0;
    }

    bool has(int code) const { return f_.present & lsxFacetBit(code); }

    // The nearest step above the type that carries a facet; the walk ends at a list or union.
    const lsxtype *carrier(int code) const {
        for (const lsxtype *b = t_->baseType; b; b = b->baseType) {
            // Tested before the stop condition, so a facet on the list or union step itself still
            // counts. The walk starts at the base, so the type never finds its own facet.
            if (b->facets.present & lsxFacetBit(code))
                return b;
            if (!b->members.empty() || listDefinition(b))
                return nullptr;
        }
        return nullptr;
    }

    const xmlnode *at(int code) const {
        // The best place for an error is the facet's own element, then the last facet read, then
        // the type's node.
        const xmlnode *n = f_.nodes[code - 1000];
        return n ? n : f_.node ? f_.node : t_->node;
    }

    // The value of a bound facet of a type's block, collapsed, UTF-8; "" when absent.
    std::string bound(const lsxfacets &f, int code) const {
        const lsxbound &b = code == LSX_FACET_MININCLUSIVE   ? f.minInclusive
                            : code == LSX_FACET_MAXINCLUSIVE ? f.maxInclusive
                            : code == LSX_FACET_MINEXCLUSIVE ? f.minExclusive
                                                             : f.maxExclusive;
        if (!b.text)
            return "";
        std::string v = LsxTextUtf8(sctx_, b.text);
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        return v;
    }

    // A value of the facet's own type is not one: the numeric kinds by their own numbers.
    void badValue(int code, const std::string &v) {
        uint32_t number = LSXERR_FACET_VALUE;
        // Types without a case, among them long, integer, decimal and the dates, keep the general
        // facet error.
        switch (id_) {
        case LSX_ID_BYTE:
        case LSX_ID_SHORT:
        case LSX_ID_INT:
            number = LSXERR_NOT_INTEGER;
            break;
        case LSX_ID_UNSIGNEDBYTE:
        case LSX_ID_UNSIGNEDSHORT:
        case LSX_ID_UNSIGNEDINT:
        case LSX_ID_UNSIGNEDLONG:
            number = LSXERR_NOT_UNSIGNED;
            break;
        case LSX_ID_FLOAT:
            number = LSXERR_NOT_FLOAT;
            break;
        case LSX_ID_DOUBLE:
            number = LSXERR_NOT_NUMBER;
            break;
        default:
            break;
        }
        // The general error also takes the name of the facet, and the numeric ones take the value
        // alone, so the two calls differ in their arguments.
        if (number == LSXERR_FACET_VALUE)
            LsxErrorAt(sctx_, at(code), LSXERR_FACET_VALUE, DataText{LpxGetNodeLocal(at(code))}, v.c_str());
        else
            LsxErrorAt(sctx_, at(code), number, v.c_str());
    }

    bool valid(lsxtype *type, const std::string &v) { return LsxIsValueOf(sctx_, type, v); }

    void enumeration(const lsxenum *e) {
        lsxtype *base = t_->baseType;
        // There is nothing to test against without a base or with a complex one, and nothing to
        // test without a text.
        if (!base || base->variety == LSX_VARIETY_COMPLEX || !e->text)
            return;
        std::string v = LsxTextUtf8(sctx_, e->text);
        const xmlnode *node = e->node ? e->node : at(LSX_FACET_ENUMERATION);
        // Tested against the base, not the type itself: a listed value has to be allowed already
        // one step up. With byte as the base, 200 is refused.
        if (!valid(base, v))
            LsxErrorAt(sctx_, node, LSXERR_FACET_VALUE, DataText{LpxGetNodeLocal(node)}, v.c_str());
    }

    void bounds() {
        static constexpr int kBounds[] = {LSX_FACET_MININCLUSIVE, LSX_FACET_MAXINCLUSIVE,
                                          LSX_FACET_MINEXCLUSIVE, LSX_FACET_MAXEXCLUSIVE};
        if (!LsxIsOrderedId(id_))
            return;
        lsxtype *anc = LsxBuiltinType(sctx_, id_);
        // A complex base does not describe simple values, so the built-in ancestor takes its
        // place.
        lsxtype *base = t_->baseType && t_->baseType->variety != LSX_VARIETY_COMPLEX ? t_->baseType : anc;
        if (has(LSX_FACET_MININCLUSIVE) && has(LSX_FACET_MINEXCLUSIVE))
            LsxErrorAt(sctx_, at(LSX_FACET_MINEXCLUSIVE), LSXERR_DERIVATION_NOT_ALLOWED);
        if (has(LSX_FACET_MAXINCLUSIVE) && has(LSX_FACET_MAXEXCLUSIVE))
            LsxErrorAt(sctx_, at(LSX_FACET_MAXEXCLUSIVE), LSXERR_DERIVATION_NOT_ALLOWED);
        for (int code : kBounds) {
            if (!has(code))
                continue;
            std::string v = bound(f_, code);
            // Text that is not even a value of the built-in type cannot be compared, so the
            // remaining tests of this bound are skipped.
            if (!valid(anc, v)) {
                badValue(code, v);
                continue;
            }
            bool inclusive = code == LSX_FACET_MININCLUSIVE || code == LSX_FACET_MAXINCLUSIVE;
            // An inclusive bound is itself an allowed value, so it must be a value of the base,
            // and that covers the inherited bounds. An exclusive bound may lie just outside: under
            // a maxExclusive of 10, restating 10 is fine although 10 is no value of the base.
            if (inclusive && !valid(base, v)) {
                badValue(code, v);
                continue;
            }
            // The rules of the exclusive bounds against the bounds above them: a minimum may equal
            // the minimum above, never reach the maximum, and the other way round.
            bool min = code == LSX_FACET_MININCLUSIVE || code == LSX_FACET_MINEXCLUSIVE;
            for (int other : kBounds) {
                const lsxtype *c = carrier(other);
                if (!c)
                    continue;
                int cmp = LsxCompareValues(id_, v, bound(c->facets, other));
                if (cmp == LSX_ORDER_NONE)
                    continue;
                // Concerns only the same kind of bound, fixed above and changed here. The
                // comparison is by value, so another spelling of an equal value is no change.
                if (c->facets.fixed & fixedBitOf(code) && other == code && cmp != 0) {
                    LsxErrorAt(sctx_, at(code), LSXERR_DERIVATION_NOT_ALLOWED);
                    break;
                }
                // The base test has dealt with these already; only the fixed rule above applied to
                // them.
                if (inclusive)
                    continue;
                bool otherMin = other == LSX_FACET_MININCLUSIVE || other == LSX_FACET_MINEXCLUSIVE;
                // Take a minExclusive of 5. Against an inherited minInclusive of 3, cmp is 1 and
                // it passes; against a maxInclusive of 5, cmp is 0 where only -1 will do, as no
                // value would be left. An indeterminate order satisfies none of the cases and is
                // refused.
                bool ok = min == otherMin ? (min ? cmp == 0 || cmp == 1 : cmp == 0 || cmp == -1)
                                          : (min ? cmp == -1 : cmp == 1);
                if (!ok) {
                    badValue(code, v);
                    break;
                }
            }
        }
        // The effective minimum stays at or below the effective maximum.
        auto effective = [&](int code) -> std::string {
            // The type's own bound wins, then a partner on the same side hides the inherited one,
            // then the nearest step above is asked. Over a minInclusive of 3, a step with
            // minExclusive 5 gets "" for the inclusive minimum and "5" for the exclusive one.
            if (has(code))
                return bound(f_, code);
            int partner = code == LSX_FACET_MININCLUSIVE   ? LSX_FACET_MINEXCLUSIVE
                          : code == LSX_FACET_MINEXCLUSIVE ? LSX_FACET_MININCLUSIVE
                          : code == LSX_FACET_MAXINCLUSIVE ? LSX_FACET_MAXEXCLUSIVE
                                                           : LSX_FACET_MAXINCLUSIVE;
            if (has(partner))
                return ""; // this step replaced it
            const lsxtype *c = carrier(code);
            return c ? bound(c->facets, code) : "";
        };
        std::string minI = effective(LSX_FACET_MININCLUSIVE), minE = effective(LSX_FACET_MINEXCLUSIVE);
        std::string maxI = effective(LSX_FACET_MAXINCLUSIVE), maxE = effective(LSX_FACET_MAXEXCLUSIVE);
        auto order = [&](const std::string &lo, const std::string &hi, bool strict, int code) {
            // An empty string means that this kind of bound is not in force, so the pair has
            // nothing to compare.
            if (lo.empty() || hi.empty())
                return;
            int cmp = LsxCompareValues(id_, lo, hi);
            if (cmp == LSX_ORDER_NONE)
                return;
            // The strict flag is for an inclusive end against an exclusive one: minInclusive 5
            // with maxExclusive 5 leaves no value, while minInclusive 5 with maxInclusive 5 leaves
            // one. Bounds without a definite order are refused as well.
            if (cmp == LSX_ORDER_INDETERMINATE || cmp == 1 || (strict && cmp == 0))
                badValue(code, has(code) ? bound(f_, code) : lo);
        };
        // In each of the four calls the error goes to the minimum when this step states it,
        // otherwise to the maximum.
        order(minI, maxI, false,
              has(LSX_FACET_MININCLUSIVE) ? LSX_FACET_MININCLUSIVE : LSX_FACET_MAXINCLUSIVE);
        order(minI, maxE, true,
              has(LSX_FACET_MININCLUSIVE) ? LSX_FACET_MININCLUSIVE : LSX_FACET_MAXEXCLUSIVE);
        order(minE, maxI, true,
              has(LSX_FACET_MINEXCLUSIVE) ? LSX_FACET_MINEXCLUSIVE : LSX_FACET_MAXINCLUSIVE);
        order(minE, maxE, false,
              has(LSX_FACET_MINEXCLUSIVE) ? LSX_FACET_MINEXCLUSIVE : LSX_FACET_MAXEXCLUSIVE);
    }

    static uint32_t fixedBitOf(int code) { return LsxFacetFixedBit(static_cast<uint32_t>(code)); }

    // A restated facet that the nearest step above fixes must keep its value.
    bool fixedChanged(int code, int64_t mine, int64_t theirs, const lsxtype *c) const {
        // A null carrier means there is nothing to keep, so callers may pass any number for theirs
        // in that case.
        return c && (c->facets.fixed & fixedBitOf(code)) && mine != theirs;
    }

    void lengths() {
        const lsxtype *cl = carrier(LSX_FACET_LENGTH), *cmin = carrier(LSX_FACET_MINLENGTH),
                      *cmax = carrier(LSX_FACET_MAXLENGTH);
        // Widened to 64 bits because maxLength is unsigned and may be UINT32_MAX while the others
        // are signed; mixed 32-bit comparisons would turn the signed side unsigned.
        int64_t len = f_.length, mn = f_.minLength, mx = f_.maxLength;
        if (has(LSX_FACET_LENGTH)) {
            // A length can only repeat an inherited length and must lie within the inherited
            // limits. Above a minLength of 2 and a maxLength of 5, a length of 6 is refused.
            if (fixedChanged(LSX_FACET_LENGTH, len, cl ? cl->facets.length : 0, cl) ||
                (cl && cl->facets.length != len) || (cmin && len < cmin->facets.minLength) ||
                (cmax && len > static_cast<int64_t>(cmax->facets.maxLength)))
                LsxErrorAt(sctx_, at(LSX_FACET_LENGTH), LSXERR_DERIVATION_NOT_ALLOWED);
        }
        if (has(LSX_FACET_MINLENGTH)) {
            // A minimum may rise but not fall: over NMTOKENS, whose record holds 1, a minLength of
            // 0 is refused. The inherited maximum counts only when this step gives none; a pair
            // given together is compared by LsxFacetLengthCheck.
            if (fixedChanged(LSX_FACET_MINLENGTH, mn, cmin ? cmin->facets.minLength : 0, cmin) ||
                (cmin && mn < cmin->facets.minLength) || (cl && mn > cl->facets.length) ||
                (!has(LSX_FACET_MAXLENGTH) && cmax && mn > static_cast<int64_t>(cmax->facets.maxLength)))
                LsxErrorAt(sctx_, at(LSX_FACET_MINLENGTH), LSXERR_DERIVATION_NOT_ALLOWED);
        }
        if (has(LSX_FACET_MAXLENGTH)) {
            // The mirror image: a maximum may fall but not rise, so 8 over an inherited 5 is
            // refused, and the inherited minimum counts only when this step states none.
            if (fixedChanged(LSX_FACET_MAXLENGTH, mx, cmax ? cmax->facets.maxLength : 0, cmax) ||
                (cmax && mx > static_cast<int64_t>(cmax->facets.maxLength)) ||
                (cl && mx < cl->facets.length) ||
                (!has(LSX_FACET_MINLENGTH) && cmin && mx < cmin->facets.minLength))
                LsxErrorAt(sctx_, at(LSX_FACET_MAXLENGTH), LSXERR_DERIVATION_NOT_ALLOWED);
        }
    }

    void digits() {
        // True for the types derived from decimal but not for decimal itself. Their records carry
        // no fractionDigits facet, so no carrier would reveal the limit of 0 and it has to be
        // tested directly.
        bool integer = LsxIsDecimalId(id_) && id_ != LSX_ID_DECIMAL;
        const lsxtype *ct = carrier(LSX_FACET_TOTALDIGITS), *cf = carrier(LSX_FACET_FRACTIONDIGITS);
        if (has(LSX_FACET_FRACTIONDIGITS)) {
            // The integer types fix their fraction digits at 0.
            if ((integer && f_.fractionDigits != 0) ||
                fixedChanged(LSX_FACET_FRACTIONDIGITS, f_.fractionDigits, cf ? cf->facets.fractionDigits : 0,
                             cf) ||
                (cf && f_.fractionDigits > cf->facets.fractionDigits))
                LsxErrorAt(sctx_, at(LSX_FACET_FRACTIONDIGITS), LSXERR_DERIVATION_NOT_ALLOWED);
        }
        if (has(LSX_FACET_TOTALDIGITS)) {
            if (fixedChanged(LSX_FACET_TOTALDIGITS, f_.totalDigits, ct ? ct->facets.totalDigits : 0, ct) ||
                (ct && f_.totalDigits > ct->facets.totalDigits))
                LsxErrorAt(sctx_, at(LSX_FACET_TOTALDIGITS), LSXERR_DERIVATION_NOT_ALLOWED);
        }
        // Works out the pair in force, own value first, then the inherited one, with -1 for none.
        // An inherited totalDigits of 5 and an own fractionDigits of 6 give 5 and 6, an error. The
        // test runs only if this step states one of the two.
        int64_t total = has(LSX_FACET_TOTALDIGITS) ? f_.totalDigits : ct ? ct->facets.totalDigits : -1;
        int64_t fraction = has(LSX_FACET_FRACTIONDIGITS) ? f_.fractionDigits
                           : cf                          ? cf->facets.fractionDigits
                                                         : -1;
        if ((has(LSX_FACET_TOTALDIGITS) || has(LSX_FACET_FRACTIONDIGITS)) && total >= 0 && fraction > total)
            LsxErrorAt(sctx_,
                       at(has(LSX_FACET_FRACTIONDIGITS) ? LSX_FACET_FRACTIONDIGITS : LSX_FACET_TOTALDIGITS),
                       LSXERR_DERIVATION_NOT_ALLOWED);
    }

    void whiteSpace() {
        if (!has(LSX_FACET_WHITESPACE))
            return;
        // Built-in defaults: the string family's own, collapse fixed for every other type.
        uint32_t above = LsxIsStringFamily(id_) ? (id_ == LSX_ID_STRING             ? LSX_WS_PRESERVE
                                                   : id_ == LSX_ID_NORMALIZEDSTRING ? LSX_WS_REPLACE
                                                                                    : LSX_WS_COLLAPSE)
                                                : LSX_WS_COLLAPSE;
        bool fixed = !LsxIsStringFamily(id_);
        // The built-in records hold no whiteSpace facet, so the default above stands unless a step
        // in between states one.
        if (const lsxtype *c = carrier(LSX_FACET_WHITESPACE)) {
            above = c->facets.whiteSpace;
            fixed = fixed || (c->facets.fixed & fixedBitOf(LSX_FACET_WHITESPACE));
        }
        // Relies on the modes being numbered in the order preserve, replace, collapse. A
        // restriction may move only towards collapse: over normalizedString, collapse passes and
        // preserve does not. Where the mode is fixed, nothing but the same mode passes.
        if (f_.whiteSpace < above || (fixed && f_.whiteSpace != above))
            LsxErrorAt(sctx_, at(LSX_FACET_WHITESPACE), LSXERR_DERIVATION_NOT_ALLOWED);
    }

    lsxctx *sctx_;
    lsxtype *t_;
    // A reference into the type, not a copy, so the type has to outlive the check.
    const lsxfacets &f_;
    // Stays 0 when the type has no built-in ancestor.
    uint32_t id_ = 0;
    bool list_ = false, union_ = false;
};

} // namespace

uint32_t LsxFacetRestrictionCheck(lsxctx *sctx, lsxtype *type) {
    // Without facets or without a base there is nothing to compare, and the type passes.
    if (!type->facets.present || !type->baseType)
        return 0;
    // Taken before the checks, so that errors recorded earlier do not count in the result.
    lsxerrmark mark = LsxErrorMark(sctx);
    RestrictionCheck(sctx, type).run();
    return LsxLatestErrorSince(sctx, mark);
}
