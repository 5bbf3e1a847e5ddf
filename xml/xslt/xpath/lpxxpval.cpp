// XPath values: text between the engine and the data encoding, document order and node sets,
// string values, namespace nodes, and the conversions among booleans, numbers and strings.
#include "xml/xslt/xpath/lpxxpint.h"

#include "utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillxml::xpath {

void raise(int number, std::string detail) {
    throw XPathError{number, std::move(detail)};
}

// ---- Text ----

void appendData(const lpxxpctx &c, const lpxtext *data, std::string &out) {
    if (!data)
        return;
    if (c.mode != Mode::Utf16) {
        out.append(reinterpret_cast<const char *>(data));
        return;
    }
    auto *u = reinterpret_cast<const lxuchar *>(data);
    size_t n = 0;
    while (u[n])
        ++n;
    uint8_t buf[4];
    for (size_t i = 0; i < n;) {
        size_t taken = 1;
        uint32_t cp = quillunls::utf16Get(u + i, n - i, taken);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        out.append(reinterpret_cast<char *>(buf), quillunls::utf8Put(buf, cp));
        i += taken;
    }
}

std::string fromData(const lpxxpctx &c, const lpxtext *data) {
    std::string s;
    appendData(c, data, s);
    return s;
}

std::string toData(const lpxxpctx &c, const std::string &text) {
    if (c.mode != Mode::Utf16)
        return text;
    std::string out;
    out.reserve(text.size() * 2 + 2);
    auto put = [&](uint32_t unit) {
        lxuchar u = static_cast<lxuchar>(unit);
        out.append(reinterpret_cast<const char *>(&u), 2);
    };
    auto *p = reinterpret_cast<const uint8_t *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        int len = quillunls::utf8Get(p + i, text.size() - i, cp);
        if (len <= 0) {
            cp = 0xFFFD;
            len = 1;
        }
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

bool dataEquals16(const lpxtext *data, const std::string &key) {
    // Keys made by toData hold whole units; the data ends with a zero unit.
    for (size_t i = 0; i < key.size(); i += 2)
        if (data[i] != static_cast<uint8_t>(key[i]) || data[i + 1] != static_cast<uint8_t>(key[i + 1]))
            return false;
    return data[key.size()] == 0 && data[key.size() + 1] == 0;
}

size_t characterLength(const lpxxpctx &c, std::string_view s, size_t i) {
    auto *p = reinterpret_cast<const uint8_t *>(s.data());
    if (c.mode == Mode::Bytes || p[i] < 0x80)
        return 1;
    uint32_t cp;
    int l = quillunls::utf8Get(p + i, s.size() - i, cp);
    return l > 0 ? static_cast<size_t>(l) : 1;
}

namespace {

// Whether the eight bytes at p are all ASCII.
bool asciiWord(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return !(w & 0x8080808080808080ull);
}

} // namespace

size_t characterOffset(const lpxxpctx &c, std::string_view s, size_t from, size_t count) {
    if (c.mode == Mode::Bytes)
        return std::min(s.size(), from + count);
    size_t i = from;
    while (count && i < s.size()) {
        // Runs of ASCII, the usual text, go eight bytes at a time.
        if (count >= 8 && i + 8 <= s.size() && asciiWord(s.data() + i)) {
            i += 8;
            count -= 8;
            continue;
        }
        i += characterLength(c, s, i);
        --count;
    }
    return i;
}

size_t characterCount(const lpxxpctx &c, std::string_view s) {
    if (c.mode == Mode::Bytes)
        return s.size();
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        if (i + 8 <= s.size() && asciiWord(s.data() + i)) {
            i += 8;
            n += 8;
            continue;
        }
        i += characterLength(c, s, i);
        ++n;
    }
    return n;
}

// ---- Nodes ----

bool isNamespaceNode(const lpxxpctx &c, const xmlnode *n) {
    return !c.nsSet.empty() && c.nsSet.count(n);
}

