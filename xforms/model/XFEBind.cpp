// Binds: property attributes, attaching property records to nodes and the revalidation checks.
#include "xforms/model/XFEBind.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"

#include <xercesc/util/XMLChar.hpp>

using namespace xercesc;

namespace xforms {

namespace {
// Turns the attributes of a bind into one record per property code, attaches the records to nodes
// and finds the nodes that break the type, required and constraint properties. finishInitialize
// fills properties_, which applyProperties and checkProperties walk in code order. The required
// and constraint checks read states that XFEInstance's recalculation left in the wrappers, so they
// evaluate no expression themselves. checkProperties keeps its findings in memo_, which lets the
// next revalidation test just the nodes the model lists as dirty.
const char16_t *SOURCE = u"XFEBind";
}

XFEBind::XFEBind(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                 HostPlatformInterface *host)
    : XFENodesetBindable(document, domDocument, element, host) {
    if (getNodeset().empty() && host)
        host->log(SOURCE, u"Warning - bind declared without a nodeset attribute", LogLevel::WARNING);
}

XFEBind::~XFEBind() {
    if (getHost())
        getHost()->log(SOURCE, u"~XFEBind called", LogLevel::DETAIL);
}

void XFEBind::setModel(DocumentModel *model) {
    XFENodesetBindable::setModel(model);
    // applyProperties reports refused records through this pointer and skips the report while it
    // is null.
    bindModel_ = getModel();
}

void XFEBind::finishInitialize() {
    static const std::pair<const char16_t *, int32_t> attributes[] = {
        {u"type", PROPERTY_TYPE},           {u"readonly", PROPERTY_READONLY},
        {u"required", PROPERTY_REQUIRED},   {u"relevant", PROPERTY_RELEVANT},
        {u"calculate", PROPERTY_CALCULATE}, {u"constraint", PROPERTY_CONSTRAINT}};
    DOMElement *element = getElement();
    // Presence counts, not content: an attribute that is there but empty still makes a record,
    // with an empty expression.
    for (const auto &[name, code] : attributes)
        if (element->hasAttribute(name))
            properties_[code] = std::make_unique<ModelItemProperty>(this, code, element->getAttribute(name));
    // The throw comes after the loop above, so the records already read stay in properties_, while
    // minOccurs and p3ptype are not looked at.
    if (element->hasAttribute(u"maxOccurs"))
        throw XFormsException(u"Unsupported model item property maxOccurs", XFormsException::PROCESSING);
    if (element->hasAttribute(u"minOccurs"))
        throw XFormsException(u"Unsupported model item property minOccurs", XFormsException::PROCESSING);
    if (element->hasAttribute(u"p3ptype"))
        properties_[PROPERTY_P3PTYPE] =
            std::make_unique<ModelItemProperty>(this, PROPERTY_P3PTYPE, element->getAttribute(u"p3ptype"));
}

void XFEBind::resolveContext() {
    XFEInstanceBindable *parent = getBindableParent();
    if (parent && parent->getType() == TYPE_BIND) {
        getHost()->log(SOURCE, u"Nested bind resolving context node from parent bind", LogLevel::DETAIL);
        const auto &nodes = static_cast<XFEBind *>(parent)->getEvaluatedNodes();
        // If the parent selected nothing, the context is left as it was; the early return keeps
        // the base class from choosing another one.
        if (!nodes.empty())
            setContextNode(InstanceNode::fromNode(nodes.front()), false);
        return;
    }
    XFENodesetBindable::resolveContext();
}

void XFEBind::applyProperties(InstanceNode *node) {
    HostPlatformInterface *host = getHost();
    std::u16string name = node->getNode() ? node->getNode()->getNodeName() : u"";
    for (const auto &[code, record] : properties_) {
        // A refused record is logged and reported, then the loop goes on, so one conflict does not
        // cost the node the bind's other properties.
        if (node->addModelItemProperty(*record)) {
            if (host->isLogLevel(LogLevel::DETAIL)) {
                WideStringStream &s = host->beginLog(SOURCE, 0, LogLevel::DETAIL);
                s << u"Added model item property " << code << u" = " << record->getExpression()
                  << u" to instance data " << name;
            }
            continue;
        }
        WideStringStream &s = host->beginLog(SOURCE, 0, LogLevel::ERROR);
        s << u"Failed to add model item property " << code << u" = " << record->getExpression()
          << u" to instance data " << name << u" (xforms-binding-exception)";
        if (bindModel_)
            bindModel_->dispatchBindingFailure(
                attributeFault(this, propertyCodeName(code),
                               u"another bind gives the node " + name + u" this property already"));
    }
}

void XFEBind::applyPropertiesToNodes(const std::vector<DOMNode *> &nodes) {
    for (DOMNode *n : nodes)
        if (InstanceNode *w = InstanceNode::fromNode(n))
            applyProperties(w);
}

std::vector<DOMNode *> &XFEBind::checkProperties(std::vector<DOMNode *> &out) {
    out.clear();
    // The node-set has to be evaluated before its nodes and version are read below, or the memo
    // would be compared with an outdated version.
    bind();
    const auto &nodes = getEvaluatedNodes();
    XFEModel *model = getModel();
    if (nodes.empty() || !model) {
        memo_ = CheckMemo();
        return out;
    }
    // The order of the nodes reported does not matter: revalidation sorts them.
    const bool again = memo_.version == getEvaluatedVersion() &&
                       memo_.revalidation + 1 == model->getRevalidationCount() &&
                       memo_.deletions == model->getWrapperDeletions();
    std::vector<DOMNode *> changed;
    // A memo stamped at revalidation 7 serves at 8 alone: at 9, or at a second check during 7, the
    // numbers do not fit and the nodes are all checked anew.
    if (again) {
        for (InstanceNode *w : model->getCheckDirty())
            if (DOMNode *n = w->getNode(); n && memo_.members.find(n))
                changed.push_back(n);
    } else {
        memo_ = CheckMemo();
        memo_.members.reserve(nodes.size());
        for (const DOMNode *n : nodes)
            memo_.members.emplace(n, 0);
    }
    memo_.version = getEvaluatedVersion();
    memo_.revalidation = model->getRevalidationCount();
    memo_.deletions = model->getWrapperDeletions();
    // The failing nodes of a code: the remembered ones brought up to date for the changed nodes, or
    // all of them found anew.
    auto check = [&](int32_t code, auto fails) {
        // A missing entry means the failing nodes are unknown, whereas an empty set means none
        // failed; the lookup must not create the entry.
        auto known = memo_.failing.find(code);
        if (known == memo_.failing.end()) {
            auto &failing = memo_.failing[code];
            for (DOMNode *n : nodes)
                if (fails(n))
                    failing.insert(n);
            known = memo_.failing.find(code);
        } else {
            // With A and B remembered, and B and C changed, B passing and C failing leaves A and
            // C. Inserting or erasing twice does no harm.
            for (DOMNode *n : changed)
                fails(n) ? (void)known->second.insert(n) : (void)known->second.erase(n);
        }
        // A node failing two properties is appended twice.
        out.insert(out.end(), known->second.begin(), known->second.end());
    };
    HostPlatformInterface *host = getHost();
    for (const auto &[code, record] : properties_) {
        if (host->isLogLevel(LogLevel::RETRIEVAL)) {
            WideStringStream &s = host->beginLog(SOURCE, 0, LogLevel::RETRIEVAL);
            s << u"Validating model item property " << code << u" = " << record->getExpression();
        }
        switch (code) {
        case PROPERTY_TYPE: {
            const std::u16string &type = record->getExpression();
            // An unprefixed or malformed type name skips the check with a log line instead of
            // failing the nodes.
            if (!XMLChar1_0::isValidQName(type.c_str(), type.size()) ||
                type.find(u':') == std::u16string::npos) {
                host->logString(SOURCE,
                                u"Could not resolve type namespace for bind type=" + type +
                                    u", skipped type validation",
                                LogLevel::ERROR);
                break;
            }
            const auto colon = type.find(u':');
            // For "xsd:integer" the prefix is "xsd" and the part after the colon "integer"; the
            // prefix is resolved by the namespace declarations in scope at the bind element.
            const std::u16string prefix = type.substr(0, colon);
            const XMLCh *ns = getElement()->lookupNamespaceURI(prefix.c_str());
            if (!ns) {
                host->logString(SOURCE,
                                u"Could not resolve type namespace for bind type=" + type +
                                    u", skipped type validation",
                                LogLevel::ERROR);
                break;
            }
            std::vector<DOMNode *> failed;
            auto known = memo_.failing.find(PROPERTY_TYPE);
            // Without remembered failures the validator gets the full node-set, otherwise just the
            // changed nodes.
            const bool whole = known == memo_.failing.end();
            if (!model->getValidator().checkNSType(failed, whole ? nodes : changed, nodes.size(),
                                                   type.substr(colon + 1), ns)) {
                // No type to check against: every node fails, at every revalidation.
                memo_.failing.erase(PROPERTY_TYPE);
                // With the entry erased, the next check counts as whole again and asks the
                // validator once more.
                out.insert(out.end(), nodes.begin(), nodes.end());
                break;
            }
            auto &failing = memo_.failing[PROPERTY_TYPE];
            // Changed nodes leave the set first; those that still fail return with the validator's
            // list, so the ones now passing drop out.
            if (!whole)
                for (DOMNode *n : changed)
                    failing.erase(n);
            failing.insert(failed.begin(), failed.end());
            out.insert(out.end(), failing.begin(), failing.end());
            break;
        }
        case PROPERTY_REQUIRED:
            check(PROPERTY_REQUIRED, [](DOMNode *n) {
                InstanceNode *w = InstanceNode::fromNode(n);
                // The value matters only while the node is required, and a node without a wrapper
                // passes.
                return w && w->isRequired() && w->getValue(false).empty();
            });
            break;
        case PROPERTY_CONSTRAINT:
            check(PROPERTY_CONSTRAINT, [](DOMNode *n) {
                InstanceNode *w = InstanceNode::fromNode(n);
                return w && !w->isConstraintValid();
            });
            break;
        case PROPERTY_P3PTYPE:
            host->log(SOURCE, u"p3ptype property not supported", LogLevel::WARNING);
            break;
        // readonly, relevant and calculate have no failing nodes; they act through recalculation.
        default:
            break;
        }
    }
    return out;
}

} // namespace xforms
