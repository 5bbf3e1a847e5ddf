// Static checks of a stylesheet's XSLT elements: the attributes each element takes, and the values
// of those attributes whose values are fixed words, so that a misspelt attribute is refused before
// anything runs rather than silently ignored.
#include "xml/xslt/xsl/lpxxslint.h"

#include <algorithm>
#include <map>
#include <vector>

namespace quillxml::xslt {

namespace {

using namespace quillxml::xpath;

using Names = std::vector<const char *>;

// The attributes in no namespace that each XSLT 1.0 element takes.
const std::map<std::string, Names> &allowed() {
    static const std::map<std::string, Names> table = {
        {"stylesheet", {"id", "version", "extension-element-prefixes", "exclude-result-prefixes"}},
        {"transform", {"id", "version", "extension-element-prefixes", "exclude-result-prefixes"}},
        {"import", {"href"}},
        {"include", {"href"}},
        {"strip-space", {"elements"}},
        {"preserve-space", {"elements"}},
        {"output",
         {"method", "version", "encoding", "omit-xml-declaration", "standalone", "doctype-public",
          "doctype-system", "cdata-section-elements", "indent", "media-type"}},
        {"key", {"name", "match", "use"}},
        {"decimal-format",
         {"name", "decimal-separator", "grouping-separator", "infinity", "minus-sign", "NaN", "percent",
          "per-mille", "zero-digit", "digit", "pattern-separator"}},
        {"namespace-alias", {"stylesheet-prefix", "result-prefix"}},
        {"attribute-set", {"name", "use-attribute-sets"}},
        {"variable", {"name", "select"}},
        {"param", {"name", "select"}},
        {"with-param", {"name", "select"}},
        {"template", {"match", "name", "priority", "mode"}},
        {"value-of", {"select", "disable-output-escaping"}},
        {"copy-of", {"select"}},
        {"number",
         {"level", "count", "from", "value", "format", "lang", "letter-value", "grouping-separator",
          "grouping-size"}},
        {"apply-templates", {"select", "mode"}},
        {"apply-imports", {}},
        {"call-template", {"name"}},
        {"for-each", {"select"}},
        {"sort", {"select", "lang", "data-type", "order", "case-order"}},
        {"if", {"test"}},
        {"choose", {}},
        {"when", {"test"}},
        {"otherwise", {}},
        {"attribute", {"name", "namespace"}},
        {"element", {"name", "namespace", "use-attribute-sets"}},
        {"text", {"disable-output-escaping"}},
        {"processing-instruction", {"name"}},
        {"comment", {}},
        {"copy", {"use-attribute-sets"}},
        {"message", {"terminate"}},
        {"fallback", {}}};
    return table;
}

} // namespace

void checkAttributes(xmlnode *n, bool forwards) {
    std::string local = text(localOf(n));
    auto known = allowed().find(local);
    if (known == allowed().end())
        return; // an element of a later version, which forwards-compatible reading handles
    const Names &names = known->second;
    eachAttribute(n, [&](xmlnode *a) {
        std::string name = text(nameOf(a));
        if (name == "xmlns" || name.rfind("xmlns:", 0) == 0 || !text(uriOf(a)).empty())
            return; // declarations and attributes of other namespaces are always allowed
        if (std::find_if(names.begin(), names.end(), [&](const char *k) { return name == k; }) ==
            names.end()) {
            if (forwards)
                return; // a later version may have given the element this attribute
            fail(ErrAttribute, "xsl:" + local + " takes no attribute " + name);
        }
        if (name == "disable-output-escaping" || name == "terminate") {
            std::string v = text(valueOf(a));
            if (v != "yes" && v != "no")
                fail(ErrBadValue, "xsl:" + local + " " + name + "=\"" + v + "\" is neither yes nor no");
        }
    });
}

} // namespace quillxml::xslt
