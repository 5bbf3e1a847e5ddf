// insert, delete and setindex.
#include "xforms/actions/XFEStructureActions.h"

#include "xforms/binding/ActionModelSteps.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/xpath/XXPathResult.h"

#include <cmath>

using namespace xercesc;

namespace xforms {

AbstractActionNodeset::AbstractActionNodeset(XFormsDocument *document, DOMDocument *domDocument,
                                             DOMElement *element, HostPlatformInterface *host)
    : AbstractAction(document, element, host), XFENodesetBindable(document, domDocument, element, host) {}

// The observer has to be found first, because registerOnObserver() does nothing without one. That
// is also how an action inside an action block ends up with no listener.
void AbstractActionNodeset::initialize() {
    resolveObserver();
    registerOnObserver();
    XFENodesetBindable::initialize();
}

// With size 5, -3 and 0.4 give 1, 2.9 gives 2, and 7 and NaN give 5. The order of the tests
// matters: the final cast sees only values from 1 to below the size, since converting NaN or an
// out-of-range double to an unsigned integer is undefined.
uint32_t clampPosition(double at, size_t size) {
    if (size == 0)
        return 0;
    if (std::isnan(at) || at >= static_cast<double>(size))
        return static_cast<uint32_t>(size);
    if (at < 1)
        return 1;
    return static_cast<uint32_t>(at);
}

// The class name is kept as a pointer, not copied, so it must outlive the object; the derived
// classes pass string literals.
XFEStructureAction::XFEStructureAction(XFormsDocument *document, DOMDocument *domDocument,
                                       DOMElement *element, HostPlatformInterface *host,
                                       const char16_t *className)
    : AbstractActionNodeset(document, domDocument, element, host), className_(className) {}

XFEStructureAction::~XFEStructureAction() {
    if (getHost())
        getHost()->logString(className_, std::u16string(u"~").append(className_).append(u" called"),
                             LogLevel::DETAIL);
}

// The selector is wrapped in the XPath round() function, so a value of 2.5 selects position 3.
// Without the attribute atExpression_ stays empty, and evaluatePosition() checks for that.
void XFEStructureAction::readAt() {
    std::u16string at = readXFormsAttribute(getElement(), u"at");
    if (at.empty())
        getHost()->logString(className_,
                             std::u16string(getType() == TYPE_INSERT ? u"insert" : u"delete") +
                                 u" element declared no 'at' XPath selector",
                             LogLevel::ERROR);
    else
        atExpression_ = u"round(" + at + u")";
}

// The action must have a model, which both perform() methods check before calling. The early
// return of 1 does not look at the node-set, so it does not show that a node exists.
uint32_t XFEStructureAction::evaluatePosition(InstanceNode *context) {
    if (atExpression_.empty()) {
        getHost()->logString(className_, u"Cannot process empty 'at' selector", LogLevel::WARNING);
        return 1;
    }
    const std::vector<DOMNode *> &nodes = getNodeset(context);
    XFEModel *model = getActionModel();
    std::unique_ptr<XXPathResult> result =
        model->evaluateForBind(this, atExpression_, context ? context->getNode() : nullptr, nodes);
    // A missing result is treated as NaN, which clampPosition() turns into the last position, or 0
    // for an empty node-set.
    double at = result ? result->getNumber() : std::nan("");
    uint32_t position = clampPosition(at, nodes.size());
    if (getHost()->isLogLevel(LogLevel::DETAIL)) {
        WideStringStream &s = getHost()->beginLog(className_, 0, LogLevel::DETAIL);
        s << u"'at' XPath evaluated to " << static_cast<long long>(position);
    }
    return position;
}

void XFEInsert::finishInitialize() {
    readAt();
    std::u16string position = readXFormsAttribute(getElement(), u"position");
    // Folds ASCII letters only, which is enough for "After" or "BEFORE" to match below.
    for (char16_t &c : position)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    // A missing or unknown value is logged and leaves after_ at its default, so the insert still
    // runs.
    if (position == u"after")
        after_ = true;
    else if (position == u"before")
        after_ = false;
    else if (position.empty())
        getHost()->logString(className_, u"insert element declared no 'position' selector", LogLevel::ERROR);
    else
        getHost()->logString(className_,
                             u"insert element invalid 'position' selector - values are 'before' and 'after'",
                             LogLevel::ERROR);
}

void XFEInsert::perform() {
    XFEModel *model = getActionModel();
    if (!model)
        return;
    // One context serves both the evaluation of the position and the insertion, so both refer to
    // the same data.
    InstanceNode *context = evaluationContext(this);
    std::u16string bindId = getBind();
    std::u16string nodeset = getNodeset();
    if (bindId.empty() && nodeset.empty()) {
        getHost()->logString(className_, u"Cannot process insert action - no nodeset selector",
                             LogLevel::DETAIL);
        return;
    }
    // Unlike in XFEDelete, a position of 0 is passed on to the model, so an empty node-set does
    // not end the action here.
    uint32_t position = evaluatePosition(context);
    // A bind takes precedence when the element has both bind and nodeset.
    if (!bindId.empty())
        model->insertNodeByBind(this, bindId, position, after_);
    else
        model->insertNodeByExpression(this, nodeset, context, position, after_);
}

void XFEDelete::perform() {
    XFEModel *model = getActionModel();
    if (!model)
        return;
    InstanceNode *context = evaluationContext(this);
    std::u16string bindId = getBind();
    std::u16string nodeset = getNodeset();
    if (bindId.empty() && nodeset.empty()) {
        getHost()->logString(className_, u"Cannot process delete action - no nodeset selector",
                             LogLevel::DETAIL);
        return;
    }
    uint32_t position = evaluatePosition(context);
    // Position 0 comes from an empty node-set, where there is nothing to delete.
    if (position == 0)
        return;
    if (!bindId.empty())
        model->deleteNodeByBind(this, bindId, position);
    else
        model->deleteNodeByExpression(this, nodeset, context, position);
}

XFESetindex::~XFESetindex() {
    if (getHost())
        getHost()->log(u"XFESetindex", u"~XFESetindex called", LogLevel::DETAIL);
}

// perform() calls this again while the reference has not resolved to a repeat, so a repeat that
// could not be found at first can still be picked up later. It must therefore stay repeatable.
// Without an index attribute the expression keeps its default of 1.
void XFESetindex::finishInitialize() {
    std::u16string repeat = readXFormsAttribute(getElement(), u"repeat");
    if (repeat.empty())
        getHost()->log(u"XFESetindex", u"setindex element declared without model selector", LogLevel::ERROR);
    else if (repeat_.resolve(getXFormsDocument(), repeat, getElement()) != TYPE_REPEAT)
        getHost()->log(u"XFESetindex", u"Setindex element cannot locate correct repeat (might be nested)",
                       LogLevel::WARNING);
    std::u16string index = readXFormsAttribute(getElement(), u"index");
    if (index.empty())
        getHost()->log(u"XFESetindex", u"setindex element declared without model selector", LogLevel::ERROR);
    else
        indexExpression_ = index;
}

void XFESetindex::perform() {
    if (repeat_.getType() != TYPE_REPEAT)
        finishInitialize();
    // The object is asked for on each run and its type checked before the cast. Two failures are
    // told apart below: a resolved reference with no object at present is logged as detail, an
    // unresolved one as an error.
    XFE *found = repeat_.getType() == TYPE_REPEAT ? repeat_.get() : nullptr;
    auto *repeat = found && found->getType() == TYPE_REPEAT ? static_cast<XFERepeat *>(found) : nullptr;
    if (!repeat && repeat_.getType() == TYPE_REPEAT) {
        // A nested repeat whose enclosing repeat has no current item has no copy to set.
        getHost()->log(u"XFESetindex", u"Nested repeat has no current copy - index not set",
                       LogLevel::DETAIL);
        return;
    }
    if (!repeat) {
        getHost()->log(u"XFESetindex", u"setindex element cannot set - repeat selector is NULL",
                       LogLevel::ERROR);
        return;
    }
    XFEModel *model = getActionModel();
    if (!model)
        return;
    double index = model->evaluateNumber(this, indexExpression_, evaluationContext(this));
    if (getHost()->isLogLevel(LogLevel::DETAIL)) {
        WideStringStream &s = getHost()->beginLog(u"XFESetindex", 0, LogLevel::DETAIL);
        s << u"Activated setindex setting index to " << index;
    }
    // NaN becomes 0. Other values are limited to plus or minus 1e9 before the cast, because
    // converting a double outside the range of int64_t is undefined; infinity thus gives
    // 1000000000. The fraction is cut towards zero, so 2.9 gives 2 and -0.5 gives 0. Whether the
    // repeat has such an item is not checked here.
    repeat->setIndex(
        std::isnan(index) ? 0 : static_cast<int64_t>(std::trunc(std::fmax(std::fmin(index, 1e9), -1e9))));
    model->markModelChanged();
}

} // namespace xforms
