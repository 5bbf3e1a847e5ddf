// Turns the engine's page tree into the annotated HTML the browser shows: plain HTML passes through,
// every control becomes a form element with its page id, event mask and handlers, groups and
// repeats become tables laid out by the layout processor. Also renders fragments of a page shown
// already (a repeat row, a whole repeat, a switch case) for the DOM manipulator to insert.
#pragma once

#include "browser/render/AnnotationInfo.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/RenderingContext.h"
#include "browser/render/RenderingExtension.h"
#include "browser/render/XFormsCssStyles.h"
#include "store/io/Stream.h"

#include <cstdint>
#include <map>
#include <memory>

#include <xercesc/dom/DOMNode.hpp>

namespace browser {

class HtmlOutput;

class RenderingProcessor {
public:
    RenderingProcessor(int32_t browserId, std::unique_ptr<ControllableNodeFactory> nodeFactory)
        : browserId_(browserId), nodeFactory_(std::move(nodeFactory)) {}
    virtual ~RenderingProcessor() = default;
    RenderingProcessor(const RenderingProcessor &) = delete;
    RenderingProcessor &operator=(const RenderingProcessor &) = delete;

    // Writes root, its following siblings and all their descendants into the stream, two bytes per
    // character. Throws BrowserControlRenderingException.
    virtual void generateAnnotatedHTML(xercesc::DOMNode *root, store::Stream &stream) = 0;
    // Page ids start again at 1 and no node is known by id.
    virtual void reset() {
        idCounter_ = 0;
        nodeIndex_.clear();
    }
    // Writes the one control the context names.
    virtual void renderNode(NormalIERenderingContext &ctx, HtmlOutput &out) = 0;

    // The node that carries the page id, or none.
    ControllableNode *findNode(int32_t id) const {
        auto it = nodeIndex_.find(id);
        return it == nodeIndex_.end() ? nullptr : it->second;
    }
    int32_t nextId() { return ++idCounter_; }
    int32_t getBrowserId() const { return browserId_; }
    ControllableNodeFactory &getNodeFactory() { return *nodeFactory_; }
    XFormsCssStyles &getCssStyles() { return cssStyles_; }
    // What the build adds to the page (kept by the caller), or null.
    void setExtension(const RenderingExtension *extension) { extension_ = extension; }
    const RenderingExtension *getExtension() const { return extension_; }

protected:
    int32_t idCounter_ = 0;
    int32_t browserId_;
    std::unique_ptr<ControllableNodeFactory> nodeFactory_;
    std::map<int32_t, ControllableNode *> nodeIndex_;
    XFormsCssStyles cssStyles_;
    const RenderingExtension *extension_ = nullptr;
};

class NormalIERenderingProcessor : public RenderingProcessor {
public:
    using RenderingProcessor::RenderingProcessor;

    void generateAnnotatedHTML(xercesc::DOMNode *root, store::Stream &stream) override;
    // The same into an output a caller writes already (nested content, a repeat written again).
    void generateAnnotatedHTML(xercesc::DOMNode *root, HtmlOutput &out);
    // Writes the items of a select or select1 control as the engine has them now: the content of
    // its list box or of its group of inputs, for a list on the page whose itemset changed.
    // Throws BrowserControlRenderingException.
    void generateSelectItemsHTML(ControllableNode *control, store::Stream &stream);
    void renderNode(NormalIERenderingContext &ctx, HtmlOutput &out) override;

    // The walk's steps (the context names the node).
    bool openingProcess(NormalIERenderingContext &ctx, HtmlOutput &out);
    void closingProcess(NormalIERenderingContext &ctx, HtmlOutput &out);
    void AnnotateControllableNode(NormalIERenderingContext &ctx);
    void renderControl(NormalIERenderingContext &ctx, HtmlOutput &out);
    void renderGroupLabel(NormalIERenderingContext &ctx, HtmlOutput &out);
    void openSection(NormalIERenderingContext &ctx, HtmlOutput &out);

    // The repeat-table id every repeat annotation of the process carries. It is no page id: taken
    // from a page's counter, it would make that page's ids depend on what the process showed before.
    static constexpr int32_t REPEAT_TABLE_ID = INT32_MAX;

private:
    // Fails the rendering: page ids and output are dropped first.
    [[noreturn]] void fail(HtmlOutput &out, int32_t code, const std::u16string &logLine);
    // Fails for the exception being handled: code 4 for a file or memory stream's failure, 0 for any other.
    [[noreturn]] void failCurrent(HtmlOutput &out);
    void walk(NormalIERenderingContext &ctx, xercesc::DOMNode *root, HtmlOutput &out);
    // A new annotation with the next page id, set on the node.
    NormalIEAnnotationInfo *annotate(ControllableNode *node, uint16_t kind = 0);
    void openContainer(NormalIERenderingContext &ctx, NormalIEAnnotationInfo *annotation,
                       const char16_t *table, HtmlOutput &out);
    void closeContainer(NormalIERenderingContext &ctx, HtmlOutput &out);
    bool enterRow(NormalIERenderingContext &ctx, HtmlOutput &out);
    // Each row of a repeat whose rows hold sections starts a section of its own, so that an item on
    // the page is the sections the row written alone has. The opening tag of such a section for the
    // repeat of frame depth:
    void writeRowSection(NormalIERenderingContext &ctx, unsigned depth, HtmlOutput &out);
    // The first rows whose first nested container is opening now get their own section from their
    // start (found out only here, once their beginning is written).
    void splitFirstRows(NormalIERenderingContext &ctx, HtmlOutput &out);
    void leaveRow(NormalIERenderingContext &ctx, HtmlOutput &out);
    void leaveRepeat(NormalIERenderingContext &ctx, NormalIEAnnotationInfo *annotation, HtmlOutput &out);
    void renderLabelRow(NormalIERenderingContext &ctx, const char16_t *containerName, HtmlOutput &out);
    void renderSelect(NormalIERenderingContext &ctx, HtmlOutput &out);
    // How a select control is shown: a list box, or a group of radio buttons or check boxes.
    struct SelectShape {
        bool multiple = false;
        bool checkbox = false;
        bool inputs = false;
    };
    static SelectShape selectShape(const NormalIERenderingContext &ctx);
    // The content of the control's list box or group of inputs.
    void renderSelectItems(NormalIERenderingContext &ctx, HtmlOutput &out);
    void renderTrigger(NormalIERenderingContext &ctx, HtmlOutput &out);
    // The enclosing containers' annotations, outermost first.
    std::vector<NormalIEAnnotationInfo *> enclosingAnnotations(const NormalIERenderingContext &ctx) const;

    // Containers open across this processor's nested calls: the page's nesting limit holds for
    // content written whole inside a grid cell too.
    unsigned openContainers_ = 0;
};

} // namespace browser
