// The XPath engine's own records: values, parsed expressions and the context record, shared by the
// lexer, parser, evaluator, location paths and function library. Texts inside the engine are UTF-8
// (bytes as they stand in a single-byte context); the data encoding is met only at the DOM and at
// the API, where wide contexts convert.
#pragma once

#include "quillxml/lpx.h"
#include "quillxml/lpxmnode.h"
#include "quillxml/lpxxp.h"
#include "quillxml/vltdom.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillxml::xpath {

// The engine reads nodes through the inline reads of the node record, by their plain names.
using namespace quillxml::node;

// Error numbers of the engine (message texts in the library's message file).
enum : int {
    ErrOperand = 400,
    ErrNoToken = 401,
    ErrAxis = 402,
    ErrPrefix = 404,
    ErrKind = 406,
    ErrBracket = 407,
    ErrParen = 408,
    ErrSyntax = 409,
    ErrVariable = 410,
    ErrFunction = 411,
    ErrTooDeep = 412,
    ErrExtension = 314,
    ErrNoOperand = 497,
    ErrOperator = 498,
    ErrNoList = 499
};

// Every engine error leaves its point of origin as this exception; the entry points catch it.
struct XPathError {
    int number;
    std::string detail;
};
[[noreturn]] void raise(int number, std::string detail = {});

// How the context's data encoding is read.
enum class Mode : uint8_t { Bytes, Utf8, Utf16 };

using NodeVec = std::vector<xmlnode *>;

enum class Kind : uint8_t { Boolean = 0, Number = 1, String = 2, NodeSet = 3, Fragment = 4 };

// The room of node lists that evaluation is done with, emptied, for the lists made after them: a
// few small lists, and the few largest long ones (the children of a long parent, the nodes a step
// selects), so that a list as long as one before it neither asks the system for its pages again nor
// grows by copying. A processor that runs many times keeps them between its runs.
class SpareLists {
public:
    // An empty list with the room of a small list when there is one, else of a long one.
    NodeVec take();
    // An empty list with room for at least n nodes: the least long room that holds them, else new
    // room for exactly n.
    NodeVec take(size_t n);
    // Keeps the room of a list that is done with; of the long ones, only the largest few stay.
    void give(NodeVec &&v);

private:
    static constexpr size_t SmallRoom = 1024, MaxSmall = 16, MaxLong = 4;
    std::vector<NodeVec> small_, long_;
};

// A result-tree fragment: its document-fragment node, shared by every value that holds it.
struct Fragment {
    xmlnode *root = nullptr;
};

struct Value {
    Kind kind = Kind::Boolean;
    bool b = false;
    double n = 0;
    std::string s;
    std::shared_ptr<Fragment> frag;

    // A node set, in document order without duplicates: the value's own, or a list that lives where
    // it was made for as long as the nodes it holds (a key index, which lasts as long as its
    // document's tree) and is shared, never copied, by every value that holds it.
    const NodeVec &nodes() const { return shared_ ? *shared_ : own_; }
    // The node set to keep: moved out of the value when it is its own, a copy when it is shared.
    NodeVec takeNodes() { return shared_ ? NodeVec(*shared_) : std::move(own_); }
    // The value's own list, moved out (empty for any other value), for its room to serve again.
    NodeVec takeOwnList() { return std::move(own_); }
    bool hasOwnList() const { return own_.capacity() != 0; }

    static Value boolean(bool v) {
        Value r;
        r.b = v;
        return r;
    }
    static Value number(double v) {
        Value r;
        r.kind = Kind::Number;
        r.n = v;
        return r;
    }
    static Value string(std::string v) {
        Value r;
        r.kind = Kind::String;
        r.s = std::move(v);
        return r;
    }
    static Value nodeSet(NodeVec v) {
        Value r;
        r.kind = Kind::NodeSet;
        r.own_ = std::move(v);
        return r;
    }
    static Value sharedNodeSet(const NodeVec &v) {
        Value r;
        r.kind = Kind::NodeSet;
        r.shared_ = &v;
        return r;
    }

private:
    NodeVec own_;
    const NodeVec *shared_ = nullptr;
};

