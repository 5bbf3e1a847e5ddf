// Validation against the DTD: the content-model automaton of each element declaration (built from
// position sets, bounded in size), stepping it over an element's children, the checks of attributes
// and their values, and the DTD-wide checks of ID and #FIXED declarations.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxmlist.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxint.h"

#include <algorithm>
#include <map>
#include <vector>

using quillxml::dataEqual;
using quillxml::DataText;
using quillxml::validityResult;

namespace {

// Bounds of one content model: leaf positions and automaton states. A model beyond them is refused
// (291) instead of growing without limit.
constexpr size_t kMaxPositions = 4096;
// Merging positions into states can yield up to 2^n sets for n positions, so the limit on
// positions alone would not bound the work, and the states need a limit of their own.
constexpr size_t kMaxStates = 4096;

// The untyped decl pointer means something different per node type: an lpxcp on content-model
// nodes, an lpxelem on elements, an lpxeattr on attributes, an lpxen on entities. Nothing is
// checked here, so the caller must know that it holds a content-model node whose block exists.
lpxcp *cp(const xmlnode *n) {
    return static_cast<lpxcp *>(n->decl);
}

// Leaves are the nodes that take a position number in LpxvInitDFA; the other model nodes only
// combine the sets of their children. The end marker counts as a leaf so that reaching it can be
// seen as a position in a state.
bool isLeaf(const xmlnode *n) {
    return n->type == LPX_CPELEM_NODE || n->type == LPX_CPPCDATA_NODE || n->type == LPX_CPEND_NODE;
}

// Whether two leaves stand for the same symbol: the same element name, or both #PCDATA.
bool sameSymbol(const xmlctx *ctx, const xmlnode *a, const xmlnode *b) {
    if (a->type != b->type)
        return false;
    return a->type != LPX_CPELEM_NODE || dataEqual(ctx, a->name, b->name);
}

using Set = std::vector<uint32_t>; // leaf numbers, ascending

// Both sets must be ascending; the result is ascending again and holds a number once, as {0,2}
// with {1,2} gives {0,1,2}. LpxvInitDFA relies on this form, since equal sets must compare equal
// to be found as the same state.
void unite(Set &into, const Set &from) {
    Set out;
    out.reserve(into.size() + from.size());
    std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(out));
    into.swap(out);
}

// Control does not come back from here, so callers need no return after it.
[[noreturn]] void notCP(xmlctx *ctx, const char *what) {
    LpxErrMsg(ctx, LPXERR_INTERNAL, what);
    LpxErrThrow(ctx, "lpxvalid", __LINE__);
}

// This only reports; the caller has to throw afterwards to stop building.
int tooBig(xmlctx *ctx, lpxelem *e, size_t limit) {
    return LpxErrMsg(ctx, LPXERR_MODEL_TOO_BIG, DataText{e->name}, static_cast<uint32_t>(limit));
}

// In a wide context names are 16-bit units behind an lpxtext pointer, hence the cast and the
// second lookup function. Without a DTD or a notation table a name counts as undeclared.
bool isDeclaredNotation(xmlctx *ctx, const lpxtext *name) {
    lpxhtable *t = ctx->dtd ? ctx->dtd->notation_table : nullptr;
    if (!t)
        return false;
    return ctx->wide ? LpxhashFind2(t, reinterpret_cast<const lxuchar *>(name)) != nullptr
                     : LpxhashFind(t, name) != nullptr;
}

// The entity table may not exist yet; it is then set up with the predefined entities first, and a
// nonzero result of that step ends the lookup. Callers see null for this case and for an unknown
// name alike.
lpxen *generalEntity(xmlctx *ctx, const lpxtext *name) {
    if (!ctx->ge_hash && LpxmPredefinedEntities(ctx))
        return nullptr;
    return static_cast<lpxen *>(ctx->wide
                                    ? LpxhashFind2(ctx->ge_hash, reinterpret_cast<const lxuchar *>(name))
                                    : LpxhashFind(ctx->ge_hash, name));
}

// Tokens of list values stand apart by blanks (a tab that a character reference wrote stays part
// of its token).
bool isBlank(const xmlctx *ctx, uint32_t c) {
    // The narrow form takes the space from the context's character table because the data encoding
    // need not be ASCII. Only this one character separates tokens.
    return c == (ctx->wide ? static_cast<uint32_t>(' ') : ctx->ch[LPXCH_SPACE]);
}

