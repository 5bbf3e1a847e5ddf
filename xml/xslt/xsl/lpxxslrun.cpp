// The XSLT run time: selects templates by mode, import precedence, priority and position, runs
// their instructions with variables and parameters in scope, and builds the result as a DOM
// document fragment in the output context, or hands it to a stream or SAX output as it goes.
#include "quillxml/lpxerr.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/dom/lpxdomint.h"
#include "xml/xslt/xsl/lpxxslint.h"
#include "xml/xslt/xsl/lpxxsllib.h"
#include "xml/xslt/xsl/lpxxslout.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace quillxml::xslt {

namespace {

using namespace quillxml::xpath;

class Run {
public:
    Run(const Stylesheet &sheet, xmlctx *source, xmlctx *out, const RunOptions &opts)
        : sheet_(sheet), out_(out), opts_(opts) {
        root_ = opts.root ? opts.root : LpxGetDocument(source);
        xp_ = LpxMakeXPathCtx(source, LpxGetDocumentElement(source), root_, nullptr, 0, nullptr);
        if (xp_ && opts.lists)
            xp_->spareLists = std::move(*opts.lists);
        if (opts.extensions)
            xp_->ext = *opts.extensions;
        xp_->variable = [this](const std::string &key) { return *bound(key); };
        xp_->variableRef = [this](const std::string &key) { return bound(key); };
        xp_->stylesheetFunction = [this](const Expr *call, const Focus &f) { return function(call, f); };
        for (const Instr &g : sheet_.globals)
            globals_[g.text].def = &g;
        docs_ = std::make_unique<SourceDocuments>(sheet_, source, root_, opts_);
        if (!sheet_.spaceRules.empty())
            docs_->prepare = [this](xmlnode *root) { stripSpace(root); };
        // Building an index evaluates use expressions, which must leave current() as it was.
        keys_ = std::make_unique<KeyTables>(sheet_, *xp_, positions_, [this](const Expr *e, const Focus &f) {
            xmlnode *saved = xp_->current;
            Value v = eval(e, f);
            xp_->current = saved;
            return v;
        });
    }
    ~Run() {
        // The room of the run's lists goes back to the processor for its next run.
        if (xp_ && opts_.lists) {
            positions_.giveLists(*xp_);
            *opts_.lists = std::move(xp_->spareLists);
        }
        LpxFreeXPathCtx(xp_);
        for (xmlctx *c : levels_)
            if (c)
                LpxTerminate(c);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    xmlnode *run() {
        if (!sheet_.spaceRules.empty())
            stripSpace(root_);
        xmlnode *result = stream_ ? stream_->root() : LpxCreateDocumentFragment(out_);
        for (auto &[key, g] : globals_)
            global(g);
        applyTo(root_, 1, 1, {}, result, {});
        return result;
    }

    // Where the run stood when an error left it, unless the error says already.
    void locate(XslError &e) const {
        e.styleNode = e.styleNode ? e.styleNode : at_;
        e.sourceNode = e.sourceNode ? e.sourceNode : node_;
    }

private:
    // Removes the whitespace-only text that xsl:strip-space takes out of the source, before
    // anything reads it, so that every expression sees the stripped tree. An xml:space="preserve"
    // in scope keeps the text.
    void stripSpace(xmlnode *root) {
        std::vector<std::pair<xmlnode *, bool>> stack{{root, false}};
        std::vector<xmlnode *> stripped;
        while (!stack.empty()) {
            auto [n, preserved] = stack.back();
            stack.pop_back();
            if (typeOf(n) == LPX_ELEMENT_NODE)
                if (const lpxtext *v = LpxGetAttribute(n, asData("xml:space")))
                    preserved = text(v) == "preserve";
            bool decided = false, strip = false;
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c)) {
                uint32_t t = typeOf(c);
                if (t == LPX_ELEMENT_NODE) {
                    stack.emplace_back(c, preserved);
                } else if (t == LPX_TEXT_NODE && !preserved && typeOf(n) == LPX_ELEMENT_NODE &&
                           text(valueOf(c)).find_first_not_of(" \t\r\n") == std::string::npos) {
                    if (!decided) {
                        strip = sheet_.strips(*xp_, n);
                        decided = true;
                    }
                    if (strip)
                        stripped.push_back(c);
                }
            }
        }
        for (xmlnode *c : stripped)
            LpxRemoveChild(c);
    }

    // The functions of the XPath library that need the stylesheet.
    Value function(const Expr *call, const Focus &f) {
        Evaluator ev = [this](const Expr *e, const Focus &g) { return eval(e, g); };
        if (std::optional<Value> v = libraryFunction(*xp_, *docs_, *keys_, ev, call, f, at_))
            return std::move(*v);
        if (call->text == "generate-id" && call->ns.empty()) {
            xmlnode *n = f.node;
            if (!call->args.empty()) {
                Value v = eval(call->args[0], f);
                if (v.kind != Kind::NodeSet)
                    raise(ErrKind, "generate-id() needs a node set");
                n = v.nodes().empty() ? nullptr : v.nodes()[0];
            }
            return Value::string(n ? generatedId(n) : std::string());
        }
        if (call->text == "format-number" && call->ns.empty())
            return formatNumber(call, f);
        if (call->text == "node-set" && call->ns == ExsltCommon)
            return nodeSet(call, f);
        raise(ErrFunction, unknownFunction(call));
    }

    // exsl:node-set(): a result-tree fragment as the node set of its root; a node set as it is;
    // any other value as a text node of its string.
    Value nodeSet(const Expr *call, const Focus &f) {
        if (call->args.size() != 1)
            raise(ErrKind, "node-set() takes 1 argument");
        Value v = eval(call->args[0], f);
        if (v.kind == Kind::NodeSet)
            return v;
        if (v.kind == Kind::Fragment)
            return Value::nodeSet({v.frag->root});
        Scratch in(*this);
        xmlnode *frag = LpxCreateDocumentFragment(build_);
        append(frag, LpxCreateTextNode(build_, keep(toString(*xp_, v))));
        return Value::nodeSet({firstChild(frag)});
    }

