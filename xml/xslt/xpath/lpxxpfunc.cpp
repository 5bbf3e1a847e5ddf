// The XPath core function library and the call of registered extension functions.
#include "xml/xslt/xpath/lpxxpint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillxml::xpath {

namespace {

// The values index the Arity table in checkArity, so the two orders must agree: FnConcat is 3 and
// row 3 reads {2, -1}. Row 0 is a placeholder, since code 0 stands for a name that is no built-in.
// A function added in the middle needs its row at the same place.
enum Fn {
    FnBoolean = 1,
    FnCeiling,
    FnConcat,
    FnContains,
    FnCount,
    FnCurrent,
    FnDocument,
    FnElementAvailable,
    FnFalse,
    FnFloor,
    FnFormatNumber,
    FnFunctionAvailable,
    FnGenerateId,
    FnId,
    FnKey,
    FnLang,
    FnLast,
    FnLocalName,
    FnName,
    FnNamespaceUri,
    FnNormalizeSpace,
    FnNot,
    FnNumber,
    FnPosition,
    FnRound,
    FnStartsWith,
    FnString,
    FnStringLength,
    FnSubstring,
    FnSubstringAfter,
    FnSubstringBefore,
    FnSum,
    FnSystemProperty,
    FnTranslate,
    FnTrue,
    FnUnparsedEntityUri
};

// Just the four white space characters of XML. std::isspace would follow the locale and also take
// vertical tabs and form feeds.
bool space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3, while -2.5 has floor -3, a
// remainder of 0.5, and so gives -2. Comparing the remainder avoids floor(x + 0.5), whose addition
// can itself round up for values just below a half.
double xround(double x) {
    if (std::isnan(x) || std::isinf(x))
        return x;
    double r = std::floor(x);
    if (x - r >= 0.5)
        r += 1;
    // Reached for inputs from -0.5 up to negative zero, where the sum above gives a plain zero or
    // the sign has to be kept; 1 div round(-0.2) is then -Infinity.
    if (r == 0 && std::signbit(x))
        r = -0.0; // round(-0.5) is negative zero
    return r;
}

// One function call under evaluation. Arguments are evaluated on demand against the caller's
// focus, and each use of arg(i) evaluates the expression again, so a case that needs a value twice
// must hold it in a local.
class Call {
public:
    Call(lpxxpctx &c, const Expr *e, const Focus &f) : c_(c), e_(e), f_(f) {}

    // Registered extension functions take precedence over built-ins, but only for a name with a
    // namespace. A name that the namespace does not list goes on to builtin() as well.
    Value run() {
        if (!e_->ns.empty())
            if (const ExtNamespace *ns = extensionNamespace())
                if (auto fn = ns->functions.find(e_->text); fn != ns->functions.end()) {
                    // The declared argument types give the upper count and required the lower:
                    // with two types and required 1, calls with one or two arguments go to the
                    // extension.
                    size_t n = e_->args.size();
                    if (n >= fn->second.required && n <= fn->second.args.size())
                        return extension(*ns, fn->second);
                    // Outside its counts the call is the built-in of its local name, if any.
                    if (!e_->code)
                        raise(ErrKind, e_->text + "() of " + e_->ns + " takes " +
                                           std::to_string(fn->second.required) + " to " +
                                           std::to_string(fn->second.args.size()) + " arguments, not " +
                                           std::to_string(n));
                }
        return builtin();
    }

private:
    size_t argc() const { return e_->args.size(); }
    Value arg(size_t i) { return evaluate(c_, e_->args[i], f_); }
    std::string str(size_t i) { return toString(c_, arg(i)); }
    // A string argument that is only read: a variable's string as the stylesheet holds it, or the
    // argument's value converted.
    struct Text {
        const std::string *bound = nullptr;
        std::string owned;
        // Computed at each use instead of stored, because a Text is moved into a vector by
        // concat() and a short string's characters move along with the object; a stored view would
        // then point at the old place.
        std::string_view view() const { return bound ? std::string_view(*bound) : std::string_view(owned); }
    };
    // Borrows only when the argument is a bare variable reference whose value is already a string.
    // A variable of another kind, or one that variableRef does not give, takes the ordinary way
    // through evaluate and toString. The borrowed string must stay in place for as long as the
    // Text is used.
    Text text(size_t i) {
        Text t;
        const Expr *a = e_->args[i];
        if (a->kind == ExVar && c_.variableRef)
            if (const Value *v = c_.variableRef(a->text); v && v->kind == Kind::String) {
                t.bound = &v->s;
                return t;
            }
        t.owned = str(i);
        return t;
    }
    // The context node's string value is built afresh, so this branch always fills owned and
    // leaves bound null.
    Text textOrContext(size_t i) {
        if (argc() > i)
            return text(i);
        Text t;
        t.owned = stringValue(c_, f_.node);
        return t;
    }
    double num(size_t i) { return toNumber(c_, arg(i)); }
    // The string argument, or the context node's string value when it is not given.
    std::string strOrContext(size_t i) { return argc() > i ? str(i) : stringValue(c_, f_.node); }
    double numOrContext(size_t i) { return argc() > i ? num(i) : numberValue(c_, f_.node); }
    // A node-set argument, as the value that holds it: a set that is shared stays so.
    Value nodeSet(size_t i) {
        // There is no conversion to a node set, so a string, number or boolean here is an error,
        // unlike in str() and num().
        Value v = arg(i);
        if (v.kind != Kind::NodeSet)
            raise(ErrKind, e_->text + "() needs a node set");
        return v;
    }
    // The first node of an optional node-set argument, or the context node.
    xmlnode *subject() {
        // Null means that an argument was given but selected nothing, which nameOf turns into an
        // empty string. It must not fall back to the context node.
        if (!argc())
            return f_.node;
        Value v = nodeSet(0);
        return v.nodes().empty() ? nullptr : v.nodes().front();
    }

