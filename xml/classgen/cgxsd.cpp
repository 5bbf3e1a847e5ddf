// Classes for the elements of a schema: constructors from the content model's child orders for
// global elements, typed and text constructors for simple content, assemblers, typed attribute
// setters, and nested classes for local elements. Each local element declaration gets one class,
// nested in the class that meets it first; every other class whose children it is among names it
// by a member type of the same name, so that a named type, a group or a recursive content model
// shared by several elements is written once.
#include "cgxsd.h"

#include "cgident.h"
#include "cgsig.h"
#include "cgtext.h"
#include "lsxdump.h"

#include "xml/schema/base/lsxtext.h"

#include "quillcore.h"

#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillgen {
namespace {

// The group definitions a walk stands in: a group met again inside itself is not walked again.
using OpenGroups = std::unordered_set<const lsxgrp *>;

// The walks follow the schema as deep as its groups and local elements nest, on the deep stack that
// generation runs on; past its bound the generation fails with this rather than the stack.
void checkStack() {
    if (quillcore::StackGuard().exhausted())
        throw std::runtime_error("the schema's groups and local elements nest deeper than the generator's "
                                 "stack allows");
}

// How values of one built-in type are passed and written.
struct Row {
    const char *type;
    const char *param;
    const char *format; // null: no number format
    const char *cast;
    bool shortest; // float and double: the shortest text that reads back as the same value
};

constexpr Row kString{"DOMString", "s", nullptr, nullptr, false};
constexpr Row kBoolean{"boolean", "b", nullptr, nullptr, false};

struct NamedRow {
    std::string_view name;
    Row row;
};
constexpr NamedRow kRows[] = {
    {"boolean", kBoolean},
    {"byte", {"sb1", "b", "%d", "(int) b", false}},
    {"short", {"sb2", "s", "%d", "(int) s", false}},
    {"int", {"sb4", "i", "%d", "(int) i", false}},
    {"integer", {"sb4", "i", "%d", "(int) i", false}},
    {"negativeInteger", {"sb4", "i", "%d", "(int) i", false}},
    {"nonNegativeInteger", {"sb4", "i", "%d", "(int) i", false}},
    {"nonPositiveInteger", {"sb4", "i", "%d", "(int) i", false}},
    {"positiveInteger", {"sb4", "i", "%d", "(int) i", false}},
    {"long", {"sb8", "l", "%ld", "(long) l", false}},
    {"unsignedByte", {"ub1", "b", "%u", "(unsigned) b", false}},
    {"unsignedShort", {"ub2", "s", "%u", "(unsigned) s", false}},
    {"unsignedInt", {"ub4", "i", "%u", "(unsigned) i", false}},
    {"unsignedLong", {"ub8", "l", "%lu", "(unsigned long) l", false}},
    {"float", {"float", "f", nullptr, "(float) f", true}},
    {"double", {"double", "d", nullptr, "(double) d", true}},
};

// One generated class and what it is made of.
struct Class {
    const lsxelem *decl = nullptr; // the declaration after references are followed
    const lsxtype *type = nullptr;
    std::string name, x, q, v;
    std::string path;  // element names of the enclosing classes and this one, joined by "::"
    std::string xpath; // the same for identifiers
    size_t level = 0;
    bool global = false;
    bool text = false, typed = false;
    Row row = kString;
    std::string vstem; // the name variable without "_name"
    std::unique_ptr<IdentifierMap> attrs;
    std::unique_ptr<IdentifierMap> nestedMap; // identifiers of the nested classes
    std::vector<std::pair<const lsxattr *, std::string>> setters;
    ChildList children;
    std::vector<const lsxelem *> childDecls;    // the declaration of each child's first mention
    std::vector<std::string> childIds;          // the identifier a child's class and parameter use
    std::vector<std::string> childClasses;      // the class a child is passed as
    std::unordered_set<std::string> classNames; // the classes of childClasses named without a scope
    SignatureSet sigs;
    // What is written of them: the signatures whose lists of classes differ, and the first child of
    // each class (the elements of other schemas all pass as Element).
    std::vector<const SignatureSet::Signature *> ctors;
    std::vector<size_t> assembled;
    std::vector<std::unique_ptr<Class>> nested;
    // Member types naming the classes of children made in another class: identifier, qualified name.
    std::vector<std::pair<std::string, std::string>> aliases;
};

class SchemaWriter {
public:
    SchemaWriter(const xsd *schema, const std::string &ns, OutputFile &h, OutputFile &c)
        : schema_(schema), sctx_(schema->sctx), ctx_(schema->docctx ? schema->docctx : schema->sctx->xctx),
          ns_(ns), h_(h), c_(c), elements_(ctx_) {}