// Values that name IDs, entities and notations are names without a colon in a namespace-aware
// parse.
bool isRefName(xmlctx *ctx, const lpxtext *value) {
    return LpxvIsNCName(ctx, value) != 0;
}

// The checks of one token of a value of type IDREF, ENTITY or NMTOKEN (and their list forms);
// without lookups only its form (a default value that may never be used).
int checkToken(xmlctx *ctx, lpxelem *e, lpxeattr *a, uint32_t type, const lpxtext *value, bool lookups) {
    // The single and the list form of a type share a case, since checkList passes its tokens here
    // one by one with the list's own type. Each case tests the form first, so a malformed name is
    // reported as such and is not looked up.
    switch (type) {
    case 3:
    case 4:
        if (!isRefName(ctx, value))
            return LpxErrMsg(ctx, 110, "IDREF", DataText{value});
        if (!lookups)
            return 0;
        // A queued reference returns 0, so an ID missing at the end of the document does not show
        // in this result. Without deferral the lookup below sees just the IDs entered so far.
        if (ctx->defer_idrefs) {
            // IDs may come later in the document: the reference is checked at its end (a SAX
            // parse reuses its text, so it is kept apart).
            if (ctx->sax_cb)
                value = quillxml::poolCopy(ctx, value);
            ctx->idrefs = LpxmListAppendObject(ctx, ctx->idrefs, const_cast<lpxtext *>(value));
            return 0;
        }
        if (!ctx->dtd || !(ctx->wide ? LpxhashFind2(ctx->dtd->ids, reinterpret_cast<const lxuchar *>(value))
                                     : LpxhashFind(ctx->dtd->ids, value)))
            return LpxErrMsg(ctx, 122, DataText{value});
        return 0;
    case 5:
    case 6: {
        if (!isRefName(ctx, value))
            return LpxErrMsg(ctx, 110, "ENTITY", DataText{value});
        if (!lookups)
            return 0;
        lpxen *en = generalEntity(ctx, value);
        if (!en)
            return LpxErrMsg(ctx, 118, DataText{value});
        // The entity has to pass two tests in turn: it must be unparsed, and its notation must be
        // declared. The element may be null here, in which case the attribute declaration supplies
        // the element name for the message.
        if (!(en->flags & LPXEN_UNPARSED))
            return LpxErrMsg(ctx, 119, DataText{e ? e->name : a->element}, DataText{a->name});
        if (!isDeclaredNotation(ctx, en->notation))
            return LpxErrMsg(ctx, 120, DataText{value}, DataText{en->notation});
        return 0;
    }
    default:
        if (!LpxvIsNmtoken(ctx, value))
            return LpxErrMsg(ctx, 111, "attribute value", DataText{value});
        return 0;
    }
}

// A list value split at blanks; each token checked.
int checkList(xmlctx *ctx, lpxelem *e, lpxeattr *a, const lpxtext *value, bool lookups) {
    // Lengths and indexes below count characters units of one or two bytes; only the byte copies
    // multiply by this unit.
    size_t unit = ctx->wide ? 2 : 1;
    size_t n = quillxml::dataLength(ctx, value);
    auto at = [&](size_t i) -> uint32_t {
        return ctx->wide ? reinterpret_cast<const lxuchar *>(value)[i] : value[i];
    };
    int first = 0;
    size_t tokens = 0;
    for (size_t i = 0; i < n;) {
        while (i < n && isBlank(ctx, at(i)))
            ++i;
        size_t s = i;
        while (i < n && !isBlank(ctx, at(i)))
            ++i;
        // Nothing was left after the blanks, so they were trailing ones. With "a  b " the loop
        // takes "a" at 0 and "b" at 3, then skips from 4 to 5 and stops here with two tokens.
        if (i == s)
            break;
        ++tokens;
        // A token of its own, kept (IDREFs wait for the end of the document).
        lpxtext *tok = ctx->wide ? reinterpret_cast<lpxtext *>(LpxmemStr16(ctx, nullptr, i - s + 1))
                                 : LpxmemStr(ctx, nullptr, i - s + 1);
        std::memcpy(tok, value + s * unit, (i - s) * unit);
        // The terminator is as wide as one unit, which is why one unit more than the token's
        // length was allocated.
        std::memset(tok + (i - s) * unit, 0, unit);
        int err = checkToken(ctx, e, a, a->type, tok, lookups);
        // Later tokens are still checked after an error, so each bad one gets its message while
        // the caller receives the first code.
        if (err && !first)
            first = err;
    }
    // An empty value or one made of blanks alone has no token, which a list type does not allow.
    if (!tokens)
        return LpxErrMsg(ctx, 124);
    return first;
}