    // format-number(number, picture, decimal-format name): the name is a QName of the stylesheet.
    Value formatNumber(const Expr *call, const Focus &f) {
        double x = toNumber(*xp_, eval(call->args[0], f));
        std::string picture = toString(*xp_, eval(call->args[1], f));
        std::string key;
        if (call->args.size() == 3) {
            std::string qname = toString(*xp_, eval(call->args[2], f));
            checkQName(qname);
            size_t colon = qname.find(':');
            key = colon == std::string::npos
                      ? qname
                      : resolve(call->nsAt ? call->nsAt : at_, qname) + ":" + qname.substr(colon + 1);
        }
        static const DecimalFormat defaults;
        auto it = sheet_.decimalFormats.find(key);
        if (it == sheet_.decimalFormats.end() && !key.empty())
            fail(ErrNoFormat, "no decimal format is named " + key);
        return Value::string(
            formatDecimal(x, picture, it == sheet_.decimalFormats.end() ? defaults : it->second, xp_->mode));
    }

    // xsl:number: the value's number, or the count of nodes around the current node, formatted.
    // A value that is NaN, infinite or below 0.5 is written as its number's string alone, without
    // the format, as XSLT lets a processor recover.
    std::string number(const Instr &i, const Focus &f) {
        const NumberInstr &n = *i.number;
        NumberFormatting how;
        how.format = avt(n.format, f);
        if (n.hasLetterValue) {
            std::string lv = avt(n.letterValue, f);
            if (lv != "alphabetic" && lv != "traditional")
                fail(ErrAttribute, "xsl:number letter-value=\"" + lv + "\"");
            how.alphabetic = lv == "alphabetic";
        }
        if (n.hasGroupingSeparator) {
            how.groupingSeparator = avt(n.groupingSeparator, f);
            if (codesOf(xp_->mode, how.groupingSeparator).size() != 1)
                fail(ErrAttribute,
                     "xsl:number grouping-separator=\"" + how.groupingSeparator + "\" is not one character");
        }
        if (n.hasGroupingSize) {
            double size = strToNum(avt(n.groupingSize, f));
            how.groupingSize = size >= 1 && size < 1e9 ? static_cast<size_t>(size) : 0;
        }
        if (n.value) {
            double v = toNumber(*xp_, eval(n.value, f));
            if (std::isnan(v) || std::isinf(v) || v < 0.5)
                return numToStr(v);
            // round(): from 2^52 on every double is an integer, which floor(v + 0.5) could move to the
            // next even one.
            double r = std::floor(v);
            return formatNumberList({v - r >= 0.5 ? r + 1 : r}, how, xp_->mode);
        }
        xp_->current = f.node;
        return formatNumberList(numbers_.count(*xp_, n, f.node), how, xp_->mode);
    }

    // An identifier for a node, the same for the node throughout the run and different for any
    // other node: the order of first request, which does not depend on where nodes live.
    std::string generatedId(xmlnode *n) {
        auto [it, added] = ids_.emplace(n, ++lastId_);
        if (!added)
            --lastId_;
        else if (std::find(levels_.begin(), levels_.end(), n->ctx) != levels_.end())
            idsAt_[n->ctx].push_back(n); // a node of a temporary tree, forgotten with it
        return "id" + std::to_string(it->second);
    }

    struct Global {
        const Instr *def = nullptr;
        int state = 0; // 0 not yet, 1 being evaluated, 2 done
        Value value;
    };
    using Params = std::vector<std::pair<std::string, Value>>;
    struct Rule {
        const Template *rule = nullptr;
        const std::string *mode = nullptr;
    };

    // Temporary trees (variables' fragments, the text of comments, attributes and messages) are
    // built in contexts of the run's own, so that nothing of them stays in the output context: one
    // per template nesting level, whose trees all die when the template that made them returns
    // (every value that can hold them lives in its frame). The level's context is then cleaned, so
    // that a run's temporary memory stays that of the templates open at once. Globals, which live
    // for the run, build theirs at level 0, which is cleaned only with the run.
    struct Scratch {
        Run &r;
        xmlctx *saved;
        explicit Scratch(Run &run) : r(run), saved(run.build_) { r.build_ = r.scratch(); }
        ~Scratch() { r.build_ = saved; }
        Scratch(const Scratch &) = delete;
        Scratch &operator=(const Scratch &) = delete;
    };

    xmlctx *scratch() {
        size_t at = static_cast<size_t>(level_);
        if (levels_.size() <= at) {
            levels_.resize(at + 1, nullptr);
            used_.resize(at + 1, false);
        }
        if (!levels_[at] && !(levels_[at] = LpxCloneContext(out_)))
            fail(ErrInternal, "no context for temporary trees");
        used_[at] = true;
        return levels_[at];
    }

    bool temporary() const { return build_ != out_; }

    // The temporary trees of a template nesting level are all dead: what refers to their nodes by
    // address (generated ids, key indexes, counts, namespace nodes) forgets them before the
    // context takes its records back for the next trees.
    void cleanLevel(int level) {
        size_t at = static_cast<size_t>(level);
        if (at >= used_.size() || !used_[at])
            return;
        xmlctx *ctx = levels_[at];
        for (xmlnode *n : idsAt_[ctx])
            ids_.erase(n);
        idsAt_[ctx].clear();
        keys_->forget(ctx);
        numbers_.forget(ctx);
        positions_.forget(ctx);
        forgetNodes(ctx);
        textNode_ = nullptr; // its record may come back as another node
        LpxClean(ctx);
        used_[at] = false;
    }

