// The loader. Locations are resolved against the including document's own location; only files
// are read unless the context allows the network. A document already loaded, or being loaded
// higher up, is not read again, whichever spelling names it.
#include "xml/schema/load/lsxload.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxresolve.h"

#include "quillxml/lpx.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using quillxml::DataText;

namespace {

// Documents may nest this deep through includes and imports.
constexpr uint32_t kMaxDocuments = 2000;

std::string u8(const lsxctx *sctx, const lpxtext *t) {
    return LsxUtf8(sctx, t);
}

DataText kw(lsxctx *sctx, const char *text) {
    return LsxKeywordArg(sctx, text);
}

// The scheme of a URI ("" for a plain path; one letter is a drive, not a scheme).
std::string schemeOf(const std::string &loc) {
    size_t colon = loc.find(':');
    if (colon == std::string::npos || colon < 2)
        return "";
    for (size_t i = 0; i < colon; ++i) {
        char c = loc[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return "";
    }
    std::string s = loc.substr(0, colon);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Location {
    std::string key;  // the normalised form that identifies the document
    bool url = false; // read by the URL's access method: over the network, or a file of another host
};

enum Resolved { kResolved, kRefused, kUnusable, kReported };

// Resolves a location against the directory of the including document (the working directory at
// the top); a file's location is a URI reference, whose escapes the parser decodes into its name.
// kRefused for a network location the context does not allow, kUnusable for one it can never read
// (another scheme), kReported for a file name the parser refused (reported on its context). A
// file URI of another host is read by the parser's access method for files, which refuses it.
Resolved resolveLocation(const lsxctx *sctx, const std::string &loc, const std::string &baseDir,
                         Location &out) {
    std::string scheme = schemeOf(loc);
    if (!scheme.empty() && scheme != "file") {
        if (scheme != "http" && scheme != "https" && scheme != "ftp")
            return kUnusable;
        if (!sctx->allowNetwork)
            return kRefused;
        out.key = loc;
        out.url = true;
        return kResolved;
    }
    char decoded[LPU_BUFSIZE];
    int err = LpxFilePath(sctx->xctx, loc.c_str(), nullptr, decoded, sizeof decoded);
    if (err == 1) {
        out.key = loc;
        out.url = true;
        return kResolved;
    }
    if (err)
        return kReported;
    std::filesystem::path p(decoded);
    if (p.is_relative())
        p = std::filesystem::path(baseDir.empty() ? std::filesystem::current_path().string() : baseDir) / p;
    std::error_code ec;
    std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
    out.key = (ec ? p.lexically_normal() : canon).string();
    return kResolved;
}

// Whether a local document can be read, probed without blocking whatever the path names: kMissing
// for one that cannot be opened (missing, without read permission), kNotRegular with what it is
// for anything but a regular file (a folder, a named pipe, a device, a socket, a file of /proc or
// /sys), which would hold the load up or is no document.
enum Probe { kReadable, kMissing, kNotRegular };

Probe probe(const std::string &path, std::string &what) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket is never opened as a file; it is told by what it is.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            what = "a socket";
            return kNotRegular;
        }
        return kMissing;
    }
    const char *kind = LpxFileNotRegular(fd);
    ::close(fd);
    if (!kind)
        return kReadable;
    what = kind;
    return kNotRegular;
}

class Loader {
public:
    explicit Loader(lsxctx *sctx) : sctx_(sctx) {}
    // One document. at is what names it: an include or import element of a schema document, or
    // a schemaLocation hint of an instance (null for a document the caller names). include, when
    // given, is the including schema's namespace, which a document without targetNamespace adopts
    // and one with another namespace may not have. imported says that ns is the namespace an
    // import names, which the document must have as its own.
    uint32_t document(const std::string &location, const std::string &baseDir, const xmlnode *at,
                      const std::string *ns, const std::string *include, xsd **out, bool imported = false);

private:
    void schemaAttributes(const xmlnode *root);
    uint32_t children(const xmlnode *root, const std::string &dir);
    uint32_t includeOrImport(const xmlnode *node, bool import, const std::string &dir);
    // 0 when a document's targetNamespace tns (null for none) is ns, the namespace its import
    // names; else 355 at the node given.
    uint32_t importedNamespace(const xmlnode *at, const lpxtext *tns, const std::string &ns);

    lsxctx *sctx_;
    // The document node of each document this load has read, by location: its namespaces are
    // filed under that node in the context.
    std::unordered_map<std::string, const xmlnode *> read_;
};

