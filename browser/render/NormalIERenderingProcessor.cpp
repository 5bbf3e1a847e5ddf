// The rendering walk: entering and leaving each node of the page tree without recursion, the
// annotations that give controls their page ids, containers as tables of tbody sections, repeat
// rows and their layout bits, switch cases, and the HTML of each form control.
#include "browser/render/NormalIERenderingProcessor.h"

#include "browser/render/HtmlOutput.h"
#include "browser/render/RenderingHelper.h"
#include "browser/render/TarvLayoutProcessor.h"
#include "platform/Text.h"
#include "xforms/common/XFEType.h"
#include "xforms/document/XFE.h"

#include <optional>
#include <stdexcept>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

using namespace xercesc;

namespace browser {

namespace {

using H = RenderingHelper;

const char16_t *const REPRODUCER_MISSING =
    u"BC::NormalIERenderingProcessor->openingProcess: Fail to retrieve "
    u"reproducer node for currently visited reproduced child node..";
const char16_t *const UNKNOWN_ERROR =
    u"BC::NormalIERenderingProcessor->generateAnnotatedHTML: Unknown error occurs.";

std::u16string labelMissing(const DOMNode *control) {
    return u"BC::NormalIERenderingProcessor: A label node without an identified controllable node is "
           u"encountered "
           u"for a control node: " +
           H::localName(control) + u"; the label node rendering is skipped!!";
}

// The cast relies on annotate() below, which gives nodes this derived type. A null node, or one
// without an annotation, answers null, and callers use that to tell whether a node was annotated
// before.
NormalIEAnnotationInfo *annotationOf(const ControllableNode *node) {
    return node ? static_cast<NormalIEAnnotationInfo *>(node->getAnnotation()) : nullptr;
}

// Makes the rendering of a repeat's rows, cases and nested rows start again: they are written anew
// when the whole repeat is written again.
void showAgain(ControllableNodeFactory &factory, DOMNode *repeat) {
    // Rows and cases are hidden once written (leaveRow, closingProcess, closeContainer), and
    // openingProcess skips hidden nodes, so without this pass a repeat written again would come
    // out empty. The walk is depth first without recursion; the inner loop climbs to the next
    // sibling and ends on reaching the repeat itself.
    for (DOMNode *n = repeat->getFirstChild(); n;) {
        auto *node = dynamic_cast<ControllableNodeImpl *>(factory.findControllableNode(n));
        if (node && (node->isReproducedChild() || node->isCase()))
            node->clearHidden();
        if (n->getFirstChild()) {
            n = n->getFirstChild();
            continue;
        }
        while (n != repeat && !n->getNextSibling())
            n = n->getParentNode();
        n = n == repeat ? nullptr : n->getNextSibling();
    }
}

} // namespace

BrowserControlRenderingException BrowserControlRenderingException::of(int32_t code) {
    static const char16_t *const messages[] = {
        u"An unknown error has occured within the rendering processor.",
        u"Null internal XML root node is passed to rendering processor.",
        u"Invalid internal XML node tree is passed to rendering processor.",
        u"Invalid internal controllable node tree is passed to rendering processor.",
        u"Failure occurs in stream writing operation within rendering processor.",
        u"Internal error occured during annotating a controllable node inside rendering processor.",
    };
    // A code outside 0 to 5 gets the first message, while the exception still carries the code as
    // passed.
    return BrowserControlRenderingException(code, messages[code >= 0 && code <= 5 ? code : 0]);
}

// Does not return: it clears the processor's state, drops the output, logs and throws. Callers
// depend on that, as enterRow and leaveRow use the repeat right after their null check.
// openContainers_ is zeroed here because an exception skips the decrements in closeContainer and
// leaveRow.
void NormalIERenderingProcessor::fail(HtmlOutput &out, int32_t code, const std::u16string &logLine) {
    reset();
    openContainers_ = 0;
    try {
        out.discard();
    } catch (...) {
        // The stream is failing already; the exception below says so.
    }
    H::log(store::LogLevel::ERROR, logLine);
    throw BrowserControlRenderingException::of(code);
}

// Must be called from inside a catch block: the bare throw rethrows the exception being handled to
// find out its type, and without one the program terminates. Stream failures keep their message
// for the log and get STREAM_FAILED, anything else becomes UNKNOWN.
void NormalIERenderingProcessor::failCurrent(HtmlOutput &out) {
    std::optional<std::u16string> streamMessage;
    try {
        throw;
    } catch (const store::FileStreamException &e) {
        streamMessage = e.getMessage();
    } catch (const store::BufferedStreamException &e) {
        streamMessage = e.getMessage();
    } catch (...) {
        // Any other failure has no stream message: it is reported below as the unknown error.
    }
    if (streamMessage)
        fail(out, BrowserControlRenderingException::STREAM_FAILED,
             u"BC::NormalIERenderingProcessor->generateAnnotatedHTML: Failure occurs in stream writing "
             u"operation: " +
                 *streamMessage + u".");
    fail(out, BrowserControlRenderingException::UNKNOWN, UNKNOWN_ERROR);
}

void NormalIERenderingProcessor::generateAnnotatedHTML(DOMNode *root, store::Stream &stream) {
    openContainers_ = 0;
    HtmlOutput out(&stream);
    // This call stands outside the try because the other overload turns its failures into a
    // BrowserControlRenderingException itself. The flush afterwards is needed, as HtmlOutput does
    // not write out its buffer when it is destroyed.
    generateAnnotatedHTML(root, out);
    try {
        out.flush();
    } catch (...) {
        failCurrent(out);
    }
}

// Can be entered in the middle of a walk: enterRow calls it to write a whole repeat into the same
// output. For that reason it neither flushes nor resets openContainers_, and it starts with a
// context of its own at depth 0.
void NormalIERenderingProcessor::generateAnnotatedHTML(DOMNode *root, HtmlOutput &out) {
    if (!root) {
        H::log(store::LogLevel::ERROR,
               u"BC::NormalIERenderingProcessor->generateAnnotatedHTML: Null internal XML root node is "
               u"passed in.");
        throw BrowserControlRenderingException::of(BrowserControlRenderingException::NO_ROOT);
    }
    NormalIERenderingContext ctx;
    TarvLayoutProcessor layout;
    ctx.browserId = browserId_;
    ctx.processor = this;
    ctx.nodeFactory = nodeFactory_.get();
    ctx.layout = &layout;
    // Any other root is a fragment with no head or body to come, so both count as seen and the
    // check after the walk applies to full pages only.
    if (!H::equalsNoCase(H::localName(root), u"html"))
        ctx.headSeen = ctx.bodySeen = true;
    try {
        walk(ctx, root, out);
    } catch (const BrowserControlRenderingException &) {
        // Thrown with its message already chosen, so it passes on unchanged; going through
        // failCurrent would replace its code with UNKNOWN.
        throw;
    } catch (...) {
        failCurrent(out);
    }
    if (!ctx.headSeen || !ctx.bodySeen)
        fail(out, BrowserControlRenderingException::BAD_XML_TREE,
             u"BC::NormalIERenderingProcessor->generateAnnotatedHTML: Invalid XML node tree is passed in "
             u"(missing head or body node).");
}

void NormalIERenderingProcessor::generateSelectItemsHTML(ControllableNode *control, store::Stream &stream) {
    // A null control gets type 0 and fails the same check as a wrong type.
    const int32_t type = control ? control->getXFormsType() : 0;
    if (type != xforms::TYPE_SELECT && type != xforms::TYPE_SELECT1) {
        H::log(store::LogLevel::ERROR, u"BC::NormalIERenderingProcessor->generateSelectItemsHTML: The node "
                                       u"passed in is no select control.");
        throw BrowserControlRenderingException::of(BrowserControlRenderingException::BAD_CONTROL_TREE);
    }
    openContainers_ = 0;
    HtmlOutput out(&stream);
    NormalIERenderingContext ctx;
    TarvLayoutProcessor layout;
    ctx.browserId = browserId_;
    ctx.processor = this;
    ctx.nodeFactory = nodeFactory_.get();
    ctx.layout = &layout;
    ctx.headSeen = ctx.bodySeen = true;
    // No walk runs here, so the node and control that renderSelectItems reads must be set by hand.
    // Only the items are written, without the surrounding select or div element.
    ctx.node = control->getDOMNode();
    ctx.control = control;
    try {
        renderSelectItems(ctx, out);
        out.flush();
    } catch (const BrowserControlRenderingException &) {
        throw;
    } catch (...) {
        failCurrent(out);
    }
}

void NormalIERenderingProcessor::walk(NormalIERenderingContext &ctx, DOMNode *root, HtmlOutput &out) {
    // A repeat written again, or a repeat row inserted, is written alone: what follows it on the
    // page is on the page already (or comes with an insertion of its own).
    ControllableNode *rootNode = nodeFactory_->getControllableNode(root);
    const bool siblingsToo = !(rootNode && (rootNode->isReproducer() || rootNode->isReproducedChild()));
    std::vector<DOMNode *> stack;
    DOMNode *node = root;
    // Rendering the children has moved ctx.node on, so it is set back to the node being left. The
    // control is cleared because closingProcess looks it up afresh.
    auto leave = [&](DOMNode *n) {
        ctx.node = n;
        ctx.control = nullptr;
        closingProcess(ctx, out);
    };
    while (node) {
        ctx.node = node;
        ctx.control = nullptr;
        // False means the node is finished: its children are skipped and closingProcess is not
        // called for it. True promises a later closingProcess, at once for a node without
        // children. For a div holding one empty p the order is open div, open p, leave p, leave
        // div.
        const bool enter = openingProcess(ctx, out);
        if (enter && node->getFirstChild()) {
            stack.push_back(node);
            node = node->getFirstChild();
            continue;
        }
        if (enter)
            leave(node);
        // Climbs until some node has a next sibling, leaving each parent on the way, so end tags
        // come out innermost first. With the stack empty the root itself is finished, and the walk
        // goes on to its sibling or ends.
        for (;;) {
            if (stack.empty()) {
                node = siblingsToo ? node->getNextSibling() : nullptr;
                break;
            }
            if (DOMNode *next = node->getNextSibling()) {
                node = next;
                break;
            }
            node = stack.back();
            stack.pop_back();
            leave(node);
        }
    }
}

// Takes a new page id on each call and replaces an annotation already there, so callers that want
// to keep an id check for one first. The node owns the annotation; the returned pointer is for use
// while the node keeps it.
NormalIEAnnotationInfo *NormalIERenderingProcessor::annotate(ControllableNode *node, uint16_t kind) {
    auto annotation = std::make_unique<NormalIEAnnotationInfo>();
    annotation->id = nextId();
    annotation->kind = kind;
    NormalIEAnnotationInfo *raw = annotation.get();
    node->setAnnotation(std::move(annotation));
    return raw;
}

std::vector<NormalIEAnnotationInfo *>
NormalIERenderingProcessor::enclosingAnnotations(const NormalIERenderingContext &ctx) const {
    // Outermost first. Frames count from 1, and containers opened without an annotation, as plain
    // groups are, leave no entry.
    std::vector<NormalIEAnnotationInfo *> list;
    for (unsigned d = 1; d <= ctx.depth; ++d)
        if (ctx.frames[d].annotation)
            list.push_back(ctx.frames[d].annotation);
    return list;
}

// ---- entering and leaving

bool NormalIERenderingProcessor::openingProcess(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // The checks run from the general to the special and their order matters: hidden nodes drop
    // out before they can be annotated, and a node is annotated before its kind decides how it is
    // written. Whatever is opened here with a result of true has its counterpart in
    // closingProcess.
    DOMNode *node = ctx.node;
    if (node->getNodeType() == DOMNode::ELEMENT_NODE && !H::isForScreen(node))
        return false;
    ControllableNode *control = nodeFactory_->getControllableNode(node);
    ctx.control = control;
    if (!control)
        return H::renderPlainNode(ctx, out);
    if (control->isHidden())
        return false;
    if (control->isRepeatOrSwitch())
        return true;
    // A label is not written where it stands in the tree. Its control or container writes it,
    // through renderLabelRow, renderTrigger or the item labels, so entering it here would show it
    // twice.
    if (control->getXFormsType() == xforms::TYPE_LABEL)
        return false;
    // A node that was rendered before keeps its annotation, and with it the page id and the row
    // layout found then.
    if (!control->getAnnotation())
        AnnotateControllableNode(ctx);
    NormalIEAnnotationInfo *annotation = annotationOf(control);
    if (annotation && annotation->kind == AnnotationInfo::KIND_OUTER_SWITCH) {
        // A case in an outermost switch is wrapped in two divs, the switch's id outside and its
        // own inside. With switch 8 and case 7 that is a div 8 holding a div 7. When the switch is
        // on the page already, its div is there too and only the case's div is written.
        if (control->isCase()) {
            if (!ctx.caseFragment) {
                out.write(u"<div _xid=\"");
                out.writeNumber(annotation->groupId);
                out.write(u"\">");
            }
            out.write(u"<div _xid=\"");
            out.writeNumber(annotation->id);
            out.write(u"\">");
            renderLabelRow(ctx, nullptr, out);
        }
        return true;
    }
    if (annotation && !(annotation->kind & AnnotationInfo::KIND_CONTAINER)) {
        // A control writes its own content, so the walk must not go into its children. Other kinds
        // without the container bit write nothing themselves and are entered.
        if (annotation->kind & AnnotationInfo::KIND_CONTROL) {
            renderControl(ctx, out);
            return false;
        }
        return true;
    }
    if (annotation) {
        // openContainer uses this text only for the outermost container; a nested one continues
        // the table that is already open.
        std::u16string table = u"<table>";
        if (control->isCase() && ctx.caseFragment)
            table = u"<table _xid=\"" + platform::widenLatin1(std::to_string(annotation->groupId)) + u"\">";
        openContainer(ctx, annotation, table.c_str(), out);
        if (control->isReproducer()) {
            // These are set after openContainer, which fills the frame with the enclosing
            // container's values. The start position lies before the repeat's first section,
            // because leaveRepeat may have to put a marker section in front of it.
            RenderingFrame &frame = ctx.frames[ctx.depth];
            frame.repeatLabels = annotation->repeatLabels;
            ctx.layout->repeatLabels = annotation->repeatLabels;
            frame.startPosition = out.position();
            // leaveRow adds a layout bit to the kind once a first row has been written, so a kind
            // other than plain KIND_REPEAT shows the repeat was rendered before.
            if (annotation->kind != AnnotationInfo::KIND_REPEAT) {
                // Written again: every row is written anew, the new nested repeats take this one's
                // ancestors.
                ctx.inRepeatRow = true;
                ctx.reproducer = control;
                showAgain(*nodeFactory_, node);
                if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
                    out.write(u"<tbody>");
                    return true;
                }
            }
        }
        renderGroupLabel(ctx, out);
        return true;
    }
    if (control->isGroup()) {
        // A group that got no annotation still opens a container, since its content needs the
        // table. Its sections carry no page id, and closingProcess recognises it by the missing
        // annotation.
        openContainer(ctx, nullptr, u"<table cellspacing=\"0\">", out);
        renderGroupLabel(ctx, out);
        return true;
    }
    if (control->isReproducedChild())
        return enterRow(ctx, out);
    renderControl(ctx, out);
    return false;
}