    void forgetNodes(xmlctx *ctx) {
        auto elements = xp_->nsElementsOf.find(ctx);
        if (elements != xp_->nsElementsOf.end()) {
            for (xmlnode *e : elements->second)
                xp_->nsByElement.erase(e);
            xp_->nsElementsOf.erase(elements);
        }
        for (auto it = raw_.begin(); it != raw_.end();)
            it = (*it)->ctx == ctx ? raw_.erase(it) : std::next(it);
    }

    Value eval(const Expr *e, const Focus &f) {
        xp_->current = f.node;
        return evaluate(*xp_, e, f);
    }

    // An expression's value as a string and as a boolean; the list it made, if any, is done with.
    std::string evalString(const Expr *e, const Focus &f) {
        Value v = eval(e, f);
        std::string s = toString(*xp_, v);
        giveList(*xp_, v);
        return s;
    }
    bool evalBoolean(const Expr *e, const Focus &f) {
        Value v = eval(e, f);
        bool b = toBoolean(v);
        giveList(*xp_, v);
        return b;
    }

    // Takes the locals above mark out of scope; their lists are done with.
    void dropLocals(size_t mark) {
        if (mark == locals_.size())
            return;
        for (size_t k = mark; k < locals_.size(); ++k)
            giveList(*xp_, locals_[k].second);
        locals_.resize(mark);
    }

    // The value bound to a name where the run stands. It stays where it is while an expression is
    // evaluated: no instruction runs inside one, and a global evaluated on first use puts the
    // locals back where they were.
    const Value *bound(const std::string &key) {
        for (size_t i = locals_.size(); i-- > frame_;)
            if (locals_[i].first == key)
                return &locals_[i].second;
        // The global named last is kept: a stylesheet mostly reads a few in turn.
        if (lastGlobal_ && lastGlobal_->first == key)
            return &global(lastGlobal_->second);
        auto it = globals_.find(key);
        if (it == globals_.end())
            raise(ErrVariable, "variable " + key + " is not defined");
        lastGlobal_ = &*it;
        return &global(it->second);
    }

    // A global is evaluated on first use, with no local in sight; a global that needs itself,
    // directly or through others, is an error.
    const Value &global(Global &g) {
        if (g.state == 2)
            return g.value;
        if (g.state == 1)
            fail(ErrCycle, "the global variable " + g.def->text + " depends on itself");
        checkStack(guard_, "global variables that need one another");
        g.state = 1;
        Params saved = std::move(locals_);
        locals_.clear();
        size_t frame = frame_;
        frame_ = 0;
        int level = level_;
        level_ = 0;
        // Its expressions stand at its own element: their prefixes, and the base URI of
        // document(), are its module's, whichever instruction first needed the value.
        xmlnode *caller = at_;
        at_ = g.def->at;
        const std::string &name = g.def->text;
        if (g.def->isParam && opts_.params.count(name)) {
            std::unique_ptr<xpexpr> tree(parse(*xp_, opts_.params.at(name)));
            g.value = eval(tree->root, Focus{root_, 1, 1});
        } else if (g.def->isParam && opts_.stringParams.count(name)) {
            g.value = Value::string(opts_.stringParams.at(name));
        } else {
            g.value = value(*g.def, Focus{root_, 1, 1});
        }
        locals_ = std::move(saved);
        frame_ = frame;
        level_ = level;
        at_ = caller;
        g.state = 2;
        return g.value;
    }

    // The value of a variable, parameter or with-param: its select, its content as a result-tree
    // fragment, or the empty string.
    Value value(const Instr &v, const Focus &f) {
        if (v.select)
            return eval(v.select, f);
        if (v.body.empty())
            return Value::string({});
        Value r;
        r.kind = Kind::Fragment;
        r.frag = std::make_shared<Fragment>();
        Scratch in(*this);
        r.frag->root = LpxCreateDocumentFragment(build_);
        body(v.body, f, r.frag->root);
        return r;
    }

    // The best template for n in mode among those of precedence from one up to below another: the
    // first that matches among the rules that may fit the node, in the order of precedence,
    // priority and position, highest first, which the index's list for the node's kind keeps.
    const Template *select(xmlnode *n, const std::string &mode, int below, int from) {
        const RuleIndex *rules = rulesOf(mode);
        if (!rules)
            return nullptr;
        const RuleIndex &ix = *rules;
        using Rules = std::vector<RuleIndex::Rule>;
        auto named = [&](const TextMap<Rules> &byName, const Rules &otherwise) {
            const lpxtext *local = localOf(n);
            auto it = byName.find(std::string_view(local ? reinterpret_cast<const char *>(local) : ""));
            return it != byName.end() ? &it->second : &otherwise;
        };
        const Rules *list = &ix.other;
        switch (typeOf(n)) {
        case LPX_ELEMENT_NODE:
            list = named(ix.forElement, ix.forOtherElement);
            break;
        case LPX_ATTRIBUTE_NODE:
            if (!isNamespaceNode(*xp_, n))
                list = named(ix.forAttribute, ix.forOtherAttribute);
            break;
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            list = &ix.forText;
            break;
        case LPX_COMMENT_NODE:
            list = &ix.forComment;
            break;
        case LPX_PI_NODE:
            list = &ix.forPI;
            break;
        case LPX_DOCUMENT_NODE:
        case LPX_FRAGMENT_NODE:
            list = &ix.forRoot;
            break;
        default:
            break;
        }
        // The list falls in precedence: the rules above the range come first, and it ends where its
        // rules fall below it.
        for (const RuleIndex::Rule &r : *list) {
            if (r.t->precedence >= below)
                continue;
            if (r.t->precedence < from)
                break;
            if (matches(*xp_, r.p->path, n, &positions_))
                return r.t;
        }
        return nullptr;
    }

    // The rules of a mode. The mode last asked for is kept: templates are applied mostly in one.
    const RuleIndex *rulesOf(const std::string &mode) {
        if (lastRules_ && lastRules_->first == mode)
            return &lastRules_->second;
        auto found = sheet_.rules.find(mode);
        if (found == sheet_.rules.end())
            return nullptr;
        lastRules_ = &*found;
        return &found->second;
    }