uint32_t Loader::importedNamespace(const xmlnode *at, const lpxtext *tns, const std::string &ns) {
    if (LsxTextBytes(sctx_, tns) == ns)
        return 0;
    return LsxErrorAt(sctx_, at, LSXERR_IMPORT_NS, DataText{tns ? tns : LsxTextFromUtf8(sctx_, "")});
}

uint32_t Loader::document(const std::string &location, const std::string &baseDir, const xmlnode *at,
                          const std::string *ns, const std::string *include, xsd **out, bool imported) {
    Location loc;
    switch (resolveLocation(sctx_, location, baseDir, loc)) {
    case kRefused:
        return LsxErrorAt(sctx_, at, LSXERR_NETWORK_REFUSED, location.c_str());
    case kUnusable:
        return LsxErrorAt(sctx_, at, LSXERR_NOT_URI, DataText{LsxTextFromUtf8(sctx_, location)});
    case kReported:
        return LSXERR_PARSE;
    case kResolved:
        break;
    }
    auto has = [&](const std::vector<std::string> &v) {
        return std::find(v.begin(), v.end(), loc.key) != v.end();
    };
    if (has(sctx_->loaded) || has(sctx_->inProgress)) {
        // Read once; an import naming another namespace than the document has is still refused.
        auto known = read_.find(loc.key);
        if (!imported || !ns || known == read_.end())
            return 0;
        return importedNamespace(at, sctx_->documentNamespaces[known->second].target, *ns);
    }
    if (sctx_->loadDepth >= kMaxDocuments)
        return LsxErrorAt(sctx_, at, LSXERR_BOUND, "schema documents named by include and import",
                          kMaxDocuments);
    // A local document that another names is read only from a regular file; anything else is
    // refused, with what it is. One an include or import names that cannot be opened is left out
    // (only one that is read and is no schema document is an error), and the caller hears of it
    // as a warning; a hint's schema that cannot be opened fails the validation.
    std::string what;
    switch (at && !loc.url ? probe(loc.key, what) : kReadable) {
    case kNotRegular:
        return LsxErrorAt(
            sctx_, at, LSXERR_REFUSED, loc.key.c_str(),
            ("only regular local files are read, and this is " + what + " (no option reads it)").c_str());
    case kMissing:
        if (!include && !imported) // a hint
            return LsxErrorAt(sctx_, at, LSXERR_HINT_UNREADABLE, loc.key.c_str());
        LsxWarnAt(sctx_, at, LSXERR_UNREADABLE, location.c_str(), imported ? "import" : "include");
        return 0;
    case kReadable:
        break;
    }
    xmlctx *clone = LpxCloneContext(sctx_->xctx);
    if (!clone)
        return LSXERR_INTERNAL;
    sctx_->documents.push_back(clone);
    // The parser keeps the name for the locations of its nodes: it lives as long as the context.
    const std::string &name = sctx_->textStore.emplace_back(loc.key);
    uint32_t perr = loc.url
                        ? LpxURIParse(clone, LsxTextFromUtf8(sctx_, name), nullptr, nullptr, nullptr,
                                      LPX_PARSE_DROP_SPACE)
                        : LpxFileParse(clone, name.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_DROP_SPACE);
    if (perr)
        return LSXERR_PARSE;
    const xmlnode *root = LpxGetDocumentElement(clone);
    if (!root || LpxGetNodeType(root) != LPX_ELEMENT_NODE || u8(sctx_, LpxGetNodeLocal(root)) != "schema")
        return LsxErrorAt(sctx_, root, LSXERR_NOT_SCHEMA);

    // The namespace: the caller's, else targetNamespace, else the includer's (a chameleon), else none.
    const xmlnode *doc = LpxGetDocument(clone);
    lsxctx::DocumentNamespaces &names = sctx_->documentNamespaces[doc];
    lpxlist *attrs = LpxGetAttributes(root);
    for (uint32_t i = 0, n = attrs ? LpxNumAttributes(attrs) : 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(attrs, i);
        if (u8(sctx_, LpxGetAttrName(a)) == "targetNamespace")
            names.target = LpxGetAttrValue(a);
    }
    const lpxtext *tns = names.target;
    read_[loc.key] = doc;
    std::string target;
    if (ns)
        target = *ns;
    else if (tns)
        target = LsxTextBytes(sctx_, tns);
    else if (include)
        target = *include;
    if (include && tns && target != *include)
        return LsxErrorAt(sctx_, root, LSXERR_INCLUDE_NS, DataText{tns});
    // An empty targetNamespace is no namespace name: a document without one says so by leaving it out.
    if (tns && LsxTextBytes(sctx_, tns).empty())
        return LsxErrorAt(sctx_, root, LSXERR_BAD_DERIVATION_SET, kw(sctx_, "targetNamespace"),
                          DataText{tns});
    if (imported && ns)
        if (uint32_t code = importedNamespace(root, tns, *ns))
            return code;
    if (include && !tns && !include->empty())
        sctx_->chameleons[doc] = *include;
    xsd *schema = LsxSchemaOf(sctx_, target);
    if (!schema)
        schema = LsxNew(sctx_, target);
    xsd *main = sctx_->main;
    sctx_->main = schema;
    schema->docctx = clone;
    schema->flags &= ~LSX_XSD_RESOLVED; // it gains components
    sctx_->inProgress.push_back(loc.key);
    ++sctx_->loadDepth;
    std::string dir = loc.url ? loc.key.substr(0, loc.key.rfind('/') + 1)
                              : std::filesystem::path(loc.key).parent_path().string();
    schemaAttributes(root);
    uint32_t code = children(root, dir);
    --sctx_->loadDepth;
    sctx_->inProgress.pop_back();
    if (!code)
        code = LsxFirstError(sctx_);
    if (main)
        sctx_->main = main;
    if (!code) {
        sctx_->loaded.push_back(loc.key);
        if (out)
            *out = schema;
    }
    return code;
}