// The mirror of openingProcess, run only for nodes it returned true for. Each branch tests the
// same conditions as the opening side; a change to one must be made in the other, or tags and
// frame depth go out of step.
void NormalIERenderingProcessor::closingProcess(NormalIERenderingContext &ctx, HtmlOutput &out) {
    DOMNode *node = ctx.node;
    ControllableNode *control = nodeFactory_->getControllableNode(node);
    ctx.control = control;
    if (!control) {
        if (node->getNodeType() == DOMNode::ELEMENT_NODE)
            H::writeEndTag(node, out);
        return;
    }
    if (control->isRepeatOrSwitch())
        return;
    NormalIEAnnotationInfo *annotation = annotationOf(control);
    if (annotation && annotation->kind == AnnotationInfo::KIND_OUTER_SWITCH) {
        if (control->isCase()) {
            out.write(u"</div>");
            if (!ctx.caseFragment)
                out.write(u"</div>");
            // A written case is hidden so that a later walk over the same tree does not write it
            // again; showAgain lifts this when its repeat is rewritten.
            control->setHidden(true);
        }
        return;
    }
    if (!annotation && control->isReproducedChild()) {
        leaveRow(ctx, out);
        return;
    }
    if ((annotation && (annotation->kind & AnnotationInfo::KIND_CONTAINER)) ||
        (!annotation && control->isGroup()))
        closeContainer(ctx, out);
}

