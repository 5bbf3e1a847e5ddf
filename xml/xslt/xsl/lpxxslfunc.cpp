// The XSLT functions that need a running stylesheet: key(), document(), unparsed-entity-uri(), and
// the questions a stylesheet asks about the processor (system-property(), function-available(),
// element-available()).
#include "xml/xslt/xsl/lpxxsllib.h"

#include <algorithm>
#include <array>
#include <memory>

#ifndef TVX_XSL_VENDOR_URL
#define TVX_XSL_VENDOR_URL "http://www.tarvex.com"
#endif

namespace quillxml::xslt {

namespace {

using namespace quillxml::xpath;

// The instructions of XSLT 1.0: what element-available() reports, and nothing else.
constexpr std::array<const char *, 18> Instructions = {
    "apply-imports", "apply-templates", "attribute",
    "call-template", "choose",          "comment",
    "copy",          "copy-of",         "element",
    "fallback",      "for-each",        "if",
    "message",       "number",          "processing-instruction",
    "text",          "value-of",        "variable"};

class Library {
public:
    Library(lpxxpctx &xp, SourceDocuments &docs, KeyTables &keys, const Evaluator &eval, const Expr *call,
            const Focus &f, xmlnode *at)
        : xp_(xp), docs_(docs), keys_(keys), eval_(eval), e_(call), f_(f), at_(at),
          nsAt_(call->nsAt ? call->nsAt : at) {}

    std::optional<Value> run() {
        const std::string &name = e_->text;
        if (e_->ns == ExsltSets && (name == "leading" || name == "trailing"))
            return around(name == "leading");
        if (e_->ns == ExsltDynamic && name == "evaluate")
            return evaluateText();
        if (!e_->ns.empty())
            return std::nullopt;
        if (name == "key") {
            return key();
        }
        if (name == "document") {
            return document();
        }
        if (name == "unparsed-entity-uri") {
            return Value::string(docs_.unparsedEntityUri(f_.node, str(0)));
        }
        if (name == "system-property") {
            std::string qname = str(0);
            checkQName(qname);
            return systemProperty(expand(qname));
        }
        if (name == "function-available") {
            return Value::boolean(functionAvailable(str(0)));
        }
        if (name == "element-available") {
            // An element name without a prefix is in the default namespace, as in the stylesheet.
            std::string q = str(0);
            auto [uri, local] = expand(q);
            if (q.find(':') == std::string::npos)
                uri = namespaceOf(nsAt_, "");
            return Value::boolean(uri == XslNamespace &&
                                  std::find_if(Instructions.begin(), Instructions.end(), [&](const char *i) {
                                      return local == i;
                                  }) != Instructions.end());
        }
        return std::nullopt;
    }

private:
    Value arg(size_t i) { return eval_(e_->args[i], f_); }
    std::string str(size_t i) { return toString(xp_, arg(i)); }

    // A QName of an argument as namespace URI and local part, its prefix bound at the element that
    // holds the expression (the call's own instruction, pattern or declaration, not the instruction
    // that runs it); an unprefixed name has no namespace.
    std::pair<std::string, std::string> expand(const std::string &qname) {
        size_t colon = qname.find(':');
        if (colon == std::string::npos)
            return {{}, qname};
        std::string prefix = qname.substr(0, colon);
        std::string uri = namespaceOf(nsAt_, prefix);
        if (uri.empty())
            raise(ErrPrefix, "the prefix " + prefix + " of \"" + qname + "\" is not declared");
        return {uri, qname.substr(colon + 1)};
    }

    static bool isQName(const std::string &q) {
        try {
            checkQName(q);
            return true;
        } catch (const XslError &) {
            return false; // a string that is no QName names no function
        }
    }

    Value key() {
        std::string qname = str(0);
        checkQName(qname);
        auto [uri, local] = expand(qname);
        std::string name = uri.empty() ? local : uri + ":" + local;
        Value v = arg(1);
        std::vector<std::string> values;
        if (v.kind == Kind::NodeSet)
            for (xmlnode *n : v.nodes())
                values.push_back(stringValue(xp_, n));
        else
            values.push_back(toString(xp_, v));
        xmlnode *root = f_.node;
        while (xmlnode *p = parentOf(root))
            root = p;
        return keys_.find(name, root, values);
    }

