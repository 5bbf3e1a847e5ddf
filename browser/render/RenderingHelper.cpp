// Plain HTML, the page's head and body, the attributes and handlers of form controls, and the
// inline content of labels and objects. Whatever comes from the page or its data is escaped for
// where it lands; only the renderer's own fixed fragments are written as they stand.
#include "browser/render/RenderingHelper.h"

#include "browser/render/AnnotationInfo.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/HtmlOutput.h"
#include "browser/render/NormalIERenderingProcessor.h"
#include "browser/render/TarvLayoutProcessor.h"
#include "platform/Text.h"
#include "store/log/Log.h"
#include "xforms/common/XFEType.h"
#include "xforms/common/XFormsNamespaces.h"

#include <algorithm>
#include <stdexcept>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace browser {

namespace {

using H = RenderingHelper;

// Label content and objects nest this deep at most; a deeper page is refused, not run into the
// end of the stack.
constexpr int MAX_INLINE_DEPTH = 200;

// Folds the 26 ASCII capitals and leaves other characters as they are: u'Q' becomes u'q', while
// u'Ä' stays u'Ä'. The result does not depend on a locale, so tag and attribute names compare the
// same on every machine.
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// The four white space characters of XML. A no-break space is not among them, so a text node
// holding just U+00A0 counts as content and writeText keeps it.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Takes the name without a prefix, in either case: "BR" and "br" both match. writeEndTag relies on
// it to leave out the end tag.
bool isVoidElement(std::u16string_view name) {
    static const char16_t *const voids[] = {u"area",  u"base",   u"br",    u"col",  u"embed",
                                            u"hr",    u"img",    u"input", u"link", u"meta",
                                            u"param", u"source", u"track", u"wbr"};
    return std::any_of(std::begin(voids), std::end(voids),
                       [&](const char16_t *v) { return H::equalsNoCase(name, v); });
}

// Accepts null, since nameIs answers false for it. writeText can therefore ask about the parent of
// a text node that has none.
bool isRawText(const DOMNode *element) {
    return H::nameIs(element, u"script") || H::nameIs(element, u"style");
}

// CDATA sections count as text everywhere in the renderer, so their content goes through the same
// escaping as ordinary text. The node must not be null, unlike in isElement.
bool isText(const DOMNode *node) {
    return node->getNodeType() == DOMNode::TEXT_NODE || node->getNodeType() == DOMNode::CDATA_SECTION_NODE;
}

bool isElement(const DOMNode *node) {
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE;
}

// A depth of 200 still passes and 201 throws. Each recursive walk calls this before it looks at
// any child, so the exception can leave a write half done, with start tags already in the output.
void checkDepth(int depth) {
    if (depth > MAX_INLINE_DEPTH)
        throw std::length_error("inline content nested too deeply");
}

// Switches the context to another node for the length of a write.
class Switch {
public:
    // Saves the context's node and control before replacing them. Both must change together,
    // because the attribute writers read the element from the one and its state and annotation
    // from the other.
    Switch(NormalIERenderingContext &ctx, DOMNode *node, ControllableNode *control)
        : ctx_(ctx), node_(ctx.node), control_(ctx.control) {
        ctx.node = node;
        ctx.control = control;
    }
    // Runs on an exception too, so a failed nested write does not leave the context pointing at
    // the inner node.
    ~Switch() {
        ctx_.node = node_;
        ctx_.control = control_;
    }

private:
    NormalIERenderingContext &ctx_;
    DOMNode *node_;
    ControllableNode *control_;
};

// Renders a node other than the one the context stands on. The flags that rendering sets in the
// context, such as readOnly and hasOwnClass, are not restored afterwards; just the node and the
// control are.
void renderOther(NormalIERenderingContext &ctx, ControllableNode *node, HtmlOutput &out) {
    Switch to(ctx, node->getDOMNode(), node);
    ctx.processor->renderNode(ctx, out);
}

// The name brings its own leading space, as in u" class", because nothing is written between two
// attributes here. The value is escaped, so a quote in it cannot end the attribute early.
void writeAttribute(HtmlOutput &out, const char16_t *name, std::u16string_view value) {
    out.write(name);
    out.write(u"=\"");
    out.writeEscaped(value);
    out.write(u"\"");
}

void outputInline(NormalIERenderingContext &ctx, DOMNode *parent, HtmlOutput &out, int depth);

// An output inside a label, with its own label on the side it asks for.
void outputInlineOutput(NormalIERenderingContext &ctx, ControllableNode *output, HtmlOutput &out) {
    // The annotation is created once: an output that already has one keeps it and the id it
    // carries.
    if (!output->getAnnotation()) {
        // The output is not met by the walk: it gets its page id here, so that updates reach it.
        Switch to(ctx, output->getDOMNode(), output);
        ctx.processor->AnnotateControllableNode(ctx);
    }
    ControllableNode *label = nullptr;
    if (DOMNode *l = output->getLabel())
        label = ctx.nodeFactory->getControllableNode(l);
    // An output without a label gets 1 here, which has no effect because both label branches below
    // also test the label.
    const int32_t align =
        label ? TarvLayoutProcessor::labelAlign(static_cast<DOMElement *>(label->getDOMNode())) : 1;
    // Alignments 0 and 1 put the label before the output and every other value puts it after. The
    // output is written once in either case.
    const bool labelFirst = align == 0 || align == 1;
    if (label && labelFirst)
        renderOther(ctx, label, out);
    renderOther(ctx, output, out);
    if (label && !labelFirst)
        renderOther(ctx, label, out);
}

// Writes the children of parent, not parent itself. Text is escaped, plain elements are copied
// with their content, outputs are rendered as controls, and any other control is logged and left
// out together with its subtree.
void outputInline(NormalIERenderingContext &ctx, DOMNode *parent, HtmlOutput &out, int depth) {
    checkDepth(depth);
    for (DOMNode *c = parent->getFirstChild(); c; c = c->getNextSibling()) {
        if (isText(c)) {
            H::writeText(c, out);
            continue;
        }
        // Comments and processing instructions inside a label are dropped.
        if (!isElement(c))
            continue;
        // The factory gives no node for plain HTML, which is how markup is told from form controls
        // here.
        ControllableNode *node = ctx.nodeFactory->getControllableNode(c);
        if (!node) {
            // Objects are tested before the media check because outputObject makes that check
            // itself. It also starts its own depth count at 0, so the nesting inside an object is
            // measured from the object.
            if (H::nameIs(c, u"object")) {
                H::outputObject(ctx, c, out);
            } else if (H::isForScreen(c)) {
                H::writeStartTag(c, out);
                outputInline(ctx, c, out, depth + 1);
                H::writeEndTag(c, out);
            }
        } else if (node->getXFormsType() == xforms::TYPE_OUTPUT) {
            outputInlineOutput(ctx, node, out);
        } else {
            H::log(store::LogLevel::ERROR,
                   u"BC::RenderingHelper->outputInlineSubtreeHTML: Invalid node is encountered under a "
                   u"label node "
                   u"and it is ignored...");
        }
    }
}

// Collects a label as text that is already escaped, without tags: an element adds its inner text,
// an output adds its value. For "Total <b>due</b>" the result is "Total due". An output's own
// label is not included.
void plainText(NormalIERenderingContext &ctx, const DOMNode *parent, std::u16string &text, int depth) {
    checkDepth(depth);
    for (DOMNode *c = parent->getFirstChild(); c; c = c->getNextSibling()) {
        if (isText(c)) {
            const std::u16string_view value = c->getNodeValue() ? c->getNodeValue() : u"";
            // A text node that is exactly one space or one no-break space becomes a reference, so
            // that it still shows. The third form is the two UTF-8 bytes of a no-break space read
            // as two characters. Longer text is escaped as it is, spaces included.
            if (value == u" " || value == u"\u00A0" || value == u"\u00C2\u00A0")
                text += u"&nbsp;";
            else
                platform::appendEscapedHtml(text, value);
            continue;
        }
        if (!isElement(c))
            continue;
        ControllableNode *node = ctx.nodeFactory->getControllableNode(c);
        if (!node) {
            if (H::isForScreen(c))
                plainText(ctx, c, text, depth + 1);
        } else if (node->getXFormsType() == xforms::TYPE_OUTPUT) {
            // An output without a value adds nothing and is not logged; the message below is for
            // other kinds of control.
            if (const std::u16string *v = node->getValue())
                platform::appendEscapedHtml(text, *v);
        } else {
            H::log(
                store::LogLevel::DEBUG2,
                u"BC::RenderingHelper->obtainTextFromInlineSubtree: Invalid node is encountered where only "
                u"text content is expected under a label node and the label text may not be rendered "
                u"correctly...");
        }
    }
}

// Declared ahead because outputChildren and this function call each other. The supported flag is
// one variable for the whole walk, passed by reference: once an object has been written, every
// later object in the same walk is skipped.
void outputObjectAt(NormalIERenderingContext &ctx, const DOMNode *element, HtmlOutput &out, bool &supported,
                    int depth);

// Writes first and the siblings after it, so a caller can start past children it wants left out. A
// null first writes nothing.
void outputChildren(NormalIERenderingContext &ctx, const DOMNode *first, HtmlOutput &out, bool &supported,
                    int depth) {
    for (const DOMNode *c = first; c; c = c->getNextSibling()) {
        if (isText(c))
            H::writeText(c, out);
        else if (isElement(c))
            outputObjectAt(ctx, c, out, supported, depth + 1);
    }
}

void outputObjectAt(NormalIERenderingContext &ctx, const DOMNode *element, HtmlOutput &out, bool &supported,
                    int depth) {
    checkDepth(depth);
    // An element meant for another medium goes with everything in it, including objects that could
    // have been shown.
    if (!H::isForScreen(element))
        return;
    // Plain markup around or between the objects is kept. The flag goes down with it, so an object
    // inside a paragraph still counts for the siblings that follow.
    if (!H::nameIs(element, u"object")) {
        H::writeStartTag(element, out);
        outputChildren(ctx, element->getFirstChild(), out, supported, depth);
        H::writeEndTag(element, out);
        return;
    }
    // An earlier object has already been chosen, so this one and its own fallback content are both
    // left out.
    if (supported)
        return;
    // The prefixed attribute wins when both are present: extra:supported="false" with
    // supported="true" is treated as not supported. When neither is there the object is not
    // supported either.
    auto flag = H::attribute(element, u"extra:supported");
    if (!flag)
        flag = H::attribute(element, u"supported");
    if (!flag || !H::equalsNoCase(*flag, u"true")) {
        // Not supported: its fallback content takes its place, after the leading parameters.
        const DOMNode *c = element->getFirstChild();
        // Skips text and parameters up to the first other node. With the children param, param,
        // object, the walk goes on at the inner object, which may then be the one that is shown.
        while (c && (isText(c) || H::nameIs(c, u"param")))
            c = c->getNextSibling();
        outputChildren(ctx, c, out, supported, depth);
        return;
    }
    // Set before anything is written, so that no other object of this walk is written after this
    // one.
    supported = true;
    bool hasParam = false;
    for (const DOMNode *c = element->getFirstChild(); c; c = c->getNextSibling())
        hasParam = hasParam || H::nameIs(c, u"param");
    // An object with data and no direct param child is written as an image; with parameters it
    // stays an object, since an image has no place for them.
    if (H::attribute(element, u"data") && !hasParam) {
        static const char16_t *const dropped[] = {u"classid",   u"type",     u"data",    u"extra:supported",
                                                  u"supported", u"codebase", u"archive", u"codetype",
                                                  u"standby",   u"declare"};
        // The object's data is what the image shows.
        out.write(u"<img src=\"");
        out.writeEscaped(*H::attribute(element, u"data"));
        out.write(u"\" ");
        // Names are compared in their qualified form, so "extra:supported" matches the list, but
        // they are written without their prefix. Empty values, namespace declarations and the
        // attributes that describe the object are left out; width="40", for example, is carried
        // over to the image.
        const DOMNamedNodeMap *attributes = element->getAttributes();
        for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
            const DOMNode *a = attributes->item(i);
            const std::u16string_view name = a->getNodeName();
            const std::u16string_view value = a->getNodeValue() ? a->getNodeValue() : u"";
            const XMLCh *ns = a->getNamespaceURI();
            if (value.empty() || (ns && XMLString::equals(ns, xforms::XMLNS_NAMESPACE)) ||
                std::any_of(std::begin(dropped), std::end(dropped),
                            [&](const char16_t *d) { return H::equalsNoCase(name, d); }))
                continue;
            out.write(H::localName(a));
            out.write(u"=\"");
            out.writeEscaped(value);
            out.write(u"\" ");
        }
        // The text of all descendants of the object becomes the alternative text, so the fallback
        // content is still of use when the image cannot be loaded.
        const XMLCh *text = element->getTextContent();
        if (text && *text) {
            out.write(u"alt=\"");
            out.writeEscaped(text);
            out.write(u"\" ");
        }
        out.write(u"/>");
        return;
    }
    H::writeStartTag(element, out);
    // Just the leading parameters are written, up to the first other node. The fallback content
    // after them is left out because the object itself is shown.
    for (const DOMNode *c = element->getFirstChild(); c && (isText(c) || H::nameIs(c, u"param"));
         c = c->getNextSibling())
        if (isElement(c)) {
            H::writeStartTag(c, out);
            H::writeEndTag(c, out);
        }
    H::writeEndTag(element, out);
}

} // namespace