    const ExtNamespace *extensionNamespace() const {
        // A linear search; if a URI is registered twice, the first entry answers and the later one
        // is not consulted.
        for (const ExtNamespace &ns : c_.ext)
            if (ns.uri == e_->ns)
                return &ns;
        return nullptr;
    }

    Value builtin() {
        // Must come before the switch: the cases read arg(0), text(1) and so on without looking at
        // the count. Code 0 passes unchecked and is settled in its own case.
        checkArity(e_);
        switch (e_->code) {
        case FnBoolean:
            return Value::boolean(toBoolean(arg(0)));
        case FnNot:
            return Value::boolean(!toBoolean(arg(0)));
        case FnTrue:
            return Value::boolean(true);
        case FnFalse:
            return Value::boolean(false);
        // The arity table demands one argument for ceiling, floor and round, so the context
        // fallback in numOrContext comes into play only for number().
        case FnCeiling:
            return Value::number(std::ceil(numOrContext(0)));
        case FnFloor:
            return Value::number(std::floor(numOrContext(0)));
        case FnRound:
            return Value::number(xround(numOrContext(0)));
        case FnNumber:
            return Value::number(numOrContext(0));
        case FnString:
            return Value::string(strOrContext(0));
        // Two passes: the first evaluates the arguments from left to right and adds up their
        // bytes, the second appends into a buffer reserved once. Borrowed variable strings are
        // thereby copied only into the result.
        case FnConcat: {
            std::vector<Text> parts;
            size_t size = 0;
            for (size_t i = 0; i < argc(); ++i) {
                parts.push_back(text(i));
                size += parts.back().view().size();
            }
            std::string s;
            s.reserve(size);
            for (const Text &t : parts)
                s += t.view();
            return Value::string(std::move(s));
        }
        // An empty second string is found at offset 0, so contains(s, '') is true for any s, the
        // empty one included.
        case FnContains:
            return twoStrings([](std::string_view s, std::string_view t) {
                return Value::boolean(find(s, t) != std::string_view::npos);
            });
        // substr stops at the end of s, so a prefix longer than s compares unequal instead of
        // reading past it.
        case FnStartsWith:
            return twoStrings([](std::string_view s, std::string_view t) {
                return Value::boolean(s.substr(0, t.size()) == t);
            });
        // For 'a-b' and '-' the offset is 1 and the result 'a'. A pattern that is absent and one
        // that stands at the start both give an empty string.
        case FnSubstringBefore:
            return twoStrings([](std::string_view s, std::string_view t) {
                size_t at = find(s, t);
                return Value::string(
                    std::string(at == std::string_view::npos ? std::string_view() : s.substr(0, at)));
            });
        // For 'a-b' and '-' the text after offset 1 + 1 is 'b'. An empty pattern is found at 0, so
        // the whole of s comes back; an absent one gives an empty string.
        case FnSubstringAfter:
            return twoStrings([](std::string_view s, std::string_view t) {
                size_t at = find(s, t);
                return Value::string(
                    std::string(at == std::string_view::npos ? std::string_view() : s.substr(at + t.size())));
            });
        case FnSubstring:
            return substring();
        // Counts characters, not bytes, so the result can be smaller than the view's size.
        case FnStringLength:
            return Value::number(static_cast<double>(characterCount(c_, textOrContext(0).view())));
        case FnNormalizeSpace:
            return normalizeSpace(textOrContext(0).view());
        case FnTranslate:
            return translate();
        case FnCount:
            return Value::number(static_cast<double>(nodeSet(0).nodes().size()));
        // An empty set sums to 0. One member whose value is NaN makes the whole total NaN.
        case FnSum: {
            double total = 0;
            Value set = nodeSet(0);
            for (xmlnode *n : set.nodes())
                total += numberValue(c_, n);
            return Value::number(total);
        }
        case FnLast:
            return Value::number(static_cast<double>(f_.size));
        case FnPosition:
            // Positions count from 1, so 0 is free to mark a focus whose node is outside its list.
            // last() has no such check.
            if (!f_.pos)
                raise(ErrNoList, "the context node is not in the context list");
            return Value::number(static_cast<double>(f_.pos));
        // Taken from the evaluation context, not from the focus, so inside a predicate it can
        // differ from the node that '.' selects. Without a current node the set is empty.
        case FnCurrent:
            return Value::nodeSet(c_.current ? NodeVec{c_.current} : NodeVec{});
        // The three share one case because nameOf looks at the code again to tell them apart.
        case FnLocalName:
        case FnName:
        case FnNamespaceUri:
            return Value::string(nameOf(subject()));
        case FnLang:
            return lang(str(0));
        case FnId:
            return id();
        // checkArity has let this call through unchecked, so whatever answers stylesheetFunction
        // gets the arguments with their number untested.
        case 0:
            // A function in a namespace may be one the running stylesheet's processor has.
            if (!e_->ns.empty() && c_.stylesheetFunction)
                return c_.stylesheetFunction(e_, f_);
            raise(ErrFunction, unknownFunction(e_));
        default:
            // document(), key(), format-number() and the other XSLT functions need a stylesheet.
            if (c_.stylesheetFunction)
                return c_.stylesheetFunction(e_, f_);
            raise(ErrFunction, e_->text + "() is available only in a transformation");
        }
    }

