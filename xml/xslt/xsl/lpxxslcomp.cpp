// The stylesheet compiler: reads a parsed stylesheet document into templates, global variables and
// instruction trees, parsing every expression, pattern and attribute value template once.
#include "xml/xslt/xpath/lpxxplex.h"
#include "xml/xslt/xsl/lpxxslint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

namespace quillxml::xslt {

void fail(int number, std::string detail) {
    throw XslError{number, std::move(detail)};
}

Instr::~Instr() {
    if (body.empty() && params.empty())
        return;
    std::vector<std::vector<Instr>> pending;
    pending.push_back(std::move(body));
    pending.push_back(std::move(params));
    while (!pending.empty()) {
        std::vector<Instr> list = std::move(pending.back());
        pending.pop_back();
        for (Instr &i : list) {
            if (!i.body.empty())
                pending.push_back(std::move(i.body));
            if (!i.params.empty())
                pending.push_back(std::move(i.params));
        }
    }
}

std::string namespaceOf(xmlnode *at, const std::string &prefix) {
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    std::string name = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (xmlnode *n = at; n && xpath::typeOf(n) == LPX_ELEMENT_NODE; n = xpath::parentOf(n))
        if (const lpxtext *v = LpxGetAttribute(n, asData(name)))
            return text(v);
    return {};
}

void checkQName(const std::string &q) {
    auto ncname = [](const std::string &s) {
        if (s.empty())
            return false;
        for (size_t k = 0; k < s.size(); ++k) {
            unsigned char ch = static_cast<unsigned char>(s[k]);
            bool start = std::isalpha(ch) || ch == '_' || ch >= 0x80;
            if (!(start || (k > 0 && (std::isdigit(ch) || ch == '-' || ch == '.'))))
                return false;
        }
        return true;
    };
    size_t colon = q.find(':');
    bool ok =
        colon == std::string::npos ? ncname(q) : ncname(q.substr(0, colon)) && ncname(q.substr(colon + 1));
    if (!ok)
        fail(ErrBadName, "\"" + q + "\" is not a QName");
}

namespace {

using namespace quillxml::xpath;

bool isXsl(const xmlnode *n) {
    return typeOf(n) == LPX_ELEMENT_NODE && text(uriOf(n)) == XslNamespace;
}

bool isSpace(const std::string &s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

class Compiler {
public:
    Compiler(xmlctx *ctx, std::string path, bool network)
        : ctx_(ctx), path_(std::move(path)), network_(network) {
        xp_ = LpxMakeXPathCtx(ctx, LpxGetDocumentElement(ctx), LpxGetDocument(ctx), nullptr, 0, nullptr);
    }
    ~Compiler() { LpxFreeXPathCtx(xp_); }
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;

    std::unique_ptr<Stylesheet> run() {
        module(ctx_, path_.empty() ? "./" : path_);
        for (auto &t : sheet_->templates) {
            resolveCalls(t->params);
            resolveCalls(t->body);
        }
        for (auto &g : sheet_->globals)
            resolveCalls(g.body);
        for (auto &[name, set] : sheet_->attributeSets)
            for (AttributeSet::Definition &d : set.definitions)
                resolveCalls(d.attrs);
        checkSetsDeclared();
        checkSetCycles();
        indexRules();
        expandSets();
        return std::move(sheet_);
    }

private:
    // The module's xsl:stylesheet element, or the literal result element that makes the whole
    // module one template for the root node (marked by its xsl:version attribute).
    static xmlnode *topOf(xmlctx *ctx) {
        xmlnode *top = LpxGetDocumentElement(ctx);
        if (top && !isXsl(top) && LpxGetAttributeNS(top, asData(XslNamespace), asData("version")))
            return top;
        if (!top || !isXsl(top) || (text(localOf(top)) != "stylesheet" && text(localOf(top)) != "transform"))
            fail(ErrStylesheet, "the document element is not xsl:stylesheet");
        return top;
    }

    // A module: its imports first, each with a lower precedence than everything after it, then its
    // own top-level elements, with included modules standing in place at the same precedence.
    void module(xmlctx *ctx, const std::string &path) {
        sheet_->modulePaths[ctx] = ctx == ctx_ ? path_ : path;
        stack_.push_back(moduleKey(path));
        std::vector<std::pair<xmlctx *, std::string>> imports;
        collectImports(topOf(ctx), path, imports);
        int importedFrom = precedence_ + 1;
        for (auto &[imported, where] : imports)
            module(imported, where);
        int precedence = ++precedence_;
        int outer = importedFrom_;
        importedFrom_ = importedFrom;
        contents(topOf(ctx), path, precedence);
        importedFrom_ = outer;
        stack_.pop_back();
    }

    void collectImports(xmlnode *top, const std::string &path,
                        std::vector<std::pair<xmlctx *, std::string>> &out) {
        bool others = false;
        if (!isXsl(top))
            return; // a literal result element as the module imports nothing
        for (xmlnode *n = firstChild(top); n; n = nextSibling(n)) {
            if (typeOf(n) != LPX_ELEMENT_NODE)
                continue;
            std::string local = isXsl(n) ? text(localOf(n)) : "";
            others = others || local != "import";
            if (local == "import") {
                if (others)
                    fail(ErrNotAllowed, "xsl:import after other top-level elements");
                std::string where = resolveHref(path, required(n, "href"));
                out.emplace_back(load(where), where);
            } else if (local == "include") {
                std::string where = resolveHref(path, required(n, "href"));
                xmlctx *included = load(where);
                stack_.push_back(moduleKey(where));
                collectImports(topOf(included), where, out);
                stack_.pop_back();
            }
        }
    }

    void contents(xmlnode *top, const std::string &path, int precedence) {
        // A module of a later version is read forwards-compatibly: an unknown instruction runs
        // its xsl:fallback children instead of being refused.
        bool outer = forwards_;
        if (!isXsl(top)) {
            simplified(top, precedence);
            forwards_ = outer;
            return;
        }
        if (!has(top, "version"))
            fail(ErrMissing, "xsl:" + text(localOf(top)) + " needs the attribute version");
        if (std::isnan(strToNum(attr(top, "version"))))
            fail(ErrBadValue, "version=\"" + attr(top, "version") + "\" is not a number");
        forwards_ = attr(top, "version") != "1.0";
        checkAttributes(top, forwards_);
        prefixes(top, attr(top, "exclude-result-prefixes"));
        prefixes(top, attr(top, "extension-element-prefixes"), true);
        for (xmlnode *n = firstChild(top); n; n = nextSibling(n)) {
            if (isXsl(n))
                checkAttributes(n, forwards_);
            if (isXsl(n) && text(localOf(n)) == "include") {
                std::string where = resolveHref(path, attr(n, "href"));
                xmlctx *included = load(where);
                sheet_->modulePaths[included] = where;
                stack_.push_back(moduleKey(where));
                contents(topOf(included), where, precedence);
                stack_.pop_back();
            } else if (!(isXsl(n) && text(localOf(n)) == "import")) {
                precedenceNow_ = precedence;
                topLevel(n);
            }
        }
        forwards_ = outer;
    }

    // A literal result element as the whole module: one template for the root node.
    void simplified(xmlnode *top, int precedence) {
        const lpxtext *version = LpxGetAttributeNS(top, asData(XslNamespace), asData("version"));
        forwards_ = text(version) != "1.0";
        auto t = std::make_unique<Template>();
        t->position = position_++;
        t->precedence = precedence;
        t->importedFrom = precedence; // the module imports nothing
        const Expr *root = expr(top, "/");
        t->match.push_back({root, defaultPriority(root)});
        scope_.clear();
        t->body.push_back(literal(top));
        sheet_->templates.push_back(std::move(t));
    }

    // A list of namespace prefixes (exclude-result-prefixes, extension-element-prefixes): each one
    // "#default" or a prefix declared where the list stands. Their namespace URIs.
    std::vector<std::string> prefixes(xmlnode *at, const std::string &list, bool extension = false) {
        std::vector<std::string> uris;
        for (const std::string &p : words(list)) {
            std::string uri = namespaceOf(at, p == "#default" ? "" : p);
            if (uri.empty() && (p != "#default" || extension))
                fail(ErrPrefixNs, "the prefix " + p + " is not declared");
            uris.push_back(uri);
        }
        return uris;
    }

    // Whether an element outside the XSLT namespace is an extension instruction: its namespace is
    // named by extension-element-prefixes on its module's xsl:stylesheet or by
    // xsl:extension-element-prefixes on it or a literal result element around it.
    bool isExtension(xmlnode *n) {
        std::string uri = text(uriOf(n));
        const std::string *defaultNs = uri.empty() ? nearest(defaultNs_, n, "xmlns") : nullptr;
        if (uri.empty() && (!defaultNs || defaultNs->empty()))
            return false;
        for (xmlnode *a = n; a && typeOf(a) == LPX_ELEMENT_NODE; a = parentOf(a)) {
            const lpxtext *list =
                isXsl(a) ? (typeOf(parentOf(a)) == LPX_DOCUMENT_NODE
                                ? LpxGetAttribute(a, asData("extension-element-prefixes"))
                                : nullptr)
                         : LpxGetAttributeNS(a, asData(XslNamespace), asData("extension-element-prefixes"));
            if (!list)
                continue;
            std::vector<std::string> uris = prefixes(a, text(list));
            if (std::count(uris.begin(), uris.end(), uri))
                return true;
        }
        return false;
    }

    // An extension instruction, which this processor implements none of: it runs its xsl:fallback
    // children, and is an error when instantiated without one.
    Instr extension(xmlnode *n) {
        Instr i;
        i.op = Op::Fallback;
        i.at = n;
        i.text = text(nameOf(n));
        fallbacks(n, i);
        return i;
    }

    void fallbacks(xmlnode *n, Instr &i) {
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
            if (isXsl(c) && text(localOf(c)) == "fallback") {
                i.hasFallback = true;
                for (Instr &k : body(firstChild(c)))
                    i.body.push_back(std::move(k));
            }
    }

    // Whether an address is a URL of the network (http, https, ftp).
    static bool onNetwork(const std::string &address) {
        size_t colon = address.find("://");
        if (colon == std::string::npos)
            return false;
        std::string scheme = address.substr(0, colon);
        for (char &c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return scheme == "http" || scheme == "https" || scheme == "ftp";
    }

    // The module an href names, against the module it stands in: a URL of the network as written,
    // or resolved against a module read from one; a local path otherwise (a file URL's path, an
    // absolute path, or a path relative to the module's folder), its escapes decoded as the parser
    // decodes every file name. The path of a local module is the file's name; the caller's base
    // may be a file URL.
    static std::string resolveHref(const std::string &base, const std::string &href) {
        if (onNetwork(href))
            return href;
        if (onNetwork(base)) {
            char bw[LPU_BUFSIZE], rw[LPU_BUFSIZE], out[LPU_BUFSIZE], resolved[LPU_BUFSIZE];
            lpuparts bp, rp, res;
            if (!lpuparse(base.c_str(), bw, &bp) || !lpuparse(href.c_str(), rw, &rp) ||
                !lpuresolve(&bp, &rp, &res, out) || !lpucompose(&res, resolved))
                fail(ErrLoad, href + " cannot be resolved against " + base);
            return resolved;
        }
        char path[LPU_BUFSIZE];
        int err = LpxFilePath(nullptr, href.c_str(), nullptr, path, sizeof path);
        if (err == 1)
            fail(ErrModuleRefused, href + " names no file of this host; modules are read from local files "
                                          "and, when allowed, from the network");
        if (err == LPXERR_FILE_NAME)
            fail(LPXERR_FILE_NAME, href);
        if (err)
            fail(ErrLoad, href);
        if (path[0] == '/')
            return path;
        std::string folder = base;
        char basePath[LPU_BUFSIZE];
        if (folder.rfind("file:", 0) == 0 &&
            LpxFilePath(nullptr, base.c_str(), nullptr, basePath, sizeof basePath) == 0)
            folder = basePath;
        size_t slash = folder.rfind('/');
        return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + path;
    }

    // What a module is known by: a URL as it stands; a path in its absolute, normalised form, with
    // symbolic links followed where they exist, so that "./self.xsl" and "self.xsl" are one module.
    static std::string moduleKey(const std::string &path) {
        if (onNetwork(path))
            return path;
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(path, ec);
        if (ec)
            return path;
        std::filesystem::path r = std::filesystem::weakly_canonical(p, ec);
        return (ec ? p.lexically_normal() : r).string();
    }

    // A module is the stylesheet's own program, read from wherever it lies on this machine, but
    // only from a regular file: a named pipe or a terminal would hold the compilation up, a device
    // or a file of /proc is no stylesheet. A module on the network is read only when the caller
    // allows it.
    void checkModule(const std::string &where) const {
        if (onNetwork(where)) {
            if (!network_)
                fail(ErrModuleRefused, where + " is on the network, from which stylesheet modules are read "
                                               "only when the caller allows it");
            return;
        }
        // What cannot be opened at all (missing) is the parse's to report.
        if (const char *what = LpxPathNotRegular(where.c_str()))
            fail(ErrModuleRefused,
                 where + " is " + what + "; stylesheet modules are read from regular files only");
    }

    // The parsed module at path, read once; a module met again while it is being read is a cycle.
    xmlctx *load(const std::string &path) {
        std::string key = moduleKey(path);
        if (std::count(stack_.begin(), stack_.end(), key))
            fail(ErrModuleCycle, path + " includes or imports itself");
        auto known = loaded_.find(key);
        if (known != loaded_.end())
            return known->second;
        checkModule(path);
        xmlctx *ctx = LpxCloneContext(ctx_);
        if (!ctx)
            fail(ErrLoad, path);
        sheet_->modules.emplace_back(ctx);
        const std::string &name = sheet_->moduleNames.emplace_back(path);
        // A module that cannot be read is one error, which says why.
        HeldParseMessage held(ctx);
        uint32_t err = onNetwork(name) ? LpxURIParse(ctx, asData(name), nullptr, nullptr, nullptr, 0)
                                       : LpxFileParse(ctx, name.c_str(), nullptr, nullptr, nullptr, 0);
        if (err != 0)
            fail(ErrLoad, path + " (" + held.why(err) + ")");
        loaded_[key] = ctx;
        return ctx;
    }

    std::string attr(xmlnode *n, const char *name) { return text(LpxGetAttribute(n, asData(name))); }
    bool has(xmlnode *n, const char *name) { return LpxGetAttribute(n, asData(name)) != nullptr; }
    std::string required(xmlnode *n, const char *name) {
        if (!has(n, name))
            fail(ErrMissing, "xsl:" + text(localOf(n)) + " needs the attribute " + name);
        return attr(n, name);
    }

    // A QName in the stylesheet as the XPath parser keys names: URI ':' local, or local alone.
    std::string expandedName(xmlnode *at, const std::string &qname) {
        checkQName(qname);
        size_t colon = qname.find(':');
        if (colon == std::string::npos)
            return qname;
        std::string prefix = qname.substr(0, colon);
        std::string uri = namespaceOf(at, prefix);
        if (uri.empty())
            fail(ErrPrefixNs, "prefix " + prefix + " is not declared");
        return uri + ":" + qname.substr(colon + 1);
    }

    static constexpr const char *LaterGrammar = "expression-of-a-later-version";

    const Expr *expr(xmlnode *at, const std::string &source) {
        xp_->nsNode = at;
        try {
            sheet_->trees.emplace_back(parse(*xp_, source));
        } catch (const XPathError &e) {
            if (!forwards_)
                fail(e.number, "in \"" + source + "\": " + e.detail);
            // Read forwards-compatibly, an expression of a later grammar is an error only when it
            // is evaluated: it stands as a call of a function no version has.
            sheet_->trees.emplace_back(parse(*xp_, std::string(LaterGrammar) + "()"));
        }
        return sheet_->trees.back()->root;
    }

    Avt avt(xmlnode *at, const std::string &s) {
        Avt a;
        std::string lit;
        for (size_t i = 0; i < s.size(); ++i) {
            char ch = s[i];
            if (ch == '}') {
                if (i + 1 < s.size() && s[i + 1] == '}') {
                    lit += '}';
                    ++i;
                    continue;
                }
                fail(ErrAvtBrace, "a single '}' in \"" + s + "\"");
            }
            if (ch != '{') {
                lit += ch;
                continue;
            }
            if (i + 1 < s.size() && s[i + 1] == '{') {
                lit += '{';
                ++i;
                continue;
            }
            // The expression runs to the first '}' outside a literal.
            size_t j = i + 1;
            char quote = 0;
            for (; j < s.size(); ++j) {
                if (quote) {
                    if (s[j] == quote)
                        quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '}') {
                    break;
                }
            }
            if (j >= s.size())
                fail(ErrAvtOpen, "an expression not closed by '}' in \"" + s + "\"");
            if (!lit.empty())
                a.parts.push_back({std::move(lit), nullptr});
            lit.clear();
            a.parts.push_back({{}, expr(at, s.substr(i + 1, j - i - 1))});
            i = j;
        }
        if (!lit.empty())
            a.parts.push_back({std::move(lit), nullptr});
        return a;
    }

    void topLevel(xmlnode *n) {
        uint32_t type = typeOf(n);
        if ((type == LPX_TEXT_NODE || type == LPX_CDATA_NODE) && !isSpace(text(valueOf(n))))
            fail(ErrNotAllowed, "text at the top level of the stylesheet");
        if (type == LPX_ELEMENT_NODE && !isXsl(n) && text(uriOf(n)).empty())
            fail(ErrNotAllowed, "the top-level element " + text(nameOf(n)) + " is in no namespace");
        if (!isXsl(n))
            return; // top-level elements of other namespaces are ignored
        std::string local = text(localOf(n));
        if (local == "template") {
            templateElement(n);
        } else if (local == "variable" || local == "param") {
            sheet_->globals.push_back(variable(n, local == "param"));
            auto [it, added] = globalPrecedence_.emplace(sheet_->globals.back().text, precedenceNow_);
            if (!added && it->second == precedenceNow_)
                fail(ErrTwice,
                     "two top-level variables named " + it->first + " of the same import precedence");
            it->second = std::max(it->second, precedenceNow_);
        } else if (local == "attribute-set") {
            attributeSet(n);
        } else if (local == "strip-space" || local == "preserve-space") {
            for (const std::string &test : words(required(n, "elements"))) {
                double priority = test == "*"                                               ? -0.5
                                  : test.size() > 2 && test.substr(test.size() - 2) == ":*" ? -0.25
                                                                                            : 0;
                sheet_->spaceRules.push_back(
                    {expr(n, test), priority, precedenceNow_, local == "preserve-space"});
            }
        } else if (local == "namespace-alias") {
            auto uriOf = [&](const char *which) {
                std::string prefix = required(n, which);
                std::string uri = namespaceOf(n, prefix == "#default" ? "" : prefix);
                if (uri.empty() && prefix != "#default")
                    fail(ErrPrefixNs, "xsl:namespace-alias " + std::string(which) + "=\"" + prefix +
                                          "\" is not a declared prefix");
                return uri;
            };
            std::string from = uriOf("stylesheet-prefix"), to = uriOf("result-prefix");
            sheet_->aliases[from] = to; // the last one compiled wins; "" is no namespace
        } else if (local == "output") {
            output(n);
        } else if (local == "decimal-format") {
            decimalFormat(n);
        } else if (local == "key") {
            key(n);
        } else if (!forwards_) {
            fail(ErrNotAllowed, "xsl:" + local + " at the top level");
        } // else an element of a later version, ignored with its content
    }

    // Declarations of one name add up: a node is found by any of them.
    void key(xmlnode *n) {
        KeyDef d;
        d.at = n;
        std::string name = expandedName(n, required(n, "name"));
        std::string match = required(n, "match");
        splitUnion(pattern(n, "xsl:key match", match), d.match);
        d.use = expr(n, required(n, "use"));
        for (const Expr *a : d.match)
            patternReads(a, match);
        if (mentions(d.use, isVariable))
            fail(ErrNotAllowed, "the use expression of xsl:key reads a variable");
        // A key defined through keys could need itself.
        for (const Expr *a : d.match)
            if (mentions(a, isKeyCall))
                fail(ErrNotAllowed, "the pattern \"" + match + "\" of xsl:key calls key()");
        if (mentions(d.use, isKeyCall))
            fail(ErrNotAllowed, "the use expression of xsl:key calls key()");
        sheet_->keys[name].push_back(std::move(d));
    }

    SortKey sortKey(xmlnode *n) {
        checkAttributes(n, forwards_);
        SortKey k;
        k.at = n;
        k.select = expr(n, has(n, "select") ? attr(n, "select") : ".");
        k.dataType = avt(n, attr(n, "data-type"));
        k.order = avt(n, attr(n, "order"));
        k.lang = avt(n, attr(n, "lang"));
        k.caseOrder = avt(n, attr(n, "case-order"));
        // A value given as plain text is checked now; one computed is checked when the sort runs.
        auto oneOf = [&](const char *name, std::initializer_list<const char *> words) {
            if (!has(n, name) || !avt(n, attr(n, name)).constant())
                return;
            std::string v = attr(n, name);
            for (const char *w : words)
                if (v == w)
                    return;
            if (std::string(name) == "data-type" && v.find(':') != std::string::npos)
                return expandedName(n, v), void(); // a data type of another namespace
            fail(ErrBadValue, "xsl:sort " + std::string(name) + "=\"" + v + "\"");
        };
        oneOf("data-type", {"text", "number"});
        oneOf("order", {"ascending", "descending"});
        oneOf("case-order", {"upper-first", "lower-first"});
        auto plain = [](const Avt &a) { return a.parts.empty() ? std::string() : a.parts[0].text; };
        std::string type = plain(k.dataType), cases = plain(k.caseOrder);
        if (k.dataType.constant() && k.lang.constant() && k.caseOrder.constant() &&
            (type.empty() || type == "text"))
            k.collation = openCollation(plain(k.lang), cases == "upper-first"   ? 1
                                                       : cases == "lower-first" ? 2
                                                                                : 0);
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
            if (!skippable(c))
                fail(ErrNotAllowed, "content in xsl:sort");
        return k;
    }

    static std::vector<std::string> words(const std::string &list) {
        std::vector<std::string> out;
        size_t p = 0;
        while (p < list.size()) {
            size_t b = list.find_first_not_of(" \t\r\n", p);
            if (b == std::string::npos)
                break;
            size_t e = list.find_first_of(" \t\r\n", b);
            out.push_back(list.substr(b, e == std::string::npos ? std::string::npos : e - b));
            p = e == std::string::npos ? list.size() : e;
        }
        return out;
    }

    std::vector<std::string> useSets(xmlnode *n, bool literal) {
        const lpxtext *v = literal ? LpxGetAttributeNS(n, asData(XslNamespace), asData("use-attribute-sets"))
                                   : LpxGetAttribute(n, asData("use-attribute-sets"));
        std::vector<std::string> out;
        for (const std::string &name : words(text(v)))
            out.push_back(expandedName(n, name));
        return out;
    }

    // Sets of one name merge: their definitions add up in compile order.
    void attributeSet(xmlnode *n) {
        if (!has(n, "name"))
            fail(ErrNoSetName, "xsl:attribute-set needs the attribute name");
        AttributeSet::Definition &d =
            sheet_->attributeSets[expandedName(n, attr(n, "name"))].definitions.emplace_back();
        d.uses = useSets(n, false);
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c)) {
            if (skippable(c))
                continue;
            if (!isXsl(c) || text(localOf(c)) != "attribute")
                fail(ErrNotAllowed, "a child of xsl:attribute-set other than xsl:attribute");
            d.attrs.push_back(instruction(c));
        }
    }

    // Every use of an attribute set names one the stylesheet declares.
    void checkSetsDeclared() {
        auto check = [&](const std::vector<std::string> &names) {
            for (const std::string &name : names)
                if (!sheet_->attributeSets.count(name))
                    fail(ErrNoSet, "no attribute set is named " + name);
        };
        for (const auto &[name, set] : sheet_->attributeSets)
            for (const AttributeSet::Definition &d : set.definitions) {
                check(d.uses);
                check(nestedSets(d.attrs));
            }
        for (auto &t : sheet_->templates) {
            check(nestedSets(t->params));
            check(nestedSets(t->body));
        }
        check(nestedSets(sheet_->globals));
    }

    // The attribute sets that instructions and those inside them use.
    static std::vector<std::string> nestedSets(const std::vector<Instr> &list) {
        std::vector<std::string> out;
        std::vector<const std::vector<Instr> *> todo{&list};
        while (!todo.empty()) {
            const std::vector<Instr> *l = todo.back();
            todo.pop_back();
            for (const Instr &i : *l) {
                out.insert(out.end(), i.useSets.begin(), i.useSets.end());
                todo.push_back(&i.body);
                todo.push_back(&i.params);
            }
        }
        return out;
    }

    // A set that uses itself, directly or through others (also through an xsl:copy or xsl:element
    // inside one of its attributes), is refused before anything runs.
    void checkSetCycles() {
        std::map<std::string, std::vector<std::string>> used;
        for (const auto &[name, set] : sheet_->attributeSets)
            for (const AttributeSet::Definition &d : set.definitions) {
                used[name].insert(used[name].end(), d.uses.begin(), d.uses.end());
                for (std::string &u : nestedSets(d.attrs))
                    used[name].push_back(std::move(u));
            }
        std::map<std::string, int> state; // 1 on the path, 2 done
        std::vector<std::pair<const std::string *, size_t>> stack;
        for (const auto &[name, set] : sheet_->attributeSets) {
            if (state[name])
                continue;
            state[name] = 1;
            stack.emplace_back(&name, 0);
            while (!stack.empty()) {
                auto &[current, next] = stack.back();
                const std::vector<std::string> &uses = used.at(*current);
                if (next == uses.size()) {
                    state[*current] = 2;
                    stack.pop_back();
                    continue;
                }
                const std::string &u = uses[next++];
                if (!sheet_->attributeSets.count(u) || state[u] == 2)
                    continue;
                if (state[u] == 1)
                    fail(ErrSetCycle, "the attribute set " + u + " uses itself");
                state[u] = 1;
                stack.emplace_back(&u, 0);
            }
        }
    }

    // Gives every instruction that uses attribute sets the attributes they make, in order. The
    // sets a set uses come before its own attributes, and a set used again applies only at its last
    // use: the attributes of an earlier use are set again by the later one, in the same focus and
    // with only the globals in sight. So each set is expanded once per list, however often the sets
    // use one another (a0 using a1 twice, a1 using a2 twice ... would otherwise double per level).
    void expandSets() {
        std::map<std::vector<std::string>, std::vector<const Instr *>> expanded;
        std::vector<std::vector<Instr> *> todo;
        for (auto &t : sheet_->templates) {
            todo.push_back(&t->params);
            todo.push_back(&t->body);
        }
        todo.push_back(&sheet_->globals);
        for (auto &[name, set] : sheet_->attributeSets)
            for (AttributeSet::Definition &d : set.definitions)
                todo.push_back(&d.attrs);
        while (!todo.empty()) {
            std::vector<Instr> *list = todo.back();
            todo.pop_back();
            for (Instr &i : *list) {
                if (!i.useSets.empty()) {
                    auto [it, added] = expanded.try_emplace(i.useSets);
                    if (added)
                        it->second = attributesOf(i.useSets);
                    i.setAttributes = it->second;
                }
                todo.push_back(&i.body);
                todo.push_back(&i.params);
            }
        }
    }

    // The attributes of the sets named, walked backwards so that the first time a set is met is its
    // last use; the compiler refused cycles, and a name with no set adds nothing. A set's definitions
    // apply in compile order (import precedence), each its used sets first, then its own attributes.
    std::vector<const Instr *> attributesOf(const std::vector<std::string> &names) {
        std::vector<const Instr *> backwards;
        std::set<const AttributeSet *> seen;
        // A frame walks either a list of set names or a set's definitions, from the end.
        struct Frame {
            const std::vector<std::string> *names;
            const AttributeSet *set;
            size_t left;
        };
        std::vector<Frame> stack{{&names, nullptr, names.size()}};
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.left == 0) {
                stack.pop_back();
                continue;
            }
            if (top.set) {
                const AttributeSet::Definition &d = top.set->definitions[--top.left];
                for (auto a = d.attrs.rbegin(); a != d.attrs.rend(); ++a)
                    backwards.push_back(&*a);
                stack.push_back({&d.uses, nullptr, d.uses.size()});
                continue;
            }
            auto it = sheet_->attributeSets.find((*top.names)[--top.left]);
            if (it == sheet_->attributeSets.end() || !seen.insert(&it->second).second)
                continue;
            stack.push_back({nullptr, &it->second, it->second.definitions.size()});
        }
        return {backwards.rbegin(), backwards.rend()};
    }