// ---- attribute readers

std::optional<std::u16string> RenderingHelper::attribute(const DOMNode *element, const char16_t *name) {
    // Null and nodes that are not elements count as having no attribute, so callers need not test
    // first.
    if (!isElement(element))
        return std::nullopt;
    // Looks the attribute up by its qualified name, prefix included, and in the exact case given.
    // An attribute that is present but empty gives an empty string, not nullopt; nonEmptyAttribute
    // is for callers that treat both alike.
    const DOMAttr *a = static_cast<const DOMElement *>(element)->getAttributeNode(name);
    if (!a)
        return std::nullopt;
    return std::u16string(a->getValue() ? a->getValue() : u"");
}

std::optional<std::u16string> RenderingHelper::nonEmptyAttribute(const DOMNode *element,
                                                                 const char16_t *name) {
    auto value = attribute(element, name);
    return value && !value->empty() ? value : std::nullopt;
}

// Returns a view into the DOM's own string, without a copy. It must not be kept past a change to
// that attribute. An empty view stands for absent and empty alike.
std::u16string_view RenderingHelper::nonEmptyView(const DOMNode *element, const char16_t *name) {
    if (!isElement(element))
        return {};
    const DOMAttr *a = static_cast<const DOMElement *>(element)->getAttributeNode(name);
    return a && a->getValue() ? std::u16string_view(a->getValue()) : std::u16string_view();
}