    // Evaluates both arguments in order and keeps them alive while f runs. The views end with this
    // call, so f must return a Value with its own characters, as the substring functions do by
    // building a std::string.
    template <class F> Value twoStrings(F &&f) {
        Text s = text(0), t = text(1);
        return f(s.view(), t.view());
    }

    // Where t first stands in s: glibc's memmem, which takes time linear in both (two-way search),
    // so that a long pattern in a long text never costs their product.
    static size_t find(std::string_view s, std::string_view t) {
        // Settled before the search so that an empty pattern has one definite answer, offset 0,
        // even in an empty text.
        if (t.empty())
            return 0;
        const void *at = memmem(s.data(), s.size(), t.data(), t.size());
        return at ? static_cast<size_t>(static_cast<const char *>(at) - s.data()) : std::string_view::npos;
    }

    // substring('12345', 1.5, 2.6) rounds to first 2 and length 3, so end is 5; skip is 1, last is
    // 4, and the three characters '234' are taken. With 0 and 3 the end is 3 but the start is
    // raised to 1, which leaves '12'.
    Value substring() {
        Text text0 = text(0);
        std::string_view s = text0.view();
        double first = xround(num(1));
        // Without a length the end is infinite and stop stays at the end of the text. An infinite
        // start plus an opposite infinite length is NaN and selects nothing.
        double end = argc() > 2 ? first + xround(num(2)) : HUGE_VAL;
        // Characters at positions p with first <= p < first + length, in doubles, so that NaN
        // and the infinities select what XPath says; the positions become byte offsets by walking
        // the text once, up to the end of what is taken.
        if (!(first < end) || std::isnan(first) || std::isnan(end))
            return Value::string({});
        // No character stands before position 1, so a lower start is raised, but only after end
        // was computed from the original one.
        double from = std::max(first, 1.0);
        // A character takes at least one byte, so a start beyond the byte length lies past the
        // last character. The test also bounds the value before it is cast to size_t, which an
        // infinite or huge double would not survive.
        if (!(from < end) || from > static_cast<double>(s.size()))
            return Value::string({});
        size_t skip = static_cast<size_t>(std::ceil(from)) - 1;
        size_t begin = characterOffset(c_, s, 0, skip);
        size_t stop = s.size();
        // Only an end near the text is converted to an integer; a larger or infinite one keeps
        // stop at the end of the text.
        if (end <= static_cast<double>(s.size()) + 1) {
            // Positions below end: ceil(end) - 1 in all, skip of them before begin.
            size_t last = static_cast<size_t>(std::ceil(end)) - 1;
            stop = last > skip ? characterOffset(c_, s, begin, last - skip) : begin;
        }
        return Value::string(std::string(s.substr(begin, stop - begin)));
    }