    void write() {
        for (OutputFile *f : {&h_, &c_}) {
            f->line("");
            f->line("namespace " + ns_ + " {");
        }
        c_.line("");
        const lpxtext *target = LsxTarget(schema_);
        std::string uri = ns_ + "_URI";
        std::vector<const lsxelem *> globals;
        elements_.reserve(uri);
        for (const lsxelem *e : schema_->elements)
            if (e && e->name && !(e->schema && e->schema != schema_)) {
                globals.push_back(e);
                own_.insert(e);
                elements_.add(bytes(e->name));
            }
        // The namespace's URI is for the classes of its global elements, which are qualified:
        // without any, nothing would use it (and the compiler would say so).
        if (!globals.empty())
            c_.line("static DOMString " + uri +
                    (target && *target ? " = (DOMString) " + quoted(bytes(target)) : std::string()) + ";");
        for (const auto &entry : elements_.entries())
            statics_.insert(entry.identifier);
        statics_.insert(uri);
        elementTable(h_, elements_);
        elementTable(c_, elements_);
        h_.line("");
        h_.line("// Forward-declare all classes");
        h_.line("");
        for (const auto &entry : elements_.entries())
            h_.line("class " + entry.identifier + ";");

        for (const lsxelem *e : globals) {
            Class top;
            build(top, e, nullptr);
            comment(h_, top);
            declare(top);
            define(top);
        }
        c_.line("");
        c_.line("} // namespace " + ns_);
        h_.line("} // namespace " + ns_);
    }

private:
    std::string bytes(const lpxtext *text) const {
        return text ? std::string(LsxTextBytes(sctx_, text)) : std::string();
    }
    static const lsxelem *designated(const lsxelem *e) {
        for (size_t steps = 0; e && e->refDecl && steps < 1000000; ++steps)
            e = e->refDecl;
        return e;
    }
    bool isGlobal(const lsxelem *e) const { return e && (e->flags & LSX_ELEM_GLOBAL); }
    bool qualified(const lsxelem *e) const {
        if (isGlobal(e))
            return true;
        if (e->flags & LSX_ELEM_FORM_GIVEN)
            return e->form == 1;
        return e->schema ? e->schema->elementFormDefault == 1 : false;
    }
    const Row &rowOf(const lsxtype *t) const {
        const lsxtype *b = LsxBuiltinAncestor(sctx_, t);
        if (b && !(t->flags & LSX_TYPE_LIST) && !(b->flags & LSX_TYPE_LIST)) {
            std::string name = bytes(b->name);
            for (const NamedRow &r : kRows)
                if (r.name == name)
                    return r.row;
        }
        return kString;
    }
    bool hasModel(const lsxtype *t) const {
        return t && t->variety == LSX_VARIETY_COMPLEX && !t->particles.empty() &&
               (t->content == 0 || t->content == LSX_CONTENT_ELEMENT || t->content == LSX_CONTENT_MIXED);
    }