// Finds the property by namespace and local name, so the prefix the page chose does not matter.
// Like nonEmptyView, it points into the DOM; layoutProperty gives a copy that can be kept.
std::u16string_view RenderingHelper::layoutView(const DOMNode *element, const char16_t *localName) {
    if (!isElement(element))
        return {};
    const DOMAttr *a =
        static_cast<const DOMElement *>(element)->getAttributeNodeNS(xforms::STYLE_NAMESPACE, localName);
    return a && a->getValue() ? std::u16string_view(a->getValue()) : std::u16string_view();
}

std::optional<std::u16string> RenderingHelper::layoutProperty(const DOMNode *element,
                                                              const char16_t *localName) {
    if (!isElement(element))
        return std::nullopt;
    const DOMAttr *a =
        static_cast<const DOMElement *>(element)->getAttributeNodeNS(xforms::STYLE_NAMESPACE, localName);
    if (!a || !a->getValue() || !*a->getValue())
        return std::nullopt;
    return std::u16string(a->getValue());
}

std::u16string RenderingHelper::localName(const DOMNode *node) {
    // A node created without namespace support has no local name in Xerces, so its full name is
    // used instead.
    const XMLCh *name = node->getLocalName() ? node->getLocalName() : node->getNodeName();
    return name ? std::u16string(name) : std::u16string();
}