    void applyTo(xmlnode *n, size_t pos, size_t size, const std::string &mode, xmlnode *parent,
                 const Params &params, int below = INT_MAX, int from = 0) {
        Focus f{n, pos, size};
        checkStack(guard_, "instructions, templates and variables");
        if (const Template *t = select(n, mode, below, from)) {
            // The rule becomes the current template rule, which apply-imports continues from.
            Rule saved = rule_;
            rule_ = Rule{t, &mode};
            call(*t, f, parent, params);
            rule_ = saved;
            return;
        }
        // The built-in rules: recurse through the root and elements in the same mode, copy the
        // text of text nodes and attributes; namespace nodes, comments and processing instructions
        // give nothing.
        switch (typeOf(n)) {
        case LPX_DOCUMENT_NODE:
        case LPX_FRAGMENT_NODE: // the root of a run over a fragment, or of a fragment made a node set
        case LPX_ELEMENT_NODE:
            applyNodes(children(n), mode, parent, params);
            break;
        case LPX_ATTRIBUTE_NODE:
            if (!isNamespaceNode(*xp_, n))
                addText(parent, stringValue(*xp_, n));
            break;
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            addText(parent, stringValue(*xp_, n));
            break;
        default:
            break;
        }
    }

    NodeVec children(xmlnode *n) {
        // Counted first, so that a long list takes room as long as one before it had, or exactly
        // its own, rather than growing by copies.
        size_t count = 0;
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
            ++count;
        NodeVec v = takeList(*xp_, count);
        for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
            v.push_back(c);
        return v;
    }

    // Applies templates to each node of a list, which is then done with.
    void applyNodes(NodeVec &&nodes, const std::string &mode, xmlnode *parent, const Params &params) {
        for (size_t i = 0; i < nodes.size(); ++i)
            applyTo(nodes[i], i + 1, nodes.size(), mode, parent, params);
        giveList(*xp_, std::move(nodes));
    }

    // The values passed become the template's parameters: copied when they serve further calls
    // (apply-templates over several nodes), moved when they are the caller's to give (call-template),
    // so that a long string is not held twice.
    void call(const Template &t, const Focus &f, xmlnode *parent, Params &&params) {
        call(t, f, parent, params, &params);
    }
    void call(const Template &t, const Focus &f, xmlnode *parent, const Params &params,
              Params *give = nullptr) {
        if (++depth_ > opts_.maxDepth)
            fail(ErrTooDeep, "templates nested deeper than " + std::to_string(opts_.maxDepth));
        int level = level_;
        level_ = depth_;
        // A template sees its own parameters and the globals, never its caller's locals: its frame
        // begins above them on the one stack of locals, which keeps its room from call to call.
        size_t frame = frame_;
        frame_ = locals_.size();
        for (const Instr &p : t.params) {
            auto given =
                std::find_if(params.begin(), params.end(), [&](auto &kv) { return kv.first == p.text; });
            if (given == params.end())
                locals_.emplace_back(p.text, value(p, f));
            else if (give)
                locals_.emplace_back(p.text,
                                     std::move((*give)[static_cast<size_t>(given - params.begin())].second));
            else
                locals_.emplace_back(p.text, given->second);
        }
        body(t.body, f, parent);
        dropLocals(frame_);
        frame_ = frame;
        // Only on a normal return: an error's report still reads the nodes where the run stood.
        // Afterwards the run stands at the template's node again, never at one of the trees gone.
        cleanLevel(depth_);
        node_ = f.node;
        level_ = level;
        --depth_;
    }

    Params withParams(const Instr &i, const Focus &f) {
        Params p;
        for (const Instr &w : i.params)
            p.emplace_back(w.text, value(w, f));
        return p;
    }

    void body(const std::vector<Instr> &list, const Focus &f, xmlnode *parent) {
        size_t mark = locals_.size();
        for (const Instr &i : list)
            exec(i, f, parent);
        dropLocals(mark);
    }

    std::string avt(const Avt &a, const Focus &f) {
        if (a.parts.size() == 1) // a text alone, or an expression alone
            return a.parts[0].expr ? evalString(a.parts[0].expr, f) : a.parts[0].text;
        std::string s;
        for (const Avt::Part &p : a.parts)
            s += p.expr ? evalString(p.expr, f) : p.text;
        return s;
    }

    // The text a body makes, for attributes, comments, processing instructions and messages.
    std::string bodyText(const std::vector<Instr> &list, const Focus &f) {
        // Literal text and xsl:value-of alone, the common content, need no tree.
        if (std::all_of(list.begin(), list.end(),
                        [](const Instr &i) { return i.op == Op::Text || i.op == Op::ValueOf; })) {
            std::string s;
            for (const Instr &i : list)
                s += i.op == Op::Text ? i.text : evalString(i.select, f);
            return s;
        }
        Scratch in(*this);
        xmlnode *frag = LpxCreateDocumentFragment(build_);
        body(list, f, frag);
        // Only the text made directly counts: other nodes are an error from which XSLT lets a
        // processor recover by leaving them out.
        std::string s;
        for (xmlnode *c = firstChild(frag); c; c = nextSibling(c))
            if (typeOf(c) == LPX_TEXT_NODE || typeOf(c) == LPX_CDATA_NODE)
                s += text(valueOf(c));
        return s;
    }