    Value normalizeSpace(std::string_view s) {
        std::string out;
        bool gap = false;
        for (char ch : s) {
            if (space(ch)) {
                // A gap is remembered only once something has been written, which drops leading
                // white space. It is written out only before a further character, which drops
                // trailing white space: ' a  b ' becomes 'a b'.
                gap = !out.empty();
                continue;
            }
            if (gap)
                out += ' ';
            gap = false;
            out += ch;
        }
        return Value::string(std::move(out));
    }

    // Each character of the first string replaced by the one at the same place in the third as it
    // stands in the second (its first place there), or removed when the third is shorter. The map
    // is built once per call, so a long second string costs its length, not that times the first's.
    Value translate() {
        // translate('bar', 'abc', 'AB') maps a to A and b to B and drops c, giving 'BAr'; r is in
        // neither string and stays.
        Text st = text(0), ft = text(1), tt = text(2);
        std::string_view s = st.view(), from = ft.view(), to = tt.view();
        constexpr int kKeep = -1, kDrop = -2;
        // Each entry is kKeep, kDrop or, when not negative, the byte offset in the third string of
        // the replacement, whose length is measured again when it is used.
        int ascii[128];
        std::fill(std::begin(ascii), std::end(ascii), kKeep);
        // Keys and values are views into the second and third strings, which ft and tt hold until
        // the function returns.
        std::unordered_map<std::string_view, std::string_view> wide;
        std::unordered_set<std::string_view> wideDrop;
        // Both strings advance by one character per turn, even when the character was seen before:
        // with 'aab' and 'xyz' the second a uses up y, and b becomes z.
        for (size_t f = 0, t = 0; f < from.size();) {
            size_t fl = characterLength(c_, from, f);
            std::string_view fc = from.substr(f, fl), tc;
            bool has = t < to.size();
            if (has) {
                size_t tl = characterLength(c_, to, t);
                tc = to.substr(t, tl);
                t += tl;
            }
            auto ch = static_cast<unsigned char>(fc[0]);
            if (fl == 1 && ch < 0x80) {
                // Only an untouched entry is written, so the first occurrence decides, also when
                // it decided on removal.
                if (ascii[ch] == kKeep)
                    ascii[ch] = has ? static_cast<int>(tc.data() - to.data()) : kDrop;
            } else if (!wide.count(fc) && !wideDrop.count(fc)) {
                if (has)
                    wide.emplace(fc, tc);
                else
                    wideDrop.insert(fc);
            }
            f += fl;
        }
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size();) {
            auto ch = static_cast<unsigned char>(s[i]);
            // A byte below 0x80 is a whole character here, so the table answers without measuring
            // or hashing.
            if (ch < 0x80) {
                int m = ascii[ch];
                if (m == kKeep)
                    out += s[i];
                else if (m >= 0)
                    out.append(
                        to.substr(static_cast<size_t>(m), characterLength(c_, to, static_cast<size_t>(m))));
                ++i;
                continue;
            }
            size_t l = characterLength(c_, s, i);
            std::string_view sc = s.substr(i, l);
            if (auto w = wide.find(sc); w != wide.end())
                out.append(w->second);
            else if (!wideDrop.count(sc))
                out.append(sc);
            i += l;
        }
        return Value::string(std::move(out));
    }