void Loader::schemaAttributes(const xmlnode *root) {
    xsd *s = sctx_->main;
    s->elementFormDefault = 0;
    s->attributeFormDefault = 0;
    s->finalDefault = 0;
    s->blockDefault = 0;
    lpxlist *attrs = LpxGetAttributes(root);
    for (uint32_t i = 0, n = attrs ? LpxNumAttributes(attrs) : 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(attrs, i);
        std::string q = u8(sctx_, LpxGetAttrName(a));
        const lpxtext *value = LpxGetAttrValue(a);
        std::string v = u8(sctx_, value);
        if (q == "xmlns" || q.rfind("xmlns:", 0) == 0 || q == "version" || q == "targetNamespace")
            continue;
        if (q == "id") {
            LsxCheckId(sctx_, root, value);
        } else if (q == "attributeFormDefault" || q == "elementFormDefault") {
            uint32_t &form = q == "attributeFormDefault" ? s->attributeFormDefault : s->elementFormDefault;
            if (v == "qualified")
                form = 1;
            else if (v == "unqualified")
                form = 0;
            else
                LsxErrorAt(sctx_, root, LSXERR_BAD_FORM, kw(sctx_, q.c_str()), DataText{value});
        } else if (q == "finalDefault" || q == "blockDefault") {
            uint32_t allowed = lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_EXTENSION) |
                               lsxDerivBit(LSX_DERIV_RESTRICTION);
            allowed |= q == "finalDefault" ? lsxDerivBit(LSX_DERIV_LIST) | lsxDerivBit(LSX_DERIV_UNION)
                                           : lsxDerivBit(LSX_DERIV_SUBSTITUTION);
            if (!LsxParseDerivationSet(sctx_, value, allowed,
                                       q == "finalDefault" ? s->finalDefault : s->blockDefault))
                LsxErrorAt(sctx_, root, LSXERR_BAD_DERIVATION_SET, kw(sctx_, q.c_str()), DataText{value});
        } else if (LsxIsKeyword(sctx_, LpxGetNodeNamespace(a), LSX_KW_XSI_NS) ||
                   LsxIsKeyword(sctx_, LpxGetNodeNamespace(a), LSX_KW_XML_NS)) {
            std::string local = u8(sctx_, LpxGetNodeLocal(a));
            bool xsi = LsxIsKeyword(sctx_, LpxGetNodeNamespace(a), LSX_KW_XSI_NS);
            if ((xsi && local != "schemaLocation") || (!xsi && local != "lang"))
                LsxErrorAt(sctx_, root, LSXERR_ATTR_NOT_ALLOWED, DataText{LpxGetAttrName(a)});
        } else {
            LsxForeignAttribute(sctx_, root, a, "schema");
        }
    }
}