// False for null and for text, and the prefix is ignored: a "html:object" element matches
// u"object".
bool RenderingHelper::nameIs(const DOMNode *node, const char16_t *name) {
    return isElement(node) && equalsNoCase(localName(node), name);
}

bool RenderingHelper::equalsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool RenderingHelper::isForScreen(const DOMNode *node) {
    // Text, and also null, is for every medium. An element without the attribute is for the screen
    // too.
    if (!isElement(node))
        return true;
    const DOMAttr *media = static_cast<const DOMElement *>(node)->getAttributeNode(u"mxml:media");
    // Looks for the word anywhere in the value: "print, screen" passes, while "print" and an empty
    // value do not.
    return !media || std::u16string_view(media->getValue() ? media->getValue() : u"").find(u"screen") !=
                         std::u16string_view::npos;
}

// Reads a whole decimal number with an optional sign and blanks around it: " -42 " gives -42,
// while "", "-", "4px" and "1.5" give nullopt.
std::optional<int64_t> RenderingHelper::parseInteger(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so nine digits are allowed with or without one. The
    // largest result is 999999999, which also fits an int32_t; leading zeros count towards the
    // nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int64_t n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c - u'0');
    }
    return negative ? -n : n;
}

void RenderingHelper::log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

std::u16string RenderingHelper::trimValue(std::u16string_view value) {
    size_t begin = 0, end = value.size();
    while (begin < end && value[begin] <= 20)
        ++begin;
    while (end > begin && value[end - 1] <= 20)
        --end;
    return std::u16string(value.substr(begin, end - begin));
}

// ---- plain HTML

void RenderingHelper::writeAttributes(const DOMNode *element, HtmlOutput &out, const char16_t *skip) {
    const DOMNamedNodeMap *attributes = element->getAttributes();
    if (!attributes || attributes->getLength() == 0)
        return;
    out.write(u' ');
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const DOMNode *a = attributes->item(i);
        // Layout properties are the layout's; namespace declarations mean nothing in HTML.
        const XMLCh *ns = a->getNamespaceURI();
        if (ns && (XMLString::equals(ns, xforms::STYLE_NAMESPACE) ||
                   XMLString::equals(ns, xforms::XMLNS_NAMESPACE)))
            continue;
        // Names lose their prefix on the way out. The skip name is compared after that, so it
        // matches an attribute under any prefix.
        const std::u16string name = localName(a);
        const std::u16string_view value = a->getNodeValue() ? a->getNodeValue() : u"";
        if (name.empty() || value.empty() || (skip && equalsNoCase(name, skip)))
            continue;
        out.write(name);
        out.write(u"=\"");
        out.writeEscaped(value);
        out.write(u"\" ");
    }
}