void NormalIERenderingProcessor::openContainer(NormalIERenderingContext &ctx,
                                               NormalIEAnnotationInfo *annotation, const char16_t *table,
                                               HtmlOutput &out) {
    // The first limit guards the frame array of this context. The second counts across contexts,
    // since writing a repeat from within enterRow starts a new context at depth 0. The exception
    // ends up in failCurrent and is reported as the unknown error.
    if (ctx.depth >= NormalIERenderingContext::MAX_DEPTH ||
        openContainers_ >= NormalIERenderingContext::MAX_DEPTH)
        throw std::length_error("containers nested too deeply");
    const RenderingFrame &outer = ctx.frames[ctx.depth];
    ++ctx.depth;
    ++openContainers_;
    RenderingFrame &frame = ctx.frames[ctx.depth];
    frame.clear();
    frame.annotation = annotation;
    frame.control = ctx.control;
    // At the outermost level there is no enclosing frame to inherit from, so the layout's current
    // settings are used. Nested containers copy those of the frame around them.
    frame.labelMode = ctx.depth > 1 ? outer.labelMode : ctx.layout->labelMode;
    frame.repeatLabels = ctx.depth > 1 ? outer.repeatLabels : ctx.layout->repeatLabels;
    ctx.layout->enterLevel(static_cast<DOMElement *>(ctx.node), out);
    if (ctx.depth == 1) {
        frame.sections = 1;
        out.write(table);
        return;
    }
    // Table sections cannot be nested in HTML, so a nested container closes the open section and
    // goes on in the same table with one of its own. First rows must be split off before that
    // closing tag is written, while the text since their start is still in one piece at the end of
    // the output.
    splitFirstRows(ctx, out);
    // The new section counts for this container and for each one around it, because an enclosing
    // container's number covers everything inside it.
    for (unsigned d = 1; d <= ctx.depth; ++d)
        ++ctx.frames[d].sections;
    out.write(u"</tbody>");
    // A container opened inside a first row, so that row spans sections. State 2 records this for
    // leaveRow, which then marks the repeat with ROWS_HOLD_SECTIONS.
    for (unsigned d = 1; d < ctx.depth; ++d)
        if (ctx.frames[d].firstRowState == 1)
            ctx.frames[d].firstRowState = 2;
}

void NormalIERenderingProcessor::writeRowSection(NormalIERenderingContext &ctx, unsigned depth,
                                                 HtmlOutput &out) {
    // As the section that follows a nested container: the repeat's class, id and style, no page id.
    DOMNode *savedNode = ctx.node;
    ControllableNode *savedControl = ctx.control;
    // The section is written in the repeat's name while one of its rows is being rendered.
    // Whatever the class and style writing leaves in these fields must not reach the row's own
    // controls, so all of them are put back afterwards.
    const bool savedIds = ctx.sectionIds, savedOwnClass = ctx.hasOwnClass, savedReadOnly = ctx.readOnly;
    RenderingFrame &frame = ctx.frames[depth];
    ctx.control = frame.control;
    ctx.node = frame.control->getDOMNode();
    ctx.sectionIds = false;
    out.write(u"<tbody");
    RenderingHelper::writeClassIdStyle(ctx, out, &frame);
    out.write(u">");
    ctx.node = savedNode;
    ctx.control = savedControl;
    ctx.sectionIds = savedIds;
    ctx.hasOwnClass = savedOwnClass;
    ctx.readOnly = savedReadOnly;
}