    // The element names a model mentions, depth first and left to right.
    void children(Class &k, const std::vector<lsxcp *> &particles, OpenGroups &groups) {
        checkStack();
        for (const lsxcp *cp : particles) {
            if (!cp)
                continue;
            switch (cp->kind) {
            case LSX_CP_ELEMENT: {
                const lsxelem *d = designated(cp->element);
                if (!d || !d->name)
                    break;
                size_t before = k.children.names().size();
                k.children.add(bytes(d->name));
                if (k.children.names().size() > before)
                    k.childDecls.push_back(d);
                break;
            }
            case LSX_CP_SEQUENCE:
            case LSX_CP_CHOICE:
            case LSX_CP_ALL:
                if (cp->body)
                    children(k, cp->body->particles, groups);
                break;
            case LSX_CP_GROUP:
                if (const lsxgrp *g = group(cp, groups)) {
                    groups.insert(g);
                    children(k, g->particles, groups);
                    groups.erase(g);
                }
                break;
            default:
                break;
            }
        }
    }
    // The definition a group particle names; null when it is already being walked.
    static const lsxgrp *group(const lsxcp *cp, const OpenGroups &groups) {
        const lsxgrp *g = cp->group;
        if (g && g->group)
            g = g->group;
        return groups.count(g) ? nullptr : g;
    }

    SignatureSet sequenceOf(Class &k, const std::vector<lsxcp *> &particles, OpenGroups &groups) {
        SignatureSet s = SignatureSet::unit();
        for (const lsxcp *cp : particles)
            s = SignatureSet::sequence(std::move(s), signatures(k, cp, groups));
        return s;
    }
    SignatureSet signatures(Class &k, const lsxcp *cp, OpenGroups &groups) {
        checkStack();
        if (!cp)
            return SignatureSet::none();
        switch (cp->kind) {
        case LSX_CP_ELEMENT: {
            const lsxelem *d = designated(cp->element);
            return d && d->name ? SignatureSet::leaf(k.children.add(bytes(d->name))) : SignatureSet::none();
        }
        case LSX_CP_SEQUENCE:
            return cp->body ? sequenceOf(k, cp->body->particles, groups) : SignatureSet::none();
        case LSX_CP_CHOICE: {
            SignatureSet s;
            if (cp->body)
                for (const lsxcp *p : cp->body->particles)
                    s = SignatureSet::choice(std::move(s), signatures(k, p, groups));
            return s;
        }
        case LSX_CP_GROUP:
            if (const lsxgrp *g = group(cp, groups)) {
                groups.insert(g);
                SignatureSet s = sequenceOf(k, g->particles, groups);
                groups.erase(g);
                return s;
            }
            return SignatureSet::none();
        default: // all groups and wildcards
            return SignatureSet::none();
        }
    }

    // The attribute uses of a type: its own, those of its attribute groups, then what it inherits.
    std::vector<const lsxattr *> attributes(const lsxtype *t) const {
        std::vector<const lsxattr *> out;
        if (!t || t->variety != LSX_VARIETY_COMPLEX)
            return out;
        out.insert(out.end(), t->attributes.begin(), t->attributes.end());
        std::vector<const lsxatgrp *> stack(t->attributeGroups.rbegin(), t->attributeGroups.rend());
        std::unordered_set<const lsxatgrp *> seen;
        while (!stack.empty()) {
            const lsxatgrp *g = stack.back();
            stack.pop_back();
            const lsxatgrp *def = g && g->group ? g->group : g;
            if (!def || !seen.insert(def).second)
                continue;
            out.insert(out.end(), def->attributes.begin(), def->attributes.end());
            stack.insert(stack.end(), def->references.rbegin(), def->references.rend());
        }
        out.insert(out.end(), t->inherited.begin(), t->inherited.end());
        return out;
    }

    std::string nameVariable(std::string v) {
        std::string base = v;
        for (size_t k = 0; statics_.count(v); ++k)
            v = base + "_" + std::to_string(k);
        statics_.insert(v);
        return v;
    }