// Leaves the element open, for void elements as well. Every call is paired with writeEndTag, which
// knows which elements need no end.
void RenderingHelper::writeStartTag(const DOMNode *element, HtmlOutput &out) {
    out.write(u'<');
    out.write(localName(element));
    writeAttributes(element, out);
    out.write(u'>');
}

void RenderingHelper::writeEndTag(const DOMNode *element, HtmlOutput &out) {
    const std::u16string name = localName(element);
    // A void element has no end tag in HTML ("</br>" would even make a second line break).
    if (isVoidElement(name))
        return;
    out.write(u"</");
    out.write(name);
    out.write(u'>');
}

void RenderingHelper::writeText(const DOMNode *text, HtmlOutput &out) {
    const std::u16string_view value = text->getNodeValue() ? text->getNodeValue() : u"";
    // Text of white space alone, and empty text, is not written. This keeps the indentation of the
    // source page out of the output.
    if (std::all_of(value.begin(), value.end(), isBlank))
        return;
    // Text without markup characters reads the same escaped or not: only other text needs to know
    // whether it stands in a script or a style sheet.
    if (value.find_first_of(u"&<>\"'") == std::u16string_view::npos) {
        out.write(value);
        return;
    }
    if (!isRawText(text->getParentNode())) {
        out.writeEscaped(value);
        return;
    }
    // Script and style content is not parsed for references: only an end tag could end it early,
    // so "</" is written as "<\/", which means the same inside a script or a style sheet.
    size_t at = 0;
    // Copies up to each "</" and goes on two characters later: "a</b" becomes "a<\/b". Text
    // without that sequence falls through to the last write whole.
    for (size_t end; (end = value.find(u"</", at)) != std::u16string_view::npos; at = end + 2) {
        out.write(value.substr(at, end - at));
        out.write(u"<\\/");
    }
    out.write(value.substr(at));
}

void RenderingHelper::writeHead(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // The head element itself is the context's node.
    out.write(
        u"<style>#tarv_cm{position: absolute; visibility: hidden; width: 60px; background-color: white;\t "
        u"border: 1px outset white} a.tarv_m{color: black; text-decoration: none; cursor: default; width: "
        u"100%}\t a.tarv_mOn {color: white; text-decoration: none; background-color: darkblue; cursor: "
        u"default; "
        u"width: 100%}</style>");
    out.write(
        u"<style>#tarv_hm{position: absolute; top: 0px; z-index: 1; visibility: hidden; background-color: "
        u"lightyellow;\t font-size: 10pt; border: 1px solid}</style>");
    out.write(u"<style>.tarv_lk{color: #0000FF; text-decoration: underline; cursor: pointer}</style>");
    out.write(u"<style>.tarv_ro{background-color: #dddddd}</style>");
    out.write(u"<style>.tarv_cal{position: absolute; top: 0px; width: 180px; heigth: 184px; z-index: 1; "
              u"visibility: "
              u"hidden; background-color: lightyellow;\t font-color:#00FF00; font-size:8pt; border: medium "
              u"ridge}</style>");
    // A text field is one line as tall as its font's: a browser clips what rises above or falls below
    // it, the marks over capitals (the dots of "Ä") first. A taller line shows them whole; the page's
    // own style sheets, later in the head, may set another.
    out.write(u"<style>input:not([type]),input[type=text],input[type=password]{line-height:1.4}</style>");
    // The event object has nothing to show: a browser that places it in the body gives it no box.
    out.write(u"<object id=\"VeltoEventProc\" classid=\"CLSID:94C307FC-B2B8-4DB4-B616-4690D78BDF41\" "
              u"style=\"display:none\"></object>\t "
              u"<script language=\"JavaScript\">\t\tfunction process(EventSinkElement) "
              u"{VeltoEventProc.process(EventSinkElement);}\t\tfunction processHint() "
              u"{VeltoEventProc.processHint();}\t\tfunction processCal(monthview) "
              u"{VeltoEventProc.processCalendarInput(monthview.value);}\t\t</script>");
    // The extension comes last, so what it adds can build on the styles, the event object and the
    // script functions above.
    if (const RenderingExtension *extension = ctx.processor ? ctx.processor->getExtension() : nullptr)
        extension->writeHead(ctx, out);
}