// Gives the first row of each enclosing repeat a section of its own when it turns out to contain a
// container. The row began in the section before it, so its text is taken back, the section is
// closed, a new one is opened and the text follows.
void NormalIERenderingProcessor::splitFirstRows(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // Innermost first: a split at a later position leaves the earlier ones where they are.
    for (unsigned d = ctx.depth - 1; d >= 1; --d) {
        RenderingFrame &frame = ctx.frames[d];
        if (frame.firstRowState != 1 || !frame.rowStart)
            continue;
        std::u16string tail = out.takeTail(*frame.rowStart);
        out.write(u"</tbody>");
        writeRowSection(ctx, d, out);
        out.write(tail);
        // Cleared so that a second container in the same row does not split it again.
        frame.rowStart.reset();
        for (unsigned k = 1; k <= d; ++k)
            ++ctx.frames[k].sections;
    }
}

void NormalIERenderingProcessor::closeContainer(NormalIERenderingContext &ctx, HtmlOutput &out) {
    RenderingFrame &frame = ctx.frames[ctx.depth];
    NormalIEAnnotationInfo *annotation = frame.annotation;
    ControllableNode *control = frame.control;
    const bool repeat = control && control->isReproducer();
    // Must come before the frame is cleared: leaveRepeat reads its row count, its section count
    // and its start position.
    if (repeat && annotation)
        leaveRepeat(ctx, annotation, out);
    else if (annotation)
        annotation->sections = frame.sections;
    if (control && control->isCase())
        control->setHidden(true);
    frame.clear();
    ctx.layout->leaveLevel(out);
    --ctx.depth;
    --openContainers_;
    if (ctx.depth == 0) {
        // The last container closes the table too, as the table was opened once at depth 1.
        out.write(u"</tbody></table>");
    } else {
        out.write(u"</tbody>");
        // The enclosing containers get one more section, the one opened below for whatever follows
        // the nested container in them.
        for (unsigned d = 1; d <= ctx.depth; ++d)
            ++ctx.frames[d].sections;
        // The page id stands on a container's first section. Repeating it on the continuation
        // would put two elements with the same id on the page.
        ctx.sectionIds = false;
        // The enclosing container's rows go on in a section of their own.
        RenderingFrame &outer = ctx.frames[ctx.depth];
        DOMNode *savedNode = ctx.node;
        // openSection takes class and style from the context's node, so the enclosing container is
        // put in place for that call and the closing one is restored after it.
        ctx.node = outer.control ? outer.control->getDOMNode() : savedNode;
        ctx.control = outer.control ? outer.control : control;
        openSection(ctx, out);
        ctx.node = savedNode;
        ctx.control = control;
    }
    if (repeat) {
        // The rows of the repeat have changed the layout's label settings, so those of the
        // enclosing frame come back. Outside all containers the repeat labels return to their
        // starting value a.
        ctx.layout->labelMode = ctx.frames[ctx.depth].labelMode;
        ctx.layout->repeatLabels = ctx.depth ? ctx.frames[ctx.depth].repeatLabels : u'a';
    }
}

void NormalIERenderingProcessor::renderGroupLabel(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // This is a container's first section, the one that may carry its page id.
    ctx.sectionIds = true;
    openSection(ctx, out);
    renderLabelRow(ctx, H::localName(ctx.node).c_str(), out);
}

void NormalIERenderingProcessor::renderLabelRow(NormalIERenderingContext &ctx, const char16_t *containerName,
                                                HtmlOutput &out) {
    DOMNode *label = ctx.control->getLabel();
    if (!label)
        return;
    ControllableNode *labelNode = nodeFactory_->getControllableNode(label);
    if (!labelNode) {
        // A null name means the caller wants no log line; openingProcess passes null for the case
        // of an outermost switch.
        if (containerName)
            H::log(store::LogLevel::DEBUG2, labelMissing(ctx.node));
        return;
    }
    annotate(labelNode, AnnotationInfo::KIND_CONTROL);
    ctx.layout->writeLabelRow(ctx, labelNode, out);
}

void NormalIERenderingProcessor::openSection(NormalIERenderingContext &ctx, HtmlOutput &out) {
    out.write(u"<tbody");
    const AnnotationInfo *annotation = ctx.control->getAnnotation();
    // An id of 0 stands for no id, so no attribute is written for it.
    if (ctx.sectionIds && annotation && annotation->id != 0) {
        out.write(u" _xid=\"");
        out.writeNumber(annotation->id);
        out.write(u"\"");
    }
    RenderingHelper::writeClassIdStyle(ctx, out, &ctx.frames[ctx.depth]);
    out.write(u">");
}

// ---- repeats

bool NormalIERenderingProcessor::enterRow(NormalIERenderingContext &ctx, HtmlOutput &out) {
    // Two situations meet here. With an open container the row belongs to a repeat being walked
    // and joins its table. At depth 0 the row was the root of the rendering and is written as a
    // table of its own for insertion.
    ControllableNode *row = ctx.control;
    ControllableNode *repeat = row->getReproducer();
    NormalIEAnnotationInfo *annotation = annotationOf(repeat);
    if (ctx.depth > 0) {
        if (!repeat || !annotation)
            fail(out, BrowserControlRenderingException::BAD_CONTROL_TREE, REPRODUCER_MISSING);
        RenderingFrame &frame = ctx.frames[ctx.depth];
        ++frame.rowCount;
        // Mode 1 marks a repeat's first row and 2 the following ones, so the layout can treat
        // their labels differently. Below, 0 marks a row outside the shown range and 3 a row
        // written alone.
        int32_t mode = frame.rowCount == 1 ? 1 : 2;
        if (annotation->kind & AnnotationInfo::ROWS_HOLD_SECTIONS) {
            // Known from the first row: this one starts a section of its own.
            ctx.layout->closeRow(out);
            out.write(u"</tbody>");
            writeRowSection(ctx, ctx.depth, out);
            // The row's section counts for the repeat and every container around it.
            for (unsigned d = 1; d <= ctx.depth; ++d)
                ++ctx.frames[d].sections;
        }
        if (!(annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS)) {
            if (frame.rowCount == 1) {
                // State 1 means the first row is being observed: a nested container turns it into
                // 2, and leaveRow reads it to settle the repeat's layout. The position is kept
                // only while it is unknown whether rows hold sections, as otherwise the row has
                // its own section already.
                frame.firstRowState = 1;
                if (!(annotation->kind & AnnotationInfo::ROWS_HOLD_SECTIONS))
                    frame.rowStart = out.position();
            }
        } else if (ctx.inRepeatRow) {
            // The row count starts at 1, the index at 0. With firstIndex 2 and shownCount 3,
            // indexes 2 to 4 keep their mode and the rest get 0.
            const int32_t at = frame.rowCount - 1;
            if (at < annotation->firstIndex || at >= annotation->firstIndex + annotation->shownCount)
                mode = 0;
        }
        // The layout uses the mode now; the frame keeps it so that closeContainer can restore it
        // after a nested repeat has set its own.
        ctx.layout->labelMode = mode;
        frame.labelMode = mode;
        return true;
    }
    // A row written alone, for insertion into its repeat on the page.
    if (!repeat || !annotation)
        fail(out, BrowserControlRenderingException::BAD_CONTROL_TREE, REPRODUCER_MISSING);
    ctx.inRepeatRow = true;
    ctx.reproducer = repeat;
    if (annotation->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
        // Rows share grid rows: the whole repeat is written again instead.
        generateAnnotatedHTML(repeat->getDOMNode(), out);
        // The repeat has been written with this row in it, so the row itself is neither entered
        // nor closed.
        return false;
    }
    if (openContainers_ >= NormalIERenderingContext::MAX_DEPTH)
        throw std::length_error("containers nested too deeply");
    // The repeat was not opened by the walk, so its frame is built by hand with everything
    // openContainer and openingProcess would have set.
    ctx.depth = 1;
    ++openContainers_;
    RenderingFrame &frame = ctx.frames[1];
    frame.clear();
    frame.annotation = annotation;
    frame.control = repeat;
    // Kind 0 is what leaveRepeat stores for a repeat that had no rows. This row is then its first,
    // and its layout has to be found out; otherwise the known layout stays.
    frame.firstRowState = annotation->kind == 0 ? 1 : 0;
    frame.rowCount = 1;
    frame.labelMode = 3;
    frame.repeatLabels = annotation->repeatLabels;
    // Tells leaveRow that this row opened the table and has to close it, and keeps rows of nested
    // repeats from being taken for it.
    ctx.fragmentRow = row;
    ctx.layout->enterLevel(static_cast<DOMElement *>(repeat->getDOMNode()), out);
    ctx.layout->labelMode = 3;
    ctx.layout->repeatLabels = annotation->repeatLabels;
    // The row's first section is its own, as each row's on the page.
    out.write(u"<table>");
    writeRowSection(ctx, 1, out);
    return true;
}

