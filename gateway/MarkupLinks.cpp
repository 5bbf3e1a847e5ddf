// A scan of markup good enough to find its tags, attribute values and script and style content; it
// builds no tree and changes nothing it does not rewrite.
#include "gateway/MarkupLinks.h"

#include <cctype>

namespace gateway {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isNameChar(char c) {
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

// Where the element named name ends its raw content (its end tag, any case), from at.
size_t endOfRawContent(const std::string &markup, size_t at, const std::string &name) {
    const std::string end = "</" + name;
    for (size_t i = at; i + end.size() <= markup.size(); ++i)
        if (markup[i] == '<' && lower(std::string_view(markup).substr(i, end.size())) == end) {
            const size_t after = i + end.size();
            if (after == markup.size() || !isNameChar(markup[after]))
                return i;
        }
    return markup.size();
}

} // namespace

bool isLinkAttribute(std::string_view name) {
    const std::string n = lower(name);
    static const char *const links[] = {"href",     "src",      "action", "formaction", "background",
                                        "cite",     "codebase", "data",   "longdesc",   "usemap",
                                        "poster",   "lowsrc",   "dynsrc", "style",      "xlink:href",
                                        "manifest", "profile"};
    for (const char *link : links)
        if (n == link)
            return true;
    return n.size() > 2 && n.compare(0, 2, "on") == 0;
}

std::string rewriteMarkupLinks(const std::string &markup,
                               const std::function<std::string(const std::string &)> &rewrite) {
    std::string out;
    out.reserve(markup.size());
    size_t at = 0;
    while (at < markup.size()) {
        const size_t open = markup.find('<', at);
        if (open == std::string::npos) {
            out.append(markup, at, std::string::npos);
            break;
        }
        out.append(markup, at, open - at);
        at = open;
        // Comments, declarations and sections go as they are; processing instructions (a style
        // sheet's) are rewritten whole.
        if (markup.compare(at, 4, "<!--") == 0) {
            const size_t end = markup.find("-->", at + 4);
            const size_t stop = end == std::string::npos ? markup.size() : end + 3;
            out.append(markup, at, stop - at);
            at = stop;
            continue;
        }
        if (markup.compare(at, 9, "<![CDATA[") == 0 || markup.compare(at, 2, "<!") == 0) {
            const size_t end = markup.find(markup.compare(at, 9, "<![CDATA[") == 0 ? "]]>" : ">", at);
            const size_t stop = end == std::string::npos ? markup.size() : end + 1;
            out.append(markup, at, stop - at);
            at = stop;
            continue;
        }
        if (markup.compare(at, 2, "<?") == 0) {
            const size_t end = markup.find("?>", at);
            const size_t stop = end == std::string::npos ? markup.size() : end + 2;
            out += rewrite(markup.substr(at, stop - at));
            at = stop;
            continue;
        }
        size_t i = at + 1;
        const bool closing = i < markup.size() && markup[i] == '/';
        if (closing)
            ++i;
        const size_t nameStart = i;
        while (i < markup.size() && isNameChar(markup[i]))
            ++i;
        if (i == nameStart) {
            // A "<" that starts no tag is text.
            out += '<';
            ++at;
            continue;
        }
        const std::string name = lower(std::string_view(markup).substr(nameStart, i - nameStart));
        out.append(markup, at, i - at);
        // The attributes, up to the tag's end.
        while (i < markup.size() && markup[i] != '>') {
            if (!isNameChar(markup[i])) {
                out += markup[i++];
                continue;
            }
            const size_t attrStart = i;
            while (i < markup.size() && isNameChar(markup[i]))
                ++i;
            const std::string attribute = markup.substr(attrStart, i - attrStart);
            out += attribute;
            size_t j = i;
            while (j < markup.size() && isSpace(markup[j]))
                ++j;
            if (j >= markup.size() || markup[j] != '=')
                continue;
            ++j;
            while (j < markup.size() && isSpace(markup[j]))
                ++j;
            out.append(markup, i, j - i);
            size_t valueStart = j, valueEnd = j;
            if (j < markup.size() && (markup[j] == '"' || markup[j] == '\'')) {
                const size_t close = markup.find(markup[j], j + 1);
                valueStart = j + 1;
                valueEnd = close == std::string::npos ? markup.size() : close;
                out += markup[j];
            } else {
                while (valueEnd < markup.size() && !isSpace(markup[valueEnd]) && markup[valueEnd] != '>')
                    ++valueEnd;
            }
            const std::string value = markup.substr(valueStart, valueEnd - valueStart);
            out += isLinkAttribute(attribute) ? rewrite(value) : value;
            i = valueEnd;
            if (valueStart != j && i < markup.size()) // the closing quote
                out += markup[i++];
        }
        if (i < markup.size())
            out += markup[i++];
        at = i;
        // A script's or style's content is the page's own code.
        if (!closing && (name == "script" || name == "style") && markup[at - 1] == '>' &&
            !(at >= 2 && markup[at - 2] == '/')) {
            const size_t end = endOfRawContent(markup, at, name);
            out += rewrite(markup.substr(at, end - at));
            at = end;
        }
    }
    return out;
}

} // namespace gateway