// Calls visit with every element declaration of the DTD.
template <class Visit> void eachElement(const lpxdtd *dtd, Visit visit) {
    // The visit follows the hash buckets and their chains, not the order of declaration. The
    // callers below that return the first error therefore return the first in table order. A
    // missing DTD or table visits nothing.
    const lpxhtable *t = dtd ? dtd->elements : nullptr;
    for (uint32_t b = 0; t && b < t->size; ++b)
        for (const lpxhbucket *i = t->buckets[b]; i; i = i->next)
            visit(i->value);
}

} // namespace

extern "C" {

// Turns the content model into a deterministic automaton by the followpos method: number the
// leaves, compute which leaves may follow which, then make each reachable set of leaves a state.
// For (a?, b) the leaves are a=0, b=1, end=2. The start state {0,1} goes to {1} on a and to {2} on
// b, {1} goes to {2} on b, and {2} accepts. States already present are kept, so the model must not
// change after the first build.
void LpxvInitDFA(xmlctx *ctx, lpxelem *e) {
    if (!ctx || !e || !e->model || e->states)
        return;
    // Despite its name this field holds the syntax tree, not the states: the model joined in
    // sequence with an end marker. The marker makes acceptance a plain membership test, because a
    // state that contains it is one where the content may stop.
    if (!e->automaton) {
        xmlnode *seq = quillxml::blockNode(ctx, LPX_CPSEQ_NODE);
        xmlnode *end = quillxml::blockNode(ctx, LPX_CPEND_NODE);
        end->name = quillxml::kw(ctx, LPXKW_HASH);
        seq->decl = LpxmemAlloc(ctx, LPXMEM_CP, 1, 1);
        end->decl = LpxmemAlloc(ctx, LPXMEM_CP, 1, 1);
        cp(seq)->left = e->model;
        cp(seq)->right = end;
        e->automaton = seq;
    }
    // The tree in post order (children before their parents), without recursion: models may be
    // long chains.
    std::vector<xmlnode *> post;
    // The flag tells a node seen for the first time from one whose children are already done. An
    // inner node is pushed back with true beneath its children, so it reaches the post-order list
    // after them.
    std::vector<std::pair<xmlnode *, bool>> stack{{e->automaton, false}};
    std::vector<xmlnode *> leaves;
    while (!stack.empty()) {
        auto [n, done] = stack.back();
        stack.pop_back();
        // A leaf without a block is given one and goes on. A null child or an inner node without a
        // block cannot be walked, so the model is refused.
        if (!n || !n->decl) {
            if (n && isLeaf(n) && !n->decl)
                n->decl = LpxmemAlloc(ctx, LPXMEM_CP, 1, 1);
            else
                notCP(ctx, "nullable node not CP");
        }
        if (done || isLeaf(n)) {
            post.push_back(n);
            if (isLeaf(n)) {
                // The leaf's number is kept in its document-order word while the automaton is built.
                n->doc_order = static_cast<uint32_t>(leaves.size());
                // Since left children are taken off the stack before right ones, leaf numbers rise
                // from left to right, and leaves[number] leads back to the node.
                leaves.push_back(n);
                if (leaves.size() > kMaxPositions) {
                    tooBig(ctx, e, kMaxPositions);
                    LpxErrThrow(ctx, "lpxvalid", __LINE__);
                }
            }
            continue;
        }
        stack.push_back({n, true});
        switch (n->type) {
        case LPX_CPCHOICE_NODE:
        case LPX_CPSEQ_NODE:
            stack.push_back({cp(n)->right, false});
            stack.push_back({cp(n)->left, false});
            break;
        case LPX_CPSTAR_NODE:
        case LPX_CPPLUS_NODE:
        case LPX_CPOPT_NODE:
            stack.push_back({cp(n)->left, false});
            break;
        default:
            notCP(ctx, "firstpos node not CP");
        }
    }
    // Nullable, firstpos and lastpos per node (by its place in post order), followpos per leaf.
    std::map<const xmlnode *, size_t> index;
    // Working by post-order place lets the next loop read a child's sets as finished, because a
    // child's index is below its parent's.
    for (size_t i = 0; i < post.size(); ++i)
        index[post[i]] = i;
    std::vector<char> nullable(post.size());
    std::vector<Set> first(post.size()), last(post.size()), follow(leaves.size());
    for (size_t i = 0; i < post.size(); ++i) {
        xmlnode *n = post[i];
        if (isLeaf(n)) {
            // Text may be absent, so #PCDATA is nullable; an element name or the end marker has to
            // be met.
            nullable[i] = n->type == LPX_CPPCDATA_NODE;
            // The braces make a set with this one number, not a vector of that length.
            first[i] = last[i] = Set{n->doc_order};
            continue;
        }
        size_t l = index[cp(n)->left];
        switch (n->type) {
        case LPX_CPCHOICE_NODE: {
            size_t r = index[cp(n)->right];
            nullable[i] = nullable[l] || nullable[r];
            first[i] = first[l], unite(first[i], first[r]);
            last[i] = last[l], unite(last[i], last[r]);
            break;
        }
        case LPX_CPSEQ_NODE: {
            size_t r = index[cp(n)->right];
            nullable[i] = nullable[l] && nullable[r];
            // A sequence begins with what its left part begins with, and also with what the right
            // part begins with if the left can be empty. In (a?, b) that gives {0,1}; in (a, b)
            // just {0}. The last positions mirror this from the other side.
            first[i] = first[l];
            if (nullable[l])
                unite(first[i], first[r]);
            last[i] = last[r];
            if (nullable[r])
                unite(last[i], last[l]);
            // Whatever may end the left part may be followed by whatever may begin the right part.
            // This is also where the model's last positions gain the end marker as a follower.
            for (uint32_t p : last[l])
                unite(follow[p], first[r]);
            break;
        }
        default:
            // Star, plus and optional share this branch. Star and optional may be empty by
            // themselves, while plus is empty only if its operand can be.
            nullable[i] = n->type != LPX_CPPLUS_NODE || nullable[l];
            first[i] = first[l];
            last[i] = last[l];
            // A repetition may start over, so its last positions are followed by its first ones.
            // For (a, b)* this adds a after b. An optional part runs at most once and gets no such
            // loop.
            if (n->type != LPX_CPOPT_NODE)
                for (uint32_t p : last[i])
                    unite(follow[p], first[i]);
            break;
        }
    }
    // The symbols: one leaf per distinct name (and one #PCDATA) in left-to-right order.
    std::vector<xmlnode *> symbols;
    std::vector<uint32_t> symbolOf(leaves.size());
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (leaves[i]->type == LPX_CPEND_NODE)
            continue;
        size_t s = 0;
        while (s < symbols.size() && !sameSymbol(ctx, symbols[s], leaves[i]))
            ++s;
        // Only the first leaf of a name enters the symbol list and e->positions; later ones share
        // its number. In (a, b, a) both a leaves map to symbol 0. The end marker is left out, as
        // no child can match it.
        if (s == symbols.size()) {
            symbols.push_back(leaves[i]);
            e->positions = LpxmListAppendObject(ctx, e->positions, leaves[i]);
        }
        symbolOf[i] = static_cast<uint32_t>(s);
    }
    // The states, from the start state's firstpos, each set made a state once.
    std::vector<Set> sets{first[index[e->automaton]]};
    // Maps a set of positions to its state number, so a set reached by two routes becomes one
    // state. This is also what ends the loop below for repeating models.
    std::map<Set, size_t> known{{sets[0], 0}};
    std::vector<lpxstate *> states;
    // The list grows while it is walked, and the loop ends when no state yields a new set.
    // Indexing matters, since adding a set may move the storage. Set k becomes the k-th state, so
    // the start state is the first in e->states.
    for (size_t k = 0; k < sets.size(); ++k) {
        auto *st = static_cast<lpxstate *>(LpxmemAlloc(ctx, LPXMEM_STATE, 1, 1));
        states.push_back(st);
        e->states = LpxmListAppend(ctx, e->states, st);
        for (uint32_t p : sets[k]) {
            st->set = LpxmListAppendObject(ctx, st->set, leaves[p]);
            if (leaves[p]->type == LPX_CPEND_NODE)
                st->accepting = 1;
        }
        // All positions of one symbol are followed together, which leaves one transition per
        // symbol. For (a, b) | (a, c) the first a leads to a set holding both b and c, so no
        // choice has to be guessed.
        std::vector<Set> bySymbol(symbols.size());
        for (uint32_t p : sets[k])
            if (leaves[p]->type != LPX_CPEND_NODE)
                unite(bySymbol[symbolOf[p]], follow[p]);
        for (size_t s = 0; s < symbols.size(); ++s) {
            // The symbol cannot occur in this state; the missing transition is what LpxvStep turns
            // into null.
            if (bySymbol[s].empty())
                continue;
            // The number offered is the one the set would get if it were new; for a known set the
            // earlier number stays and is used for the link.
            auto [it, added] = known.emplace(bySymbol[s], sets.size());
            if (added) {
                if (sets.size() >= kMaxStates) {
                    tooBig(ctx, e, kMaxStates);
                    LpxErrThrow(ctx, "lpxvalid", __LINE__);
                }
                sets.push_back(bySymbol[s]);
            }
            auto *t = static_cast<lpxtrans *>(LpxmemAlloc(ctx, LPXMEM_TRANS, 1, 1));
            t->symbol = symbols[s];
            // The target is linked once it exists: its number is kept until then.
            t->target = reinterpret_cast<lpxstate *>(it->second + 1);
            st->trans = LpxmListAppend(ctx, st->trans, t);
        }
    }
    // Only now do all states exist, so the numbers kept in the targets can become pointers. They
    // were stored plus one, so that state 0 did not look like a null target; the subtraction
    // undoes that.
    for (lpxstate *st : states)
        for (lpxlink *i = st->trans ? st->trans->first : nullptr; i; i = i->next) {
            auto *t = reinterpret_cast<lpxtrans *>(i);
            t->target = states[reinterpret_cast<uintptr_t>(t->target) - 1];
        }
    // The word was only borrowed for the leaf numbers and goes back to 0.
    for (xmlnode *leaf : leaves)
        leaf->doc_order = 0;
}