void NormalIERenderingProcessor::leaveRow(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *row = ctx.control;
    // Keeps the row from being written a second time by a later walk, until showAgain makes it
    // visible for a rewrite.
    row->setHidden(true);
    ControllableNode *repeat = row->getReproducer();
    NormalIEAnnotationInfo *annotation = annotationOf(repeat);
    if (!repeat || !annotation || ctx.depth == 0)
        fail(out, BrowserControlRenderingException::BAD_CONTROL_TREE, REPRODUCER_MISSING);
    const bool alone = ctx.fragmentRow == row;
    RenderingFrame &frame = ctx.frames[ctx.depth];
    // The first row decides the layout for the whole repeat. If a container opened in it, rows
    // hold sections. If it ended at a column other than 0, say 3, the next row continues in that
    // grid row, so rows share them. If it ended at column 0, each row ends its grid row.
    if (frame.firstRowState != 0 && (alone || frame.rowCount == 1)) {
        uint16_t bits;
        if (frame.firstRowState == 2) {
            bits = AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_HOLD_SECTIONS;
            if (!alone && repeat->isRepeatGroupFlagged())
                ctx.layout->closeRow(out);
        } else if (ctx.layout->getColumn() != 0) {
            bits = AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_SHARE_GRID_ROWS;
        } else {
            bits = AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_END_GRID_ROWS;
        }
        annotation->kind = bits;
        // Set to 0 so the decision is made once; later rows find it settled.
        frame.firstRowState = 0;
    }
    if (alone) {
        // Undoes what enterRow set up by hand. closeContainer does not run for this repeat, since
        // the walk began at the row and never entered the repeat.
        frame.clear();
        ctx.layout->leaveLevel(out);
        ctx.depth = 0;
        --openContainers_;
        ctx.fragmentRow = nullptr;
        out.write(u"</tbody></table>");
        ctx.layout->labelMode = 0;
        ctx.layout->repeatLabels = u'a';
    }
}

void NormalIERenderingProcessor::leaveRepeat(NormalIERenderingContext &ctx,
                                             NormalIEAnnotationInfo *annotation, HtmlOutput &out) {
    RenderingFrame &frame = ctx.frames[ctx.depth];
    annotation->rowCount = frame.rowCount;
    if (annotation->kind & AnnotationInfo::ROWS_HOLD_SECTIONS) {
        annotation->shownCount = frame.rowCount;
        // The marker gets a page id of its own, separate from the repeat's.
        const int32_t marker = nextId();
        // An empty section before the repeat's rows marks where the repeat begins on the page.
        std::u16string tail = out.takeTail(frame.startPosition);
        out.write(u"<tbody _xid=\"");
        out.writeNumber(marker);
        out.write(u"\"></tbody>");
        out.write(tail);
        // The marker is one more section of this repeat, so 3 sections of rows are stored as 4.
        // The loop adds it to the containers outside as well; this repeat's own frame is left out
        // because it is about to be cleared.
        annotation->sections = frame.sections + 1;
        for (unsigned d = 1; d < ctx.depth; ++d)
            ++ctx.frames[d].sections;
        annotation->addSections(1);
    } else if (annotation->kind &
               (AnnotationInfo::ROWS_END_GRID_ROWS | AnnotationInfo::ROWS_SHARE_GRID_ROWS)) {
        // When the repeat is written again because of an inserted row, the number of shown rows is
        // kept as it was, and enterRow has chosen the rows by it.
        if (!ctx.inRepeatRow)
            annotation->shownCount = frame.rowCount;
        annotation->sections = frame.sections;
    } else {
        // No row settled a layout, as with an empty repeat. Kind 0 tells enterRow to work it out
        // from the first row inserted later.
        annotation->kind = 0;
        annotation->sections = frame.sections;
    }
}

// ---- annotations