uint32_t Loader::children(const xmlnode *root, const std::string &dir) {
    xsd *s = sctx_->main;
    return LsxEachChild(sctx_, root, [&](const xmlnode *c, const std::string &local) -> uint32_t {
        uint32_t r = 0;
        if (local == "annotation") {
            r = LsxParseAnnotation(sctx_, c);
        } else if (local == "attribute") {
            lsxattr *a = nullptr;
            if (!(r = LsxParseAttribute(sctx_, c, true, a)))
                s->attributes.push_back(a);
        } else if (local == "attributeGroup") {
            lsxatgrp *g = nullptr;
            if (!(r = LsxParseAttributeGroup(sctx_, c, true, g)))
                s->attributeGroups.push_back(g);
        } else if (local == "complexType" || local == "simpleType") {
            lsxtype *t = nullptr;
            r = local == "complexType" ? LsxParseComplexType(sctx_, c, t) : LsxParseSimpleType(sctx_, c, t);
            if (!r)
                s->types.push_back(t);
        } else if (local == "element") {
            lsxelem *e = nullptr;
            if (!(r = LsxParseElement(sctx_, c, true, e)))
                s->elements.push_back(e);
        } else if (local == "group") {
            lsxgrp *g = nullptr;
            if (!(r = LsxParseGroup(sctx_, c, true, g)) && g->name)
                s->groups.push_back(g);
        } else if (local == "import" || local == "include") {
            // The defaults of the schema element hold for this document only: an included document
            // of the same namespace sets its own while it is read.
            uint32_t forms[] = {s->elementFormDefault, s->attributeFormDefault, s->finalDefault,
                                s->blockDefault};
            r = includeOrImport(c, local == "import", dir);
            sctx_->main = s; // a nested load sets the main schema back to the one it found
            s->elementFormDefault = forms[0], s->attributeFormDefault = forms[1];
            s->finalDefault = forms[2], s->blockDefault = forms[3];
        } else if (local == "notation") {
            r = LsxParseNotation(sctx_, c);
        } else if (local == "redefine") {
            // Accepted and ignored, with its content and the document it names: said as a warning.
            std::string location;
            lpxlist *attrs = LpxGetAttributes(c);
            for (uint32_t i = 0, n = attrs ? LpxNumAttributes(attrs) : 0; i < n; ++i) {
                xmlnode *a = LpxGetChildNode(attrs, i);
                if (u8(sctx_, LpxGetAttrName(a)) == "schemaLocation")
                    location = u8(sctx_, LpxGetAttrValue(a));
            }
            s->ignoredRedefines.push_back(location);
            LsxWarnAt(sctx_, c, LSXERR_REDEFINE_IGNORED, location.c_str());
        } else {
            LsxErrorAt(sctx_, c, LSXERR_NOT_ALLOWED_IN, kw(sctx_, "schema"), DataText{LpxGetTagName(c)});
        }
        return r;
    });
}

uint32_t Loader::includeOrImport(const xmlnode *node, bool import, const std::string &dir) {
    const char *keyword = import ? "import" : "include";
    const lpxtext *location = nullptr, *ns = nullptr;
    lpxlist *attrs = LpxGetAttributes(node);
    for (uint32_t i = 0, n = attrs ? LpxNumAttributes(attrs) : 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(attrs, i);
        std::string q = u8(sctx_, LpxGetAttrName(a));
        if (q == "schemaLocation")
            location = LpxGetAttrValue(a);
        else if (import && q == "namespace")
            ns = LpxGetAttrValue(a);
        else if (q == "id")
            LsxCheckId(sctx_, node, LpxGetAttrValue(a));
        else if (q != "xmlns" && q.rfind("xmlns:", 0) != 0)
            LsxForeignAttribute(sctx_, node, a, keyword);
    }
    std::string nsBytes = ns ? std::string(LsxTextBytes(sctx_, ns)) : std::string();
    if (import)
        sctx_->documentNamespaces[LpxGetOwnerDocument(const_cast<xmlnode *>(node))].imports.push_back(
            nsBytes);
    xsd *s = sctx_->main;
    if (!import && !location)
        return LsxErrorAt(sctx_, node, LSXERR_ATTR_REQUIRED, kw(sctx_, "schemaLocation"));
    if (import && ((ns && LsxTextBytes(sctx_, ns) == s->target) || (!ns && s->target.empty())))
        LsxErrorAt(sctx_, node, LSXERR_IMPORT_OWN_NS);
    if (uint32_t walk =
            LsxEachChild(sctx_, node, [&](const xmlnode *c, const std::string &local) -> uint32_t {
                if (local != "annotation")
                    LsxErrorAt(sctx_, c, LSXERR_NOT_ALLOWED_IN, kw(sctx_, keyword),
                               DataText{LpxGetTagName(c)});
                return 0;
            }))
        return walk;
    if (!location)
        return 0; // the namespace's schema must come from another load
    std::string includer = s->target;
    return document(u8(sctx_, location), dir, node, import ? &nsBytes : nullptr, import ? nullptr : &includer,
                    nullptr, import);
}

} // namespace