    void build(Class &k, const lsxelem *decl, const Class *outer) {
        checkStack();
        k.decl = designated(decl);
        k.global = outer == nullptr;
        k.level = outer ? outer->level + 1 : 0;
        k.name = bytes(k.decl->name);
        k.type = k.decl->type ? k.decl->type : sctx_->urType;
        if (outer) {
            k.x = outer->nestedMap->add(k.name);
            k.q = outer->q + "::" + k.x;
            k.path = outer->path + "::" + k.name;
            k.xpath = outer->xpath + "::" + k.x;
            k.v = nameVariable(outer->vstem + "_" + k.x + "_name");
            k.vstem = outer->vstem + "_" + k.x;
        } else {
            k.x = *elements_.find(k.name);
            k.q = k.xpath = k.x;
            k.path = k.name;
            k.vstem = k.x;
            k.v = nameVariable(k.x + "_name");
        }
        if (outer)
            classOf_.emplace(k.decl, k.q);
        const lsxtype *t = k.type;
        bool simpleValued = t && (t->variety != LSX_VARIETY_COMPLEX || t->content == LSX_CONTENT_SIMPLE);
        bool mixed = t && t->variety == LSX_VARIETY_COMPLEX && t->content == LSX_CONTENT_MIXED;
        if (simpleValued)
            k.row = rowOf(t);
        k.text = mixed || (simpleValued && k.row.type == kString.type);
        k.typed = simpleValued && k.row.type != kString.type;

        k.attrs = std::make_unique<IdentifierMap>(ctx_);
        // A setter may not bear the class's own name.
        if (k.x.size() > 4 && k.x.compare(0, 4, "set_") == 0)
            k.attrs->reserve(k.x.substr(4));
        for (const lsxattr *a : attributes(t)) {
            if (!a || !a->name || a->use == 1)
                continue;
            std::string an = bytes(a->name);
            if (!k.attrs->find(an))
                k.setters.emplace_back(a, k.attrs->add(an));
        }

        k.nestedMap = std::make_unique<IdentifierMap>(ctx_);
        k.nestedMap->reserve(k.x);
        // A member type would clash with a setter of its name.
        for (const auto &setter : k.setters)
            k.nestedMap->reserve("set_" + setter.second);
        if (hasModel(t)) {
            OpenGroups groups;
            children(k, t->particles, groups);
            if (k.global)
                k.sigs = sequenceOf(k, t->particles, groups);
        }
        for (size_t i = 0; i < k.childDecls.size(); ++i) {
            const lsxelem *d = k.childDecls[i];
            const std::string &cn = k.children.names()[i];
            if (isGlobal(d) && own_.count(d)) {
                k.childIds.push_back(*elements_.find(cn));
                // From the global scope: a class may bear the namespace's own name.
                k.childClasses.push_back("::" + ns_ + "::" + k.childIds.back());
            } else if (isGlobal(d)) {
                // An element of another schema (an imported namespace) has no class here.
                k.childIds.push_back(IdentifierMap::convert(ctx_, cn));
                k.childClasses.push_back("Element");
            } else if (d == k.decl) {
                // A local element among its own children: the class names itself.
                k.childIds.push_back(k.x);
                k.childClasses.push_back(k.x);
            } else if (auto made = classOf_.find(d); made != classOf_.end()) {
                // Its class was made in a class met before (or in one this class stands in).
                std::string id = k.nestedMap->add(cn);
                k.aliases.emplace_back(id, "::" + ns_ + "::" + made->second);
                k.childIds.push_back(id);
                k.childClasses.push_back(id);
            } else {
                auto n = std::make_unique<Class>();
                build(*n, d, &k);
                k.childIds.push_back(n->x);
                k.childClasses.push_back(n->x);
                k.nested.push_back(std::move(n));
            }
        }
        for (const std::string &c : k.childClasses)
            if (c.compare(0, 2, "::") != 0)
                k.classNames.insert(c);
        std::unordered_set<std::string> seen;
        for (size_t i = 0; i < k.childClasses.size(); ++i)
            if (seen.insert(k.childClasses[i]).second)
                k.assembled.push_back(i);
        seen.clear();
        for (const auto &sig : k.sigs.signatures()) {
            std::string classes;
            for (size_t i : sig)
                classes.append(k.childClasses[i]).append(",");
            if (!sig.empty() && seen.insert(classes).second)
                k.ctors.push_back(&sig);
        }
    }

    std::string contentText(const Class &k) const {
        lpxtext buffer[kLsxDumpUnits * 2];
        LsxDumpContent(buffer, k.decl);
        return std::string(reinterpret_cast<const char *>(buffer));
    }

