// The XSLT processor's compiled stylesheet: instructions, attribute value templates, patterns and
// templates, as the compiler makes them from a parsed stylesheet and the run time reads them. Texts
// are UTF-8; expressions are XPath trees owned by the stylesheet.
#pragma once

#include "quillcore.h"
#include "quillxml/lpxini.h"
#include "xml/xslt/xpath/lpxxpint.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillxml::xslt {

using xpath::Expr;
using xpath::Value;

inline constexpr const char *XslNamespace = "http://www.w3.org/1999/XSL/Transform";
inline constexpr const char *XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Error numbers of the processor, the one list of them (message texts in the library's message file;
// 319 and 321 are returned, never reported, and have none).
enum : int {
    ErrUnknownEncoding = 201, // an output encoding no character set is known by
    ErrNoSetName = 300,       // xsl:attribute-set without a name
    ErrNotAllowed = 302,      // an XSLT element where it may not stand
    ErrAttribute = 303,       // an attribute, or an attribute's value, the element does not take
    ErrBadValue = 303,        // an attribute value outside its allowed words
    ErrAvtBrace = 305,        // a single '}' in an attribute value template
    ErrAvtOpen = 306,         // an expression in a template not closed by '}'
    ErrPrefixNs = 307,        // a computed name whose prefix has no namespace
    ErrMissing = 308,         // a required attribute is missing
    ErrNoWhen = 310,          // xsl:choose without xsl:when
    ErrSortType = 311,        // an xsl:sort data-type this processor has not
    ErrInternal = 314,        // a record that cannot be made; a result node that cannot take what is added
    ErrBadName = 315,         // a computed name that is no QName, or a bad PI target
    ErrLevel = 316,           // xsl:number with a level other than single, multiple and any
    ErrNoFormat = 317,        // format-number() naming a decimal format that is not declared
    ErrNoTemplate = 318,      // call-template of a name no template has
    ErrNoSet = 318,           // a use of an attribute set that is not declared
    ErrNoKey = 318,           // key() of a name no xsl:key declares
    ErrTwice = 318,           // a decimal format declared twice with different values
    ErrNotFragment = 319,     // a run over a node that is no document fragment
    ErrNoOutput = 321,        // a run with no output context, stream or SAX callbacks set
    ErrLoad = 322,            // an included or imported module that cannot be read
    ErrModuleRefused = 334,   // a module the rules of module loading do not let be read
    ErrApplyImports = 323,    // xsl:apply-imports with no current template rule
    ErrTooDeep = 324,         // templates nested deeper than the limit
    ErrTerminated = 325,      // xsl:message with terminate="yes"
    ErrStylesheet = 326,      // the document is no stylesheet
    ErrCycle = 327,           // a global variable that needs itself
    ErrModuleCycle = 328,     // a module that includes or imports itself
    ErrSetCycle = 329,        // an attribute set that uses itself
    ErrRefused = 330,         // a document the access policy does not let document() load
    ErrTooMany = 331,         // document() beyond the policy's bound on count or size
    ErrDocument = 332,        // a document document() cannot read
    ErrCallback = 333,        // a caller's output callback returned an error (the run returns its number)
    ErrUnrepresentable = 340  // a character the output encoding cannot hold where no reference may stand
};

// Every processor error leaves its point of origin as this exception; the entry points catch it.
struct XslError {
    int number;
    std::string detail;
    // Where a run stood: the instruction's stylesheet element and the current source node.
    xmlnode *styleNode = nullptr;
    xmlnode *sourceNode = nullptr;
    // Those places as the report says them, written while the nodes still exist: a source node of
    // a document that document() loaded ends with the run.
    std::string where{};
    bool callback = false; // the number is what a caller's output callback returned
};
[[noreturn]] void fail(int number, std::string detail = {});
// Compilation and runs recurse as deep as the stylesheet's elements nest and its templates call
// one another, on the deep stack (LSK_STACK_BYTES). Past the guard's bound, what nests ends the
// work with ErrTooDeep instead of overflowing the stack.
inline void checkStack(const quillcore::StackGuard &guard, const char *what) {
    if (guard.exhausted())
        fail(ErrTooDeep, std::string(what) + " nest deeper than the processor's stack of " +
                             std::to_string(LSK_STACK_BYTES >> 20) + " MiB allows");
}
// A record that says only a text mode: ctx's data encoding, UTF-16 or not, for the conversions of
// the XPath engine (fromData, toDataZ) on the strings a caller hands in or receives.
const lpxxpctx &dataModeOf(xmlctx *ctx);
// "; in the stylesheet: node ... at line N of F; in the source document: ..." for the nodes of an
// error (empty without them), with the headings from messages' message file.
std::string locationText(xmlctx *messages, const XslError &e);

// An attribute value template: literal texts and expressions in their order.
struct Avt {
    struct Part {
        std::string text;
        const Expr *expr = nullptr;
    };
    std::vector<Part> parts;
    bool constant() const { return parts.empty() || (parts.size() == 1 && !parts[0].expr); }
};

// An xsl:sort key. Everything but the select is an attribute value template, read per sort.
// The collation of one language and case order (0 the language's own, 1 upper-first, 2
// lower-first), which xsl:sort compares text by; one per language and case order serves the
// process, as it is only read once opened.
class Collation;
std::shared_ptr<const Collation> openCollation(const std::string &lang, int caseOrder);

struct SortKey {
    xmlnode *at = nullptr;
    const Expr *select = nullptr; // "." when the attribute is absent
    Avt dataType, order, lang, caseOrder;
    // Opened with the stylesheet when the key is text in a language and case order written as
    // plain text, so that runs neither open it again nor pay for loading its data.
    std::shared_ptr<const Collation> collation;
};

enum class Op : uint8_t {
    Text,    // literal text
    Literal, // a literal result element
    ApplyTemplates,
    CallTemplate,
    ValueOf,
    Variable, // xsl:variable, xsl:param and xsl:with-param
    If,
    Choose, // children are When instructions, the last may be Otherwise
    When,
    Otherwise,
    ForEach,
    CopyOf,
    Copy,
    Element,
    Attribute,
    Comment,
    PI,
    Message,
    ApplyImports,
    Fallback,
    Number
};

struct NumberInstr;

struct Instr {
    Instr() = default;
    Instr(const Instr &) = default;
    Instr(Instr &&) = default;
    Instr &operator=(const Instr &) = default;
    Instr &operator=(Instr &&) = default;
    // Takes the instructions inside apart in a loop: a body nested thousands deep would otherwise
    // be destroyed one stack frame per level, on whatever stack ends the stylesheet.
    ~Instr();

    Op op = Op::Text;
    xmlnode *at = nullptr;        // the stylesheet element, for messages
    std::string text;             // literal text; the mode of apply-templates; the template name
    std::string uri, qname;       // literal result element and attribute names
    const Expr *select = nullptr; // select or test
    Avt name, ns;                 // computed names of xsl:element, xsl:attribute, PI target
    bool terminate = false;       // xsl:message
    bool isParam = false;         // xsl:param, as opposed to xsl:variable and xsl:with-param
    bool hasNs = false;           // xsl:element and xsl:attribute with a namespace attribute
    bool raw = false;             // xsl:text and xsl:value-of with disable-output-escaping="yes"
    bool hasFallback = false;     // an unknown or extension instruction with xsl:fallback children
    // The attributes of a literal result element: qualified name and value, and each one's URI.
    std::vector<std::pair<std::string, Avt>> attrs;
    std::vector<std::string> attrUris;
    // The namespaces a literal result element carries into the result: prefix and URI.
    std::vector<std::pair<std::string, std::string>> namespaces;
    std::vector<Instr> params;  // with-param
    std::vector<SortKey> sorts; // xsl:sort of apply-templates and for-each, in their order
    std::vector<Instr> body;
    // The attribute sets a literal result element, xsl:element or xsl:copy uses, by expanded name.
    std::vector<std::string> useSets;
    // The xsl:attribute instructions those sets make, in the order they apply: each set once, at
    // its last use, as a set used again would only set its attributes again.
    std::vector<const Instr *> setAttributes;
    const struct Template *target = nullptr; // call-template, resolved after compilation
    std::shared_ptr<const NumberInstr> number;
};

// xsl:number as compiled: how it counts (or the value it formats instead) and the attribute value
// templates of its format, an empty template standing for an absent attribute.
struct NumberInstr {
    enum class Level : uint8_t { Single, Multiple, Any } level = Level::Single;
    std::vector<const Expr *> count, from; // pattern alternatives; none when the attribute is absent
    const Expr *value = nullptr;
    Avt format, letterValue, groupingSeparator, groupingSize;
    bool hasGroupingSeparator = false, hasGroupingSize = false, hasLetterValue = false;
    // The patterns read no variable and no current(), so a count found for one node stays true for
    // the rest of the run and later counts may start from it.
    bool memo = false;
};

// The formatting of xsl:number once its attribute value templates are evaluated.
struct NumberFormatting {
    std::string format = "1";
    std::string groupingSeparator; // empty for no grouping
    size_t groupingSize = 0;
    bool alphabetic = false; // letter-value="alphabetic": "i" and "I" start letter sequences
};

// A decimal format of xsl:decimal-format: its symbols, one character each (a code point, or a byte
// in a single-byte context), and its two texts.
struct DecimalFormat {
    std::string infinity = "Infinity", nan = "NaN";
    uint32_t decimal = '.', grouping = ',', minus = '-', percent = '%', perMille = 0x2030, zero = '0',
             digit = '#', separator = ';';
    bool operator==(const DecimalFormat &) const = default;
};

// One xsl:key declaration; the declarations of one name together make the key.
struct KeyDef {
    xmlnode *at = nullptr;
    std::vector<const Expr *> match; // the pattern's alternatives
    const Expr *use = nullptr;
};

// A pattern alternative: a location path matched from its last step back to its first.
struct Pattern {
    const Expr *path = nullptr;
    double priority = 0.5;
};

struct Template {
    std::vector<Pattern> match; // empty for a named template alone
    std::string name, mode;
    bool hasPriority = false;
    double priority = 0;
    int precedence = 0; // import precedence: higher wins
    // The lowest precedence of the modules imported into this one's module: apply-imports looks
    // at those alone, from it to just below precedence.
    int importedFrom = 0;
    int position = 0; // order in the stylesheet: later wins among equals
    std::vector<Instr> params;
    std::vector<Instr> body;
};

// Texts as keys that a string_view of a node's name finds without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T> using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// The template rules of one mode by the nodes their pattern alternatives can match, so that a node
// is tried only against the rules that may fit it. Each list is in the order a search wants: import
// precedence, then priority, then position, highest first, so that the first rule that matches wins.
struct RuleIndex {
    struct Rule {
        const Template *t = nullptr;
        const Pattern *p = nullptr;
    };
    // What a node of each kind searches: an element whose name some pattern tests, by its local
    // name, and any other element; an attribute likewise; text, comments, processing instructions
    // and a root. Any other node searches other alone: id() and key() patterns and other shapes,
    // which each of the lists holds too.
    TextMap<std::vector<Rule>> forElement, forAttribute;
    std::vector<Rule> forOtherElement, forOtherAttribute, forText, forComment, forPI, forRoot;
    std::vector<Rule> other;
};

struct ModuleCloser {
    void operator()(xmlctx *ctx) const { LpxTerminate(ctx); }
};

// The attribute sets of one expanded name: their definitions in compile order, which is the order
// of import precedence, so that applied in turn (each one's used sets, then its own xsl:attribute
// instructions) a later attribute of a name, and one of higher precedence, wins.
struct AttributeSet {
    struct Definition {
        std::vector<std::string> uses;
        std::vector<Instr> attrs;
    };
    std::vector<Definition> definitions;
};

// An xsl:strip-space or xsl:preserve-space name test.
struct SpaceRule {
    const Expr *test = nullptr;
    double priority = 0;
    int precedence = 0;
    bool preserve = false;
};

// The xsl:output settings, later elements overriding the attributes they give.
struct OutputSettings {
    bool declared = false; // any xsl:output at all
    int method = 0;        // 0 not given, 1 xml, 2 text, 3 html
    std::string version, encoding, doctypePublic, doctypeSystem, mediaType;
    bool omitDeclaration = false, indent = false;
    int standalone = 0;                     // 0 absent, 1 no, 2 yes
    std::vector<std::string> cdataElements; // expanded names (URI ':' local, or local alone)
};

// A compiled stylesheet. It keeps the expression trees its instructions point to and the parsed
// modules it included or imported, whose nodes its instructions name.
struct Stylesheet {
    // The paths the modules were parsed under, which their nodes keep as the place they were read
    // (so they outlive the modules).
    std::deque<std::string> moduleNames;
    std::vector<std::unique_ptr<xmlctx, ModuleCloser>> modules;
    std::vector<std::unique_ptr<xpexpr>> trees;
    std::vector<std::unique_ptr<Template>> templates;
    TextMap<RuleIndex> rules; // the template rules by mode ("" for none)
    std::map<std::string, const Template *> named;
    std::vector<Instr> globals; // top-level variables and parameters, in stylesheet order
    std::map<std::string, AttributeSet> attributeSets;
    std::vector<SpaceRule> spaceRules;
    std::map<std::string, std::string> aliases; // stylesheet namespace URI -> result namespace URI
    OutputSettings output;
    std::map<std::string, DecimalFormat> decimalFormats; // by expanded name, "" for the unnamed one
    std::map<std::string, std::vector<KeyDef>> keys;     // by expanded name
    // The file each module was read from (empty when the principal one came from elsewhere): the
    // base URI of the expressions it holds.
    std::map<const xmlctx *, std::string> modulePaths;
    // Whether a whitespace-only text child of element is stripped from the source.
    bool strips(lpxxpctx &xp, xmlnode *element) const;
};

// Compiles the stylesheet document of ctx (UTF-8 or single-byte data encoding). Included and
// imported modules are regular files named relative to the directory of path (the stylesheet's own
// file, or empty for the working directory), absolute paths, or, when network is set, URLs.
std::unique_ptr<Stylesheet> compile(xmlctx *ctx, const std::string &path = {}, bool network = false);

// Refuses an attribute in no namespace that the XSLT element n does not take (unless forwards, when
// a later version may define it), and a yes-or-no attribute of another value.
void checkAttributes(xmlnode *n, bool forwards);

// The nodes the predicates of a pattern's child or attribute step keep among the children (or the
// attributes) of one parent that pass its node test, when a predicate counts positions: each
// predicate's survivors found once per step and parent and kept for the length of a run, so that
// matching every child of a parent against such a pattern reads the parent's children once, not
// once per child (a parent of fewer than 16 such nodes is read again each time, as before). A
// pattern reads no variable and no current(), and the source trees do not change
// during a run, so an answer holds until the parent's tree ends.
class PatternPositions {
public:
    // Whether every predicate of step keeps n, a child or attribute of parent that passes its node
    // test. A predicate is evaluated, over the nodes the one before kept, when a node first gets as
    // far as it: what is evaluated, and in which order, is what matching node by node evaluates.
    bool kept(lpxxpctx &xp, const xpath::Step &step, xmlnode *parent, xmlnode *n);
    // Forgets what it keeps of the nodes of ctx, whose trees are about to end.
    void forget(const xmlctx *ctx);
    // Forgets everything, the room of its lists given to xp's spare lists.
    void giveLists(lpxxpctx &xp);

private:
    // The fewest candidates under a parent whose answers are kept.
    static constexpr size_t KeptFrom = 16;
    struct Level {
        xpath::NodeVec byAddress; // the predicate's survivors, ordered by address
        size_t from = 0;          // where the search for the next node begins: after the last one
    };
    struct Levels {
        std::vector<Level> levels; // one for each predicate evaluated
        xpath::NodeVec next;       // the last evaluated predicate's survivors in order, while one follows
    };
    using Key = std::pair<const xpath::Step *, xmlnode *>;
    struct KeyHash {
        size_t operator()(const Key &k) const {
            return std::hash<const void *>{}(k.first) * 31 ^ std::hash<const void *>{}(k.second);
        }
    };
    // Evaluates predicate p of step for the nodes that the one before kept under parent.
    void evaluate(lpxxpctx &xp, const xpath::Step &step, xmlnode *parent, Levels &l, size_t p);
    static bool holds(Level &level, xmlnode *n);
    // The records stay where they are as others are added (the predicates a record's computation
    // evaluates may match other patterns).
    std::unordered_map<Key, Levels, KeyHash> kept_;
    std::map<const xmlctx *, std::vector<Key>> of_; // the keys, by the parent's context
};

// Whether node matches a pattern path, evaluated on the source context xp; positions, when given,
// keeps the positional predicates' answers for the run.
bool matches(lpxxpctx &xp, const Expr *path, xmlnode *node, PatternPositions *positions = nullptr);
// The default priority of a pattern alternative.
double defaultPriority(const Expr *path);

// What document() may read. By default: files named by relative references that lie under the
// folder of a stylesheet module or of the principal source, a bounded number of documents of a
// bounded size, never the network; external entities of loaded documents are never read.
struct AccessPolicy {
    static constexpr size_t DefaultMaxDocuments = 10000;
    static constexpr uint64_t DefaultMaxBytes = 64ull << 20;
    bool network = false;                      // http, https and ftp URLs
    std::vector<std::string> folders;          // further folders, whose files may be named in any form
    size_t maxDocuments = DefaultMaxDocuments; // documents loaded in one run
    uint64_t maxBytes = DefaultMaxBytes;       // bytes of one file
};

struct RunOptions {
    int maxDepth = 3000;
    std::string baseUri; // the processor's base URI: where the principal stylesheet lives
    AccessPolicy access;
    std::map<std::string, std::string> params;       // name -> XPath expression
    std::map<std::string, std::string> stringParams; // name -> text
    std::string *messages = nullptr;                 // xsl:message texts and warnings, one a line
    const std::vector<xpath::ExtNamespace> *extensions = nullptr; // extension functions the run sees
    xmlnode *root = nullptr;        // a document fragment to run over instead of the source's document
    class Output *output = nullptr; // stream or SAX output; null to build the result in out
    // The room of node lists that a processor keeps from one run to the next; null for a run that
    // keeps none.
    xpath::SpareLists *lists = nullptr;
};

// A line of xsl:message text or a warning: added to messages, or written to standard error when
// messages is null.
void report(std::string *messages, const std::string &line);

// While a module or a document() document is parsed, its last error is held back from the
// context's message handler: a parse that fails is reported once, by the processor, whose message
// gives the parser's (why); warnings, and an error that is not the last, reach the handler as they
// came.
class HeldParseMessage {
public:
    explicit HeldParseMessage(xmlctx *ctx);
    ~HeldParseMessage();
    HeldParseMessage(const HeldParseMessage &) = delete;
    HeldParseMessage &operator=(const HeldParseMessage &) = delete;
    // After a failed parse with error err: "error N: TEXT; at line L of NAME" (the parts it has).
    std::string why(uint32_t err);
    // After a failed parse whose reason the processor gives itself: the held message goes nowhere.
    void discard();

private:
    static int hold(void *self, const char *text, int number);
    void pass(); // the held message, if any, to the handler
    void forward(int number, const char *text, bool place);
    xmlctx *ctx_;
    xmlmsgcb handler_;
    void *handlerCtx_;
    std::string text_, place_;
    int number_ = 0;
    bool held_ = false, done_ = false;
};

// Runs the stylesheet over the document of source and returns the result as a document fragment
// made in out; with opts.output the result goes there instead (out is then only the context that
// temporary trees are made like) and the root's handle is returned.
xmlnode *transform(const Stylesheet &sheet, xmlctx *source, xmlctx *out, const RunOptions &opts = {});

// ---- Numbers as text ----

// The characters of a text: code points, or bytes in a single-byte context.
std::vector<uint32_t> codesOf(xpath::Mode mode, const std::string &s);
void appendCode(xpath::Mode mode, uint32_t code, std::string &out);
// format-number(): x formatted by a picture with a decimal format's symbols; a picture it cannot
// read raises ErrKind.
std::string formatDecimal(double x, const std::string &picture, const DecimalFormat &df, xpath::Mode mode);
// xsl:number: a list of numbers (positive integers, or 0) formatted by a format string.
std::string formatNumberList(const std::vector<double> &numbers, const NumberFormatting &how,
                             xpath::Mode mode);

// The numbers xsl:number counts for a node. It remembers, for the length of one run, the last count
// of each instruction, so that numbering the nodes of a document in order takes linear time.
class NumberCounter {
public:
    explicit NumberCounter(PatternPositions &positions) : positions_(positions) {}
    std::vector<double> count(lpxxpctx &xp, const NumberInstr &n, xmlnode *node);
    // Forgets what it remembers of the nodes of ctx, whose trees are about to end.
    void forget(const xmlctx *ctx);

private:
    struct Memo {
        xmlnode *node = nullptr;
        xmlnode *like = nullptr; // the node whose kind and name the default count rule compared
        double count = 0;
    };
    bool counted(lpxxpctx &xp, const NumberInstr &n, xmlnode *x, xmlnode *like) const;
    bool isFrom(lpxxpctx &xp, const NumberInstr &n, xmlnode *x) const;
    double siblings(lpxxpctx &xp, const NumberInstr &n, xmlnode *x, xmlnode *like);
    double any(lpxxpctx &xp, const NumberInstr &n, xmlnode *node);
    std::map<std::pair<const NumberInstr *, xmlnode *>, Memo> siblingMemo_; // by instruction and parent
    std::map<const xmlctx *, std::vector<std::pair<const NumberInstr *, xmlnode *>>> memosOf_; // by context
    std::map<const NumberInstr *, Memo> anyMemo_;
    // level="any": the count of each node numbered, by instruction and node.
    struct PairHash {
        size_t operator()(const std::pair<const NumberInstr *, xmlnode *> &k) const {
            return std::hash<const void *>{}(k.first) * 31 ^ std::hash<const void *>{}(k.second);
        }
    };
    std::unordered_map<std::pair<const NumberInstr *, xmlnode *>, double, PairHash> anyDone_;
    std::map<const xmlctx *, std::vector<std::pair<const NumberInstr *, xmlnode *>>> doneOf_; // by context
    PatternPositions &positions_;
};

// Raises ErrBadName unless q is a QName (an NCName, or two joined by one colon).
void checkQName(const std::string &q);

// The namespace a prefix (empty for the default namespace) has at a node, read from the xmlns
// attributes of the node and its ancestors: empty when none is declared. "xml" is always bound.
std::string namespaceOf(xmlnode *at, const std::string &prefix);

// The text of a node name or value read from the DOM (data encoding is UTF-8 or bytes here).
inline std::string text(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : std::string();
}
inline const lpxtext *asData(const std::string &s) {
    return reinterpret_cast<const lpxtext *>(s.c_str());
}

} // namespace quillxml::xslt