    void output(xmlnode *n) {
        OutputSettings &o = sheet_->output;
        o.declared = true;
        auto yesNo = [&](const char *name, bool &field) {
            if (!has(n, name))
                return;
            std::string v = attr(n, name);
            if ((v != "yes" && v != "no") && forwards_)
                return; // a value of a later version
            if (v != "yes" && v != "no")
                fail(ErrInternal, std::string("xsl:output ") + name + "=\"" + v + "\"");
            field = v == "yes";
        };
        if (has(n, "method")) {
            std::string m = attr(n, "method");
            o.method = m == "xml" ? 1 : m == "text" ? 2 : m == "html" ? 3 : 0;
        }
        for (auto [name, field] : {std::pair{"version", &o.version},
                                   {"encoding", &o.encoding},
                                   {"doctype-public", &o.doctypePublic},
                                   {"doctype-system", &o.doctypeSystem},
                                   {"media-type", &o.mediaType}})
            if (has(n, name))
                *field = attr(n, name);
        yesNo("omit-xml-declaration", o.omitDeclaration);
        yesNo("indent", o.indent);
        if (has(n, "standalone")) {
            bool yes = false;
            yesNo("standalone", yes);
            o.standalone = yes ? 2 : 1;
        }
        for (const std::string &name : words(attr(n, "cdata-section-elements"))) {
            std::string key = expandedName(n, name);
            if (name.find(':') == std::string::npos && !namespaceOf(n, "").empty())
                key = namespaceOf(n, "") + ":" + name; // unprefixed names take the default namespace
            if (!std::count(o.cdataElements.begin(), o.cdataElements.end(), key))
                o.cdataElements.push_back(key);
        }
    }