bool isDeclaration(const lpxxpctx &c, const xmlnode *attr) {
    // The keys as the context's data holds them: UTF-8 and single-byte contexts as these bytes.
    static const std::string xmlns8 = "xmlns", lead8 = "xmlns:";
    static const lpxxpctx wide = [] {
        lpxxpctx w;
        w.mode = Mode::Utf16;
        return w;
    }();
    static const std::string xmlns16 = toData(wide, xmlns8), lead16 = toData(wide, lead8);
    bool utf16 = c.mode == Mode::Utf16;
    const lpxtext *prefix = prefixOf(attr);
    if (prefix && !dataEmpty(c, prefix))
        return dataEquals(c, prefix, utf16 ? xmlns16 : xmlns8);
    const lpxtext *name = nameOf(attr);
    if (!name)
        return false;
    if (dataEquals(c, name, utf16 ? xmlns16 : xmlns8))
        return true;
    // Made by name: "xmlns:" and a name after it. The bytes are compared in order, so that a
    // shorter name ends the comparison at its terminator.
    const std::string &lead = utf16 ? lead16 : lead8;
    for (size_t i = 0; i < lead.size(); ++i)
        if (name[i] != static_cast<uint8_t>(lead[i]))
            return false;
    return !dataEmpty(c, name + lead.size());
}

namespace {

const char XmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// The prefix a declaration binds ("" for the default namespace).
std::string declaredPrefix(const lpxxpctx &c, const xmlnode *attr) {
    const lpxtext *p = prefixOf(attr);
    if (p && !dataEmpty(c, p))
        return fromData(c, localOf(attr));
    std::string name = fromData(c, nameOf(attr));
    return name.size() > 6 ? name.substr(6) : std::string();
}

} // namespace

const std::vector<xmlnode *> &namespaceNodes(lpxxpctx &c, xmlnode *element) {
    auto found = c.nsByElement.find(element);
    if (found != c.nsByElement.end())
        return found->second;
    // The nearest declaration of each prefix counts; xmlns="" takes the default namespace away.
    std::vector<std::pair<std::string, std::string>> scope;
    std::unordered_set<std::string> seen;
    for (xmlnode *e = element; e && typeOf(e) == LPX_ELEMENT_NODE; e = parentOf(e)) {
        eachAttribute(e, [&](xmlnode *a) {
            if (!isDeclaration(c, a))
                return;
            std::string prefix = declaredPrefix(c, a);
            if (!seen.insert(prefix).second)
                return;
            std::string uri = fromData(c, valueOf(a));
            if (!uri.empty())
                scope.emplace_back(prefix, uri);
        });
    }
    if (seen.insert("xml").second)
        scope.emplace_back("xml", XmlNamespace);
    std::vector<xmlnode *> &nodes = c.nsByElement[element];
    c.nsElementsOf[element->ctx].push_back(element);
    for (auto &[prefix, uri] : scope) {
        xmlnode &n = c.nsNodes.emplace_back();
        std::memset(&n, 0, sizeof n);
        // The texts live in the context's string pool, which outlives this record.
        std::string p = toDataZ(c, prefix), u = toDataZ(c, uri);
        if (c.mode == Mode::Utf16) {
            n.local = reinterpret_cast<const lpxtext *>(
                LpxSaveString2(c.ctx, reinterpret_cast<const lxuchar *>(p.c_str())));
            n.value = LpxSaveString2(c.ctx, reinterpret_cast<const lxuchar *>(u.c_str()));
        } else {
            n.local = LpxSaveString(c.ctx, reinterpret_cast<const lpxtext *>(p.c_str()));
            n.value = LpxSaveString(c.ctx, reinterpret_cast<const lpxtext *>(u.c_str()));
        }
        n.name = n.local;
        n.type = LPX_ATTRIBUTE_NODE;
        n.ctx = c.ctx;
        n.parent = element;
        n.doc_order = orderOf(element);
        nodes.push_back(&n);
        c.nsSet.insert(&n);
    }
    return nodes;
}

xmlnode *rootOf(const lpxxpctx &, xmlnode *n) {
    while (xmlnode *p = parentOf(n))
        n = p;
    return n;
}

namespace {

bool attributeLike(const xmlnode *n) {
    return typeOf(n) == LPX_ATTRIBUTE_NODE;
}

// Where a node stands among the things that follow its parent: namespace nodes, then attributes,
// then children.
int slotOf(const lpxxpctx &c, const xmlnode *n) {
    if (!attributeLike(n))
        return 2;
    return isNamespaceNode(c, n) ? 0 : 1;
}

// The order of two different nodes of one parent.
bool siblingBefore(const lpxxpctx &c, xmlnode *parent, xmlnode *a, xmlnode *b) {
    int sa = slotOf(c, a), sb = slotOf(c, b);
    if (sa != sb)
        return sa < sb;
    if (sa == 0) {
        for (xmlnode *x : const_cast<lpxxpctx &>(c).nsByElement[parent]) {
            if (x == a)
                return true;
            if (x == b)
                return false;
        }
        return false;
    }
    for (xmlnode *x = a; x; x = x->next)
        if (x == b)
            return true;
    return false;
}

} // namespace