    void comment(OutputFile &out, const Class &k) {
        out.line("");
        out.line(kSlashLine);
        out.line("// Element: " + k.path);
        if (k.xpath != k.path)
            out.line("// C++ ID:  " + k.xpath);
        out.line("// Content: " + contentText(k));
        attributeTable(out, *k.attrs);
        out.line(kSlashLine);
    }

    std::string parameters(const Class &k, const SignatureSet::Signature &s,
                           std::vector<std::string> &args) const {
        std::vector<size_t> counts(k.children.names().size(), 0);
        std::unordered_set<std::string> used;
        std::string params;
        for (size_t i : s) {
            std::string arg = "the_" + k.childIds[i];
            if (++counts[i] >= 2)
                arg.append("_").append(std::to_string(counts[i]));
            // A parameter named like a class a later parameter takes would hide that class.
            while (used.count(arg) || k.classNames.count(arg))
                arg += "x";
            used.insert(arg);
            // Appended piece by piece: GCC 12 misreads "literal" + string as an overlapping copy.
            if (!params.empty())
                params += ", ";
            params.append(k.childClasses[i]).append(" *").append(arg);
            args.push_back(arg);
        }
        return params;
    }

    void declare(const Class &k) {
        checkStack();
        std::string in(k.level * 8, ' ');
        auto line = [&](const std::string &text) { h_.line(text.empty() ? text : in + text); };
        line("");
        line("class " + k.x + " : public Element");
        line("{");
        line("    public:");
        for (const auto &n : k.nested)
            declare(*n);
        if (!k.aliases.empty()) {
            line("        // Classes of children made in another class");
            for (const auto &[id, qualified] : k.aliases)
                line("        typedef " + qualified + " " + id + ";");
        }
        line("        // Constructors");
        line("        " + k.x + "(Document *doc);");
        if (k.text)
            line("        " + k.x + "(Document *doc, DOMString s);");
        if (k.typed)
            line("        " + k.x + "(Document *doc, " + std::string(k.row.type) + " " + k.row.param + ");");
        if (k.sigs.overflow())
            line("        // More child orders than constructors: build with the assemblers");
        for (const SignatureSet::Signature *s : k.ctors) {
            std::vector<std::string> args;
            line("        " + k.x + "(Document *doc, " + parameters(k, *s, args) + ");");
        }
        if (k.text || k.typed) {
            line("        // Add data after construction");
            if (k.text)
                line("        void addData(Document *doc, DOMString s);");
            if (k.typed)
                line("        void addData(Document *doc, " + std::string(k.row.type) + " " + k.row.param +
                     ");");
        }
        if (!k.children.names().empty()) {
            line("        // Assemblers");
            for (size_t i : k.assembled)
                line("        void addNode(" + k.childClasses[i] + " *the_" + k.childIds[i] + ");");
        }
        if (!k.setters.empty()) {
            line("        // Set attributes");
            for (const auto &[a, aid] : k.setters) {
                const Row &r = rowOf(a->type);
                line("        Attr* set_" + aid + "(" + r.type + " " + r.param + ");");
            }
        }
        line("};");
        line("");
    }

    // The statements that write a number of a row into _value, whatever the program's locale.
    static std::vector<std::string> format(const Row &r) {
        std::vector<std::string> out{"    char _value[64];", ""};
        if (r.shortest)
            out.push_back("    *std::to_chars(_value, _value + sizeof _value - 1, " + std::string(r.cast) +
                          ").ptr = 0;");
        else
            out.push_back("    sprintf(_value, " + quoted(r.format) + ", " + r.cast + ");");
        return out;
    }
    static bool formatted(const Row &r) { return r.format || r.shortest; }