// ---- Parsed expressions ----

enum Axis : uint8_t {
    AxAncestor = 1,
    AxAncestorOrSelf,
    AxAttribute,
    AxChild,
    AxDescendant,
    AxDescendantOrSelf,
    AxFollowing,
    AxFollowingSibling,
    AxNamespace,
    AxParent,
    AxPreceding,
    AxPrecedingSibling,
    AxSelf,
    AxChildImplied,
    AxFilter,
    AxRoot
};

enum Test : uint8_t { TestName, TestAny, TestComment, TestText, TestNode, TestPI, TestPINamed };

enum ExprKind : uint8_t { ExPath, ExCall, ExVar, ExOp, ExLiteral, ExNumber };

enum Op : uint8_t {
    OpOr,
    OpAnd,
    OpEq,
    OpNe,
    OpLt,
    OpGt,
    OpLe,
    OpGe,
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpMod,
    OpNeg,
    OpUnion
};

struct Expr;

struct Step {
    uint8_t axis = AxChildImplied;
    uint8_t test = TestNode;
    uint8_t sep = 2;         // 0 '/', 1 '//', 2 nothing
    std::string name;        // local name, or the target of processing-instruction('t'): data encoding
    std::string ns;          // namespace URI of a prefixed test, data encoding; empty for none
    bool positional = false; // a predicate may depend on position or give a number
    // A predicate calls a function whose effect depends on when it runs: generate-id(), document(),
    // key(), a function of the stylesheet or an extension.
    bool timed = false;
    std::vector<Expr *> preds;
};

struct Expr {
    uint8_t kind = ExNumber;
    uint8_t op = 0;
    Expr *left = nullptr;
    Expr *right = nullptr;
    double num = 0;
    std::string text; // literal (UTF-8), variable key, function local name
    std::string ns;   // function namespace (UTF-8)
    int code = 0;     // built-in function code, found when the call is parsed
    int height = 1;   // levels of the tree from this node down
    // A call's namespace context: the node where the prefixes of QNames its arguments name at run
    // time resolve (function-available('p:f'), key('p:k', ..)), the node the parser read it at.
    xmlnode *nsAt = nullptr;
    std::vector<Step *> steps;
    std::vector<Expr *> args;
};

struct Focus {
    xmlnode *node = nullptr;
    size_t pos = 1;
    size_t size = 1;
};

// The statically known kind of an expression's value, as far as the parser can tell.
bool mayBeNumeric(const Expr *e);
// Whether evaluating an expression may call a function whose effect depends on when it runs.
bool callsTimed(const Expr *e);

} // namespace quillxml::xpath

// A parsed expression owns all its records; nothing in it is freed on its own.
struct xpexpr {
    std::deque<quillxml::xpath::Expr> exprs;
    std::deque<quillxml::xpath::Step> steps;
    quillxml::xpath::Expr *root = nullptr;
};

namespace quillxml::xpath {

struct ExtFunction {
    uint8_t result = 2;
    uint32_t required = 0;
    std::vector<uint8_t> args;
};

// One registered extension-function namespace.
struct ExtNamespace {
    std::string uri; // as given (bytes)
    lpxxpextfn callback = nullptr;
    std::unordered_map<std::string, ExtFunction> functions;
};

constexpr size_t MaxExtNamespaces = 5;

// Registers a namespace of extension functions, each signature read as "type name(type, type?)"
// with the types boolean, number, string and nodeset: 0, or ErrExtension for a sixth namespace, an
// unknown type word or a signature without a name (the functions read before it stay).
uint32_t addExtNamespace(std::vector<ExtNamespace> &ext, const std::string &uri, lpxxpextfn callback,
                         uint32_t argc, const char **signatures);

} // namespace quillxml::xpath