    void templateElement(xmlnode *n) {
        auto t = std::make_unique<Template>();
        t->position = position_++;
        t->precedence = precedenceNow_;
        t->importedFrom = importedFrom_;
        if (!has(n, "match") && !has(n, "name"))
            fail(ErrMissing, "xsl:template needs the attribute match or name");
        if (has(n, "name")) {
            t->name = expandedName(n, attr(n, "name"));
        }
        if (has(n, "mode") && !has(n, "match"))
            fail(ErrNotAllowed, "xsl:template with a mode and no match");
        if (has(n, "mode"))
            t->mode = expandedName(n, attr(n, "mode"));
        if (has(n, "priority")) {
            t->hasPriority = true;
            t->priority = strToNum(attr(n, "priority"));
            if (std::isnan(t->priority))
                fail(ErrNotAllowed, "priority \"" + attr(n, "priority") + "\" is not a number");
        }
        if (has(n, "match")) {
            const Expr *m = pattern(n, "xsl:template match", attr(n, "match"));
            std::vector<const Expr *> alts;
            splitUnion(m, alts);
            for (const Expr *a : alts) {
                patternReads(a, attr(n, "match"));
                t->match.push_back({a, t->hasPriority ? t->priority : defaultPriority(a)});
            }
        }
        xmlnode *c = firstChild(n);
        scope_.clear();
        for (; c; c = nextSibling(c)) {
            if (isXsl(c) && text(localOf(c)) == "param") {
                t->params.push_back(variable(c, true));
                bind(t->params.back().text);
            } else if (!skippable(c)) {
                break;
            }
        }
        t->body = body(c);
        scope_.clear();
        if (!t->name.empty()) {
            auto [it, added] = sheet_->named.emplace(t->name, t.get());
            if (!added && it->second->precedence == t->precedence)
                fail(ErrNotAllowed, "two templates named " + t->name + " of the same import precedence");
            if (!added && it->second->precedence < t->precedence)
                it->second = t.get();
        }
        sheet_->templates.push_back(std::move(t));
    }