void NormalIERenderingProcessor::AnnotateControllableNode(NormalIERenderingContext &ctx) {
    // Runs before anything of the node is written, because the page ids, the label's id and the
    // ancestors have to exist when the tags come out. The parts follow on each other: later ones
    // reuse the annotation an earlier one made and create it only if none did.
    ControllableNode *control = ctx.control;
    if (control->isEventSource()) {
        NormalIEAnnotationInfo *annotation = annotate(
            control, control->isGroup() ? AnnotationInfo::KIND_CONTAINER : AnnotationInfo::KIND_CONTROL);
        if (DOMNode *label = control->getLabel()) {
            ControllableNode *labelNode = nodeFactory_->getControllableNode(label);
            if (!labelNode) {
                H::log(store::LogLevel::DEBUG2, labelMissing(ctx.node));
            } else {
                // The label's annotation is made ahead of its rendering, since the control needs
                // the label's id now. One already there keeps its id.
                if (!labelNode->getAnnotation())
                    annotate(labelNode, AnnotationInfo::KIND_CONTROL);
                annotation->labelId = labelNode->getAnnotation()->id;
            }
        }
    }
    // The first help, hint and alert meant for the screen, rendered once for the event object.
    using Getter = void (ControllableNode::*)(std::vector<DOMNode *> &) const;
    const std::pair<Getter, std::optional<std::u16string> AnnotationInfo::*> texts[] = {
        {&ControllableNode::getHelp, &AnnotationInfo::help},
        {&ControllableNode::getHint, &AnnotationInfo::hint},
        {&ControllableNode::getAlert, &AnnotationInfo::alert},
    };
    for (const auto &[getter, field] : texts) {
        std::vector<DOMNode *> list;
        (control->*getter)(list);
        DOMNode *chosen = nullptr;
        // Texts meant for other media are passed over; the first for the screen wins.
        for (DOMNode *n : list)
            if (H::isForScreen(n)) {
                chosen = n;
                break;
            }
        if (!chosen)
            continue;
        if (!control->getAnnotation())
            annotate(control);
        if (ControllableNode *textNode = nodeFactory_->getControllableNode(chosen)) {
            // Written to a memory output, so the text goes into the annotation and not into the
            // page at this point. An empty result leaves the field unset.
            HtmlOutput text(nullptr);
            DOMNode *savedNode = ctx.node;
            ctx.node = chosen;
            ctx.control = textNode;
            RenderingHelper::outputInlineSubtreeHTML(ctx, text);
            ctx.node = savedNode;
            ctx.control = control;
            if (!text.text().empty())
                control->getAnnotation()->*field = text.text();
        }
    }
    if (!control->isInteractive()) {
        if (control->isCase()) {
            NormalIEAnnotationInfo *annotation = annotationOf(control);
            if (!annotation)
                annotation = annotate(control);
            // The first case to be rendered also annotates its switch. Outside all containers both
            // become an outer switch, written as divs. Inside one they become containers in the
            // enclosing table, and the case gets a separate group id and the list of containers
            // around it.
            if (ControllableNode *owner = control->findCaseNode()) {
                NormalIEAnnotationInfo *switchAnnotation = annotationOf(owner);
                if (!switchAnnotation) {
                    if (ctx.depth == 0) {
                        switchAnnotation = annotate(owner, AnnotationInfo::KIND_OUTER_SWITCH);
                        annotation->kind = AnnotationInfo::KIND_OUTER_SWITCH;
                        annotation->groupId = switchAnnotation->id;
                    } else {
                        switchAnnotation = annotate(owner, AnnotationInfo::KIND_CONTAINER);
                        switchAnnotation->ancestors = enclosingAnnotations(ctx);
                        annotation->kind = AnnotationInfo::KIND_CONTAINER;
                        annotation->groupId = nextId();
                        annotation->ancestors = switchAnnotation->ancestors;
                    }
                } else {
                    // The switch is on the page: the case goes into it.
                    ctx.caseFragment = true;
                    annotation->kind = switchAnnotation->kind;
                    annotation->groupId = switchAnnotation->kind == AnnotationInfo::KIND_OUTER_SWITCH
                                              ? switchAnnotation->id
                                              : nextId();
                    annotation->ancestors = switchAnnotation->ancestors;
                }
            }
        }
        if (control->isReproducer()) {
            NormalIEAnnotationInfo *annotation = annotationOf(control);
            if (!annotation)
                annotation = annotate(control);
            annotation->groupId = REPEAT_TABLE_ID;
            annotation->kind = AnnotationInfo::KIND_REPEAT;
            std::vector<NormalIEAnnotationInfo *> ancestors;
            // For a row inserted alone, the open frames reach only up to the outer repeat; what
            // lies around that repeat is on the page already. If R sits in container A and a new
            // row of R holds repeat N, R's ancestors give A, the frames give R, and N gets A, R.
            if (ctx.inRepeatRow) {
                NormalIEAnnotationInfo *outer = annotationOf(ctx.reproducer);
                if (!outer) {
                    H::log(store::LogLevel::ERROR,
                           u"BC::NormalIERenderingProcessor->AnnotateControllableNode: Top level "
                           u"reproducer node "
                           u"is missing for incremental insertion of a reproduced child.");
                    throw BrowserControlRenderingException::of(
                        BrowserControlRenderingException::ANNOTATION_FAILED);
                }
                ancestors = outer->ancestors;
            }
            for (NormalIEAnnotationInfo *a : enclosingAnnotations(ctx))
                ancestors.push_back(a);
            annotation->ancestors = std::move(ancestors);
            annotation->repeatLabels =
                TarvLayoutProcessor::getReproducerElementLabelsProperty(static_cast<DOMElement *>(ctx.node));
        }
    }
    if (control->isInteractive()) {
        if (!control->getAnnotation())
            annotate(control, AnnotationInfo::KIND_CONTROL);
        // The way back from a page id to its node. Later changes to a control's id would leave
        // this entry behind, which is why renderTrigger changes the label's id rather than the
        // control's.
        nodeIndex_[control->getAnnotation()->id] = control;
    }
}

// ---- controls

void NormalIERenderingProcessor::renderControl(NormalIERenderingContext &ctx, HtmlOutput &out) {
    if (DOMNode *label = ctx.control->getLabel()) {
        if (ControllableNode *labelNode = nodeFactory_->getControllableNode(label)) {
            if (!labelNode->getAnnotation())
                annotate(labelNode, AnnotationInfo::KIND_CONTROL);
            // The format is copied onto the label element because it is the label that shows it:
            // renderNode writes it in brackets after the label's text.
            if (auto format = H::nonEmptyAttribute(ctx.node, u"format"))
                static_cast<DOMElement *>(label)->setAttribute(u"format", format->c_str());
        } else {
            H::log(store::LogLevel::DEBUG2, labelMissing(ctx.node));
        }
    }
    ctx.layout->layoutControl(ctx, out);
}