    std::string nameOf(xmlnode *n) {
        if (!n)
            return {};
        // The order of the tests matters: namespace-uri() is answered first for every type, and
        // namespace nodes are taken out before the type test for elements and attributes.
        uint32_t type = LpxGetNodeType(n);
        bool ns = isNamespaceNode(c_, n);
        if (e_->code == FnNamespaceUri)
            return (type == LPX_ELEMENT_NODE || type == LPX_ATTRIBUTE_NODE) && !ns
                       ? fromData(c_, LpxGetNodeNamespace(n))
                       : std::string();
        if (type == LPX_PI_NODE)
            return fromData(c_, VltDomGetPITarget(c_.dom, n));
        if (ns)
            return fromData(c_, LpxGetNodeLocal(n));
        if (type != LPX_ELEMENT_NODE && type != LPX_ATTRIBUTE_NODE)
            return {};
        if (e_->code == FnName)
            return fromData(c_, VltDomGetNodeName(c_.dom, n));
        // A node may come without a local name; its full name then serves for local-name() too.
        const lpxtext *local = LpxGetNodeLocal(n);
        return fromData(c_, local ? local : VltDomGetNodeName(c_.dom, n));
    }

    // Climbs from the context node to the nearest element that has xml:lang, and that one decides
    // even when it does not match. Letters are compared without ASCII case: 'en' accepts 'EN' and
    // 'en-US', but not 'eng', where the character after the prefix is no hyphen.
    Value lang(const std::string &want) {
        static const std::string attr = "xml:lang";
        // Converted once before the climb, into the encoding of the context and with a terminator,
        // as the attribute lookup takes a bare pointer.
        std::string key = toDataZ(c_, attr);
        for (xmlnode *n = f_.node; n; n = VltDomGetXSLParentNode(c_.dom, n)) {
            if (LpxGetNodeType(n) != LPX_ELEMENT_NODE)
                continue;
            const lpxtext *v = VltDomGetAttr(c_.dom, n, reinterpret_cast<const lpxtext *>(key.c_str()));
            if (!v)
                continue;
            std::string have = fromData(c_, v);
            auto upper = [](std::string s) {
                for (char &ch : s)
                    if (ch >= 'a' && ch <= 'z')
                        ch = static_cast<char>(ch - 'a' + 'A');
                return s;
            };
            std::string h = upper(have), w = upper(want);
            return Value::boolean(
                h == w || (h.size() > w.size() && h.compare(0, w.size(), w) == 0 && h[w.size()] == '-'));
        }
        return Value::boolean(false);
    }

    // A node set contributes the string value of each member, anything else its single string.
    // Every text is split at white space and each token looked up in the document of the context
    // node; tokens without an element are passed over.
    Value id() {
        Value v = arg(0);
        std::vector<std::string> texts;
        if (v.kind == Kind::NodeSet)
            for (xmlnode *n : v.nodes())
                texts.push_back(stringValue(c_, n));
        else
            texts.push_back(toString(c_, v));
        NodeVec out;
        xmlnode *root = rootOf(c_, f_.node);
        for (const std::string &t : texts) {
            size_t i = 0;
            while (i < t.size()) {
                while (i < t.size() && space(t[i]))
                    ++i;
                size_t b = i;
                while (i < t.size() && !space(t[i]))
                    ++i;
                // Only white space was left, so there is no last token to look up.
                if (i == b)
                    break;
                std::string token = toDataZ(c_, t.substr(b, i - b));
                if (xmlnode *e =
                        VltDomGetDocElemByID(c_.dom, root, reinterpret_cast<const lpxtext *>(token.c_str())))
                    out.push_back(e);
            }
        }
        // Several tokens can name the same element, and they arrive in the order of the text, so
        // the result is sorted and freed of duplicates before it becomes a set.
        sortUnique(c_, out);
        return Value::nodeSet(std::move(out));
    }

    // Defined below, outside the unnamed namespace, since it calls publicObject and privateValue;
    // declared in here, those would be separate functions local to this unit.
    Value extension(const ExtNamespace &ns, const ExtFunction &fn);

    lpxxpctx &c_;
    const Expr *e_;
    const Focus &f_;
};

} // namespace

// Defined with the API, which owns the objects handed to callers.
xpobj *publicObject(lpxxpctx &c, const Value &v);
Value privateValue(lpxxpctx &c, const xpobj *obj);