    // The rules of one mode filed by the shape of their pattern alternatives.
    struct FiledRules {
        using Rules = std::vector<RuleIndex::Rule>;
        TextMap<Rules> elements, attributes; // name tests, by local name
        Rules anyElement, anyAttribute, text, comment, pi;
        Rules anyChild; // node(): any node but an attribute or a root
        Rules root;     // "/"
        Rules other;    // id() and key() patterns and other shapes: tried for every node
    };

    // Files each pattern alternative by the nodes it can match, then merges for each kind of node the
    // lists that may fit it, in the order of the search.
    void indexRules() {
        std::map<std::string, FiledRules> filed;
        for (const auto &t : sheet_->templates)
            for (const Pattern &p : t->match)
                ruleList(filed[t->mode], p.path).push_back({t.get(), &p});
        auto later = [](const RuleIndex::Rule &a, const RuleIndex::Rule &b) {
            if (a.t->precedence != b.t->precedence)
                return a.t->precedence > b.t->precedence;
            if (a.p->priority != b.p->priority)
                return a.p->priority > b.p->priority;
            return a.t->position > b.t->position;
        };
        using Rules = FiledRules::Rules;
        // The rules of equal rank keep the order of the lists named and, within a list, the order
        // of the stylesheet.
        auto merged = [&](std::initializer_list<const Rules *> lists) {
            Rules all;
            for (const Rules *l : lists)
                all.insert(all.end(), l->begin(), l->end());
            std::stable_sort(all.begin(), all.end(), later);
            return all;
        };
        for (const auto &[mode, f] : filed) {
            RuleIndex &ix = sheet_->rules[mode];
            for (const auto &[name, list] : f.elements)
                ix.forElement[name] = merged({&f.other, &list, &f.anyElement, &f.anyChild});
            for (const auto &[name, list] : f.attributes)
                ix.forAttribute[name] = merged({&f.other, &list, &f.anyAttribute});
            ix.forOtherElement = merged({&f.other, &f.anyElement, &f.anyChild});
            ix.forOtherAttribute = merged({&f.other, &f.anyAttribute});
            ix.forText = merged({&f.other, &f.text, &f.anyChild});
            ix.forComment = merged({&f.other, &f.comment, &f.anyChild});
            ix.forPI = merged({&f.other, &f.pi, &f.anyChild});
            ix.forRoot = merged({&f.other, &f.root});
            ix.other = merged({&f.other});
        }
    }