    void exec(const Instr &i, const Focus &f, xmlnode *parent) {
        at_ = i.at ? i.at : at_;
        node_ = f.node;
        checkStack(guard_, "instructions, templates and variables");
        switch (i.op) {
        case Op::Text:
            addText(parent, i.text, i.raw);
            break;
        case Op::ValueOf:
            addText(parent, evalString(i.select, f), i.raw);
            break;
        case Op::Literal:
            literal(i, f, parent);
            break;
        case Op::ApplyTemplates:
            applyTemplates(i, f, parent);
            break;
        case Op::CallTemplate:
            call(*i.target, f, parent, withParams(i, f));
            break;
        case Op::Variable:
            locals_.emplace_back(i.text, value(i, f));
            break;
        case Op::If:
            if (evalBoolean(i.select, f))
                body(i.body, f, parent);
            break;
        case Op::Choose:
            for (const Instr &w : i.body)
                if (w.op == Op::Otherwise || evalBoolean(w.select, f)) {
                    body(w.body, f, parent);
                    break;
                }
            break;
        case Op::ForEach:
            forEach(i, f, parent);
            break;
        case Op::CopyOf:
            copyOf(eval(i.select, f), parent);
            break;
        case Op::Copy:
            copy(i, f, parent);
            break;
        case Op::Element:
            makeElement(i, f, parent);
            break;
        case Op::Attribute:
            makeAttribute(i, f, parent);
            break;
        case Op::Comment:
            makeComment(i, f, parent);
            break;
        case Op::PI:
            makePI(i, f, parent);
            break;
        case Op::Message:
            message(i, f);
            break;
        case Op::ApplyImports:
            if (!rule_.rule)
                fail(ErrApplyImports, "xsl:apply-imports without a current template rule");
            applyTo(f.node, f.pos, f.size, *rule_.mode, parent, {}, rule_.rule->precedence,
                    rule_.rule->importedFrom);
            break;
        case Op::Fallback:
            // An unknown instruction of a later version, or an extension instruction, runs its
            // fallback, and is an error when it has none.
            if (!i.text.empty() && !i.hasFallback)
                fail(ErrNotAllowed, i.text + " is not known and has no xsl:fallback");
            body(i.body, f, parent);
            break;
        case Op::Number:
            addText(parent, number(i, f));
            break;
        case Op::When:
        case Op::Otherwise:
            break;
        }
    }

    // A namespace of the stylesheet as xsl:namespace-alias carries it into the result.
    const std::string &aliased(const std::string &uri) const {
        auto it = sheet_.aliases.find(uri);
        return it == sheet_.aliases.end() ? uri : it->second;
    }

    // A literal result element. An alias may give its namespace (or the null namespace, to which
    // a name keeps no prefix); an attribute without a prefix stays in no namespace.
    void literal(const Instr &i, const Focus &f, xmlnode *parent) {
        const std::string &uri = aliased(i.uri);
        size_t colon = i.qname.find(':');
        xmlnode *el = uri.empty() && colon != std::string::npos
                          ? element(parent, uri, i.qname.substr(colon + 1))
                          : element(parent, uri, i.qname, true);
        for (const auto &[prefix, declared] : i.namespaces) {
            const std::string &to = aliased(declared);
            if (!bindsTo(el, prefix, to) && (!to.empty() || prefix.empty()))
                declare(el, prefix, to);
        }
        applySets(i, f, el);
        for (size_t k = 0; k < i.attrs.size(); ++k)
            setAttribute(el, i.attrUris[k].empty() ? i.attrUris[k] : aliased(i.attrUris[k]), i.attrs[k].first,
                         avt(i.attrs[k].second, f), true);
        body(i.body, f, el);
    }

    // The attributes of the attribute sets an instruction uses, with only the globals in sight.
    void applySets(const Instr &i, const Focus &f, xmlnode *el) {
        if (i.setAttributes.empty())
            return;
        size_t frame = frame_;
        frame_ = locals_.size();
        for (const Instr *a : i.setAttributes)
            exec(*a, f, el);
        dropLocals(frame_);
        frame_ = frame;
    }

    void applyTemplates(const Instr &i, const Focus &f, xmlnode *parent) {
        Params params = withParams(i, f);
        if (!i.select) {
            applyNodes(sorted(i, children(f.node), f), i.text, parent, params);
            return;
        }
        Value v = eval(i.select, f);
        if (v.kind != Kind::NodeSet)
            raise(ErrKind, "apply-templates selects no node set");
        applyNodes(sorted(i, v.takeNodes(), f), i.text, parent, params);
    }

    // The nodes in the order of the instruction's xsl:sort keys, whose attribute value templates
    // are read in the instruction's own focus.
    NodeVec sorted(const Instr &i, NodeVec nodes, const Focus &f) {
        if (i.sorts.empty())
            return nodes;
        std::vector<SortSpec> specs;
        for (const SortKey &k : i.sorts) {
            at_ = k.at;
            SortSpec s;
            s.select = k.select;
            std::string type = avt(k.dataType, f), order = avt(k.order, f), cases = avt(k.caseOrder, f);
            if (type == "number")
                s.number = true;
            else if (!type.empty() && type != "text")
                fail(ErrSortType, "data-type \"" + type + "\" of xsl:sort");
            if (order == "descending")
                s.descending = true;
            else if (!order.empty() && order != "ascending")
                fail(ErrBadValue, "order \"" + order + "\" of xsl:sort");
            if (cases == "upper-first")
                s.caseOrder = 1;
            else if (cases == "lower-first")
                s.caseOrder = 2;
            else if (!cases.empty())
                fail(ErrBadValue, "case-order \"" + cases + "\" of xsl:sort");
            s.lang = avt(k.lang, f);
            s.collation = k.collation.get();
            specs.push_back(std::move(s));
        }
        at_ = i.at;
        return sortNodes(*xp_, specs, std::move(nodes),
                         [this](const Expr *e, const Focus &g) { return eval(e, g); });
    }

