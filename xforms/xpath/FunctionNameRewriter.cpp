// A forward scan over the expression's lexical structure: string literals are copied untouched,
// names are read with the XML name character classes, and a name is a call only when "(" follows.
#include "xforms/xpath/FunctionNameRewriter.h"

#include "xforms/xpath/XPathLexical.h"

namespace xforms {

FunctionNameRewriter::FunctionNameRewriter() {
    kinds_[u"instance"] = KIND_INSTANCE;
    kinds_[u"current"] = KIND_REPLACE_PREFIX;
    kinds_[u"tarv-sprintf"] = KIND_REPLACE_PREFIX_SYSTEM;
    for (const char16_t *name :
         {u"avg", u"boolean-from-string", u"count-non-empty", u"days-from-date", u"if", u"index", u"max",
          u"min", u"months", u"now", u"property", u"seconds", u"seconds-from-dateTime"})
        kinds_[name] = KIND_ADD_PREFIX;
}

void FunctionNameRewriter::rewrite(std::u16string &text, const std::u16string &prefix) const {
    const std::u16string_view in(text);
    std::u16string out;
    out.reserve(text.size() + 16);
    size_t i = 0;
    while (i < in.size()) {
        char16_t c = in[i];
        if (c == u'"' || c == u'\'') {
            size_t close = in.find(c, i + 1);
            size_t end = close == std::u16string_view::npos ? in.size() : close + 1;
            out.append(in.substr(i, end - i));
            i = end;
            continue;
        }
        if (isXPathDigit(c) || (c == u'.' && i + 1 < in.size() && isXPathDigit(in[i + 1]))) {
            // A number: its digits must not start a name ("5-if(" subtracts a call from 5).
            size_t end = i;
            while (end < in.size() && (isXPathDigit(in[end]) || in[end] == u'.'))
                ++end;
            out.append(in.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == u'$') {
            // A variable reference: its name is never a call.
            size_t end = scanXPathNCName(in, i + 1);
            if (end > i + 1 && end < in.size() && in[end] == u':' && scanXPathNCName(in, end + 1) > end + 1)
                end = scanXPathNCName(in, end + 1);
            out.append(in.substr(i, end - i));
            i = end;
            continue;
        }
        size_t nameEnd = scanXPathNCName(in, i);
        if (nameEnd == i) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::u16string_view callPrefix;
        std::u16string_view local = in.substr(i, nameEnd - i);
        size_t end = nameEnd;
        if (nameEnd < in.size() && in[nameEnd] == u':') {
            size_t localEnd = scanXPathNCName(in, nameEnd + 1);
            if (localEnd > nameEnd + 1) {
                callPrefix = local;
                local = in.substr(nameEnd + 1, localEnd - nameEnd - 1);
                end = localEnd;
            }
        }
        size_t next = end;
        while (next < in.size() && isXPathSpace(in[next]))
            ++next;
        std::u16string_view written = in.substr(i, end - i);
        if (next < in.size() && in[next] == u'(')
            rewriteCall(out, prefix, written, callPrefix, local);
        else
            out.append(written);
        i = end;
    }
    text = std::move(out);
}

void FunctionNameRewriter::rewriteCall(std::u16string &out, const std::u16string &prefix,
                                       std::u16string_view written, std::u16string_view callPrefix,
                                       std::u16string_view local) const {
    auto qualified = [&](std::u16string_view name) {
        out.append(prefix);
        out.push_back(u':');
        out.append(name);
    };
    if (local == u"key" && callPrefix.empty()) {
        // The XPath key() has no keys to look in here; a page calling it means an instance.
        qualified(u"instance");
        return;
    }
    auto kind = kinds_.find(local);
    if (kind == kinds_.end() || (kind->second == KIND_ADD_PREFIX && !callPrefix.empty())) {
        out.append(written);
        return;
    }
    qualified(local);
}

} // namespace xforms