// Converts every argument to its declared type, passes the callback an array of pointers to them,
// and converts the answer back by the declared result type. Type 0 is a boolean as int32_t, 1 a
// double, 2 a terminated string in the context's encoding, and the rest a node-set object.
Value Call::extension(const ExtNamespace &ns, const ExtFunction &fn) {
    size_t n = argc();
    // Sized in full beforehand, because argv keeps addresses of the elements and a vector that
    // grew would move them.
    std::vector<int32_t> truth(n);
    std::vector<double> numbers(n);
    std::vector<std::string> texts(n);
    std::vector<void *> argv(n);
    std::vector<xpobj *> made;
    for (size_t i = 0; i < n; ++i) {
        Value v = arg(i);
        switch (fn.args[i]) {
        case 0:
            truth[i] = toBoolean(v) ? 1 : 0;
            argv[i] = &truth[i];
            break;
        case 1:
            numbers[i] = toNumber(c_, v);
            argv[i] = &numbers[i];
            break;
        case 2:
            texts[i] = toDataZ(c_, toString(c_, v));
            argv[i] = texts[i].data();
            break;
        default:
            if (v.kind != Kind::NodeSet)
                raise(ErrKind,
                      "argument " + std::to_string(i + 1) + " of " + e_->text + "() must be a node set");
            made.push_back(publicObject(c_, v));
            argv[i] = made.back();
        }
    }
    // In UTF-16 mode one byte of the converted name belongs to its terminator, so the length given
    // to the callback leaves it out.
    std::string name = toDataZ(c_, e_->text);
    void *answer =
        ns.callback(reinterpret_cast<const lpxtext *>(ns.uri.c_str()), static_cast<uint32_t>(ns.uri.size()),
                    reinterpret_cast<const lpxtext *>(name.c_str()),
                    static_cast<uint32_t>(name.size() - (c_.mode == Mode::Utf16 ? 1 : 0)),
                    static_cast<uint32_t>(n), argv.data());
    // The objects handed in stay with the context until the answer is read: it may be one of them.
    struct Release {
        lpxxpctx &c;
        std::vector<xpobj *> &made;
        // Runs after the return value has been built, and also when a raise below leaves the
        // function.
        ~Release() {
            for (xpobj *o : made)
                lpxxpfreexobj(&c, o);
        }
    } release{c_, made};
    if (!answer)
        raise(ErrKind, "extension function " + e_->text + "() gave no result");
    // The answer is an untyped pointer, so the callback has to return what its registered result
    // type says. Any nonzero int32_t counts as true; 3 is an object, and the codes not listed are
    // read as text.
    switch (fn.result) {
    case 0:
        return Value::boolean(*static_cast<int32_t *>(answer) != 0);
    case 1:
        return Value::number(*static_cast<double *>(answer));
    case 3:
        return privateValue(c_, static_cast<xpobj *>(answer));
    default:
        return Value::string(fromData(c_, static_cast<const lpxtext *>(answer)));
    }
}

void checkArity(const Expr *call) {
    // The fewest and most arguments of each built-in function, by its code; -1 for any number.
    static constexpr int Arity[][2] = {{0, 0}, {1, 1}, {1, 1}, {2, -1}, {2, 2}, {1, 1}, {0, 0}, {1, 2},
                                       {1, 1}, {0, 0}, {1, 1}, {2, 3},  {1, 1}, {0, 1}, {1, 1}, {2, 2},
                                       {1, 1}, {0, 0}, {0, 1}, {0, 1},  {0, 1}, {0, 1}, {1, 1}, {0, 1},
                                       {0, 0}, {1, 1}, {2, 2}, {0, 1},  {0, 1}, {2, 3}, {2, 2}, {2, 2},
                                       {1, 1}, {1, 1}, {3, 3}, {0, 0},  {1, 1}};
    // Code 0 and codes past the table have no row and are accepted with any number of arguments.
    if (call->code <= 0 || call->code >= static_cast<int>(std::size(Arity)))
        return;
    int least = Arity[call->code][0], most = Arity[call->code][1];
    int n = static_cast<int>(call->args.size());
    if (n >= least && (most < 0 || n <= most))
        return;
    // The wording "2 or 3 arguments" suits the table because each row's bounds are equal, one
    // apart or open; a wider range would need another phrase.
    std::string takes = most < 0 ? std::to_string(least) + " or more arguments"
                        : least == most
                            ? std::to_string(least) + (least == 1 ? " argument" : " arguments")
                            : std::to_string(least) + " or " + std::to_string(most) + " arguments";
    raise(ErrKind, call->text + "() takes " + takes + ", not " + std::to_string(n));
}

std::string unknownFunction(const Expr *call) {
    return "unknown function " + call->text + "()" +
           (call->ns.empty() ? std::string() : " in the namespace " + call->ns);
}

// The Call lives only for this expression, so the references it keeps to the context and the focus
// stay valid throughout.
Value callFunction(lpxxpctx &c, const Expr *e, const Focus &f) {
    return Call(c, e, f).run();
}

} // namespace quillxml::xpath