// The automaton is built on first use and then shared by later elements of the same declaration.
// Null means that there is no model to step through, which LpxvElemValid reports as a content
// error.
lpxstate *LpxvStart(xmlctx *ctx, lpxelem *e) {
    if (!ctx || !e || !e->model)
        return nullptr;
    if (!e->states)
        LpxvInitDFA(ctx, e);
    return e->states ? reinterpret_cast<lpxstate *>(e->states->first) : nullptr;
}

// Takes one child through the automaton: an element by its name, text by a null name. Symbols are
// distinct within a state, so the first match is the only one. Null means the child does not fit,
// and since a null state gives null again, a failed match cannot recover.
lpxstate *LpxvStep(xmlctx *ctx, lpxstate *state, const lpxtext *name) {
    if (!ctx || !state || !state->trans)
        return nullptr;
    for (lpxlink *i = state->trans->first; i; i = i->next) {
        auto *t = reinterpret_cast<lpxtrans *>(i);
        if (name ? t->symbol->type == LPX_CPELEM_NODE && dataEqual(ctx, t->symbol->name, name)
                 : t->symbol->type == LPX_CPPCDATA_NODE)
            return t->target;
    }
    return nullptr;
}

// Collects the names of a mixed model in e->mixed_names and reports one that was there before. For
// (#PCDATA | a | b | a)* it stores a and b and returns 109 for the second a. The list belongs to
// the declaration and is not cleared first, so a second run on the same model would find its own
// names.
int LpxvNoDuplicate(xmlctx *ctx, lpxelem *e, xmlnode *model) {
    if (!ctx || !e)
        return LPXERR_NULL_ARG;
    std::vector<xmlnode *> stack{model};
    int first = 0;
    // Left before right, as the names were written.
    std::vector<xmlnode *> names;
    while (!stack.empty()) {
        xmlnode *n = stack.back();
        stack.pop_back();
        if (!n || !n->decl)
            continue;
        // Right goes on the stack first so that left comes off first. Only choices and stars are
        // opened, the shapes a mixed model is made of.
        if (n->type == LPX_CPCHOICE_NODE) {
            stack.push_back(cp(n)->right);
            stack.push_back(cp(n)->left);
        } else if (n->type == LPX_CPSTAR_NODE) {
            stack.push_back(cp(n)->left);
        } else if (n->type == LPX_CPELEM_NODE) {
            bool seen = false;
            for (lpxlink *i = e->mixed_names ? e->mixed_names->first : nullptr; i && !seen; i = i->next)
                seen = dataEqual(ctx, LpxmListObject(i), n->name);
            if (seen) {
                if (!first)
                    first = LpxErrMsg(ctx, 109, DataText{n->name});
            } else {
                e->mixed_names = LpxmListAppendObject(ctx, e->mixed_names, const_cast<lpxtext *>(n->name));
            }
        }
    }
    return first;
}