    // The list a pattern alternative belongs in: by its last step when every step is one the
    // matcher walks back along, else the list tried for every node.
    static FiledRules::Rules &ruleList(FiledRules &ix, const Expr *path) {
        if (path->kind != ExPath)
            return ix.other;
        if (path->steps.empty())
            return path->op == 1 ? ix.root : ix.other;
        for (const Step *s : path->steps)
            if (s->axis != AxChild && s->axis != AxChildImplied && s->axis != AxAttribute &&
                s->axis != AxDescendant && s->axis != AxDescendantOrSelf)
                return ix.other;
        const Step &last = *path->steps.back();
        if (last.axis == AxDescendantOrSelf)
            return ix.other;
        bool attribute = last.axis == AxAttribute;
        switch (last.test) {
        case TestName:
            return attribute ? ix.attributes[last.name] : ix.elements[last.name];
        case TestAny:
            return attribute ? ix.anyAttribute : ix.anyElement;
        case TestText:
            return attribute ? ix.other : ix.text;
        case TestComment:
            return attribute ? ix.other : ix.comment;
        case TestPI:
        case TestPINamed:
            return attribute ? ix.other : ix.pi;
        default:
            return attribute ? ix.anyAttribute : ix.anyChild;
        }
    }

    // A pattern: parsed as the expression it also is, and refused unless its text keeps to the
    // pattern grammar, which the expression tree no longer tells apart (descendant::a from //a, (a)
    // from a). The error names the pattern, the attribute it stands in and the element's place.
    const Expr *pattern(xmlnode *n, const std::string &where, const std::string &source) {
        const Expr *e = expr(n, source);
        // An expression of a later grammar, read forwards-compatibly, matches nothing it could mean.
        std::string why = e->kind == ExCall && e->text == LaterGrammar
                              ? "an expression the XPath 1.0 grammar cannot read"
                              : outsidePatterns(tokenize(*xp_, source));
        if (!why.empty())
            failAt(n, ErrNotAllowed, "the pattern \"" + source + "\" of " + where + " is no pattern: " + why);
        return e;
    }

    // An error at a stylesheet element, whose place the message says. The place is written now: the
    // element's module ends with the compiler.
    [[noreturn]] void failAt(xmlnode *n, int number, std::string detail) {
        XslError e{number, std::move(detail), n};
        e.where = locationText(ctx_, e);
        throw e;
    }

    // Why the tokens of a pattern fall outside the pattern grammar, or "" when they keep to it:
    // alternatives separated by '|', each '/' alone, or an optional start ('/', '//', or id() or
    // key() of literals followed by '/' or '//') and steps along the child or attribute axis,
    // separated by '/' or '//', each a node test with any predicates (whose expressions the
    // XPath parser has read).
    static std::string outsidePatterns(const std::vector<Token> &t) {
        size_t i = 0; // the token read, never past the end token
        auto at = [&](uint8_t kind) { return t[i].kind == kind; };
        auto next = [&] { i += i + 1 < t.size() ? 1 : 0; };
        auto ends = [&] { return at(TkEnd) || at(TkPipe); };
        auto separator = [&] { return at(TkSlash) || at(TkSlashSlash); };
        auto unexpected = [&]() -> std::string {
            const Token &k = t[i];
            switch (k.kind) {
            case TkAxis:
                return "the " + k.text + " axis, where a pattern takes the child and attribute axes only";
            case TkDot:
                return "'.', which is no step of a pattern";
            case TkDotDot:
                return "'..', which is no step of a pattern";
            case TkLParen:
                return "parentheses, which a pattern has none of";
            case TkFunction:
                return k.ns.empty() && (k.text == "id" || k.text == "key")
                           ? k.text + "() with arguments other than literals"
                           : "a call of " + k.text + "(), where a pattern calls only id() and key()";
            case TkVar:
                return "a variable reference, where a step belongs";
            default:
                return "an expression that is no location path";
            }
        };
        // The predicates of a step, each up to its closing bracket.
        auto predicates = [&] {
            while (at(TkLBracket)) {
                for (int depth = 0; !at(TkEnd);) {
                    depth += at(TkLBracket) ? 1 : at(TkRBracket) ? -1 : 0;
                    next();
                    if (depth == 0)
                        break;
                }
            }
        };
        auto step = [&]() -> std::string {
            if ((at(TkAxis) && (t[i].text == "child" || t[i].text == "attribute")) || at(TkAt))
                next();
            if (at(TkNameTest) || at(TkWildcard)) {
                next();
            } else if (at(TkNodeType)) {
                for (next(); !at(TkRParen) && !at(TkEnd);)
                    next(); // processing-instruction('name')
                next();
            } else {
                return unexpected();
            }
            predicates();
            return {};
        };
        // id('a') or key('k', 'v'), which the parser has checked the arguments of for number.
        auto idKey = [&] {
            if (!at(TkFunction) || !t[i].ns.empty() || (t[i].text != "id" && t[i].text != "key"))
                return false;
            size_t k = i + 1;
            while (t[k].kind == TkLiteral || t[k].kind == TkComma)
                ++k;
            if (t[k].kind != TkRParen)
                return false;
            i = k;
            next();
            return true;
        };
        for (;;) {
            bool relative = true;
            if (at(TkSlash)) {
                next();
                relative = !ends();
            } else if (at(TkSlashSlash)) {
                next();
            } else if (idKey()) {
                relative = !ends();
                if (relative && !separator())
                    return unexpected();
                if (relative)
                    next();
            }
            while (relative) {
                if (std::string why = step(); !why.empty())
                    return why;
                if (!separator())
                    break;
                next();
            }
            if (at(TkEnd))
                return {};
            if (!at(TkPipe))
                return unexpected();
            next();
        }
    }

