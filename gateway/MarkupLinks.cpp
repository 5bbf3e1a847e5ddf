// A scan of markup good enough to find its tags, attribute values and script and style content; it
// builds no tree and changes nothing it does not rewrite. Pages are sent whole at every open, most
// of them without a plf address: the scan makes no string of its own until a part holding "plf"
// is rewritten, and stops where the last "plf" is behind it.
#include "gateway/MarkupLinks.h"

#include <cstring>

namespace gateway {

namespace {

constexpr size_t NONE = std::string_view::npos;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text is word (lower case) in any case.
bool isFolded(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != word[i])
            return false;
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isNameChar(char c) {
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

// Where the element named name (lower case) ends its raw content (its end tag, any case), from at.
size_t endOfRawContent(std::string_view markup, size_t at, std::string_view name) {
    for (size_t i = markup.find("</", at); i != NONE; i = markup.find("</", i + 1)) {
        const size_t after = i + 2 + name.size();
        if (after > markup.size())
            break;
        if (isFolded(markup.substr(i + 2, name.size()), name) &&
            (after == markup.size() || !isNameChar(markup[after])))
            return i;
    }
    return markup.size();
}

// Where "plf" occurs next in a text, searched again only once the scan has passed it.
class PlfAhead {
public:
    explicit PlfAhead(std::string_view text) : text_(text), next_(findPlf(text, 0)) {}
    // Whether "plf" occurs at from or later.
    bool from(size_t from) { return update(from) != NONE; }
    // Whether the text's [from, to) holds "plf".
    bool within(size_t from, size_t to) {
        const size_t at = update(from);
        return at != NONE && at + 3 <= to;
    }

private:
    size_t update(size_t from) {
        if (next_ != NONE && next_ < from)
            next_ = findPlf(text_, from);
        return next_;
    }

    std::string_view text_;
    size_t next_;
};

} // namespace

size_t findPlf(std::string_view text, size_t from) {
    // "f" is the rarest of the three letters in markup and code: the search runs at memchr's speed
    // between them.
    if (from >= text.size() || text.size() - from < 3)
        return NONE;
    const char *const start = text.data();
    const char *const end = start + text.size();
    for (const char *at = start + from + 2; at < end;) {
        const auto *f = static_cast<const char *>(std::memchr(at, 'f', static_cast<size_t>(end - at)));
        if (!f)
            return NONE;
        if (f[-1] == 'l' && f[-2] == 'p')
            return static_cast<size_t>(f - 2 - start);
        at = f + 1;
    }
    return NONE;
}

bool isLinkAttribute(std::string_view name) {
    static constexpr std::string_view links[] = {"href",     "src",      "action", "formaction", "background",
                                                 "cite",     "codebase", "data",   "longdesc",   "usemap",
                                                 "poster",   "lowsrc",   "dynsrc", "style",      "xlink:href",
                                                 "manifest", "profile"};
    for (std::string_view link : links)
        if (isFolded(name, link))
            return true;
    return name.size() > 2 && lowerAscii(name[0]) == 'o' && lowerAscii(name[1]) == 'n';
}

std::string rewriteMarkupLinks(std::string markup,
                               const std::function<std::string(const std::string &)> &rewrite) {
    const std::string_view m(markup);
    PlfAhead plf(m);
    // What goes out, made only once a part is rewritten: m[0, copied) is in out.
    std::string out;
    size_t copied = 0;
    bool changed = false;
    const auto replace = [&](size_t from, size_t to) {
        std::string sent = rewrite(std::string(m.substr(from, to - from)));
        if (!changed) {
            out.reserve(m.size() + m.size() / 8);
            changed = true;
        }
        out.append(m, copied, from - copied);
        out += sent;
        copied = to;
    };
    size_t at = 0;
    // At the top of the loop the scan is in text, which goes as it is: past the last "plf" nothing
    // more can change.
    while (at < m.size() && plf.from(at)) {
        const size_t open = m.find('<', at);
        if (open == NONE)
            break;
        at = open;
        // Comments, declarations and sections go as they are; processing instructions (a style
        // sheet's) are rewritten whole.
        if (m.compare(at, 4, "<!--") == 0) {
            const size_t end = m.find("-->", at + 4);
            at = end == NONE ? m.size() : end + 3;
            continue;
        }
        if (m.compare(at, 2, "<!") == 0) {
            const size_t end = m.find(m.compare(at, 9, "<![CDATA[") == 0 ? "]]>" : ">", at);
            at = end == NONE ? m.size() : end + 1;
            continue;
        }
        if (m.compare(at, 2, "<?") == 0) {
            const size_t end = m.find("?>", at);
            const size_t stop = end == NONE ? m.size() : end + 2;
            if (plf.within(at, stop))
                replace(at, stop);
            at = stop;
            continue;
        }
        size_t i = at + 1;
        const bool closing = i < m.size() && m[i] == '/';
        if (closing)
            ++i;
        const size_t nameStart = i;
        while (i < m.size() && isNameChar(m[i]))
            ++i;
        if (i == nameStart) {
            // A "<" that starts no tag is text.
            ++at;
            continue;
        }
        const std::string_view name = m.substr(nameStart, i - nameStart);
        // The attributes, up to the tag's end.
        while (i < m.size() && m[i] != '>') {
            if (!isNameChar(m[i])) {
                ++i;
                continue;
            }
            const size_t attrStart = i;
            while (i < m.size() && isNameChar(m[i]))
                ++i;
            const size_t attrEnd = i;
            size_t j = i;
            while (j < m.size() && isSpace(m[j]))
                ++j;
            if (j >= m.size() || m[j] != '=')
                continue;
            ++j;
            while (j < m.size() && isSpace(m[j]))
                ++j;
            size_t valueStart = j, valueEnd = j;
            const bool quoted = j < m.size() && (m[j] == '"' || m[j] == '\'');
            if (quoted) {
                const size_t close = m.find(m[j], j + 1);
                valueStart = j + 1;
                valueEnd = close == NONE ? m.size() : close;
            } else {
                while (valueEnd < m.size() && !isSpace(m[valueEnd]) && m[valueEnd] != '>')
                    ++valueEnd;
            }
            if (plf.within(valueStart, valueEnd) && isLinkAttribute(m.substr(attrStart, attrEnd - attrStart)))
                replace(valueStart, valueEnd);
            i = valueEnd;
            if (quoted && i < m.size()) // the closing quote
                ++i;
        }
        if (i < m.size())
            ++i;
        at = i;
        // A script's or style's content is the page's own code.
        if (!closing && m[at - 1] == '>' && !(at >= 2 && m[at - 2] == '/')) {
            const std::string_view raw = isFolded(name, "script")  ? "script"
                                         : isFolded(name, "style") ? "style"
                                                                   : std::string_view();
            if (!raw.empty()) {
                const size_t end = endOfRawContent(m, at, raw);
                if (plf.within(at, end))
                    replace(at, end);
                at = end;
            }
        }
    }
    if (!changed)
        return markup;
    out.append(m, copied);
    return out;
}

} // namespace gateway