// Checks an element and the elements below it, each by itself: declaration, root name, content,
// then attributes. Each element contributes at most one content error, and the return value is the
// first error of the whole walk.
int LpxvElemValid(xmlctx *ctx, xmlnode *element) {
    if (!ctx || !element)
        return LPXERR_NULL_ARG;
    if (element->type != LPX_ELEMENT_NODE)
        return 0;
    int first = 0;
    quillxml::walkTree(element, [&](xmlnode *n) {
        if (n->type != LPX_ELEMENT_NODE)
            return false;
        // The declaration may already hang on the node; otherwise it is looked up by name in the
        // DTD.
        auto *e = static_cast<lpxelem *>(n->decl);
        if (!e && ctx->dtd)
            e = static_cast<lpxelem *>(
                ctx->wide ? LpxhashFind2(ctx->dtd->elements, reinterpret_cast<const lxuchar *>(n->name))
                          : LpxhashFind(ctx->dtd->elements, n->name));
        int err = 0;
        // A table entry with number 0 counts as undeclared, so finding an entry is not enough. The
        // comparison with the DTD's name applies only to the element directly under the document.
        if (!e || !e->number) {
            err = LpxErrMsg(ctx, 104, DataText{n->name});
        } else if (n->parent && n->parent->type == LPX_DOCUMENT_NODE && ctx->dtd &&
                   !dataEqual(ctx, n->name, ctx->dtd->name)) {
            err = LpxErrMsg(ctx, 100, DataText{n->name}, DataText{ctx->dtd->name});
        }
        if (!err && e) {
            if (e->content > LPXELEM_CHILDREN)
                LPX_RAISE(ctx, LPXERR_INTERNAL, "unknown element type in evalid");
            // Only mixed and children content is stepped through an automaton. For the other kinds
            // the state stays null, and the tests below look at the content kind before they read
            // it.
            lpxstate *st = e->content >= LPXELEM_MIXED ? LpxvStart(ctx, e) : nullptr;
            if (e->content >= LPXELEM_MIXED && !st)
                err = LpxErrMsg(ctx, 103, DataText{n->name});
            lpxlist *kids = quillxml::childList(n);
            // The loop stops at the first misfit, because no state is left to go on from. ANY
            // skips it: its children are not matched here, but are still checked as elements of
            // their own.
            for (lpxlink *i = kids ? kids->first : nullptr; i && !err && e->content != LPXELEM_ANY;
                 i = i->next) {
                auto *c = reinterpret_cast<xmlnode *>(i);
                bool text = c->type == LPX_TEXT_NODE || c->type == LPX_CDATA_NODE;
                if (e->content == LPXELEM_EMPTY) {
                    // EMPTY means no content at all: no comment, processing instruction or blank.
                    err = LpxErrMsg(ctx, 105, DataText{n->name});
                } else if (c->type == LPX_ELEMENT_NODE) {
                    st = LpxvStep(ctx, st, c->name);
                } else if (text && !(e->content == LPXELEM_CHILDREN && c->type == LPX_TEXT_NODE &&
                                     (c->flags & LPXNODE_WHITESPACE))) {
                    st = LpxvStep(ctx, st, nullptr);
                } else {
                    continue;
                }
                if (!err && !st)
                    err = LpxErrMsg(ctx, 103, DataText{n->name});
            }
            // Each child fitted, but the content may still be cut short. For (a?, b) a lone a ends
            // in {1}, which lacks the end marker, and gives 103.
            if (!err && e->content >= LPXELEM_MIXED && st && !st->accepting)
                err = LpxErrMsg(ctx, 103, DataText{n->name});
        }
        // Attributes are examined only if the element itself passed, so an element with bad
        // content shows no attribute errors until that is mended.
        if (!err && e && e->number)
            err = LpxvAttrs(ctx, e, n->attrs);
        if (err && !first)
            first = err;
        return true;
    });
    return first;
}