// Tree order for nodes without usable numbers (fragments, nodes made after numbering).
bool treeBefore(const lpxxpctx &c, xmlnode *a, xmlnode *b) {
    std::vector<xmlnode *> pa, pb;
    for (xmlnode *x = a; x; x = parentOf(x))
        pa.push_back(x);
    for (xmlnode *x = b; x; x = parentOf(x))
        pb.push_back(x);
    if (pa.back() != pb.back())
        return std::less<xmlnode *>()(pa.back(), pb.back()); // different trees: a fixed order
    size_t i = pa.size(), j = pb.size();
    while (i > 0 && j > 0 && pa[i - 1] == pb[j - 1])
        --i, --j;
    if (i == 0)
        return true; // a is an ancestor of b
    if (j == 0)
        return false;
    return siblingBefore(c, pa[i], pa[i - 1], pb[j - 1]);
}

void sortUnique(const lpxxpctx &c, NodeVec &v) {
    bool ordered = true;
    for (size_t i = 1; i < v.size() && ordered; ++i)
        ordered = docBefore(c, v[i - 1], v[i]);
    if (ordered)
        return;
    std::sort(v.begin(), v.end(), [&](xmlnode *a, xmlnode *b) { return docBefore(c, a, b); });
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

NodeVec unite(const lpxxpctx &c, NodeVec &&a, NodeVec &&b) {
    if (a.empty())
        return std::move(b);
    if (b.empty())
        return std::move(a);
    if (docBefore(c, a.back(), b.front())) {
        a.insert(a.end(), b.begin(), b.end());
        return std::move(a);
    }
    NodeVec out;
    out.reserve(a.size() + b.size());
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            out.push_back(a[i++]);
            ++j;
        } else if (docBefore(c, a[i], b[j])) {
            out.push_back(a[i++]);
        } else {
            out.push_back(b[j++]);
        }
    }
    out.insert(out.end(), a.begin() + i, a.end());
    out.insert(out.end(), b.begin() + j, b.end());
    return out;
}

namespace {

// The node after x in a walk of root's descendants in document order, without recursion: the first
// child of an element or entity reference, else the next sibling of x or of its nearest ancestor
// below root that has one; null at the end.
inline xmlnode *walkNext(xmlnode *root, xmlnode *x) {
    uint32_t t = typeOf(x);
    if (t == LPX_ELEMENT_NODE || t == LPX_ENTREF_NODE)
        if (xmlnode *down = firstChild(x))
            return down;
    while (x != root && !nextSibling(x))
        x = parentOf(x);
    return x == root ? nullptr : nextSibling(x);
}

inline bool isText(const xmlnode *x) {
    uint32_t t = typeOf(x);
    return t == LPX_TEXT_NODE || t == LPX_CDATA_NODE;
}

} // namespace

StringValueReader::StringValueReader(const lpxxpctx &c, xmlnode *n)
    : c_(c), root_(n), at_(nullptr), own_(nullptr) {
    switch (typeOf(n)) {
    case LPX_ELEMENT_NODE:
    case LPX_DOCUMENT_NODE:
    case LPX_FRAGMENT_NODE:
        at_ = firstChild(n);
        break;
    case LPX_PI_NODE:
        own_ = VltDomGetPIData(c.dom, n);
        break;
    default:
        own_ = valueOf(n);
    }
}

std::string_view StringValueReader::piece(const lpxtext *data) {
    if (!data)
        return {};
    if (c_.mode != Mode::Utf16)
        return reinterpret_cast<const char *>(data);
    // A text node converts on its own, as appendData converts it.
    converted_.clear();
    appendData(c_, data, converted_);
    return converted_;
}

