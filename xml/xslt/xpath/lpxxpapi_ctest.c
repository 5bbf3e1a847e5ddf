/* The XPath interface used from C, as a C caller compiles it: a context over a parsed document,
 * parse, evaluate, read the objects, evaluate again on the same context, free. Returns 0, or the
 * number of the first check that failed. */
#include "quillxml/lpxxp.h"
#include "quillxml/xmlc.h"

#include <string.h>

int lpxxpCheckFromC(xmlctx *ctx) {
    uint32_t err = 0;
    xmlnode *doc = getDocument(ctx);
    lpxxpctx *xp = xpmakexpathctx(ctx, getDocumentElement(ctx), doc, NULL, 0, NULL);
    if (!xp)
        return 1;
    xpexpr *count = xpparsexpathexpr(xp, (const lpxtext *)"count(//a)", &err);
    xpobj *n = count ? xpevalxpathexpr(xp, count, &err) : NULL;
    if (!n || xpgetxpobjtyp(n) != XPOBJ_TYPE_NUM || xpgetnumval(n) != 2)
        return 2;
    xpexpr *path = xpparsexpathexpr(xp, (const lpxtext *)"//a", &err);
    xpobj *set = path ? xpevalxpathexpr(xp, path, &err) : NULL;
    if (!set || xpgetxpobjtyp(set) != XPOBJ_TYPE_NDSET)
        return 3;
    int seen = 0;
    for (lpxndsetelem *e = xpgetfirstnsetelem(xpgetnsetval(set)); e; e = xpgetnextnsetelem(e)) {
        const lpxtext *v = getAttribute(xpgetnsetelemnode(e), (const lpxtext *)"n");
        if (!v || v[0] != (lpxtext)('1' + seen))
            return 4;
        ++seen;
    }
    if (seen != 2)
        return 5;
    xpexpr *str = xpparsexpathexpr(xp, (const lpxtext *)"concat(string(//a[2]/@n), 'x')", &err);
    xpobj *s = str ? xpevalxpathexpr(xp, str, &err) : NULL;
    if (!s || xpgetxpobjtyp(s) != XPOBJ_TYPE_STR || strcmp((const char *)xpgetstrval(s), "2x") != 0)
        return 6;
    /* The same tree again on the same context. */
    xpobj *again = xpevalxpathexpr(xp, count, &err);
    if (!again || xpgetnumval(again) != 2)
        return 7;
    xpobj *b = xpevalxpathexpr(xp, xpparsexpathexpr(xp, (const lpxtext *)"1 < 2", &err), &err);
    if (!b || xpgetxpobjtyp(b) != XPOBJ_TYPE_BOOL || xpgetbooleanval(b) != 1)
        return 8;
    if (xpparsexpathexpr(xp, (const lpxtext *)"a[1", &err) || err != 407)
        return 9;
    lpxxpfreexobj(xp, again);
    xpfreexpathctx(xp);
    return 0;
}