// Works in two passes, since each sees what the other cannot: the declarations show attributes
// that are missing or differ from a fixed value, and the attributes present show undeclared names
// and bad values.
int LpxvAttrs(xmlctx *ctx, lpxelem *e, lpxlist *attrs) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (!e)
        return 0;
    int first = 0;
    // Messages are raised for each problem, but only the first code is kept for the return value.
    auto note = [&](int err) {
        if (err && !first)
            first = err;
    };
    auto findAttr = [&](const lpxtext *name) -> xmlnode * {
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            if (dataEqual(ctx, a->name, name))
                return a;
        }
        return nullptr;
    };
    for (lpxlink *i = e->attr_decls ? e->attr_decls->first : nullptr; i; i = i->next) {
        auto *d = reinterpret_cast<lpxeattr *>(i);
        // Only kinds 1 and 3 need the attribute looked up: 1 demands that it is present, 3 that
        // its value, if present, equals the default. An absent attribute of kind 3 is no error
        // here.
        xmlnode *a = d->default_kind == 3 || d->default_kind == 1 ? findAttr(d->name) : nullptr;
        if (d->default_kind == 3 && a && !dataEqual(ctx, a->value, d->default_value))
            note(LpxErrMsg(ctx, 116, DataText{e->name}, DataText{d->name}, DataText{a->value},
                           DataText{d->default_value}));
        if (d->default_kind == 1 && !a)
            note(LpxErrMsg(ctx, 115, DataText{e->name}, DataText{d->name}));
    }
    for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
        auto *a = static_cast<xmlnode *>(LpxmListObject(i));
        // The link set on the attribute spares the search by name, which serves attributes that
        // carry no declaration yet.
        auto *d = static_cast<lpxeattr *>(a->decl);
        if (!d)
            d = LpxmAttrFind(ctx, e, a->name);
        // Namespace declarations are attributes too, to be declared like any other.
        if (!d) {
            note(LpxErrMsg(ctx, 106, DataText{a->name}, DataText{e->name}));
            continue;
        }
        note(LpxvAttrValue(ctx, e, d, static_cast<const lpxtext *>(a->value)));
    }
    return first;
}

} // extern "C"

