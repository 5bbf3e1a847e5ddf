// One stylesheet run over one document by this XSLT processor and by libxslt (xsltproc's engine),
// for the benchmarks that print a table of the two side by side: each side compiles the stylesheet
// and parses the document once, then hands measure a call that runs them and gives the result's
// text, which the table compares.
#pragma once

#include "BenchXml.h"
#include "quillxml/lpx.h"
#include "quillxml/lpxxsl.h"

#include <benchmark/benchmark.h>

#include <string>

#include <libxml/parser.h>
#include <libxslt/transform.h>

namespace bench {

// The text of a result fragment: its text children one after another.
inline std::string textOf(xmlnode *fragment) {
    std::string s;
    for (xmlnode *c = LpxGetFirstChild(fragment); c; c = LpxGetNextSibling(c))
        if (const lpxtext *v = LpxGetNodeValue(c))
            s += reinterpret_cast<const char *>(v);
    return s;
}

template <class Measure>
void runOurs(benchmark::State &state, const std::string &sheet, const std::string &doc, Measure &&measure) {
    xmlctx *style = xmlContext(), *source = xmlContext(), *out = xmlContext();
    lpxsctx *xsl = parseText(style, sheet) && parseText(source, doc)
                       ? LpxXSLInitializeCtx(nullptr, style, nullptr)
                       : nullptr;
    if (xsl) {
        LpxXSLSetOutputDOMCtx(xsl, out);
        measure([&] {
            std::string s =
                LpxXSLProcessXML(xsl, source, 0) == 0 ? textOf(LpxXSLGetResultDocFragment(xsl)) : "failed";
            LpxClean(out);
            return s;
        });
        LpxXSLTerminateCtx(xsl);
    } else {
        state.SkipWithError("setup failed");
    }
    LpxTerminate(out);
    LpxTerminate(source);
    LpxTerminate(style);
}

template <class Measure>
void runLibxslt(benchmark::State &state, const std::string &sheetText, const std::string &doc,
                Measure &&measure) {
    xmlDocPtr styleDoc =
        xmlReadMemory(sheetText.data(), static_cast<int>(sheetText.size()), "s.xsl", nullptr, 0);
    xsltStylesheetPtr sheet = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    xmlDocPtr source =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "in.xml", nullptr, XML_PARSE_HUGE);
    if (sheet && source) {
        measure([&] {
            xmlDocPtr result = xsltApplyStylesheet(sheet, source, nullptr);
            std::string s = "failed";
            if (result) {
                xmlChar *text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(result));
                s = text ? reinterpret_cast<const char *>(text) : "";
                xmlFree(text);
                xmlFreeDoc(result);
            }
            return s;
        });
    } else {
        state.SkipWithError("setup failed");
    }
    if (source)
        xmlFreeDoc(source);
    if (sheet)
        xsltFreeStylesheet(sheet);
    else if (styleDoc)
        xmlFreeDoc(styleDoc);
}

} // namespace bench