// Writes the start tag and the fixed first children but no end tag, since the page's own content
// still has to follow.
void RenderingHelper::writeBody(NormalIERenderingContext &ctx, HtmlOutput &out) {
    out.write(u"<body _xid=\"");
    out.writeNumber(ctx.browserId);
    out.write(u"\" onload=\"");
    // The page's own handler runs before the renderer's: onload="init()" comes out as
    // onload="init();process(this)". Two onload attributes would not work, as a browser keeps just
    // the first, so the copy of the other attributes below skips it.
    if (auto own = attribute(ctx.node, u"onload")) {
        out.writeEscaped(*own);
        out.write(u";");
    }
    out.write(u"process(this)\"");
    writeAttributes(ctx.node, out, u"onload");
    out.write(u">");
    out.write(u"<div id=\"tarv_cm\" align=\"center\"> \t <a _xid=\"_xpm\" oncontextmenu=\"return false\" "
              u"onmouseup=\"process(this)\" class=\"tarv_m\" onmouseover=\"this.className='tarv_mOn'\"\t "
              u"onmouseout=\"this.className='tarv_m'\">Help</a></div>");
    out.write(u"<div id=\"tarv_hm\"></div>");
    // Called while the body is still open and empty of page content, so the extension's elements
    // stand before the page's own.
    if (const RenderingExtension *extension = ctx.processor ? ctx.processor->getExtension() : nullptr)
        extension->writeBody(ctx, out);
}

// True means that a start tag was left open, and the element's children and end tag are still to
// be written. False means that nothing more is to be done for this node, either because it has
// been written whole or because it has no output.
bool RenderingHelper::renderPlainNode(NormalIERenderingContext &ctx, HtmlOutput &out) {
    DOMNode *node = ctx.node;
    if (isText(node)) {
        writeText(node, out);
        return false;
    }
    if (!isElement(node))
        return false;
    // The page is written in three phases, kept by headSeen and bodySeen. The head must be
    // recognised first, because a body met before it would be written as a plain start tag without
    // the handlers and menus.
    if (!ctx.headSeen) {
        if (nameIs(node, u"html")) {
            out.write(u"<html>");
        } else if (nameIs(node, u"head")) {
            ctx.headSeen = true;
            out.write(u"<head");
            writeAttributes(node, out);
            out.write(u">");
            writeHead(ctx, out);
        } else {
            writeStartTag(node, out);
        }
        return true;
    }
    if (!ctx.bodySeen) {
        if (nameIs(node, u"body")) {
            ctx.bodySeen = true;
            writeBody(ctx, out);
            return true;
        }
        writeStartTag(node, out);
        // The rules of such a style sheet are parsed here and later turned into inline styles by
        // writeClassIdStyle. The link therefore has to be met before the controls it applies to,
        // which its place ahead of the body ensures.
        if (nameIs(node, u"link") && attribute(node, u"type") == u"xforms/css") {
            if (auto href = nonEmptyAttribute(node, u"href"))
                ctx.processor->getCssStyles().parse(ctx.nodeFactory->readLinkedDocument(*href));
            static_cast<DOMElement *>(node)->setAttribute(u"type", u"text/css");
        }
        return true;
    }
    // Inside an open container the layout places the element and writes it, so the checks below do
    // not apply there.
    if (ctx.depth > 0) {
        ctx.layout->layoutElement(ctx, out);
        return false;
    }
    if (nameIs(node, u"object")) {
        outputObject(ctx, node, out);
        return false;
    }
    if (isUnavailableControl(node)) {
        writeUnavailableControl(node, out);
        return false;
    }
    writeStartTag(node, out);
    return true;
}

// The names are compared in their exact case and must be in the XForms namespace, so an HTML
// element that happens to be called "range" is written as usual.
bool RenderingHelper::isUnavailableControl(const DOMNode *node) {
    if (!isElement(node) || !XMLString::equals(node->getNamespaceURI(), xforms::XFORMS_NAMESPACE))
        return false;
    const std::u16string name = localName(node);
    return name == u"range" || name == u"upload";
}

void RenderingHelper::writeUnavailableControl(const DOMNode *element, HtmlOutput &out) {
    // The engine runs no such control: the page shows its label and says so, and the log names it,
    // so that the form never has a silent hole where the control should be.
    std::u16string label;
    // Takes the first label among the direct children and stops there. A control without a label
    // gets an empty label element and the same note.
    for (const DOMNode *c = element->getFirstChild(); c; c = c->getNextSibling())
        if (isElement(c) && XMLString::equals(c->getNamespaceURI(), xforms::XFORMS_NAMESPACE) &&
            localName(c) == u"label") {
            label = c->getTextContent() ? std::u16string(c->getTextContent()) : std::u16string();
            break;
        }
    const std::u16string name = localName(element);
    const auto id = nonEmptyAttribute(element, u"id");
    out.write(u"<span class=\"tarv_na\"");
    if (id) {
        out.write(u" id=\"");
        out.writeEscaped(*id);
        out.write(u"\"");
    }
    out.write(u"><label>");
    out.writeEscaped(label);
    out.write(u"</label> <i>(not available here: this page cannot show this control)</i></span>");
    log(store::LogLevel::ERROR, u"BC::RenderingHelper: The " + name + u" control" +
                                    (id ? u" '" + *id + u"'" : std::u16string()) +
                                    u" is not rendered: the page shows its label and a note.");
}

