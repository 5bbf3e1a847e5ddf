// The canonical form of a parsed document, written through the XML library's DOM functions.
#include "xmlcanon.h"

#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace xmlcanon {

namespace {

// A string of the context's data encoding as UTF-8.
std::string utf8(xmlctx *ctx, const lpxtext *s) {
    // A name or value that is absent is written as nothing.
    if (!s)
        return {};
    // Data that is not Unicode is taken to be UTF-8 already and copied up to its terminating zero.
    if (!LpxIsUnicode(ctx))
        return reinterpret_cast<const char *>(s);
    auto *u = reinterpret_cast<const lxuchar *>(s);
    size_t n = 0;
    while (u[n])
        ++n;
    std::string out;
    // The step runs after the body, once utf16Get has set taken: one unit for most characters, two
    // for a surrogate pair, which becomes four bytes of UTF-8.
    for (size_t i = 0, taken = 0; i < n; i += taken) {
        uint8_t seq[4];
        size_t k = quillunls::utf8Put(seq, quillunls::utf16Get(u + i, n - i, taken));
        out.append(reinterpret_cast<const char *>(seq), k);
    }
    return out;
}

// Working byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or above
// and cannot match these ASCII cases.
void escaped(std::string &out, const std::string &s) {
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// Declared ahead because open ends a childless element itself.
void close(xmlctx *ctx, xmlnode *n, std::string &out);

// Writes what comes before a node's children; true when they follow.
bool open(xmlctx *ctx, xmlnode *n, std::string &out) {
    switch (LpxGetNodeType(n)) {
    case LPX_ELEMENT_NODE: {
        out += '<';
        out += utf8(ctx, LpxGetNodeName(n));
        std::vector<std::pair<std::string, std::string>> attrs;
        if (lpxlist *l = LpxGetAttributes(n))
            for (lpxlink *i = l->first; i; i = i->next) {
                auto *a = static_cast<xmlnode *>(LpxmListObject(i));
                attrs.emplace_back(utf8(ctx, LpxGetNodeName(a)), utf8(ctx, LpxGetNodeValue(a)));
            }
        // Pairs compare by name first, and std::string compares bytes as unsigned, which for UTF-8
        // is code point order.
        std::sort(attrs.begin(), attrs.end());
        for (const auto &[name, value] : attrs) {
            out += ' ';
            out += name;
            out += "=\"";
            escaped(out, value);
            out += '"';
        }
        out += '>';
        // A childless element gets its end tag here, as in <a></a>, because the walk in canonical
        // closes only nodes it climbs back to.
        if (LpxHasChildNodes(n))
            return true;
        close(ctx, n, out);
        return false;
    }
    case LPX_TEXT_NODE:
    case LPX_CDATA_NODE:
        escaped(out, utf8(ctx, LpxGetNodeValue(n)));
        return false;
    case LPX_PI_NODE:
        out += "<?";
        out += utf8(ctx, LpxGetNodeName(n));
        // The space is written even when the instruction has no data.
        out += ' ';
        out += utf8(ctx, LpxGetNodeValue(n));
        out += "?>";
        return false;
    default: // comments, document types and declarations are not part of the form
        return false;
    }
}

void close(xmlctx *ctx, xmlnode *n, std::string &out) {
    if (LpxGetNodeType(n) == LPX_ELEMENT_NODE) {
        out += "</";
        out += utf8(ctx, LpxGetNodeName(n));
        out += '>';
    }
}

} // namespace

std::string canonical(xmlctx *ctx) {
    std::string out;
    xmlnode *doc = LpxGetDocument(ctx);
    if (!doc)
        return out;
    // The document's children and their subtrees, walked through the sibling and parent links.
    for (xmlnode *top = LpxGetFirstChild(doc); top; top = LpxGetNextSibling(top)) {
        if (!open(ctx, top, out))
            continue;
        // open returned true, so top has a child; its end tag is written by the climb below.
        xmlnode *n = LpxGetFirstChild(top);
        while (n && n != top) {
            if (open(ctx, n, out)) {
                n = LpxGetFirstChild(n);
                continue;
            }
            // Climbs while there is no next sibling, closing each parent reached, top included. In
            // <a><b>x</b><c></c></a>, the text x climbs to b, which is closed and has the sibling
            // c; after c the climb closes a and the walk ends.
            while (n != top && !LpxGetNextSibling(n)) {
                n = LpxGetParentNode(n);
                close(ctx, n, out);
            }
            if (n == top)
                break;
            n = LpxGetNextSibling(n);
        }
    }
    return out;
}

} // namespace xmlcanon
