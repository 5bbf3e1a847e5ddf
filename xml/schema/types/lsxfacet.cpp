// The facet readers. Every error is recorded at the facet element; reading goes on after an error
// except where a facet cannot be read at all (a repeated facet, a bad totalDigits).
#include "lsxfacet.h"

#include "lsxbuilt.h"
#include "lsxerr.h"
#include "lsxkey.h"
#include "lsxlex.h"
#include "lsxpat.h"
#include "lsxtext.h"
#include "lsxvalue.h"

#include <climits>
#include <cmath>

using quillxml::DataText;

namespace {

// The fixed bit of a facet code, 0 for pattern and enumeration.
uint32_t fixedBit(uint32_t code) {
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

// A count: ASCII digits, at least min, within 32 bits.
bool parseCount(const std::string &v, int32_t min, int32_t &out) {
    if (v.empty() || v.size() > 10)
        return false;
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX || n < min)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

bool inXsd(lsxctx *sctx, const xmlnode *n) {
    return LsxIsKeyword(sctx, LpxGetNodeNamespace(n), LSX_KW_XSD_NS);
}

} // namespace

uint32_t LsxFacet(lsxctx *sctx, lsxtype *type, const xmlnode *el) {
    const lpxtext *qname = LpxGetTagName(el);
    if (!inXsd(sctx, el))
        return LsxErrorAt(sctx, el, 114, DataText{qname});
    lsxelem *decl = LsxVocabulary(sctx, LpxGetNodeLocal(el));
    if (!decl)
        return LsxErrorAt(sctx, el, 21, DataText{qname});
    uint32_t code = decl->code;
    if (code < LSX_FACET_LENGTH || code > LSX_FACET_TOTALDIGITS) {
        LsxErrorAt(sctx, el, 11, "LsxFacet ft");
        return 0;
    }
    lsxfacets &f = type->facets;
    f.node = el;
    uint32_t bit = lsxFacetBit(static_cast<int>(code));
    bool repeatable = code == LSX_FACET_PATTERN || code == LSX_FACET_ENUMERATION;
    if ((f.present & bit) && !repeatable)
        return LsxErrorAt(sctx, el, 112, DataText{decl->name});
    if (!f.present) {
        f.minLength = 0;
        f.maxLength = UINT32_MAX;
    }
    f.present |= bit;

    const lpxtext *value = nullptr;
    lpxlist *attrs = LpxGetAttributes(el);
    uint32_t nattrs = attrs ? LpxNumAttributes(attrs) : 0;
    for (uint32_t k = 0; k < nattrs; ++k) {
        xmlnode *a = LpxGetChildNode(attrs, k);
        const lpxtext *local = LpxGetNodeLocal(a);
        const lpxtext *ns = LpxGetNodeNamespace(a);
        const lpxtext *av = LpxGetAttrValue(a);
        if (ns && *ns) {
            if (LsxIsKeyword(sctx, ns, LSX_KW_XSD_NS))
                LsxErrorAt(sctx, el, 3, DataText{LpxGetAttrName(a)}, DataText{decl->name});
            continue;
        }
        if (LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 15)) { // id
            lsxtype *ncname = LsxBuiltinType(sctx, LSX_ID_NCNAME);
            std::string v = LsxTextUtf8(sctx, av);
            lsxerrmark mark = LsxErrorMark(sctx);
            if (LsxValidateString(sctx, ncname, el, v)) {
                LsxErrorRestore(sctx, mark);
                LsxErrorAt(sctx, el, 245, DataText{av});
            }
        } else if (LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 32)) { // value
            value = av;
        } else if (!repeatable && LsxIsKeyword(sctx, local, LSX_KW_ATTRIBUTES + 11)) { // fixed
            if (LsxIsKeyword(sctx, av, LSX_KW_TRUE) || LsxIsKeyword(sctx, av, LSX_KW_ONE))
                f.fixed |= fixedBit(code);
            else if (!LsxIsKeyword(sctx, av, LSX_KW_FALSE) && !LsxIsKeyword(sctx, av, LSX_KW_ZERO))
                LsxErrorAt(sctx, el, 242, DataText{av});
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
        if (!parseCount(v, 0, count)) {
            LsxErrorAt(sctx, el, 113, DataText{decl->name}, v.c_str());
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
        if (!parseCount(v, 1, count))
            return LsxErrorAt(sctx, el, 113, DataText{decl->name}, v.c_str());
        f.totalDigits = count;
        break;
    case LSX_FACET_WHITESPACE: {
        int64_t mode = LsxLookupName(sctx, sctx->whiteSpaceTable, value);
        if (mode >= 0)
            f.whiteSpace = static_cast<uint32_t>(mode);
        break;
    }
    case LSX_FACET_MININCLUSIVE:
        f.minInclusive.text = value;
        break;
    case LSX_FACET_MAXINCLUSIVE:
        f.maxInclusive.text = value;
        break;
    case LSX_FACET_MINEXCLUSIVE:
        f.minExclusive.text = value;
        break;
    case LSX_FACET_MAXEXCLUSIVE:
        f.maxExclusive.text = value;
        break;
    default:
        break;
    }

    // Children: annotations only.
    for (xmlnode *c = LpxGetFirstChild(el); c; c = LpxGetNextSibling(c)) {
        if (LpxGetNodeType(c) != 1)
            continue;
        if (!(inXsd(sctx, c) && LsxIsKeyword(sctx, LpxGetNodeLocal(c), LSX_KW_VOCABULARY + 1)))
            LsxErrorAt(sctx, c, 147, DataText{sctx->keywords[LSX_KW_VOCABULARY + 1]},
                       DataText{LpxGetTagName(c)});
    }

    if (code == LSX_FACET_PATTERN) {
        // Several patterns of one step are alternatives: each is kept.
        static const lxuchar kEmpty16[1] = {0};
        const lpxtext *text =
            value ? value : reinterpret_cast<const lpxtext *>(sctx->utf16 ? (const void *)kEmpty16 : "");
        if (lsxpattern *p = LsxPatternCompile(sctx, text, el))
            f.patterns.push_back(p);
    } else if (code == LSX_FACET_ENUMERATION) {
        lsxenum &e = sctx->enumStore.emplace_back();
        e.text = value;
        f.enumerations.push_back(&e);
    }
    return 0;
}

uint32_t LsxFacetLengthCheck(lsxctx *sctx, lsxtype *type) {
    const lsxfacets &f = type->facets;
    const xmlnode *at = type->node ? type->node : f.node;
    if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && (f.present & lsxFacetBit(LSX_FACET_MINLENGTH)))
        LsxErrorAt(sctx, at, 116);
    if ((f.present & lsxFacetBit(LSX_FACET_LENGTH)) && (f.present & lsxFacetBit(LSX_FACET_MAXLENGTH)))
        LsxErrorAt(sctx, at, 116);
    if (static_cast<uint32_t>(f.minLength) > f.maxLength)
        LsxErrorAt(sctx, at, 117);
    return 0;
}

bool LsxBoundEqual(lsxctx *sctx, const lsxtype *type, const lsxbound &a, const lsxbound &b) {
    const lsxtype *anc = LsxBuiltinAncestor(type);
    uint32_t id = anc ? anc->builtin : 0;
    std::string ta = LsxTextUtf8(sctx, a.text), tb = LsxTextUtf8(sctx, b.text);
    if (LsxIsDecimalId(id)) {
        LsxDecimal da, db;
        return LsxParseDecimal(ta, da) && LsxParseDecimal(tb, db) && LsxDecimalCompare(da, db) == 0;
    }
    if (id == LSX_ID_FLOAT || id == LSX_ID_DOUBLE) {
        double x, y;
        return LsxParseDouble(ta, x, id == LSX_ID_FLOAT) && LsxParseDouble(tb, y, id == LSX_ID_FLOAT) &&
               x == y;
    }
    return LsxTextBytes(sctx, a.text) == LsxTextBytes(sctx, b.text);
}