// Writes an element whole, start tag to end tag, unlike renderPlainNode, which leaves it open.
void RenderingHelper::outputContent(NormalIERenderingContext &ctx, const DOMNode *element, HtmlOutput &out) {
    if (isUnavailableControl(element)) {
        writeUnavailableControl(element, out);
        return;
    }
    writeStartTag(element, out);
    DOMNode *c = element->getFirstChild();
    // Leading text is written directly. The processor is called at the first child that is not
    // text, so an element with nothing but text never starts another walk.
    while (c && isText(c)) {
        writeText(c, out);
        c = c->getNextSibling();
    }
    if (c)
        ctx.processor->generateAnnotatedHTML(c, out);
    writeEndTag(element, out);
}

// ---- controls

void RenderingHelper::writeClassIdStyle(NormalIERenderingContext &ctx, HtmlOutput &out,
                                        RenderingFrame *frame) {
    const DOMNode *element = ctx.node;
    const std::u16string_view ownClass = nonEmptyView(element, u"class");
    const std::u16string_view ownId = nonEmptyView(element, u"id");
    const std::u16string_view ownStyle = nonEmptyView(element, u"style");
    // True when the element has any one of the three, so an id alone is enough. It looks at the
    // element and not at what a frame inherits.
    ctx.hasOwnClass = !ownClass.empty() || !ownId.empty() || !ownStyle.empty();
    auto filtered = [](std::u16string_view raw) -> std::optional<std::u16string> {
        if (raw.empty())
            return std::nullopt;
        std::u16string s = TarvLayoutProcessor::filterStyle(raw);
        return s.empty() ? std::nullopt : std::optional<std::u16string>(std::move(s));
    };
    std::u16string_view className = ownClass, id = ownId;
    std::optional<std::u16string> style;
    if (frame) {
        // Reading once lets every section of the container look the same, even when the context
        // stands on another element by the time a later section opens.
        if (!frame->read) {
            // A nested container's sections look like its enclosing container's unless it says otherwise.
            if (ctx.depth > 1 && frame == &ctx.frames[ctx.depth]) {
                const RenderingFrame &outer = ctx.frames[ctx.depth - 1];
                frame->className = outer.className;
                frame->id = outer.id;
                frame->style = outer.style;
            }
            if (!ownClass.empty())
                frame->className = std::u16string(ownClass);
            if (!ownId.empty())
                frame->id = std::u16string(ownId);
            // A style of the container's own replaces the inherited one even when nothing is left
            // of it after filtering; the two are not merged.
            if (!ownStyle.empty())
                frame->style = filtered(ownStyle);
            frame->read = true;
        }
        className = frame->className ? std::u16string_view(*frame->className) : std::u16string_view();
        id = frame->id ? std::u16string_view(*frame->id) : std::u16string_view();
        style = frame->style;
    } else {
        style = filtered(ownStyle);
    }
    if (!className.empty())
        writeAttribute(out, u" class", className);
    if (!id.empty())
        writeAttribute(out, u" id", id);
    uint32_t state = static_cast<uint32_t>(ctx.control->getStateBitMask());
    const int32_t type = ctx.control->getXFormsType();
    if (type == xforms::TYPE_INPUT || type == xforms::TYPE_LABEL) {
        // Inputs and labels keep both state bits, so style rules for read-only controls reach
        // them, and the flag makes writeControlAttributes add the readonly attribute.
        ctx.readOnly = (state & CSS_READONLY) != 0;
    } else {
        // Other types lose one bit: the read-only one if it is set, otherwise the read-write one.
        // With both set, the read-write bit stays. Their style then does not follow the read-only
        // state, and no readonly attribute is written.
        if (state & CSS_READONLY)
            state &= ~CSS_READONLY;
        else if (state & CSS_READWRITE)
            state &= ~CSS_READWRITE;
        ctx.readOnly = false;
    }
    // The annotation keeps the element's style as it was before the rules for the current state
    // are worked in.
    if (style && ctx.control->isEventSource())
        if (AnnotationInfo *a = ctx.control->getAnnotation())
            a->style = style;
    // Asked even when the element has no style, because the state alone can bring one. The
    // attribute is left out when there is no result.
    if (auto text = ctx.processor->getCssStyles().styleFor(state, style ? std::u16string_view(*style)
                                                                        : std::u16string_view()))
        writeAttribute(out, u" style", *text);
}