    // A pattern of a template or a key reads neither a variable nor current().
    static void patternReads(const Expr *a, const std::string &source) {
        if (mentions(a, isVariable))
            fail(ErrNotAllowed, "the pattern \"" + source + "\" reads a variable");
        if (mentions(a, isCurrent))
            fail(ErrNotAllowed, "the pattern \"" + source + "\" calls current()");
    }

    static bool isVariable(const Expr *e) { return e->kind == ExVar; }
    static bool isCurrent(const Expr *e) {
        return e->kind == ExCall && e->text == "current" && e->ns.empty();
    }
    static bool isKeyCall(const Expr *e) { return e->kind == ExCall && e->text == "key" && e->ns.empty(); }

    // Whether an expression or one inside it (operands, arguments, predicates) satisfies test.
    template <class Test> static bool mentions(const Expr *e, Test test) {
        if (!e)
            return false;
        if (test(e) || mentions(e->left, test) || mentions(e->right, test))
            return true;
        for (const Expr *a : e->args)
            if (mentions(a, test))
                return true;
        for (const Step *s : e->steps)
            for (const Expr *p : s->preds)
                if (mentions(p, test))
                    return true;
        return false;
    }

    static void splitUnion(const Expr *e, std::vector<const Expr *> &out) {
        if (e->kind == ExOp && e->op == OpUnion) {
            splitUnion(e->left, out);
            splitUnion(e->right, out);
        } else {
            out.push_back(e);
        }
    }

    // Comments, processing instructions and whitespace-only text of the stylesheet, which are not
    // part of any template body.
    bool skippable(xmlnode *c) {
        uint32_t t = typeOf(c);
        return t == LPX_COMMENT_NODE || t == LPX_PI_NODE ||
               ((t == LPX_TEXT_NODE || t == LPX_CDATA_NODE) && isSpace(text(valueOf(c))) &&
                !spacePreserved(c));
    }

    // Whether xml:space="preserve" is in scope at c, remembered per element, so that a stylesheet
    // nested deep is not walked up from every text node.
    bool spacePreserved(xmlnode *c) {
        const std::string *v = nearest(space_, parentOf(c), "xml:space");
        return v && *v == "preserve";
    }

    using Nearest = std::unordered_map<const xmlnode *, std::optional<std::string>>;
    // The value of the attribute name on the nearest of from and its ancestor elements that has
    // it, or null. The answers are remembered per element, so that the elements of a stylesheet
    // nested deep are not each walked up to the top.
    static const std::string *nearest(Nearest &memo, xmlnode *from, const char *name) {
        std::vector<xmlnode *> unknown;
        const std::optional<std::string> *found = nullptr;
        std::optional<std::string> value;
        for (xmlnode *p = from; p && typeOf(p) == LPX_ELEMENT_NODE; p = parentOf(p)) {
            auto known = memo.find(p);
            if (known != memo.end()) {
                found = &known->second;
                break;
            }
            unknown.push_back(p);
            if (const lpxtext *v = LpxGetAttribute(p, asData(name))) {
                value = text(v);
                break;
            }
        }
        if (found)
            value = *found;
        for (xmlnode *p : unknown)
            found = &(memo[p] = value);
        return found && *found ? &**found : nullptr;
    }

    Instr variable(xmlnode *n, bool isParam) {
        checkAttributes(n, forwards_);
        Instr v;
        v.op = Op::Variable;
        v.at = n;
        v.isParam = isParam;
        v.text = expandedName(n, required(n, "name"));
        if (has(n, "select")) {
            v.select = expr(n, attr(n, "select"));
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
                if (!skippable(c))
                    fail(ErrNotAllowed, "xsl:" + text(localOf(n)) + " with both select and content");
        } else {
            v.body = body(firstChild(n));
        }
        return v;
    }

    // A local variable or parameter comes into scope for what follows it in its body; inside a
    // template one may not shadow another.
    void bind(const std::string &name) {
        if (std::count(scope_.begin(), scope_.end(), name))
            fail(ErrNotAllowed, "the local variable " + name + " shadows another of the template");
        scope_.push_back(name);
    }

    // A body's instructions. The stylesheet is read as if it had no comments and processing
    // instructions, so the text on either side of one, and text beside CDATA sections, is one text
    // node, stripped when it is whitespace only and xml:space does not preserve it.
    std::vector<Instr> body(xmlnode *from) {
        checkStack(guard_, "the stylesheet's elements");
        size_t mark = scope_.size();
        std::vector<Instr> out;
        std::string pending;
        xmlnode *first = nullptr;
        auto flush = [&] {
            if (first && !(isSpace(pending) && !spacePreserved(first))) {
                Instr i;
                i.op = Op::Text;
                i.text = std::move(pending);
                out.push_back(std::move(i));
            }
            pending.clear();
            first = nullptr;
        };
        for (xmlnode *c = from; c; c = nextSibling(c)) {
            uint32_t t = typeOf(c);
            if (t == LPX_TEXT_NODE || t == LPX_CDATA_NODE) {
                first = first ? first : c;
                pending += text(valueOf(c));
            } else if (t == LPX_ELEMENT_NODE) {
                flush();
                out.push_back(isXsl(c) ? instruction(c) : isExtension(c) ? extension(c) : literal(c));
                if (isXsl(c) && text(localOf(c)) == "variable")
                    bind(out.back().text);
            }
        }
        flush();
        scope_.resize(mark);
        return out;
    }

    // A literal result element. Its xsl:version, when not 1.0, reads it and its content
    // forwards-compatibly: an XSLT instruction of a later version in it runs its xsl:fallback, and is
    // an error only when it runs without one.
    Instr literal(xmlnode *n) {
        bool outer = forwards_;
        if (const lpxtext *version = LpxGetAttributeNS(n, asData(XslNamespace), asData("version")))
            forwards_ = forwards_ || text(version) != "1.0";
        Instr i = literalElement(n);
        forwards_ = outer;
        return i;
    }

    Instr literalElement(xmlnode *n) {
        prefixes(n, text(LpxGetAttributeNS(n, asData(XslNamespace), asData("exclude-result-prefixes"))));
        prefixes(n, text(LpxGetAttributeNS(n, asData(XslNamespace), asData("extension-element-prefixes"))),
                 true);
        Instr i;
        i.op = Op::Literal;
        i.at = n;
        i.uri = text(uriOf(n));
        i.qname = text(nameOf(n));
        eachAttribute(n, [&](xmlnode *a) {
            std::string name = text(nameOf(a));
            std::string uri = text(uriOf(a));
            if (name == "xmlns" || name.rfind("xmlns:", 0) == 0 || uri == XslNamespace)
                return; // declarations and the processor's own attributes stay out of the result
            i.attrs.emplace_back(name, avt(n, text(valueOf(a))));
            i.attrUris.push_back(uri);
        });
        resultNamespaces(n, i.namespaces);
        i.useSets = useSets(n, true);
        i.body = body(firstChild(n));
        return i;
    }