std::string_view StringValueReader::next() {
    if (own_) {
        std::string_view p = piece(own_);
        own_ = nullptr;
        return p;
    }
    // The text descendants in document order.
    while (xmlnode *here = at_) {
        at_ = walkNext(root_, here);
        if (isText(here))
            if (std::string_view p = piece(valueOf(here)); !p.empty())
                return p;
    }
    return {};
}

namespace {

// A node's string value when it is one text held in place, as its terminated bytes: a node's own
// text, or the one text child of an element or a root, in a context whose engine text is the data
// (not UTF-16); null when the value is read piece by piece. The most common values are these.
const char *heldText(const lpxxpctx &c, const xmlnode *n) {
    if (c.mode == Mode::Utf16)
        return nullptr;
    const lpxtext *t = nullptr;
    switch (typeOf(n)) {
    case LPX_ELEMENT_NODE:
    case LPX_DOCUMENT_NODE:
    case LPX_FRAGMENT_NODE: {
        const xmlnode *x = firstChild(n);
        if (!x)
            return "";
        uint32_t type = typeOf(x);
        if (nextSibling(x) || (type != LPX_TEXT_NODE && type != LPX_CDATA_NODE))
            return nullptr;
        t = valueOf(x);
        break;
    }
    case LPX_PI_NODE:
        return nullptr;
    default:
        t = valueOf(n);
    }
    return t ? reinterpret_cast<const char *>(t) : "";
}

} // namespace

// ---- Node lists ----

NodeVec SpareLists::take() {
    std::vector<NodeVec> &from = small_.empty() ? long_ : small_;
    if (from.empty())
        return {};
    NodeVec v = std::move(from.back());
    from.pop_back();
    return v;
}

NodeVec SpareLists::take(size_t n) {
    if (n <= SmallRoom)
        return take();
    size_t best = long_.size();
    for (size_t i = 0; i < long_.size(); ++i)
        if (long_[i].capacity() >= n &&
            (best == long_.size() || long_[i].capacity() < long_[best].capacity()))
            best = i;
    NodeVec v;
    if (best == long_.size()) {
        v.reserve(n);
        return v;
    }
    v = std::move(long_[best]);
    long_.erase(long_.begin() + static_cast<std::ptrdiff_t>(best));
    return v;
}

void SpareLists::give(NodeVec &&v) {
    if (v.capacity() == 0)
        return;
    v.clear();
    if (v.capacity() <= SmallRoom) {
        if (small_.size() < MaxSmall)
            small_.push_back(std::move(v));
        return;
    }
    long_.push_back(std::move(v));
    if (long_.size() > MaxLong)
        long_.erase(std::min_element(long_.begin(), long_.end(), [](const NodeVec &a, const NodeVec &b) {
            return a.capacity() < b.capacity();
        }));
}

// ---- String values ----

void appendStringValue(const lpxxpctx &c, xmlnode *n, std::string &out) {
    switch (typeOf(n)) {
    case LPX_ELEMENT_NODE:
    case LPX_DOCUMENT_NODE:
    case LPX_FRAGMENT_NODE:
        for (xmlnode *x = firstChild(n); x; x = walkNext(n, x))
            if (isText(x))
                appendData(c, valueOf(x), out);
        break;
    case LPX_PI_NODE:
        appendData(c, VltDomGetPIData(c.dom, n), out);
        break;
    default:
        appendData(c, valueOf(n), out);
    }
}

std::string stringValue(const lpxxpctx &c, xmlnode *n) {
    std::string s;
    appendStringValue(c, n, s);
    return s;
}

namespace {

// Whether what two readers give is the same text, however each splits it into pieces.
bool sameText(StringValueReader &a, StringValueReader &b) {
    std::string_view pa = a.next(), pb = b.next();
    while (!pa.empty() && !pb.empty()) {
        size_t k = std::min(pa.size(), pb.size());
        if (std::memcmp(pa.data(), pb.data(), k) != 0)
            return false;
        pa.remove_prefix(k);
        pb.remove_prefix(k);
        if (pa.empty())
            pa = a.next();
        if (pb.empty())
            pb = b.next();
    }
    return pa.empty() && pb.empty();
}

} // namespace

bool sameStringValue(const lpxxpctx &c, xmlnode *a, xmlnode *b) {
    if (a == b)
        return true;
    if (const char *ta = heldText(c, a))
        if (const char *tb = heldText(c, b))
            return std::strcmp(ta, tb) == 0;
    StringValueReader ra(c, a), rb(c, b);
    return sameText(ra, rb);
}

