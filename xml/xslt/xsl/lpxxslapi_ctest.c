/* The XSLT processor's extension functions used from C, as a C caller compiles them: a namespace of
 * two functions registered on a processor object (one with an optional argument) and called by the
 * stylesheet; refusals of a bad signature and of a sixth namespace. Returns 0, or the number of the
 * first check that failed; the text of the result goes to out. */
#include "quillxml/lpxprint.h"
#include "quillxml/lpxxsl.h"

#include <stdio.h>
#include <string.h>

static double largest;
static char joined[64];

/* number max(number, number?) and string join(string, string?) of the namespace urn:m. */
static void *functions(const lpxtext *ns, uint32_t ns_len, const lpxtext *name, uint32_t name_len,
                       uint32_t argc, void **argv) {
    if (ns_len != 5 || memcmp(ns, "urn:m", 5) != 0)
        return NULL;
    if (name_len == 3 && memcmp(name, "max", 3) == 0) {
        largest = *(double *)argv[0];
        if (argc > 1 && *(double *)argv[1] > largest)
            largest = *(double *)argv[1];
        return &largest;
    }
    snprintf(joined, sizeof joined, "%s-%s", (const char *)argv[0],
             argc > 1 ? (const char *)argv[1] : "none");
    return joined;
}

int lpxxslExtensionsFromC(xmlctx *style, xmlctx *source, xmlctx *result, char *out, size_t size) {
    const char *signatures[] = {"number max(number, number?)", "string join(string,string?)"};
    const char *bad[] = {"integer n()"};
    const char *one[] = {"boolean yes()"};
    uint32_t err = 0;
    lpxsctx *xsl = xslinit(&err, style, NULL, 0);
    if (!xsl)
        return 1;
    if (xslsetnsfunction(xsl, (const lpxtext *)"urn:m", functions, 2, signatures) != 0)
        return 2;
    if (LpxXSLSetNSFunction(xsl, (const lpxtext *)"urn:bad", functions, 1, bad) != 314)
        return 3;
    /* The refused one took the second place; three more fill the five. */
    const char *uris[] = {"urn:3", "urn:4", "urn:5"};
    for (int i = 0; i < 3; ++i)
        if (LpxXSLSetNSFunction(xsl, (const lpxtext *)uris[i], functions, 1, one) != 0)
            return 4;
    if (LpxXSLSetNSFunction(xsl, (const lpxtext *)"urn:6", functions, 1, one) != 314)
        return 5;
    xslsetoutputdomctx(xsl, result);
    if ((err = xslprocessxml(xsl, source, 0, 0)) != 0) {
        xslterm(xsl);
        return 6;
    }
    xmlnode *frag = xslgetresultdocfrag(xsl);
    xmlnode *r = frag ? LpxGetFirstChild(frag) : NULL;
    if (!r || !LpxPrintBuffer((uint8_t *)out, size, r, LPX_PRINT_EXACT, 0))
        return 7;
    /* Three arguments are more than max takes, and no built-in function has its name. */
    xslsettextparam(xsl, (const lpxtext *)"many", (const lpxtext *)"1");
    err = xslprocessxml(xsl, source, 0, 0);
    xslterm(xsl);
    return err == 406 ? 0 : 8;
}