    // The in-scope namespaces of a literal result element, nearest declaration first, without
    // the XSLT namespace and the namespaces that exclude-result-prefixes or extension-element-prefixes
    // names on the stylesheet, or their xsl: forms on a literal ancestor ("#default" for the default).
    // A namespace is excluded by its URI, whichever of its prefixes the list names.
    void resultNamespaces(xmlnode *n, std::vector<std::pair<std::string, std::string>> &out) {
        // An element that declares nothing and excludes nothing carries what its parent carries:
        // the answer is remembered per element, so that elements nested deep cost no walk each.
        xmlnode *parent = parentOf(n);
        if (parent && typeOf(parent) == LPX_ELEMENT_NODE && !addsNamespaces(n)) {
            auto known = resultNamespaces_.find(parent);
            if (known != resultNamespaces_.end()) {
                out = known->second;
                resultNamespaces_.emplace(n, out);
                return;
            }
        }
        walkResultNamespaces(n, out);
        resultNamespaces_.emplace(n, out);
    }

    // Whether an element below the stylesheet element declares a namespace or names prefixes to
    // exclude: only those change the namespaces a literal result element carries.
    bool addsNamespaces(xmlnode *n) {
        if (isXsl(n) && typeOf(parentOf(n)) == LPX_DOCUMENT_NODE)
            return true;
        bool adds = false;
        eachAttribute(n, [&](xmlnode *at) {
            std::string name = text(nameOf(at));
            adds = adds || name == "xmlns" || name.rfind("xmlns:", 0) == 0 ||
                   (text(uriOf(at)) == XslNamespace && (text(localOf(at)) == "exclude-result-prefixes" ||
                                                        text(localOf(at)) == "extension-element-prefixes"));
        });
        return adds;
    }

    void walkResultNamespaces(xmlnode *n, std::vector<std::pair<std::string, std::string>> &out) {
        std::vector<std::string> excluded, seen;
        auto exclude = [&](xmlnode *at, const std::string &list) {
            for (const std::string &word : words(list))
                excluded.push_back(namespaceOf(at, word == "#default" ? "" : word));
        };
        // Extension namespaces are left out too.
        for (xmlnode *a = n; a && typeOf(a) == LPX_ELEMENT_NODE; a = parentOf(a))
            for (const char *list : {"exclude-result-prefixes", "extension-element-prefixes"}) {
                if (isXsl(a) && typeOf(parentOf(a)) == LPX_DOCUMENT_NODE)
                    exclude(a, attr(a, list)); // on the stylesheet element
                else if (const lpxtext *v = LpxGetAttributeNS(a, asData(XslNamespace), asData(list)))
                    exclude(a, text(v));
            }
        for (xmlnode *a = n; a && typeOf(a) == LPX_ELEMENT_NODE; a = parentOf(a)) {
            eachAttribute(a, [&](xmlnode *at) {
                std::string name = text(nameOf(at));
                if (name != "xmlns" && name.rfind("xmlns:", 0) != 0)
                    return;
                std::string prefix = name == "xmlns" ? "" : name.substr(6);
                if (std::count(seen.begin(), seen.end(), prefix))
                    return;
                seen.push_back(prefix);
                std::string uri = text(valueOf(at));
                if (uri == XslNamespace || uri.empty() || std::count(excluded.begin(), excluded.end(), uri))
                    return;
                out.emplace_back(prefix, uri);
            });
        }
    }