namespace {

// Picks the check by declared type. The lookups flag reaches only the token checks; the enumerated
// types 1 and 7 consult their tables and lists either way.
int attrValue(xmlctx *ctx, lpxelem *e, lpxeattr *a, const lpxtext *value, bool lookups) {
    switch (a->type) {
    case 1:
    case 7: {
        if (a->type == 1 && !LpxvIsNmtoken(ctx, value))
            return LpxErrMsg(ctx, 111, "ENUM", DataText{value});
        if (a->type == 7 && !isDeclaredNotation(ctx, value))
            return LpxErrMsg(ctx, 121, DataText{value});
        // Being well formed or a declared notation is not enough: the value must also be one of
        // those listed in the attribute's declaration.
        for (lpxlink *i = a->values ? a->values->first : nullptr; i; i = i->next)
            if (dataEqual(ctx, LpxmListObject(i), value))
                return 0;
        return LpxErrMsg(ctx, 114, DataText{e ? e->name : a->element}, DataText{a->name}, DataText{value});
    }
    // Only the form of an ID is tested; whether it is unique is not decided here.
    case 2:
        return isRefName(ctx, value) ? 0 : LpxErrMsg(ctx, 110, "ID", DataText{value});
    case 3:
    case 5:
    case 8:
        return checkToken(ctx, e, a, a->type, value, lookups);
    case 4:
    case 6:
    case 9:
        return checkList(ctx, e, a, value, lookups);
    default:
        return 0;
    }
}

} // namespace