bool stringValueIs(const lpxxpctx &c, xmlnode *n, std::string_view s) {
    if (const char *d = heldText(c, n)) {
        // Up to s's length and a terminator there: no further than the text holds.
        size_t i = 0;
        while (i < s.size() && d[i] == s[i])
            ++i;
        return i == s.size() && d[i] == 0;
    }
    StringValueReader r(c, n);
    for (std::string_view p = r.next(); !p.empty(); p = r.next()) {
        if (p.size() > s.size() || std::memcmp(p.data(), s.data(), p.size()) != 0)
            return false;
        s.remove_prefix(p.size());
    }
    return s.empty();
}

// ---- Numbers ----

namespace {
bool space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}
} // namespace

double strToNum(std::string_view s) {
    // Optional white space, an optional minus, Digits ('.' Digits?)? or '.' Digits, white space;
    // anything else (a second point, a space after the minus, other digits) is not a number.
    size_t i = 0, n = s.size();
    while (i < n && space(s[i]))
        ++i;
    size_t start = i;
    if (i < n && s[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    size_t end = i;
    while (i < n && space(s[i]))
        ++i;
    if (i != n || digits == 0)
        return std::nan("");
    // A whole number of up to 15 digits is exact as a double, read digit by digit.
    if (digits <= 15 && digits == end - start - (s[start] == '-')) {
        int64_t whole = 0;
        for (size_t p = end - digits; p < end; ++p)
            whole = whole * 10 + (s[p] - '0');
        double w = static_cast<double>(whole);
        return s[start] == '-' ? -w : w;
    }
    double v = 0;
    auto r = std::from_chars(s.data() + start, s.data() + end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: an overflow is infinite, an underflow zero.
        bool negative = s[start] == '-';
        bool large = false; // a non-zero digit before the point cannot underflow
        for (size_t p = start; p < end && s[p] != '.'; ++p)
            large = large || (s[p] >= '1' && s[p] <= '9');
        v = large ? HUGE_VAL : 0.0;
        return negative ? -v : v;
    }
    return v;
}

std::string numToStr(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0)
        return "0";
    // The shortest digits that read back as the same double, written without an exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    size_t e = sci.find('e');
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    int point = exponent + 1; // digits before the decimal point
    if (point <= 0) {
        out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return out;
}

bool toBoolean(const Value &v) {
    switch (v.kind) {
    case Kind::Boolean:
        return v.b;
    case Kind::Number:
        return v.n != 0 && !std::isnan(v.n);
    case Kind::String:
        return !v.s.empty();
    case Kind::NodeSet:
        return !v.nodes().empty();
    case Kind::Fragment:
        return true;
    }
    return false;
}

std::string toString(const lpxxpctx &c, const Value &v) {
    switch (v.kind) {
    case Kind::Boolean:
        return v.b ? "true" : "false";
    case Kind::Number:
        return numToStr(v.n);
    case Kind::String:
        return v.s;
    case Kind::NodeSet:
        return v.nodes().empty() ? std::string() : stringValue(c, v.nodes().front());
    case Kind::Fragment:
        return v.frag ? stringValue(c, v.frag->root) : std::string();
    }
    return {};
}

double numberValue(const lpxxpctx &c, xmlnode *n) {
    if (const char *t = heldText(c, n))
        return strToNum(t);
    // A long text is seldom a number: past a few bytes it is looked at as it comes, so that reading
    // stops at its first character that no number holds.
    constexpr size_t Short = 32;
    std::string text;
    StringValueReader r(c, n);
    for (std::string_view p = r.next(); !p.empty(); p = r.next()) {
        if (text.size() + p.size() > Short)
            for (char ch : p)
                if (!(space(ch) || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-'))
                    return std::nan("");
        text.append(p);
    }
    return strToNum(text);
}

double toNumber(const lpxxpctx &c, const Value &v) {
    switch (v.kind) {
    case Kind::Boolean:
        return v.b ? 1 : 0;
    case Kind::Number:
        return v.n;
    case Kind::String:
        return strToNum(v.s);
    case Kind::NodeSet:
        return v.nodes().empty() ? std::nan("") : numberValue(c, v.nodes().front());
    default:
        return strToNum(toString(c, v));
    }
}

} // namespace quillxml::xpath