    Instr instruction(xmlnode *n) {
        std::string local = text(localOf(n));
        checkAttributes(n, forwards_);
        // These instructions are empty, in every version.
        if (local == "value-of" || local == "copy-of" || local == "apply-imports" || local == "number")
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
                if (!skippable(c))
                    fail(ErrNotAllowed, "content in xsl:" + local);
        Instr i;
        i.at = n;
        auto withParams = [&](xmlnode *from) {
            for (xmlnode *c = from; c; c = nextSibling(c)) {
                if (isXsl(c) && text(localOf(c)) == "with-param")
                    i.params.push_back(variable(c, false));
                else if (isXsl(c) && text(localOf(c)) == "sort" && local == "apply-templates")
                    i.sorts.push_back(sortKey(c));
                else if (!skippable(c))
                    fail(ErrNotAllowed, "a child of xsl:" + local);
            }
        };
        if (local == "apply-templates") {
            i.op = Op::ApplyTemplates;
            if (has(n, "select"))
                i.select = expr(n, attr(n, "select"));
            if (has(n, "mode"))
                i.text = expandedName(n, attr(n, "mode"));
            withParams(firstChild(n));
        } else if (local == "call-template") {
            i.op = Op::CallTemplate;
            i.text = expandedName(n, required(n, "name"));
            withParams(firstChild(n));
        } else if (local == "value-of") {
            i.op = Op::ValueOf;
            i.select = expr(n, required(n, "select"));
            i.raw = attr(n, "disable-output-escaping") == "yes";
        } else if (local == "text") {
            i.op = Op::Text;
            i.raw = attr(n, "disable-output-escaping") == "yes";
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c)) {
                if (typeOf(c) == LPX_COMMENT_NODE || typeOf(c) == LPX_PI_NODE)
                    continue; // the stylesheet is read without its comments and processing instructions
                if (typeOf(c) != LPX_TEXT_NODE && typeOf(c) != LPX_CDATA_NODE)
                    fail(ErrNotAllowed, "a non-text child of xsl:text");
                i.text += text(valueOf(c));
            }
        } else if (local == "variable" || local == "param") {
            if (local == "param")
                fail(ErrNotAllowed, "xsl:param after the start of a template body");
            i = variable(n, false);
        } else if (local == "if") {
            i.op = Op::If;
            i.select = expr(n, required(n, "test"));
            i.body = body(firstChild(n));
        } else if (local == "choose") {
            i.op = Op::Choose;
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c)) {
                if (skippable(c))
                    continue;
                std::string cl = isXsl(c) ? text(localOf(c)) : "";
                if (cl == "when" || cl == "otherwise")
                    checkAttributes(c, forwards_);
                if (cl == "when" && (i.body.empty() || i.body.back().op == Op::When)) {
                    Instr w;
                    w.op = Op::When;
                    w.at = c;
                    w.select = expr(c, required(c, "test"));
                    w.body = body(firstChild(c));
                    i.body.push_back(std::move(w));
                } else if (cl == "otherwise" && !i.body.empty() && i.body.back().op == Op::When) {
                    Instr o;
                    o.op = Op::Otherwise;
                    o.at = c;
                    o.body = body(firstChild(c));
                    i.body.push_back(std::move(o));
                } else if (cl == "when" || cl == "otherwise") {
                    fail(ErrNotAllowed, "xsl:" + cl + " out of order in xsl:choose");
                } else {
                    fail(ErrNotAllowed, "a child of xsl:choose other than xsl:when and xsl:otherwise");
                }
            }
            if (i.body.empty())
                fail(ErrNoWhen, "xsl:choose without xsl:when");
        } else if (local == "for-each") {
            i.op = Op::ForEach;
            i.select = expr(n, required(n, "select"));
            xmlnode *c = firstChild(n);
            for (; c && (skippable(c) || (isXsl(c) && text(localOf(c)) == "sort")); c = nextSibling(c))
                if (!skippable(c))
                    i.sorts.push_back(sortKey(c));
            i.body = body(c);
        } else if (local == "copy-of") {
            i.op = Op::CopyOf;
            i.select = expr(n, required(n, "select"));
        } else if (local == "copy") {
            i.op = Op::Copy;
            i.useSets = useSets(n, false);
            i.body = body(firstChild(n));
        } else if (local == "element" || local == "attribute") {
            i.op = local == "element" ? Op::Element : Op::Attribute;
            i.name = avt(n, required(n, "name"));
            if (i.name.constant())
                checkQName(attr(n, "name")); // a name given as plain text is checked now
            if (has(n, "namespace")) {
                i.ns = avt(n, attr(n, "namespace"));
                i.hasNs = true; // present, even if it gives ""
                if (i.ns.constant() && attr(n, "namespace") == XmlnsNamespace)
                    fail(ErrBadName, "xsl:" + local + " in the namespace of namespace declarations");
            }
            if (local == "element")
                i.useSets = useSets(n, false);
            i.body = body(firstChild(n));
        } else if (local == "comment") {
            i.op = Op::Comment;
            i.body = body(firstChild(n));
        } else if (local == "processing-instruction") {
            i.op = Op::PI;
            i.name = avt(n, required(n, "name"));
            i.body = body(firstChild(n));
        } else if (local == "message") {
            i.op = Op::Message;
            i.terminate = attr(n, "terminate") == "yes";
            i.body = body(firstChild(n));
        } else if (local == "number") {
            i.op = Op::Number;
            i.number = number(n);
        } else if (local == "apply-imports") {
            i.op = Op::ApplyImports;
        } else if (local == "fallback") {
            i.op = Op::Fallback; // inside an instruction this processor knows, it does nothing
        } else if (forwards_) {
            i.op = Op::Fallback;
            i.text = "xsl:" + local;
            fallbacks(n, i);
        } else {
            fail(ErrNotAllowed, "xsl:" + local + " inside a template");
        }
        return i;
    }

    // xsl:number: its patterns and value parsed once; its format attributes are templates.
    std::shared_ptr<const NumberInstr> number(xmlnode *n) {
        auto ni = std::make_shared<NumberInstr>();
        eachAttribute(n, [&](xmlnode *a) {
            std::string name = text(nameOf(a)), v = text(valueOf(a));
            if (name == "xmlns" || name.rfind("xmlns:", 0) == 0 || !text(uriOf(a)).empty())
                return;
            if (name == "level") {
                if (v != "single" && v != "multiple" && v != "any")
                    fail(ErrLevel, "xsl:number level=\"" + v + "\"");
                ni->level = v == "any"        ? NumberInstr::Level::Any
                            : v == "multiple" ? NumberInstr::Level::Multiple
                                              : NumberInstr::Level::Single;
            } else if (name == "count" || name == "from") {
                std::vector<const Expr *> alts;
                splitUnion(pattern(n, "xsl:number " + name, v), alts);
                (name == "count" ? ni->count : ni->from) = std::move(alts);
            } else if (name == "value") {
                ni->value = expr(n, v);
            } else if (name == "format") {
                ni->format = avt(n, v);
            } else if (name == "lang") {
                avt(n, v); // read for its errors; the numbering sequences here are the same in every language
            } else if (name == "letter-value") {
                ni->letterValue = avt(n, v);
                ni->hasLetterValue = true;
            } else if (name == "grouping-separator") {
                ni->groupingSeparator = avt(n, v);
                ni->hasGroupingSeparator = true;
            } else if (name == "grouping-size") {
                ni->groupingSize = avt(n, v);
                ni->hasGroupingSize = true;
            } else {
                fail(ErrAttribute, "xsl:number takes no attribute " + name);
            }
        });
        ni->memo = true;
        for (const auto *list : {&ni->count, &ni->from})
            for (const Expr *e : *list)
                ni->memo = ni->memo && contextFree(e);
        return ni;
    }

    // Whether an expression reads neither a variable nor current(), whose values change between
    // executions of one instruction.
    static bool contextFree(const Expr *e) {
        return !mentions(e, [](const Expr *x) { return isVariable(x) || isCurrent(x); });
    }

    // xsl:decimal-format: one character per symbol; the element may not give one character to two
    // of the symbols that shape a picture. A format may be declared again only with the same values.
    void decimalFormat(xmlnode *n) {
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
            if (!skippable(c))
                fail(ErrNotAllowed, "content in xsl:decimal-format");
        DecimalFormat d;
        std::string key;
        eachAttribute(n, [&](xmlnode *a) {
            std::string name = text(nameOf(a)), v = text(valueOf(a));
            if (name == "xmlns" || name.rfind("xmlns:", 0) == 0 || !text(uriOf(a)).empty())
                return;
            static const std::pair<const char *, uint32_t DecimalFormat::*> symbols[] = {
                {"decimal-separator", &DecimalFormat::decimal},
                {"grouping-separator", &DecimalFormat::grouping},
                {"minus-sign", &DecimalFormat::minus},
                {"percent", &DecimalFormat::percent},
                {"per-mille", &DecimalFormat::perMille},
                {"zero-digit", &DecimalFormat::zero},
                {"digit", &DecimalFormat::digit},
                {"pattern-separator", &DecimalFormat::separator}};
            if (name == "name") {
                key = expandedName(n, v);
                return;
            }
            if (name == "infinity" || name == "NaN") {
                (name == "NaN" ? d.nan : d.infinity) = v;
                return;
            }
            for (const auto &[symbol, field] : symbols)
                if (name == symbol) {
                    std::vector<uint32_t> codes = codesOf(xp_->mode, v);
                    if (codes.size() != 1)
                        fail(ErrAttribute,
                             "xsl:decimal-format " + name + "=\"" + v + "\" is not one character");
                    d.*field = codes[0];
                    return;
                }
            fail(ErrAttribute, "xsl:decimal-format takes no attribute " + name + "|" + text(uriOf(a)));
        });
        // The symbols that shape a picture are distinct characters, those given and the defaults of
        // the others alike: decimal-separator="," leaves "," the grouping separator too.
        const uint32_t shaping[] = {d.decimal, d.grouping, d.percent,  d.perMille,
                                    d.zero,    d.digit,    d.separator};
        for (size_t i = 0; i < std::size(shaping); ++i)
            if (std::count(std::begin(shaping) + static_cast<long>(i) + 1, std::end(shaping), shaping[i]))
                fail(ErrAttribute, "xsl:decimal-format gives one character to two symbols");
        auto [it, added] = sheet_->decimalFormats.emplace(key, d);
        if (!added && !(it->second == d))
            fail(ErrTwice, "the decimal format " + (key.empty() ? std::string("#default") : key) +
                               " is declared twice with different values");
    }

    void resolveCalls(std::vector<Instr> &list) {
        for (Instr &i : list) {
            if (i.op == Op::CallTemplate) {
                auto it = sheet_->named.find(i.text);
                if (it == sheet_->named.end())
                    fail(ErrNoTemplate, "no template is named " + i.text);
                i.target = it->second;
            }
            resolveCalls(i.body);
            for (Instr &p : i.params)
                resolveCalls(p.body);
        }
    }

    xmlctx *ctx_;
    std::string path_;
    bool network_; // modules may be read from the network
    lpxxpctx *xp_ = nullptr;
    int position_ = 0;
    int precedence_ = 0, precedenceNow_ = 0, importedFrom_ = 0;
    bool forwards_ = false;
    std::vector<std::string> stack_;              // the modules being read, by moduleKey
    std::vector<std::string> scope_;              // the local variables in scope where the compiler stands
    std::map<std::string, int> globalPrecedence_; // the highest precedence of each top-level variable
    std::map<std::string, xmlctx *> loaded_;
    std::unique_ptr<Stylesheet> sheet_ = std::make_unique<Stylesheet>();
    quillcore::StackGuard guard_;
    Nearest space_, defaultNs_; // xml:space and the default namespace in scope at elements
    std::unordered_map<const xmlnode *, std::vector<std::pair<std::string, std::string>>> resultNamespaces_;
};

} // namespace

std::unique_ptr<Stylesheet> compile(xmlctx *ctx, const std::string &path, bool network) {
    return Compiler(ctx, path, network).run();
}

} // namespace quillxml::xslt