// The XPath context record: the document it reads, where prefixes resolve, the initial focus, and
// everything it hands out (objects, trees, namespace nodes), which it frees when it ends.
struct lpxxpctx {
    xmlctx *ctx = nullptr;
    vltdomdoc *dom = nullptr;
    vltdomdoc ownDom{};
    quillxml::xpath::Mode mode = quillxml::xpath::Mode::Utf8;
    xmlnode *contextNode = nullptr;
    xmlnode *nsNode = nullptr;
    xmlnode *current = nullptr; // current()
    quillxml::xpath::NodeVec contextSet;
    std::string baseUri;
    std::vector<quillxml::xpath::ExtNamespace> ext;
    // Namespace nodes, made once per element and prefix so that they keep their identity.
    std::deque<xmlnode> nsNodes;
    std::unordered_map<xmlnode *, std::vector<xmlnode *>> nsByElement;
    std::unordered_map<const xmlctx *, std::vector<xmlnode *>> nsElementsOf; // the keys, by context
    std::unordered_set<const xmlnode *> nsSet;
    std::unordered_set<xpobj *> objects;
    std::unordered_set<xpexpr *> trees;
    // Node lists that evaluation is done with, emptied, whose room the next steps take instead of
    // asking for new (see takeList and giveList).
    quillxml::xpath::SpareLists spareLists;
    // Variable references go to the running stylesheet, when there is one: the key is the name as
    // the parser writes it (the namespace URI, ':' and the local name, or the local name alone).
    std::function<quillxml::xpath::Value(const std::string &key)> variable;
    // The value bound to a variable as the running stylesheet holds it, for the functions that only
    // read a string argument, so that a long string is not copied for each call; null when there is
    // no such binding to hand out (variable then gives a copy).
    std::function<const quillxml::xpath::Value *(const std::string &key)> variableRef;
    // The functions that need a stylesheet (generate-id() and the like) go to the running
    // stylesheet too: the call's tree and its focus.
    std::function<quillxml::xpath::Value(const quillxml::xpath::Expr *call, const quillxml::xpath::Focus &f)>
        stylesheetFunction;
};