LsxSnapshot LsxTakeSnapshot(const lsxctx *sctx) {
    LsxSnapshot s;
    for (xsd *x : sctx->schemas)
        s.schemas.push_back({x, x->types.size(), x->elements.size(), x->attributes.size(), x->groups.size(),
                             x->attributeGroups.size(), x->constraintsByName.size(),
                             x->ignoredRedefines.size(), x->flags});
    s.typeStore = sctx->typeStore.size();
    s.elemStore = sctx->elemStore.size();
    s.cnstrStore = sctx->cnstrStore.size();
    s.loaded = sctx->loaded.size();
    s.notations = sctx->notations;
    s.main = sctx->main;
    return s;
}

void LsxRollBack(lsxctx *sctx, const LsxSnapshot &snap) {
    for (size_t i = snap.typeStore; i < sctx->typeStore.size(); ++i)
        sctx->typeStore[i].flags |= LSX_TYPE_FAILED;
    auto failedType = [](const lsxtype *t) { return (t->flags & LSX_TYPE_FAILED) != 0; };
    for (size_t i = 0; i < snap.typeStore; ++i) {
        auto &d = sctx->typeStore[i].derived;
        d.erase(std::remove_if(d.begin(), d.end(), failedType), d.end());
    }
    std::unordered_map<const lsxelem *, bool> freshElements;
    for (size_t i = snap.elemStore; i < sctx->elemStore.size(); ++i)
        freshElements[&sctx->elemStore[i]] = true;
    std::unordered_set<const lsxcnstr *> fresh;
    for (size_t i = snap.cnstrStore; i < sctx->cnstrStore.size(); ++i)
        fresh.insert(&sctx->cnstrStore[i]);
    for (size_t i = 0; i < snap.elemStore; ++i) {
        auto &subs = sctx->elemStore[i].substitutes;
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                                  [&](const lsxelem *e) { return freshElements.count(e); }),
                   subs.end());
    }
    std::vector<xsd *> made;
    for (xsd *x : sctx->schemas) {
        auto it = std::find_if(snap.schemas.begin(), snap.schemas.end(),
                               [&](const LsxSnapshot::Sizes &z) { return z.schema == x; });
        if (it == snap.schemas.end()) {
            made.push_back(x);
            continue;
        }
        x->types.resize(it->types);
        x->elements.resize(it->elements);
        x->attributes.resize(it->attributes);
        x->groups.resize(it->groups);
        x->attributeGroups.resize(it->attributeGroups);
        x->ignoredRedefines.resize(it->redefines);
        // The identity constraints the load filed go with it, so that no keyref finds them.
        for (auto c = x->constraintsByName.begin(); c != x->constraintsByName.end();)
            c = fresh.count(c->second) ? x->constraintsByName.erase(c) : std::next(c);
        x->flags = it->flags;
        if (!(x->flags & LSX_XSD_BUILTIN))
            LsxBuildTables(sctx, x, false);
    }
    for (xsd *x : made)
        LsxDiscard(sctx, x);
    sctx->loaded.resize(snap.loaded);
    sctx->inProgress.clear();
    sctx->notations = snap.notations;
    sctx->main = snap.main;
}

void LsxDiscard(lsxctx *sctx, xsd *schema) {
    sctx->byNamespace.erase(schema->target);
    sctx->schemas.erase(std::remove(sctx->schemas.begin(), sctx->schemas.end(), schema), sctx->schemas.end());
    schema->flags |= LSX_XSD_FAILED;
    if (sctx->main == schema)
        sctx->main = nullptr;
}

uint32_t LsxLoadTop(lsxctx *sctx, const std::string &location, const std::string *ns, xsd **out,
                    const xmlnode *hint) {
    LsxSnapshot snap = LsxTakeSnapshot(sctx);
    xsd *schema = nullptr;
    bool before = false;
    uint32_t code = LsxBounded(sctx, [&]() -> uint32_t {
        Loader loader(sctx);
        if (uint32_t r = loader.document(location, "", hint, ns, nullptr, &schema))
            return r;
        if (!schema)
            return before = true, 0;
        // The main schema of a context is that of its first successful load.
        if (!snap.main)
            sctx->main = schema;
        for (size_t i = 0; i < sctx->schemas.size(); ++i)
            if (!(sctx->schemas[i]->flags & (LSX_XSD_RESOLVED | LSX_XSD_BUILTIN)))
                if (uint32_t r = LsxResolveSchema(sctx, sctx->schemas[i]))
                    return r;
        return LsxFirstError(sctx);
    });
    if (before) {
        // Loaded before: nothing to do, and the out argument is left as it was.
        return 0;
    }
    if (code) {
        LsxRollBack(sctx, snap);
        return code;
    }
    if (out)
        *out = schema;
    return 0;
}