    void dataMembers(const Class &k, const Row &r) {
        std::string t = r.type, p = r.param;
        c_.line("");
        c_.line(k.q + "::" + k.x + "(Document *doc, " + t + " " + p + ")");
        c_.line("{");
        c_.line("    initialize(doc, " + uriOf(k) + ", " + k.v + ");");
        c_.line("    addData(doc, " + p + ");");
        c_.line("}");
        c_.line("");
        c_.line("void " + k.q + "::addData(Document *doc, " + t + " " + p + ")");
        c_.line("{");
        if (formatted(r)) {
            for (const std::string &l : format(r))
                c_.line(l);
            c_.line("    appendChild(doc->createTextNode(doc->saveString((DOMString) _value)));");
        } else if (std::string_view(r.type) == "boolean") {
            c_.line("    appendChild(doc->createTextNode(" + p +
                    " ? (DOMString) \"1\" : (DOMString) \"0\"));");
        } else {
            c_.line("    appendChild(doc->createTextNode(doc->saveString(" + p + ")));");
        }
        c_.line("}");
    }

    std::string uriOf(const Class &k) const { return qualified(k.decl) ? ns_ + "_URI" : "(DOMString) 0"; }

    void define(const Class &k) {
        checkStack();
        comment(c_, k);
        c_.line("");
        c_.line("static DOMString " + k.v + " = (DOMString) " + quoted(k.name) + ";");
        c_.line("");
        c_.line(k.q + "::" + k.x + "(Document *doc)");
        c_.line("{");
        c_.line("    initialize(doc, " + uriOf(k) + ", " + k.v + ");");
        c_.line("}");
        if (k.text)
            dataMembers(k, kString);
        if (k.typed)
            dataMembers(k, k.row);
        for (const SignatureSet::Signature *s : k.ctors) {
            std::vector<std::string> args;
            std::string params = parameters(k, *s, args);
            c_.line("");
            c_.line(k.q + "::" + k.x + "(Document *doc, " + params + ")");
            c_.line("{");
            c_.line("    initialize(doc, " + uriOf(k) + ", " + k.v + ");");
            for (const std::string &a : args) {
                c_.line("    if (" + a + ")");
                c_.line("        appendChild(" + a + ");");
            }
            c_.line("}");
        }
        for (size_t i : k.assembled) {
            c_.line("");
            c_.line("void " + k.q + "::addNode(" + k.childClasses[i] + " *the_" + k.childIds[i] + ")");
            c_.line("{");
            c_.line("    appendChild(the_" + k.childIds[i] + ");");
            c_.line("}");
        }
        for (const auto &[a, aid] : k.setters) {
            const Row &r = rowOf(a->type);
            std::string p = r.param;
            std::string an = quoted(bytes(a->name));
            c_.line("");
            c_.line("Attr* " + k.q + "::set_" + aid + "(" + r.type + " " + p + ")");
            c_.line("{");
            if (formatted(r)) {
                for (const std::string &l : format(r))
                    c_.line(l);
                c_.line("    return setAttribute((DOMString) " + an +
                        ", getOwnerDocument()->saveString((DOMString) _value));");
            } else if (std::string_view(r.type) == "boolean") {
                c_.line("    return setAttribute((DOMString) " + an + ", " + p +
                        " ? (DOMString) \"1\" : (DOMString) \"0\");");
            } else {
                c_.line("    return setAttribute((DOMString) " + an + ", getOwnerDocument()->saveString(" +
                        p + "));");
            }
            c_.line("}");
        }
        if (!(k.type && k.type->content == LSX_CONTENT_EMPTY))
            for (const auto &n : k.nested)
                define(*n);
    }

    const xsd *schema_;
    const lsxctx *sctx_;
    xmlctx *ctx_;
    std::string ns_;
    OutputFile &h_, &c_;
    IdentifierMap elements_;
    std::unordered_set<std::string> statics_; // names at namespace scope
    std::unordered_set<const lsxelem *> own_; // the global elements that get classes here
    // The class made for each local element declaration: its name within the namespace.
    std::unordered_map<const lsxelem *, std::string> classOf_;
};

} // namespace

void writeSchemaClasses(const xsd *schema, const std::string &ns, OutputFile &header, OutputFile &source) {
    SchemaWriter(schema, ns, header, source).write();
}

} // namespace quillgen