    void forEach(const Instr &i, const Focus &f, xmlnode *parent) {
        Value v = eval(i.select, f);
        if (v.kind != Kind::NodeSet)
            raise(ErrKind, "for-each selects no node set");
        NodeVec nodes = sorted(i, v.takeNodes(), f);
        // Inside for-each there is no current template rule.
        Rule saved = rule_;
        rule_ = Rule{};
        for (size_t k = 0; k < nodes.size(); ++k)
            body(i.body, Focus{nodes[k], k + 1, nodes.size()}, parent);
        rule_ = saved;
        giveList(*xp_, std::move(nodes));
    }

    void makeElement(const Instr &i, const Focus &f, xmlnode *parent) {
        std::string qname = avt(i.name, f);
        checkQName(qname);
        std::string uri = i.hasNs ? avt(i.ns, f) : resolve(i.at, qname);
        if (uri == XmlnsNamespace)
            fail(ErrBadName, "an element in the namespace of namespace declarations");
        xmlnode *el = element(parent, uri, qname);
        applySets(i, f, el);
        body(i.body, f, el);
    }

    void makeAttribute(const Instr &i, const Focus &f, xmlnode *parent) {
        std::string qname = avt(i.name, f);
        checkQName(qname);
        if (qname == "xmlns")
            fail(ErrBadName, "xmlns is no attribute name");
        std::string uri;
        if (i.hasNs)
            uri = avt(i.ns, f);
        else if (qname.find(':') != std::string::npos)
            uri = resolve(i.at, qname);
        if (uri == XmlnsNamespace)
            fail(ErrBadName, "an attribute in the namespace of namespace declarations");
        // An attribute in no namespace has no prefix to keep (name="xmlns:p" namespace="" is the
        // attribute p, no namespace declaration).
        if (uri.empty() && qname.find(':') != std::string::npos)
            qname.erase(0, qname.find(':') + 1);
        setAttribute(parent, uri, qname, bodyText(i.body, f));
    }

    void makeComment(const Instr &i, const Focus &f, xmlnode *parent) {
        // Comment text may hold no "--" and may not end in "-": a space after each such "-" makes
        // it a comment, as XSLT lets a processor recover.
        std::string t;
        for (char ch : bodyText(i.body, f)) {
            if (ch == '-' && !t.empty() && t.back() == '-')
                t += ' ';
            t += ch;
        }
        if (!t.empty() && t.back() == '-')
            t += ' ';
        if (streaming())
            stream_->comment(parent, t);
        else
            append(parent, LpxCreateComment(build_, keep(t)));
    }

    void makePI(const Instr &i, const Focus &f, xmlnode *parent) {
        std::string target = avt(i.name, f);
        checkQName(target);
        std::string lower = target;
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (target.find(':') != std::string::npos || lower == "xml")
            fail(ErrBadName, "processing-instruction target " + target);
        // Whitespace after the target separates it from the data, which therefore cannot begin
        // with whitespace.
        std::string data = bodyText(i.body, f);
        data.erase(0, std::min(data.size(), data.find_first_not_of(" \t\r\n")));
        // "?>" would end the instruction early: "? >" keeps it whole, as XSLT lets a processor
        // recover.
        std::string t;
        for (char ch : data) {
            if (ch == '>' && !t.empty() && t.back() == '?')
                t += ' ';
            t += ch;
        }
        if (streaming())
            stream_->pi(parent, target, t);
        else
            append(parent, LpxCreateProcessingInstruction(build_, keep(target), keep(t)));
    }

    void message(const Instr &i, const Focus &f) {
        std::string t = bodyText(i.body, f);
        report(opts_.messages, t);
        if (i.terminate)
            fail(ErrTerminated, "terminated by xsl:message: " + t);
    }

    std::string resolve(xmlnode *at, const std::string &qname) {
        size_t colon = qname.find(':');
        std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
        std::string uri = namespaceOf(at, prefix);
        if (!prefix.empty() && uri.empty())
            fail(ErrPrefixNs, "prefix " + prefix + " is not declared");
        return uri;
    }

    void append(xmlnode *parent, xmlnode *child) {
        uint32_t err = child                                 ? LpxAppendChild(build_, parent, child)
                       : build_->errcode == LPXERR_NO_MEMORY ? LPXERR_NO_MEMORY
                                                             : LPXERR_NULL_ARG;
        if (err)
            failNode(err, "a result node that cannot take a child");
    }

    // A node of the result that could not be made or placed: for lack of memory, or because the
    // result cannot take it.
    [[noreturn]] void failNode(uint32_t err, const std::string &what) {
        if (err == LPXERR_NO_MEMORY)
            fail(LPXERR_NO_MEMORY, "no memory for the result");
        fail(ErrInternal, what);
    }

    // Whether what is made goes to the stream or SAX output: it does unless a temporary tree is
    // being built.
    bool streaming() const { return stream_ && build_ == out_; }

    // The namespace a prefix has at a result element. Until the run's trees take a namespace
    // declaration, none is bound in them but xml's.
    std::string inScope(xmlnode *el, const std::string &prefix) const {
        if (streaming())
            return stream_->namespaceOf(el, prefix);
        if (!declared_)
            return prefix == "xml" ? XmlNamespace : "";
        return namespaceOf(el, prefix);
    }

    // Whether a prefix ("" for the default namespace) is bound to uri at a result element.
    bool bindsTo(xmlnode *el, std::string_view prefix, const std::string &uri) const {
        if (!streaming() && !declared_)
            return prefix == "xml" ? uri == XmlNamespace : uri.empty();
        return inScope(el, std::string(prefix)) == uri;
    }