extern "C" {

int LpxvAttrValue(xmlctx *ctx, lpxelem *e, lpxeattr *a, const lpxtext *value) {
    if (!ctx || !a)
        return LPXERR_NULL_ARG;
    // A missing value passes without a check, which differs from an empty one: that goes on to the
    // test of its type.
    if (!value)
        return 0;
    return attrValue(ctx, e, a, value, true);
}

// Demands of each element at most one attribute of type 2, and that its default kind is 1 or 2.
int LpxvAttrID(xmlctx *ctx) {
    if (!ctx || !ctx->dtd)
        return 0;
    int first = 0;
    eachElement(ctx->dtd, [&](void *value) {
        auto *e = static_cast<lpxelem *>(value);
        int ids = 0;
        for (lpxlink *i = e->attr_decls ? e->attr_decls->first : nullptr; i; i = i->next) {
            auto *a = reinterpret_cast<lpxeattr *>(i);
            if (a->type != 2)
                continue;
            int err = 0;
            if (a->default_kind != 1 && a->default_kind != 2)
                err = LpxErrMsg(ctx, 113, DataText{e->name}, DataText{a->name});
            // Testing for exactly 2 reports the element once, however many such attributes follow.
            // If the second also has a wrong kind, both messages are raised and 112 is the code
            // kept.
            if (++ids == 2)
                err = LpxErrMsg(ctx, 112, DataText{e->name});
            if (err && !first)
                first = err;
        }
    });
    return first;
}

// Checks the defaults of kinds 0 and 3. Type 2 is left out because LpxvAttrID already rejects
// those kinds for it. With lookups off no IDREF is queued, so a default that no document uses
// leaves no reference behind.
int LpxvAttrDefault(xmlctx *ctx) {
    if (!ctx || !ctx->dtd)
        return 0;
    int first = 0;
    eachElement(ctx->dtd, [&](void *value) {
        auto *e = static_cast<lpxelem *>(value);
        for (lpxlink *i = e->attr_decls ? e->attr_decls->first : nullptr; i; i = i->next) {
            auto *a = reinterpret_cast<lpxeattr *>(i);
            // What a default refers to is checked where the default is used; here its form.
            if ((a->default_kind == 0 || a->default_kind == 3) && a->default_value && a->type != 2) {
                int err = attrValue(ctx, e, a, a->default_value, false);
                if (err && !first)
                    first = err;
            }
        }
    });
    return first;
}

// Belongs after the whole DTD has been read, since a notation may be declared after the entity or
// attribute that names it. Entities without a notation are passed over.
int LpxvNotations(xmlctx *ctx) {
    if (!ctx || !ctx->dtd)
        return 0;
    int first = 0;
    for (lpxlink *i = ctx->ge_nodes ? ctx->ge_nodes->first : nullptr; i; i = i->next) {
        auto *n = static_cast<xmlnode *>(LpxmListObject(i));
        auto *en = static_cast<lpxen *>(n->decl);
        if (en && en->notation && !isDeclaredNotation(ctx, en->notation)) {
            int err = LpxErrMsg(ctx, 120, DataText{en->name}, DataText{en->notation});
            if (!first)
                first = err;
        }
    }
    eachElement(ctx->dtd, [&](void *value) {
        auto *e = static_cast<lpxelem *>(value);
        for (lpxlink *i = e->attr_decls ? e->attr_decls->first : nullptr; i; i = i->next) {
            auto *a = reinterpret_cast<lpxeattr *>(i);
            // Each name a type 7 attribute lists must be declared, even if no document ever uses
            // that value.
            for (lpxlink *v = a->type == 7 && a->values ? a->values->first : nullptr; v; v = v->next) {
                auto *name = static_cast<const lpxtext *>(LpxmListObject(v));
                if (!isDeclaredNotation(ctx, name)) {
                    int err = LpxErrMsg(ctx, 121, DataText{name});
                    if (!first)
                        first = err;
                }
            }
        }
    });
    return first;
}

// Validates a subtree on request, outside the parse. The result 0 also covers the case where
// validation is off or no DTD exists, so it does not by itself prove that anything was checked.
int LpxNodeValid(xmlctx *ctx, xmlnode *element) {
    if (!ctx || !element)
        return LPXERR_NULL_ARG;
    if (!ctx->validate || !ctx->dtd)
        return 0;
    auto *e = static_cast<lpxelem *>(element->decl);
    // An element with no usable declaration and no table entry returns 104 at once, without
    // raising a message; an entry with number 0 gets past this and is reported by LpxvElemValid.
    if (element->type == LPX_ELEMENT_NODE && (!e || !e->number) &&
        !(ctx->wide ? LpxhashFind2(ctx->dtd->elements, reinterpret_cast<const lxuchar *>(element->name))
                    : LpxhashFind(ctx->dtd->elements, element->name)))
        return 104;
    // References are checked against the IDs the document holds now.
    uint8_t defer = ctx->defer_idrefs;
    // With deferral off, checkToken looks references up at once instead of queueing them for an
    // end of document that may already be past. The old setting is put back after the walk.
    ctx->defer_idrefs = 0;
    int err = LpxvElemValid(ctx, element);
    ctx->defer_idrefs = defer;
    return err;
}

int LpxvStandalone(xmlctx *ctx, lpxdtd *dtd) {
    (void)ctx;
    return dtd ? 0 : 102;
}

} // extern "C"