namespace quillxml::xpath {

// ---- Text between the engine and the data encoding ----
void appendData(const lpxxpctx &c, const lpxtext *data, std::string &out);
std::string fromData(const lpxxpctx &c, const lpxtext *data);
// The text in the data encoding, without its terminator; toDataZ adds what c_str() lacks for a
// wide context's zero unit.
std::string toData(const lpxxpctx &c, const std::string &text);
inline std::string toDataZ(const lpxxpctx &c, const std::string &text) {
    std::string d = toData(c, text);
    if (c.mode == Mode::Utf16)
        d.push_back('\0');
    return d;
}
// A data-encoding text equal to a key made by toData (without its terminator). Name tests ask it
// of every node they visit.
bool dataEquals16(const lpxtext *data, const std::string &key);
inline bool dataEquals(const lpxxpctx &c, const lpxtext *data, const std::string &key) {
    if (!data)
        return key.empty();
    if (c.mode == Mode::Utf16)
        return dataEquals16(data, key);
    const char *k = key.data();
    size_t n = key.size();
    for (size_t i = 0; i < n; ++i)
        if (data[i] != static_cast<uint8_t>(k[i]))
            return false;
    return data[n] == 0;
}
inline bool dataEmpty(const lpxxpctx &c, const lpxtext *data) {
    return !data || (!data[0] && (c.mode != Mode::Utf16 || !data[1]));
}

// ---- Node lists ----
// An empty list, with the room of one that evaluation was done with when there is one.
inline NodeVec takeList(lpxxpctx &c) {
    return c.spareLists.take();
}
// An empty list with room for n nodes, which a caller asks for when it knows how many it adds.
inline NodeVec takeList(lpxxpctx &c, size_t n) {
    return c.spareLists.take(n);
}
// Keeps the room of a list that is done with for takeList.
inline void giveList(lpxxpctx &c, NodeVec &&v) {
    c.spareLists.give(std::move(v));
}
// The same for the list a value holds, when it holds one of its own.
inline void giveList(lpxxpctx &c, Value &v) {
    if (v.kind == Kind::NodeSet && v.hasOwnList())
        giveList(c, v.takeOwnList());
}

// ---- Nodes ----
bool isNamespaceNode(const lpxxpctx &c, const xmlnode *n);
// Whether an attribute is a namespace declaration, which XPath makes a namespace node, never an
// attribute: one with the prefix xmlns or the name xmlns, or, in a tree whose attributes were made
// by name alone (temporary trees, a caller's DOM), one named xmlns:NAME.
bool isDeclaration(const lpxxpctx &c, const xmlnode *attr);
// The namespace nodes of an element: its in-scope namespaces with xml, nearest declaration first.
const std::vector<xmlnode *> &namespaceNodes(lpxxpctx &c, xmlnode *element);
// Document order: the nodes' numbers when both have distinct ones, else their places in the tree.
bool treeBefore(const lpxxpctx &c, xmlnode *a, xmlnode *b);
inline bool docBefore(const lpxxpctx &c, xmlnode *a, xmlnode *b) {
    if (a == b)
        return false;
    uint32_t ka = orderOf(a), kb = orderOf(b);
    if (ka && kb && ka != kb)
        return ka < kb;
    return treeBefore(c, a, b);
}
void sortUnique(const lpxxpctx &c, NodeVec &v);
NodeVec unite(const lpxxpctx &c, NodeVec &&a, NodeVec &&b);
// A node's string value read piece by piece in the engine's text, without building it whole: the
// texts of the text descendants of an element or a root in document order, or a node's own text.
class StringValueReader {
public:
    StringValueReader(const lpxxpctx &c, xmlnode *n);
    StringValueReader(const StringValueReader &) = delete;
    StringValueReader &operator=(const StringValueReader &) = delete;
    // The next piece of the value, never empty; empty at its end. It lasts until the next call.
    std::string_view next();

private:
    std::string_view piece(const lpxtext *data);
    const lpxxpctx &c_;
    xmlnode *root_;
    xmlnode *at_;           // the node the walk looks at next; null at the end
    const lpxtext *own_;    // the text of a node that has no text descendants, until it is read
    std::string converted_; // the piece of a UTF-16 context, converted
};
void appendStringValue(const lpxxpctx &c, xmlnode *n, std::string &out);
std::string stringValue(const lpxxpctx &c, xmlnode *n);
// Whether two nodes' string values are the same text, or one's is s: read side by side up to the
// first difference.
bool sameStringValue(const lpxxpctx &c, xmlnode *a, xmlnode *b);
bool stringValueIs(const lpxxpctx &c, xmlnode *n, std::string_view s);
// The number a node's string value reads as (strToNum), read no further than a character that no
// number holds.
double numberValue(const lpxxpctx &c, xmlnode *n);
xmlnode *rootOf(const lpxxpctx &c, xmlnode *n);

// ---- Numbers and conversions ----
double strToNum(std::string_view s);
std::string numToStr(double d);
bool toBoolean(const Value &v);
double toNumber(const lpxxpctx &c, const Value &v);
std::string toString(const lpxxpctx &c, const Value &v);
// Characters of the engine's text: code points, or bytes in a single-byte context (a byte that
// starts no UTF-8 sequence counts as one). They are walked in place, never listed: strings may be
// megabytes long.
// The bytes of the character at byte offset i (below s.size()).
size_t characterLength(const lpxxpctx &c, std::string_view s, size_t i);
// The byte offset count characters after byte offset from, or s.size() when fewer follow.
size_t characterOffset(const lpxxpctx &c, std::string_view s, size_t from, size_t count);
size_t characterCount(const lpxxpctx &c, std::string_view s);

// ---- Lexer, parser, evaluator ----
xpexpr *parse(lpxxpctx &c, const std::string &text);

Value evaluate(lpxxpctx &c, const Expr *e, const Focus &f);
NodeVec evalPath(lpxxpctx &c, const Expr *e, const Focus &f);
Value callFunction(lpxxpctx &c, const Expr *e, const Focus &f);
// Raises ErrKind when a call of a built-in function has fewer or more arguments than it takes.
void checkArity(const Expr *call);
// The text of error 411 for a call of a function neither the library nor a registered namespace has.
std::string unknownFunction(const Expr *call);
// The code 1 to 36 of a built-in function name, 0 for none; the axis code 1 to 13 of an axis name.
int functionCode(const std::string &name);
int axisCode(const std::string &name);

} // namespace quillxml::xpath