// Writes the one element for ctx.control, reading its attributes from ctx.node, so the two must
// belong together. Callers that render a label swap both and put them back. Types without a case
// write nothing.
void NormalIERenderingProcessor::renderNode(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *control = ctx.control;
    auto value = [&] { return control->getValue(); };
    switch (control->getXFormsType()) {
    case xforms::TYPE_SECRET:
    case xforms::TYPE_INPUT:
        out.write(u"<input");
        if (control->getXFormsType() == xforms::TYPE_SECRET)
            out.write(u" type=\"password\"");
        H::writeControlAttributes(ctx, out);
        H::writeHintHandlers(ctx, out);
        // Null means no value, and the attribute is left out. An empty value that is known to be
        // one is written as an empty attribute.
        if (const std::u16string *v = value()) {
            out.write(u" value=\"");
            out.writeEscaped(H::trimValue(*v));
            out.write(u"\"");
        }
        out.write(u" />");
        if (extension_ && control->getXFormsType() == xforms::TYPE_INPUT)
            extension_->writeAfterInput(ctx, out);
        break;
    case xforms::TYPE_TEXTAREA:
        out.write(u"<textarea");
        H::writeControlAttributes(ctx, out);
        H::writeHintHandlers(ctx, out);
        if (auto rows = H::attribute(ctx.node, u"rows")) {
            out.write(u" rows=\"");
            out.writeEscaped(*rows);
            out.write(u"\"");
        }
        if (auto cols = H::attribute(ctx.node, u"cols")) {
            out.write(u" cols=\"");
            out.writeEscaped(*cols);
            out.write(u"\"");
        }
        out.write(u" >");
        if (const std::u16string *v = value())
            out.writeEscaped(H::trimValue(*v));
        out.write(u"</textarea>");
        break;
    case xforms::TYPE_OUTPUT:
        out.write(u"<label");
        H::writeControlAttributes(ctx, out);
        out.write(u" >");
        if (const std::u16string *v = value()) {
            const std::u16string text = H::trimValue(*v);
            // A lone no-break space is written by name, so that the label element keeps its height
            // and visible content.
            if (text == u"\u00A0")
                out.write(u"&nbsp;");
            else
                out.writeEscaped(text);
        }
        out.write(u"</label>");
        break;
    case xforms::TYPE_LABEL: {
        out.write(u"<label");
        H::writeControlAttributes(ctx, out);
        out.write(u">");
        const uint64_t before = out.position();
        H::outputInlineSubtreeHTML(ctx, out);
        // Comparing positions shows whether the label produced any output. Only then is the format
        // added: the text Date with the format dd gives Date(dd), while an empty label stays
        // empty.
        if (out.position() > before)
            if (auto format = H::nonEmptyAttribute(ctx.node, u"format")) {
                out.write(u"(");
                out.writeEscaped(*format);
                out.write(u")");
            }
        out.write(u"</label>");
        break;
    }
    case xforms::TYPE_TRIGGER:
    case xforms::TYPE_SUBMIT:
        renderTrigger(ctx, out);
        break;
    case xforms::TYPE_SELECT:
    case xforms::TYPE_SELECT1:
        renderSelect(ctx, out);
        break;
    default:
        break;
    }
}

void NormalIERenderingProcessor::renderTrigger(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *control = ctx.control;
    DOMNode *label = control->getLabel();
    ControllableNode *labelNode = label ? nodeFactory_->getControllableNode(label) : nullptr;
    // What a trigger shows comes from its label, so without one nothing is written.
    if (!labelNode)
        return;
    char16_t anchor = u' ';
    const auto ui = H::attribute(ctx.node, u"ui");
    if (ui && H::equalsNoCase(*ui, u"link")) {
        anchor = u'L';
    } else {
        const DOMNodeList *objects =
            static_cast<DOMElement *>(label)->getElementsByTagNameNS(u"*", u"object");
        if (objects && objects->getLength() > 0)
            anchor = u'I';
    }
    if (anchor != u' ') {
        out.write(u"<a");
    } else {
        out.write(u"<input type=\"button\" value=\"");
        out.write(H::obtainTextFromInlineSubtree(ctx, label));
        out.write(u"\"");
    }
    H::writeControlAttributes(ctx, out);
    H::writeHintHandlers(ctx, out);
    if (anchor != u' ') {
        out.write(u">");
        // renderNode works on the context, so the label takes the control's place for this call.
        // The anchor fields tell the code below it that it is inside a link, and must be cleared
        // again before other labels are written.
        DOMNode *savedNode = ctx.node;
        ctx.node = label;
        ctx.control = labelNode;
        ctx.anchorMode = true;
        ctx.anchorKind = anchor;
        renderNode(ctx, out);
        ctx.anchorMode = false;
        ctx.anchorKind = u' ';
        ctx.node = savedNode;
        ctx.control = control;
        out.write(u"</a>");
        return;
    }
    out.write(u" />");
    // The button shows its label: both answer to one page id.
    AnnotationInfo *labelAnnotation = labelNode->getAnnotation();
    AnnotationInfo *annotation = control->getAnnotation();
    // With control 12 and label 13 the label takes 12, the id nodeIndex_ holds for an interactive
    // control. Only if the control has no id does it take the label's. The link form returns
    // earlier, as its label is an element with an id of its own.
    if (labelAnnotation && labelAnnotation->id != 0 && annotation) {
        if (annotation->id != 0)
            labelAnnotation->id = annotation->id;
        else
            annotation->id = labelAnnotation->id;
    }
}

void NormalIERenderingProcessor::renderSelect(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *control = ctx.control;
    DOMNode *element = ctx.node;
    const SelectShape shape = selectShape(ctx);
    const AnnotationInfo *annotation = control->getAnnotation();
    const int32_t id = annotation ? annotation->id : 0;
    // A list shown as checkboxes or radio buttons has no single form element, so a div stands for
    // the control and carries its id, tab position, class and style. The list box form gets these
    // from writeControlAttributes.
    if (shape.inputs) {
        out.write(u"<div");
        if (id != 0) {
            out.write(u" _xid=\"");
            out.writeNumber(id);
            out.write(u"\"");
        }
        if (shape.multiple)
            out.write(u" _xmu=\"y\"");
        if (auto navindex = H::nonEmptyAttribute(element, u"navindex")) {
            out.write(u" tabindex=\"");
            out.writeEscaped(*navindex);
            out.write(u"\"");
        }
        H::writeClassIdStyle(ctx, out);
    } else {
        out.write(u"<select");
        if (shape.multiple)
            out.write(u" multiple=\"true\"");
        H::writeControlAttributes(ctx, out);
    }
    H::writeHintHandlers(ctx, out);
    out.write(u" >");
    renderSelectItems(ctx, out);
    out.write(shape.inputs ? u"</div>" : u"</select>");
}

NormalIERenderingProcessor::SelectShape
NormalIERenderingProcessor::selectShape(const NormalIERenderingContext &ctx) {
    // The ui attribute sets the look and the element type sets how many items can be chosen,
    // independently: a select1 with ui checkbox gives checkboxes of which one counts.
    // renderSelectItems unpacks the result by position, so the order of the fields must stay as it
    // is.
    const auto ui = H::attribute(ctx.node, u"ui");
    SelectShape shape;
    shape.multiple = ctx.control->getXFormsType() == xforms::TYPE_SELECT;
    shape.checkbox = ui && H::equalsNoCase(*ui, u"checkbox");
    shape.inputs = shape.checkbox || (ui && H::equalsNoCase(*ui, u"radio"));
    return shape;
}