    Value document() {
        Value first = arg(0);
        std::optional<std::string> base;
        if (e_->args.size() > 1) {
            Value b = arg(1);
            if (b.kind != Kind::NodeSet)
                raise(ErrKind, "the second argument of document() must be a node set");
            base = b.nodes().empty() ? docs_.styleBase(at_) : docs_.baseOf(b.nodes().front());
        }
        NodeVec out;
        if (first.kind == Kind::NodeSet) {
            // Each node names a document, resolved against its own base unless one is given.
            for (xmlnode *n : first.nodes())
                if (xmlnode *root = docs_.load(stringValue(xp_, n), base ? *base : docs_.baseOf(n)))
                    out.push_back(root);
            sortUnique(xp_, out);
        } else if (xmlnode *root = docs_.load(toString(xp_, first), base ? *base : docs_.styleBase(at_))) {
            out.push_back(root);
        }
        return Value::nodeSet(std::move(out));
    }

    NodeVec nodesOf(size_t i) {
        Value v = arg(i);
        if (v.kind != Kind::NodeSet)
            raise(ErrKind, e_->text + "() needs node sets");
        return v.takeNodes();
    }

    // set:leading() and set:trailing(): the nodes of the first set before (after) the first node of
    // the second in document order; all of them when the second is empty, none when its first node
    // is not among them.
    Value around(bool leading) {
        if (e_->args.size() != 2)
            raise(ErrKind, e_->text + "() takes 2 arguments");
        NodeVec nodes = nodesOf(0), mark = nodesOf(1);
        if (mark.empty())
            return Value::nodeSet(std::move(nodes));
        auto at = std::find(nodes.begin(), nodes.end(), mark.front());
        if (at == nodes.end())
            return Value::nodeSet({});
        return Value::nodeSet(leading ? NodeVec(nodes.begin(), at) : NodeVec(at + 1, nodes.end()));
    }

    // dyn:evaluate(): the string read as an expression where the call stands (its prefixes, the
    // variables in scope) and evaluated at the current node; a string that is no expression gives an
    // empty node set.
    Value evaluateText() {
        if (e_->args.size() != 1)
            raise(ErrKind, "evaluate() takes 1 argument");
        std::string source = str(0);
        xmlnode *saved = xp_.nsNode;
        xp_.nsNode = nsAt_;
        std::unique_ptr<xpexpr> tree;
        try {
            tree.reset(parse(xp_, source));
        } catch (const XPathError &) {
            xp_.nsNode = saved;
            return Value::nodeSet({}); // as the function's definition says for a text that is no expression
        }
        xp_.nsNode = saved;
        return eval_(tree->root, f_);
    }

    Value systemProperty(const std::pair<std::string, std::string> &name) {
        if (name.first != XslNamespace)
            return Value::string({});
        if (name.second == "version")
            return Value::number(1.0);
        if (name.second == "vendor")
            return Value::string("Tarvex Corporation");
        if (name.second == "vendor-url")
            return Value::string(TVX_XSL_VENDOR_URL);
        return Value::string({});
    }

    bool functionAvailable(const std::string &qname) {
        if (!isQName(qname))
            return false;
        auto [uri, local] = expand(qname);
        if (uri.empty())
            return functionCode(local) != 0;
        if ((uri == ExsltCommon && local == "node-set") ||
            (uri == ExsltSets && (local == "leading" || local == "trailing")) ||
            (uri == ExsltDynamic && local == "evaluate"))
            return true;
        for (const ExtNamespace &ns : xp_.ext)
            if (ns.uri == uri)
                return ns.functions.count(local) != 0;
        return false;
    }

    lpxxpctx &xp_;
    SourceDocuments &docs_;
    KeyTables &keys_;
    const Evaluator &eval_;
    const Expr *e_;
    const Focus &f_;
    xmlnode *at_;
    xmlnode *nsAt_;
};

} // namespace

std::optional<Value> libraryFunction(lpxxpctx &xp, SourceDocuments &docs, KeyTables &keys,
                                     const Evaluator &eval, const Expr *call, const Focus &f, xmlnode *at) {
    return Library(xp, docs, keys, eval, call, f, at).run();
}

} // namespace quillxml::xslt