    // Text, escaped on output unless raw (disable-output-escaping, which a tree cannot keep).
    void addText(xmlnode *parent, const std::string &s, bool raw = false) {
        if (s.empty())
            return;
        if (streaming()) {
            stream_->text(parent, s, raw);
            return;
        }
        xmlnode *last = lastChild(parent);
        // Text with escaping disabled stays a node of its own in a temporary tree, so that it is
        // still written raw when the tree is copied to a stream.
        bool rawHere = raw && temporary();
        if (last && typeOf(last) == LPX_TEXT_NODE && !rawHere && !raw_.count(last)) {
            // The text node being built keeps its length here, so that an append does not measure
            // the text before it (0 for another node: the node measures its own).
            size_t length = last == textNode_ ? textLength_ : 0;
            if (!quillxml::appendUnits(build_, last, length, s.data(), s.size()))
                failNode(LPXERR_NO_MEMORY, "text");
            textNode_ = last;
            textLength_ = length;
            return;
        }
        xmlnode *t = LpxCreateTextNode(build_, keep(s));
        append(parent, t);
        if (rawHere)
            raw_.insert(t);
        textNode_ = t;
        textLength_ = s.size();
    }

    xmlnode *element(xmlnode *parent, const std::string &uri, const std::string &qname, bool stable = false) {
        xmlnode *el = nullptr;
        if (streaming()) {
            el = stream_->element(parent, uri, qname);
        } else {
            el = LpxCreateElementNS(build_, uri.empty() ? nullptr : keepName(uri, stable),
                                    keepName(qname, stable));
            append(parent, el);
        }
        // Declare the element's own namespace where the result does not already have it.
        size_t colon = qname.find(':');
        std::string_view prefix =
            colon == std::string::npos ? std::string_view() : std::string_view(qname).substr(0, colon);
        if (prefix != "xml" && !bindsTo(el, prefix, uri))
            declare(el, std::string(prefix), uri);
        return el;
    }

    // A stylesheet's own names (stable: those of its literal result elements and attributes, and
    // their namespaces) are saved in the output context once a run.
    void setAttribute(xmlnode *el, const std::string &uri, const std::string &given, const std::string &value,
                      bool stable = false) {
        if (typeOf(el) != LPX_ELEMENT_NODE)
            fail(ErrInternal, "an attribute added to a node that is not an element");
        // An attribute in a namespace needs a prefix to be written with: one the element has for the
        // namespace, else one made up.
        // A prefix the element has for another namespace is replaced the same way.
        std::string renamed;
        if (!uri.empty()) {
            size_t given_colon = given.find(':');
            if (uri == XmlNamespace) // the XML namespace has its own prefix, which needs no declaration
                renamed = "xml:" + given.substr(given_colon == std::string::npos ? 0 : given_colon + 1);
            else if (given_colon == std::string::npos)
                renamed = prefixFor(el, uri) + ":" + given;
            else if (given.compare(0, given_colon, "xmlns") == 0)
                renamed =
                    prefixFor(el, uri) + given.substr(given_colon); // xmlns is never a prefix of the result
            else if (given.compare(0, 4, "xml:") != 0) {
                std::string bound = inScope(el, given.substr(0, given_colon));
                if (!bound.empty() && bound != uri)
                    renamed = prefixFor(el, uri) + given.substr(given_colon);
            }
        }
        const std::string &qname = renamed.empty() ? given : renamed;
        // An attribute after the element's content is dropped, as XSLT lets a processor recover,
        // the same way whether the result is a tree or streamed (where the start tag is out).
        if (streaming()) {
            if (!stream_->attribute(el, uri, qname, value))
                return;
        } else {
            if (firstChild(el))
                return;
            const lpxtext *name = keepName(qname, stable && renamed.empty());
            // The last attribute of a name wins.
            xmlnode *a = uri.empty()
                             ? LpxSetAttribute(build_, el, name, keep(value))
                             : LpxSetAttributeNS(build_, el, keepName(uri, stable), name, keep(value));
            if (!a)
                fail(ErrBadName, "attribute " + qname + " cannot be set");
            // An attribute named like a declaration (xsl:attribute name="xmlns:p" namespace="")
            // is one to the tree.
            if (qname.compare(0, 5, "xmlns") == 0)
                declared_ = true;
        }
        size_t colon = qname.find(':');
        std::string_view prefix =
            colon == std::string::npos ? std::string_view() : std::string_view(qname).substr(0, colon);
        if (!prefix.empty() && prefix != "xml" && !bindsTo(el, prefix, uri))
            declare(el, std::string(prefix), uri);
    }

    std::string prefixFor(xmlnode *el, const std::string &uri) {
        for (int n = 0;; ++n) {
            std::string p = "ns" + std::to_string(n);
            std::string bound = inScope(el, p);
            if (bound == uri || bound.empty())
                return p;
        }
    }

    // A namespace declaration of a prefix ("" for the default namespace) on a result element.
    void declare(xmlnode *el, const std::string &prefix, const std::string &uri) {
        if (streaming()) {
            stream_->declare(el, prefix, uri);
            return;
        }
        std::string name = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
        declared_ = true;
        if (!LpxSetAttribute(build_, el, keep(name), keep(uri)))
            fail(ErrInternal, "namespace declaration " + name);
    }

    // Declares on a copy of a source element the namespaces in scope at the original that the
    // result lacks there: those the original inherits from its ancestors. When the copy brings its
    // subtree along (an imported tree), also xmlns="" where the result has a default namespace the
    // original is out of, for the descendants' sake; otherwise the element's own name decides that.
    void copyNamespaces(xmlnode *original, xmlnode *copy, bool subtree) {
        for (const auto &[prefix, uri] : namespacesInScope(original))
            if ((subtree || !prefix.empty() || !uri.empty()) && inScope(copy, prefix) != uri)
                declare(copy, prefix, uri);
    }

    // A namespace node copied onto a result element becomes a declaration there, unless the element
    // has the prefix already or its content has begun. A default namespace is never added: it would
    // move the element's own unprefixed name.
    void copyNamespaceNode(xmlnode *n, xmlnode *parent) {
        std::string prefix = text(localOf(n)), uri = text(valueOf(n));
        if (typeOf(parent) != LPX_ELEMENT_NODE || prefix.empty() || prefix == "xml" ||
            inScope(parent, prefix) == uri)
            return;
        if (streaming() ? stream_->started(parent) : firstChild(parent) != nullptr)
            return;
        declare(parent, prefix, uri);
    }