// Writes into a start tag that is still open. Attributes that the page left empty are not written,
// and the renderer's own handlers depend on the control's event mask.
void RenderingHelper::writeControlAttributes(NormalIERenderingContext &ctx, HtmlOutput &out) {
    const DOMNode *element = ctx.node;
    // An id of 0 means that the control has none, so the element gets no _xid.
    if (AnnotationInfo *a = ctx.control->getAnnotation(); a && a->id != 0) {
        out.write(u" _xid=\"");
        out.writeNumber(a->id);
        out.write(u"\"");
    }
    if (element->hasChildNodes())
        if (auto size = nonEmptyView(element, u"size"); !size.empty())
            writeAttribute(out, u" size", size);
    if (auto key = nonEmptyView(element, u"accesskey"); !key.empty())
        writeAttribute(out, u" accesskey", key);
    if (auto index = nonEmptyView(element, u"navindex"); !index.empty())
        writeAttribute(out, u" tabindex", index);
    // Has to come before the two tests below, since it sets readOnly and hasOwnClass for this
    // control; earlier they would still hold the values of the previous one.
    writeClassIdStyle(ctx, out);
    if (ctx.readOnly)
        out.write(u" readonly=\"y\"");
    // The built-in look of a link or an image applies when the page gave the control no class, id
    // or style. It also keeps a second class attribute out of the tag.
    if (!ctx.hasOwnClass && ctx.anchorMode)
        out.write(ctx.anchorKind == u'L' ? u" class=\"tarv_lk\"" : u" class=\"tarv_image\"");
    // A control with no events gets neither the mask nor any handler.
    const int32_t mask = ctx.control->getEventsBitMask();
    if (mask == 0)
        return;
    out.write(u" _xev=\"");
    out.writeNumber(mask);
    // Every control with at least one event reports when it loses the focus, whatever the event
    // is.
    out.write(u"\" onblur=\"process(this)\"");
    if (mask & DOM_FOCUS)
        out.write(u" onfocus=\"process(this)\"");
    if (mask & (DOM_VALUE_CHANGED | DOM_SELECT))
        out.write(u" onchange=\"process(this)\"");
    // Keys matter for changes while typing, for moving to the next or previous control and for
    // activation; a click matters for activation alone. A mask with just DOM_NEXT gives onkeydown
    // without onclick.
    if (mask & (DOM_VALUE_CHANGING | DOM_NEXT | DOM_PREV | DOM_ACTIVATE)) {
        out.write(u" onkeydown=\"process(this)\"");
        if (mask & DOM_ACTIVATE)
            out.write(u" onclick=\"process(this)\"");
    }
}

// The handlers written here have other names than those of writeControlAttributes, so one tag can
// take both sets without a repeated attribute.
void RenderingHelper::writeHintHandlers(NormalIERenderingContext &ctx, HtmlOutput &out) {
    const AnnotationInfo *a = ctx.control->getAnnotation();
    const int32_t mask = ctx.control->getEventsBitMask();
    // Help and hint can each come from the annotation or from the event mask; either source is
    // enough.
    const bool help = (a && a->help) || (mask & DOM_HELP);
    if (!help && !(a && a->hint) && !(mask & DOM_HINT))
        return;
    // The hint is asked for after the pointer has rested for 1000 milliseconds. The element keeps
    // the timer's number in _xhd, so that the timer can be found again.
    out.write(u" onmouseover=\"this._xhd=setTimeout('processHint()',1000);process(this)\" "
              u"onmouseout=\"process(this)\"");
    // Help opens from the mouse buttons, so the browser's own context menu is suppressed on
    // controls that have help.
    if (help)
        out.write(
            u" oncontextmenu=\"return false\" onmousedown=\"process(this)\" onmouseup=\"process(this)\"");
}

void RenderingHelper::outputInlineSubtreeHTML(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // A value from the data takes the place of the inline content, which is then not looked at. An
    // empty value counts as a value, so nothing is shown in that case.
    if (const std::u16string *value = ctx.control->getValue()) {
        out.writeEscaped(trimValue(*value));
        return;
    }
    outputInline(ctx, ctx.node, out, 0);
}

// The result is already escaped for HTML. Escaping it again would show the references as text:
// "&nbsp;" would turn into "&amp;nbsp;".
std::u16string RenderingHelper::obtainTextFromInlineSubtree(NormalIERenderingContext &ctx,
                                                            const DOMNode *label) {
    std::u16string text;
    ControllableNode *node = ctx.nodeFactory->getControllableNode(const_cast<DOMNode *>(label));
    // As in outputInlineSubtreeHTML, a value wins over the children. A label for which the factory
    // has no node is read from its children.
    if (const std::u16string *value = node ? node->getValue() : nullptr) {
        platform::appendEscapedHtml(text, *value);
        return text;
    }
    plainText(ctx, label, text, 0);
    return text;
}

void RenderingHelper::outputObject(NormalIERenderingContext &ctx, const DOMNode *element, HtmlOutput &out) {
    // The flag starts anew with each call, so two objects side by side in a page are chosen
    // separately; just the objects nested in one another compete.
    bool supported = false;
    outputObjectAt(ctx, element, out, supported, 0);
}

} // namespace browser
