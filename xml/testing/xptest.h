// Test helpers of the XPath engine: a parsed document in a chosen data encoding with an XPath
// context over it, and evaluation to a short printable form ("number 3", "nodes a b", "error 409").
#pragma once

#include "xml/testing/testctx.h"
#include "xml/xslt/xpath/lpxxpint.h"

#include "utf8.h"

#include <string>

namespace xptest {

// The expression text in a context's data encoding.
inline std::string dataText(bool wide, const std::string &utf8) {
    if (!wide)
        return utf8;
    std::string out;
    auto *p = reinterpret_cast<const uint8_t *>(utf8.data());
    auto put = [&](uint32_t u) {
        lxuchar unit = static_cast<lxuchar>(u);
        out.append(reinterpret_cast<const char *>(&unit), 2);
    };
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = p[i];
        int len = quillunls::utf8Get(p + i, utf8.size() - i, cp);
        len = len > 0 ? len : 1;
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<size_t>(len);
    }
    out.push_back('\0'); // with c_str()'s, the zero unit
    return out;
}

class Doc {
public:
    explicit Doc(const std::string &xml, const char *encoding = nullptr)
        : ctx_(encoding), wide_(encoding && std::string(encoding).find("16") != std::string::npos) {
        err_ = lpxtest::parse(ctx_, xml);
        if (err_)
            return;
        root_ = LpxGetDocument(ctx_);
        xp_ = LpxMakeXPathCtx(ctx_, LpxGetDocumentElement(ctx_), root_, nullptr, 0, nullptr);
    }
    ~Doc() { LpxFreeXPathCtx(xp_); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    uint32_t parseError() const { return err_; }
    xmlctx *ctx() const { return ctx_; }
    lpxxpctx *xp() const { return xp_; }
    xmlnode *root() const { return root_; }
    bool wide() const { return wide_; }

    // The object of expr, evaluated at the first node that at selects from the root (or the root).
    xpobj *object(const std::string &expr, const std::string &at = {}, uint32_t *err = nullptr) {
        uint32_t e = 0;
        xp_->contextNode = root_;
        xp_->contextSet.clear();
        if (!at.empty()) {
            xpobj *ctxObj = object(at, {}, &e);
            if (!ctxObj || ctxObj->kind != XPOBJ_TYPE_NDSET || !ctxObj->value.nodes->first) {
                ADD_FAILURE() << "no context node from " << at;
                return nullptr;
            }
            xp_->contextNode = ctxObj->value.nodes->first->node;
        }
        std::string text = dataText(wide_, expr);
        xpexpr *tree = LpxParseXPathExpr(xp_, reinterpret_cast<const lpxtext *>(text.c_str()), &e);
        xpobj *o = tree ? LpxEvalXPathExpr(xp_, tree, &e) : nullptr;
        if (err)
            *err = e;
        return o;
    }

    // A short form of a node: element and attribute names (attributes with '@'), text in quotes,
    // '/' for the root, 'ns:' and the prefix for namespace nodes.
    std::string describe(xmlnode *n) const {
        std::string name = quillxml::xpath::fromData(*xp_, LpxGetNodeName(n));
        switch (LpxGetNodeType(n)) {
        case LPX_ELEMENT_NODE:
            return name;
        case LPX_ATTRIBUTE_NODE:
            return (quillxml::xpath::isNamespaceNode(*xp_, n) ? "ns:" : "@") + name;
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            return "'" + quillxml::xpath::fromData(*xp_, LpxGetNodeValue(n)) + "'";
        case LPX_COMMENT_NODE:
            return "comment";
        case LPX_PI_NODE:
            return "?" + name;
        case LPX_DOCUMENT_NODE:
            return "/";
        default:
            return "node" + std::to_string(LpxGetNodeType(n));
        }
    }

    std::string show(const xpobj *o) const {
        switch (o->kind) {
        case XPOBJ_TYPE_BOOL:
            return o->value.boolean ? "true" : "false";
        case XPOBJ_TYPE_NUM:
            return "number " + quillxml::xpath::numToStr(o->value.number);
        case XPOBJ_TYPE_STR:
            return "string " + quillxml::xpath::fromData(*xp_, o->value.string);
        case XPOBJ_TYPE_NDSET: {
            std::string s = "nodes";
            for (lpxndsetelem *e = o->value.nodes->first; e; e = e->next)
                s += " " + describe(e->node);
            return s;
        }
        default:
            return "fragment";
        }
    }

    std::string eval(const std::string &expr, const std::string &at = {}) {
        uint32_t err = 0;
        xpobj *o = object(expr, at, &err);
        return o ? show(o) : "error " + std::to_string(err);
    }

private:
    lpxtest::Context ctx_;
    bool wide_;
    uint32_t err_ = 0;
    xmlnode *root_ = nullptr;
    lpxxpctx *xp_ = nullptr;
};

// The two data encodings every evaluation test runs in.
inline const char *const Encodings[] = {"UTF-8", "UTF-16"};

} // namespace xptest
