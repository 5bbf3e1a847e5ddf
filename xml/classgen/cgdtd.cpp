// Classes for the element declarations of a DTD: constructors from the content model's child
// orders, assemblers, text for mixed content and a setter per declared attribute.
#include "cgdtd.h"
#include "xml/parser/base/lpxhash.h"

#include "cgident.h"
#include "cgsig.h"
#include "cgtext.h"

#include "quillxml/lpxprint.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillgen {
namespace {

// Turns the element declarations of a DTD into C++ classes, with declarations going to the header
// and definitions to the source file. DtdWriter::write registers all element names first, because
// any class may mention any other, and then has element write one class at a time. The free
// functions read the content models: for element content, collect numbers the child names and
// signatures expresses the possible child orders in those numbers, from which the constructors are
// built. Class and parameter names come from the shared elements_ map through cls and param, so
// the header and the source agree.
std::string bytes(const lpxtext *text) {
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// The operators with a single operand keep it on the left, so their callers pass false.
const xmlnode *operand(const xmlnode *n, bool right) {
    auto *c = static_cast<const lpxcp *>(n->decl);
    return c ? (right ? c->right : c->left) : nullptr;
}

// The operands of a run of two-way choices or sequences, in order. The runs chain to the left,
// so they are gathered with a loop and long models need no deep recursion.
std::vector<const xmlnode *> operands(const xmlnode *n) {
    // For ((a,b),c) the loop gathers c and then b, stops at a, and the reversal gives a, b, c. The
    // list has at least one entry, which signatures relies on when it takes parts[0]. A run of the
    // same type on the right is not unfolded here; it stays one operand and the callers recurse
    // into it.
    std::vector<const xmlnode *> out;
    const xmlnode *m = n;
    while (m && m->type == n->type && operand(m, false)) {
        out.push_back(operand(m, true));
        m = operand(m, false);
    }
    out.push_back(m);
    std::reverse(out.begin(), out.end());
    return out;
}

bool group(const xmlnode *n) {
    return n->type == LPX_CPCHOICE_NODE || n->type == LPX_CPSEQ_NODE;
}

// The element names of a model, depth first and left to right, each once.
void collect(const xmlnode *n, ChildList &children) {
    if (!n)
        return;
    if (n->type == LPX_CPELEM_NODE) {
        children.add(bytes(n->name));
    } else if (group(n)) {
        for (const xmlnode *o : operands(n))
            collect(o, children);
    } else if (n->type == LPX_CPSTAR_NODE || n->type == LPX_CPPLUS_NODE || n->type == LPX_CPOPT_NODE) {
        collect(operand(n, false), children);
    }
}

// Builds the child orders from the leaves up, folding the operands of a group from left to right.
// Each order holds indexes into children.names(), which element uses to get the names back.
SignatureSet signatures(const xmlnode *n, ChildList &children) {
    if (!n)
        return SignatureSet::none();
    switch (n->type) {
    case LPX_CPELEM_NODE:
        return SignatureSet::leaf(children.add(bytes(n->name)));
    case LPX_CPCHOICE_NODE:
    case LPX_CPSEQ_NODE: {
        std::vector<const xmlnode *> parts = operands(n);
        SignatureSet s = signatures(parts[0], children);
        for (size_t i = 1; i < parts.size(); ++i) {
            SignatureSet next = signatures(parts[i], children);
            s = n->type == LPX_CPCHOICE_NODE ? SignatureSet::choice(std::move(s), next)
                                             : SignatureSet::sequence(std::move(s), next);
        }
        return s;
    }
    case LPX_CPSTAR_NODE:
    case LPX_CPPLUS_NODE:
    case LPX_CPOPT_NODE:
        // Occurrence marks are dropped: (a?, b*) gives the same orders as (a, b), with each child
        // taken once.
        return signatures(operand(n, false), children);
    case LPX_CPEND_NODE:
        return SignatureSet::unit();
    default:
        return SignatureSet::none();
    }
}

// The names a mixed model lists after #PCDATA.
std::vector<std::string> mixedNames(const xmlnode *n) {
    std::vector<std::string> names;
    // A model such as (#PCDATA | a | b)* is a star over a choice, so the star is taken off first.
    // The #PCDATA operand is not an element node and is filtered out below, leaving a and b; a
    // model without a choice yields no names.
    const xmlnode *body = n && n->type == LPX_CPSTAR_NODE ? operand(n, false) : n;
    if (body && body->type == LPX_CPCHOICE_NODE)
        for (const xmlnode *o : operands(body))
            if (o && o->type == LPX_CPELEM_NODE)
                names.push_back(bytes(o->name));
    return names;
}

std::string contentText(xmlctx *ctx, lpxelem *e) {
    if (e->content == LPXELEM_EMPTY || e->content == LPXELEM_ANY || !e->model)
        return "?";
    // The first run has no buffer and only counts the bytes; the second writes into a buffer of
    // that size plus two.
    lpxdstream measure{ctx, nullptr, nullptr, 0};
    lpxdcont(&measure, e);
    std::string text(measure.count + 2, '\0');
    lpxdstream into{ctx, nullptr, reinterpret_cast<uint8_t *>(text.data()), measure.count + 2};
    lpxdcont(&into, e);
    // The buffer was filled with zeros, so cutting at the first one drops the unused tail.
    text.resize(text.find('\0'));
    return text;
}

// Keeps references to the two output files, which must outlive it. One object serves one DTD,
// since write adds to elements_ and setterClashes_ without clearing them.
class DtdWriter {
public:
    DtdWriter(xmlctx *ctx, OutputFile &h, OutputFile &c)
        : ctx_(ctx), h_(h), c_(c), elements_(ctx, IdentifierMap::Scope::Global) {}

    void write(const lpxdtd *dtd) {
        std::vector<lpxelem *> decls;
        if (dtd && dtd->elements)
            for (uint32_t b = 0; b < dtd->elements->size; ++b)
                for (lpxhbucket *k = dtd->elements->buckets[b]; k; k = k->next)
                    decls.push_back(static_cast<lpxelem *>(k->value));
        // The buckets come in hash order; sorting by number makes the order of the classes
        // independent of it.
        std::sort(decls.begin(), decls.end(),
                  [](const lpxelem *a, const lpxelem *b) { return a->number < b->number; });
        // Done for all declarations before any class is written: element looks its own name up
        // without a check, and cls would take an element not yet added for an undeclared one.
        for (lpxelem *e : decls)
            elements_.add(bytes(e->name));
        // A setter setNAME would hide the class of that name inside the class that has it.
        for (const IdentifierMap::Entry &e : elements_.entries())
            if (e.identifier.size() > 3 && e.identifier.compare(0, 3, "set") == 0)
                setterClashes_.push_back(e.identifier.substr(3));
        elementTable(h_, elements_);
        elementTable(c_, elements_);
        h_.line("");
        h_.line("// Forward-declare all classes");
        h_.line("");
        // Constructors and assemblers take pointers to classes that may be defined further down
        // the header, or to the class of an element whose model refers back.
        for (const IdentifierMap::Entry &e : elements_.entries())
            h_.line("class " + e.identifier + ";");
        for (lpxelem *e : decls)
            element(e, decls);
    }

private:
    // The class of a child name: its own class, or Element for a name the DTD does not declare.
    std::string cls(const std::string &name) const {
        const std::string *id = elements_.find(name);
        return id ? *id : "Element";
    }
    // An undeclared name has no registered identifier, so its converted form is used: while its
    // type is only Element, the parameter still tells which child is meant.
    std::string param(const std::string &name) const {
        const std::string *id = elements_.find(name);
        return "the_" + (id ? *id : IdentifierMap::convert(ctx_, name));
    }
    // The names of a list whose classes differ: the first of those that share one (all the names the
    // DTD does not declare share Element), so that no two members take the same parameter type.
    std::vector<std::string> distinctClasses(const std::vector<std::string> &names) const {
        // With the names p, a and q of which only a is declared, p and q both map to Element, so
        // the result is p and a.
        std::vector<std::string> out;
        std::unordered_set<std::string> seen;
        for (const std::string &y : names)
            if (seen.insert(cls(y)).second)
                out.push_back(y);
        return out;
    }

    // n is the name in the DTD and x its C++ identifier, which gets a line of its own only when
    // the two differ.
    void comment(OutputFile &out, const std::string &n, const std::string &x, const std::string &content,
                 const IdentifierMap &attrs) {
        out.line("");
        out.line(kSlashLine);
        out.line("// Element: " + n);
        if (x != n)
            out.line("// C++ ID:  " + x);
        out.line("// Content: " + content);
        attributeTable(out, attrs);
        out.line(kSlashLine);
        out.line("");
    }

    // Writes only the definition; element writes the matching declaration, and both must build the
    // parameter from cls and param in the same way. The same holds for addNode.
    void oneChild(const std::string &x, const std::string &init, const std::string &y) {
        c_.line("");
        c_.line(x + "::" + x + "(Document *doc, " + cls(y) + " *" + param(y) + ")");
        c_.line("{");
        c_.line(init);
        c_.line("    appendChild(" + param(y) + ");");
        c_.line("}");
    }
    void addNode(const std::string &x, const std::string &y) {
        c_.line("");
        c_.line("void " + x + "::addNode(" + cls(y) + " *" + param(y) + ")");
        c_.line("{");
        c_.line("    appendChild(" + param(y) + ");");
        c_.line("}");
    }

    // Writes the whole class of one declaration, filling the header and the source side by side.
    // The attributes are gathered before any output, because the comment block above the class
    // already lists them.
    void element(lpxelem *e, const std::vector<lpxelem *> &decls) {
        std::string n = bytes(e->name);
        std::string x = *elements_.find(n);
        IdentifierMap attrs(ctx_);
        // Reserved before the first add, so that the attributes are named around them: an element
        // class setFoo reserves Foo, which keeps an attribute Foo from getting a setter called
        // setFoo.
        for (const std::string &clash : setterClashes_)
            attrs.reserve(clash);
        std::vector<std::pair<std::string, std::string>> setters; // name, identifier
        for (lpxlink *i = e->attr_decls ? e->attr_decls->first : nullptr; i; i = i->next) {
            auto *a = static_cast<lpxeattr *>(LpxmListObject(i));
            std::string an = bytes(a->name);
            // An attribute name that occurs again is skipped, so it gets one setter.
            if (!attrs.find(an))
                setters.emplace_back(an, attrs.add(an));
        }
        std::string content = contentText(ctx_, e);
        comment(h_, n, x, content, attrs);
        comment(c_, n, x, content, attrs);
        // The first statement of each generated constructor. It passes the name from the DTD, not
        // the C++ identifier, so the document carries the declared name even where the class had
        // to be called something else.
        std::string init = "    initialize(doc, (DOMString) 0, (DOMString) " + quoted(n) + ");";

        h_.line("class " + x + " : public Element");
        h_.line("{");
        h_.line("    public:");
        h_.line("        // Constructors");
        h_.line("        " + x + "(Document *doc);");
        c_.line(x + "::" + x + "(Document *doc)");
        c_.line("{");
        c_.line(init);
        c_.line("}");

        // Any declared element may be the child, including this one, so there is a constructor for
        // each declaration. This branch writes no assemblers.
        if (e->content == LPXELEM_ANY) {
            for (lpxelem *y : decls)
                h_.line("        " + x + "(Document *doc, " + cls(bytes(y->name)) + " *" +
                        param(bytes(y->name)) + ");");
            for (lpxelem *y : decls)
                oneChild(x, init, bytes(y->name));
        } else if (e->content == LPXELEM_MIXED) {
            // Reduced to one name per class, as two constructors or addNode overloads with the
            // same parameter type would not compile.
            std::vector<std::string> names = distinctClasses(mixedNames(e->model));
            h_.line("        " + x + "(Document *doc, DOMString data);");
            for (const std::string &y : names)
                h_.line("        " + x + "(Document *doc, " + cls(y) + " *" + param(y) + ");");
            if (!names.empty()) {
                h_.line("        // Assemblers");
                for (const std::string &y : names)
                    h_.line("        void addNode(" + cls(y) + " *" + param(y) + ");");
            }
            h_.line("        // Add data after construction");
            h_.line("        void addData(Document *doc, DOMString data);");
            c_.line("");
            c_.line(x + "::" + x + "(Document *doc, DOMString data)");
            c_.line("{");
            c_.line(init);
            // The generated constructor hands the text to the generated addData, so the text node
            // is made in one place.
            c_.line("    addData(doc, data);");
            c_.line("}");
            for (const std::string &y : names)
                oneChild(x, init, y);
            for (const std::string &y : names)
                addNode(x, y);
            c_.line("");
            c_.line("void " + x + "::addData(Document *doc, DOMString data)");
            c_.line("{");
            c_.line("    appendChild(doc->createTextNode(doc->saveString(data)));");
            c_.line("}");
        } else if (e->content == LPXELEM_CHILDREN) {
            // collect numbers the names in the order they first appear; signatures then refers to
            // the children by these numbers.
            ChildList children;
            collect(e->model, children);
            SignatureSet sigs = signatures(e->model, children);
            std::unordered_set<std::string> types; // a parameter of that name would hide the type
            for (const std::string &y : children.names())
                types.insert(cls(y));
            std::vector<std::pair<std::string, std::vector<std::string>>> ctors; // parameters, argument names
            // Keys of parameter types already used, such as "A,Element,". Parameter names are not
            // in the key, because C++ does not tell overloads apart by them.
            std::unordered_set<std::string> typeLists;
            for (const SignatureSet::Signature &s : sigs.signatures()) {
                // How often each child has occurred in this order so far; it starts afresh for
                // each constructor.
                std::vector<size_t> counts(children.names().size(), 0);
                std::vector<std::string> args;
                std::unordered_set<std::string> used;
                std::string params, typeList;
                for (size_t k : s) {
                    const std::string &y = children.names()[k];
                    std::string arg = param(y);
                    // Repeated children are numbered from the second on: a, b, a gives the_a,
                    // the_b and the_a_2.
                    if (++counts[k] >= 2)
                        arg.append("_").append(std::to_string(counts[k]));
                    // The numbered name can itself be taken. With children a, a_2, a the third
                    // would be the_a_2 again and becomes the_a_2x. Without this loop the
                    // constructor could have two parameters of one name.
                    while (used.count(arg) || types.count(arg))
                        arg += "x";
                    // Appended piece by piece: GCC 12 misreads "literal" + string as an overlapping copy.
                    if (!params.empty())
                        params += ", ";
                    params.append(cls(y)).append(" *").append(arg);
                    typeList.append(cls(y)).append(",");
                    used.insert(arg);
                    args.push_back(arg);
                }
                // Children the DTD does not declare are all Elements: one constructor per list of types.
                if (typeLists.insert(typeList).second)
                    ctors.emplace_back(params, args);
            }
            // Assemblers take one child each, so one per class is enough, however many orders
            // there are.
            std::vector<std::string> assembled = distinctClasses(children.names());
            if (sigs.overflow())
                h_.line("        // More child orders than constructors: build with the assemblers");
            for (const auto &[params, args] : ctors)
                h_.line("        " + x + "(Document *doc, " + params + ");");
            h_.line("        // Assemblers");
            for (const std::string &y : assembled)
                h_.line("        void addNode(" + cls(y) + " *" + param(y) + ");");
            // The arguments are appended in parameter order, which is the child order of the
            // signature.
            for (const auto &[params, args] : ctors) {
                c_.line("");
                c_.line(x + "::" + x + "(Document *doc, " + params + ")");
                c_.line("{");
                c_.line(init);
                for (const std::string &a : args)
                    c_.line("    appendChild(" + a + ");");
                c_.line("}");
            }
            for (const std::string &y : assembled)
                addNode(x, y);
        }

        // An element with EMPTY content takes none of the branches above, so its class has just
        // the document constructor and these setters.
        if (!setters.empty()) {
            h_.line("        // Set attributes");
            for (const auto &[an, aid] : setters)
                h_.line("        Attr* set" + aid + "(DOMString attrval);");
            for (const auto &[an, aid] : setters) {
                c_.line("");
                c_.line("Attr* " + x + "::set" + aid + "(DOMString attrval)");
                c_.line("{");
                // The setter's own name uses the identifier, but the attribute is set under its
                // DTD name, with the value first passed through the owner document's saveString.
                c_.line("    return setAttribute((DOMString) " + quoted(an) +
                        ", getOwnerDocument()->saveString(attrval));");
                c_.line("}");
            }
        }
        h_.line("};");
    }

    xmlctx *ctx_;
    OutputFile &h_, &c_;
    // Maps each declared element name to its class identifier; a name it does not find is treated
    // as undeclared and typed as Element.
    IdentifierMap elements_;
    std::vector<std::string> setterClashes_; // attribute identifiers whose setter names a class
};

} // namespace

// A null dtd, or one without an element table, gives no classes, though the forward-declaration
// heading is still written.
void writeDtdClasses(xmlctx *ctx, const lpxdtd *dtd, OutputFile &header, OutputFile &source) {
    DtdWriter(ctx, header, source).write(dtd);
}

} // namespace quillgen
