// The XSLT function library's per-run state: the source documents of a run (the principal one and
// those document() loads, numbered in one document order), the key indexes, sorting, and the
// functions that answer questions about the processor.
#pragma once

#include "xml/xslt/xsl/lpxxslint.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace quillxml::xslt {

using xpath::Focus;
using xpath::NodeVec;

// Evaluates an expression of the stylesheet as the run does (with current() set to the focus).
using Evaluator = std::function<Value(const Expr *, const Focus &)>;

// An xsl:sort key with its attribute value templates read.
struct SortSpec {
    const Expr *select = nullptr;
    bool number = false, descending = false;
    std::string lang;
    int caseOrder = 0;                    // 0 the language's own, 1 upper-first, 2 lower-first
    const Collation *collation = nullptr; // the key's own, opened with the stylesheet, or null
};

// The nodes in the order of the keys: stable, each key evaluated at most once per node with the
// node as context node and its place in nodes as position. Text compares by the collation of the
// key's language; numbers by value with NaN (and so the empty string) least; the empty string is
// least as text too, also when descending, where least comes last.
NodeVec sortNodes(lpxxpctx &xp, const std::vector<SortSpec> &keys, NodeVec nodes, const Evaluator &eval);

// The documents of one run. The principal source is registered as it is; every other document is
// read once per run, numbered after everything read before it, and ends with the run.
class SourceDocuments {
public:
    SourceDocuments(const Stylesheet &sheet, xmlctx *source, xmlnode *root, const RunOptions &opts);
    ~SourceDocuments();
    SourceDocuments(const SourceDocuments &) = delete;
    SourceDocuments &operator=(const SourceDocuments &) = delete;

    // The root of the document a URI reference names, resolved against base; loaded on first use.
    // Null, with a warning, for a document that cannot be read.
    xmlnode *load(const std::string &ref, const std::string &base);
    // The base URI of a source or stylesheet node: where its document was read from.
    std::string baseOf(xmlnode *n) const;
    std::string styleBase(xmlnode *styleNode) const;
    // The system identifier of an unparsed entity of n's document, resolved against its base.
    std::string unparsedEntityUri(xmlnode *n, const std::string &name) const;

    // Run over the root of every document read, before anything sees it (whitespace stripping).
    std::function<void(xmlnode *)> prepare;

private:
    struct Target {
        std::string key;  // the absolute path or URL, the key of the loaded documents
        bool url = false; // read over the network
    };
    void settle();
    Target resolve(const std::string &ref, const std::string &base) const;
    void check(const std::string &ref, const Target &t) const;
    xmlnode *registered(xmlctx *ctx);
    xmlnode *find(const std::string &ref, const std::string &base);

    const Stylesheet &sheet_;
    const RunOptions &opts_;
    xmlctx *source_;
    xmlnode *root_;
    bool settled_ = false;                             // folders_ and the principal source's own path found
    uint32_t nextOrder_ = 0;                           // 0 until the principal source's numbers are known
    std::vector<std::string> folders_;                 // where relative references may lead
    std::unordered_map<std::string, xmlnode *> roots_; // by absolute path or URL
    std::unordered_map<std::string, xmlnode *> byReference_; // by base and reference
    std::vector<xmlctx *> owned_; // the contexts of loaded documents, ended with the run
    std::unordered_map<const xmlctx *, std::string> paths_; // where each of them was read from
};

// The key indexes of one run: one per key name and document, built on the first look-up.
class KeyTables {
public:
    KeyTables(const Stylesheet &sheet, lpxxpctx &xp, PatternPositions &positions, Evaluator eval)
        : sheet_(sheet), xp_(xp), positions_(positions), eval_(std::move(eval)) {}
    // The nodes of root's document whose key name has one of the values, in document order: for one
    // value, the index's own list, which the value shares (the index lasts as long as the nodes).
    Value find(const std::string &name, xmlnode *root, const std::vector<std::string> &values);
    // Drops the indexes of the documents of ctx, whose trees are about to end.
    void forget(const xmlctx *ctx);

private:
    using Index = std::unordered_map<std::string, NodeVec>;
    Index &index(const std::string &name, const std::vector<KeyDef> &defs, xmlnode *root);
    void add(Index &ix, const KeyDef &d, xmlnode *n);

    const Stylesheet &sheet_;
    lpxxpctx &xp_;
    PatternPositions &positions_;
    Evaluator eval_;
    std::map<std::pair<std::string, xmlnode *>, Index> indexes_;
    std::vector<std::pair<std::string, xmlnode *>> building_;
};

// The namespaces of the EXSLT functions the processor has: exsl:node-set() (in the run time),
// set:leading(), set:trailing() and dyn:evaluate().
inline constexpr const char *ExsltCommon = "http://exslt.org/common";
inline constexpr const char *ExsltSets = "http://exslt.org/sets";
inline constexpr const char *ExsltDynamic = "http://exslt.org/dynamic";

// The XSLT functions other than generate-id(): key(), document(), system-property(),
// function-available(), element-available() and unparsed-entity-uri(); none for any other call.
// at is the stylesheet element whose expression makes the call.
std::optional<Value> libraryFunction(lpxxpctx &xp, SourceDocuments &docs, KeyTables &keys,
                                     const Evaluator &eval, const Expr *call, const Focus &f, xmlnode *at);

} // namespace quillxml::xslt