void NormalIERenderingProcessor::renderSelectItems(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *control = ctx.control;
    DOMNode *element = ctx.node;
    const auto [multiple, checkbox, inputs] = selectShape(ctx);
    const SelectValue *selection = control->getSelectValue();
    // In a single selection count is the position of the chosen item, so 1 marks the second item
    // and -1 none. In a multiple one count is a number, and the positions are in indices; the loop
    // stops at the shorter of the two.
    auto selected = [&](int32_t index) {
        if (!selection)
            return false;
        if (!multiple)
            return selection->count == index;
        for (int32_t k = 0; k < selection->count && k < static_cast<int32_t>(selection->indices.size()); ++k)
            if (selection->indices[k] == index)
                return true;
        return false;
    };
    const AnnotationInfo *annotation = control->getAnnotation();
    const int32_t id = annotation ? annotation->id : 0;
    const int32_t mask = control->getEventsBitMask();

    // The context goes back to the select afterwards, because the next item is written from the
    // control's state.
    auto writeLabelOf = [&](ControllableNode *item) {
        if (DOMNode *label = item->getLabel())
            if (ControllableNode *labelNode = nodeFactory_->getControllableNode(label)) {
                DOMNode *savedNode = ctx.node;
                ctx.node = label;
                ctx.control = labelNode;
                renderNode(ctx, out);
                ctx.node = savedNode;
                ctx.control = control;
            }
    };
    // Counts the written items in document order, across choices and itemsets, which is how
    // SelectValue numbers them. Each item must raise it exactly once, in both forms, or picks
    // would reach the wrong item.
    int32_t index = 0;
    auto writeItem = [&](ControllableNode *item) {
        const std::u16string *v = item->getValue();
        const std::u16string itemValue = v ? *v : std::u16string();
        if (!inputs) {
            out.write(u"<option value=\"");
            out.writeEscaped(itemValue);
            out.write(u"\"");
            if (selected(index))
                out.write(u" selected=\"y\"");
            out.write(u">");
            // An option holds text only: a browser that keeps elements inside options would build
            // another tree than the page's copy, and picks would reach the wrong item.
            if (DOMNode *label = item->getLabel())
                out.write(H::obtainTextFromInlineSubtree(ctx, label));
            out.write(u"</option>");
            ++index;
            return;
        }
        if (index > 0)
            out.write(u"<br/>");
        out.write(checkbox ? u"<input type=\"checkbox\" value=\"" : u"<input type=\"radio\" value=\"");
        out.writeEscaped(itemValue);
        out.write(u"\"");
        // The position goes along wherever one item is chosen out of many, as count is a position
        // there. Checkboxes of a multiple selection are the one form without it.
        if (!checkbox || !multiple) {
            out.write(u" _xsi=\"");
            out.writeNumber(index);
            out.write(u"\"");
        }
        if (selected(index))
            out.write(u" checked=\"y\"");
        // All inputs share the control's id as their name, which makes the browser treat radio
        // buttons as one group, and as their page id, so an event from any of them leads to the
        // control.
        if (id != 0) {
            out.write(u" name=\"");
            out.writeNumber(id);
            out.write(u"\" _xid=\"");
            out.writeNumber(id);
            out.write(u"\"");
        }
        if (mask != 0) {
            out.write(u" _xev=\"");
            out.writeNumber(mask);
            out.write(u"\"");
        }
        if (ctx.readOnly)
            out.write(u" readonly=\"y\"");
        if (auto key = H::nonEmptyAttribute(element, u"accesskey")) {
            out.write(u" accesskey=\"");
            out.writeEscaped(*key);
            out.write(u"\"");
        }
        out.write(u" onblur=\"process(this)\" onclick=\"process(this)\"");
        // The focus and key handlers are attached only when the control's mask asks for those
        // events; blur and click are attached regardless.
        if (mask & DOM_FOCUS)
            out.write(u" onfocus=\"process(this)\"");
        if (mask & (DOM_NEXT | DOM_PREV))
            out.write(u" onkeydown=\"process(this)\"");
        out.write(u"/>");
        writeLabelOf(item);
        ++index;
    };

    // The items, depth first: itemsets and repeat items are looked through, choices become option
    // groups of a list box (never nested) and are looked through in a group of inputs.
    struct Step {
        // Where to go on once the children are done. It may be null, which makes the loop pop the
        // next step.
        DOMNode *next;
        bool closesGroup;
    };
    std::vector<Step> stack;
    bool groupOpen = false;
    DOMNode *n = element->getFirstChild();
    for (;;) {
        // The children of one level are finished. For X, a choices holding Y, then Z in a list
        // box: X is written as 0, the choices opens a group and stores Z, Y is 1, and here the
        // group is closed and Z follows as 2.
        if (!n) {
            if (stack.empty())
                break;
            const Step step = stack.back();
            stack.pop_back();
            if (step.closesGroup) {
                out.write(u"</optgroup>");
                groupOpen = false;
            }
            n = step.next;
            continue;
        }
        DOMNode *next = n->getNextSibling();
        ControllableNode *node =
            n->getNodeType() == DOMNode::ELEMENT_NODE ? nodeFactory_->getControllableNode(n) : nullptr;
        const auto *engine = node ? static_cast<ControllableNodeImpl *>(node)->getElement() : nullptr;
        // Type 0 covers text, plain elements and the engine's repeat copies. They match no branch
        // below and are passed over together with their content.
        const int32_t type = node && !(engine && engine->isRepeatCopy()) ? node->getXFormsType() : 0;
        if (type == xforms::TYPE_ITEM) {
            writeItem(node);
        } else if (type == xforms::TYPE_ITEMSET || type == xforms::TYPE_REPEAT_CHILD_GROUP ||
                   type == xforms::TYPE_REPEAT_CHILD || (type == xforms::TYPE_CHOICES && inputs)) {
            stack.push_back({next, false});
            n = n->getFirstChild();
            continue;
        } else if (type == xforms::TYPE_CHOICES && !groupOpen) {
            groupOpen = true;
            std::u16string text;
            if (DOMNode *label = node->getLabel())
                text = H::obtainTextFromInlineSubtree(ctx, label);
            // The label attribute is left out when the choices has no label or an empty one.
            if (text.empty()) {
                out.write(u"<optgroup>");
            } else {
                out.write(u"<optgroup label=\"");
                out.write(text);
                out.write(u"\">");
            }
            stack.push_back({next, true});
            n = n->getFirstChild();
            continue;
        }
        n = next;
    }
    // A list box whose value is empty or names no item shows an empty choice, chosen, so the screen
    // holds what the data holds; it comes last and cannot be picked, so the items keep their
    // positions and the data changes only when the user picks an item.
    if (!inputs && !multiple && !(selection && selection->count >= 0))
        out.write(H::emptyChoice);
}

} // namespace browser