    // A copy of a text in the context the tree is built in, which keeps it as long as the tree.
    const lpxtext *keep(const std::string &s) { return LpxSaveString(build_, asData(s)); }

    // A name for a result node. One of the stylesheet's own (stable: it stays where it is, unchanged,
    // for the run) is saved once a run in the output context, which lives through the run; in the
    // temporary contexts, which are cleaned as they go, it is saved each time.
    const lpxtext *keepName(const std::string &name, bool stable) {
        if (!stable || build_ != out_)
            return keep(name);
        const lpxtext *&saved = names_[&name];
        if (!saved)
            saved = keep(name);
        return saved;
    }

    void copyNode(xmlnode *n, xmlnode *parent) {
        switch (typeOf(n)) {
        case LPX_ATTRIBUTE_NODE:
            if (isNamespaceNode(*xp_, n))
                copyNamespaceNode(n, parent);
            else
                setAttribute(parent, text(uriOf(n)), text(nameOf(n)), text(valueOf(n)));
            return;
        case LPX_DOCUMENT_NODE:
        case LPX_FRAGMENT_NODE:
            for (xmlnode *c = firstChild(n); c; c = nextSibling(c))
                copyNode(c, parent);
            return;
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            addText(parent, text(valueOf(n)), raw_.count(n) != 0);
            return;
        default: {
            if (streaming()) {
                stream_->copy(parent, n, raw_);
                return;
            }
            xmlnode *copy = nullptr;
            declared_ = true; // the copy may bring declarations along
            // A copy that fails for lack of memory says so, as every other allocation does.
            if (uint32_t err = LpxImportNode(build_, n, 1, &copy); err || !copy)
                failNode(err, "a node that cannot be copied");
            append(parent, copy);
            if (typeOf(copy) == LPX_ELEMENT_NODE)
                copyNamespaces(n, copy, true);
        }
        }
    }

    void copyOf(const Value &v, xmlnode *parent) {
        if (v.kind == Kind::NodeSet) {
            // Attributes go first, so that they reach the element before any child does.
            for (xmlnode *n : v.nodes())
                if (typeOf(n) == LPX_ATTRIBUTE_NODE)
                    copyNode(n, parent);
            for (xmlnode *n : v.nodes())
                if (typeOf(n) != LPX_ATTRIBUTE_NODE)
                    copyNode(n, parent);
        } else if (v.kind == Kind::Fragment) {
            copyNode(v.frag->root, parent);
        } else {
            addText(parent, toString(*xp_, v));
        }
    }

    void copy(const Instr &i, const Focus &f, xmlnode *parent) {
        xmlnode *n = f.node;
        switch (typeOf(n)) {
        case LPX_ELEMENT_NODE: {
            xmlnode *el = element(parent, text(uriOf(n)), text(nameOf(n)));
            copyNamespaces(n, el, false);
            applySets(i, f, el);
            body(i.body, f, el);
            return;
        }
        case LPX_DOCUMENT_NODE:
            body(i.body, f, parent);
            return;
        case LPX_COMMENT_NODE:
        case LPX_PI_NODE:
        case LPX_ATTRIBUTE_NODE:
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            copyNode(n, parent);
            return;
        default:
            return;
        }
    }

    const Stylesheet &sheet_;
    xmlctx *out_;
    xmlctx *build_ = out_; // where nodes are made: the output context or a temporary one
    // The contexts of temporary trees by template nesting level, made on first need, and whether
    // each holds any; the level new trees go to.
    std::vector<xmlctx *> levels_;
    std::vector<bool> used_;
    int level_ = 0;
    std::unordered_map<xmlnode *, size_t> ids_;
    size_t lastId_ = 0;
    std::unordered_map<const xmlctx *, std::vector<xmlnode *>> idsAt_; // temporary nodes with ids
    PatternPositions positions_;
    NumberCounter numbers_{positions_};
    std::unordered_set<const xmlnode *> raw_; // text of temporary trees with escaping disabled
    bool declared_ = false; // whether any of the run's trees may hold a namespace declaration
    std::unordered_map<const std::string *, const lpxtext *> names_; // stable names saved in out_
    xmlnode *textNode_ = nullptr; // the text node text was last added to, and its length in bytes
    size_t textLength_ = 0;
    xmlnode *at_ = nullptr, *node_ = nullptr; // the instruction running and its current node
    const RunOptions &opts_;
    Output *stream_ = opts_.output; // null when the result is built as a tree in out_
    xmlnode *root_ = nullptr;
    lpxxpctx *xp_ = nullptr;
    // The documents and key indexes of this run, which end with it.
    std::unique_ptr<SourceDocuments> docs_;
    std::unique_ptr<KeyTables> keys_;
    std::map<std::string, Global> globals_;
    std::pair<const std::string, Global> *lastGlobal_ = nullptr;
    Rule rule_;
    const std::pair<const std::string, RuleIndex> *lastRules_ = nullptr;
    // The locals of the templates open, innermost last; those of the running one begin at frame_.
    // An expression reads them where they are: none is added or removed while one is evaluated.
    Params locals_;
    size_t frame_ = 0;
    int depth_ = 0;
    quillcore::StackGuard guard_;
};

} // namespace

void report(std::string *messages, const std::string &line) {
    if (messages)
        *messages += line + "\n";
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

xmlnode *transform(const Stylesheet &sheet, xmlctx *source, xmlctx *out, const RunOptions &opts) {
    Run run(sheet, source, out, opts);
    try {
        return run.run();
    } catch (XslError &e) {
        run.locate(e);
        e.where = locationText(source, e);
        throw;
    } catch (const XPathError &e) {
        XslError located{e.number, e.detail};
        run.locate(located);
        located.where = locationText(source, located);
        throw located;
    }
}

} // namespace quillxml::xslt
