// Nodes over the Java engine's control mirrors, and the conversion of the engine's instructions.
#include "browser/java/MirrorNode.h"

#include "browser/live/BrowserController.h"
#include "browser/render/AnnotationInfo.h"
#include "browser/render/BrowserInstruction.h"
#include "store/Log.h"
#include "xforms/common/XFEType.h"

#include <xercesc/dom/DOMElement.hpp>

using namespace xercesc;

namespace browser {

namespace {

const char16_t *const PI = u"BC::BrowserController->processInstructions: ";

void log(uint32_t level, const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

bool hasLocalName(const DOMNode *node, const char16_t *name) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    const XMLCh *local = node->getLocalName() ? node->getLocalName() : node->getNodeName();
    return local && std::u16string_view(local) == name;
}

// The words the Java kinds go by in the controller's log lines.
const char16_t *wordsOf(char javaKind) {
    switch (javaKind) {
    case sarnet::ACT_DISPLAY:
        return u"display";
    case sarnet::ACT_HIDE:
        return u"hide";
    case sarnet::ACT_REPLACE:
        return u"replace";
    case sarnet::ACT_INSERT:
        return u"insert";
    case sarnet::ACT_DELETE:
        return u"delete";
    case sarnet::ACT_VIEW_CHILDLIST:
        return u"view children list";
    case sarnet::ACT_DOCRENDER:
        return u"next document rendering";
    default:
        return u"unknown";
    }
}

} // namespace

MirrorNode::MirrorNode(sarnet::ControllableNode *mirror, DOMNode *node)
    : mirror_(mirror), node_(node), type_(mirror ? typeOf(mirror->getXFormsType()) : 0) {}

int32_t MirrorNode::typeOf(char javaType) {
    switch (javaType) {
    case 'i':
        return xforms::TYPE_INPUT;
    case 's':
        return xforms::TYPE_SECRET;
    case 't':
        return xforms::TYPE_TEXTAREA;
    case 'o':
        return xforms::TYPE_OUTPUT;
    case 'm':
        return xforms::TYPE_SELECT;
    case '1':
        return xforms::TYPE_SELECT1;
    case 'b':
        return xforms::TYPE_TRIGGER;
    case 'u':
        return xforms::TYPE_SUBMIT;
    case 'l':
        return xforms::TYPE_LABEL;
    // A repeat shows as the group of its rows.
    case 'g':
    case 'R':
        return xforms::TYPE_GROUP;
    case 'S':
        return xforms::TYPE_SWITCH;
    case 'c':
        return xforms::TYPE_CASE;
    default:
        return 0;
    }
}

void MirrorNode::setAnnotation(std::unique_ptr<AnnotationInfo> annotation) {
    annotation_ = std::move(annotation);
}

bool MirrorNode::isInteractive() const {
    return type_ != 0 &&
           (xforms::isFormControlType(type_) || type_ == xforms::TYPE_GROUP || type_ == xforms::TYPE_SWITCH);
}

int32_t MirrorNode::getStateBitMask() {
    // The Java engine's mirrors carry no control states: every shown control is writable and valid.
    return isInteractive() ? CSS_READWRITE | CSS_ENABLED | CSS_VALID | CSS_OPTIONAL : 0;
}

int32_t MirrorNode::getEventsBitMask() const {
    return mirror_ ? mirror_->getEventsBitMask() : 0;
}

const std::u16string *MirrorNode::getValue() {
    return mirror_ && xforms::isFormControlType(type_) ? mirror_->getValue() : nullptr;
}

void MirrorNode::setValue(const std::u16string &value) {
    // The mirror hands the value to the engine with the next event.
    if (mirror_)
        mirror_->setValue(value);
}

DOMNode *MirrorNode::getLabel() const {
    for (DOMNode *c = node_ ? node_->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (hasLocalName(c, u"label"))
            return c;
    return nullptr;
}

bool MirrorNode::isHidden() const {
    return type_ == 0 || hidden_.value_or(false);
}

void MirrorNode::childrenNamed(const char16_t *localName, std::vector<DOMNode *> &nodes) const {
    for (DOMNode *c = node_ ? node_->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (hasLocalName(c, localName))
            nodes.push_back(c);
}

void MirrorNode::handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) {
    if (!mirror_)
        return;
    sarnet::InstructionList fromJava;
    mirror_->handleEvent(browserId, eventsMask, fromJava);
    JavaInstructionConverter(lookup_).convert(fromJava, instructions);
}

void MirrorNode::handleSelectEvent(int32_t, const SelectValue &, InstructionList &) {
    // The Java engine's lists take their selection as a value change of the control.
}

char JavaInstructionConverter::kindOf(char javaKind) {
    switch (javaKind) {
    case sarnet::ACT_VALUE_CHANGE:
        return ACT_VALUE_CHANGE;
    case sarnet::ACT_FOCUS:
        return ACT_FOCUS;
    case sarnet::ACT_ATTR_CHANGE:
        return ACT_ATTR_CHANGE;
    case sarnet::ACT_MOD_MSG:
        return ACT_MOD_MSG;
    case sarnet::ACT_MODLESS_MSG:
        return ACT_MODLESS_MSG;
    case sarnet::ACT_HINT_MSG:
        return ACT_HINT_MSG;
    case sarnet::ACT_HELP_MSG:
        return ACT_HELP_MSG;
    case sarnet::ACT_ALERT_MSG:
        return ACT_ALERT_MSG;
    case sarnet::ACT_NAVIGATE:
        return ACT_NAVIGATE;
    default:
        return ACT_UNSET;
    }
}

void JavaInstructionConverter::convert(sarnet::InstructionList &in, InstructionList &out) const {
    for (const std::unique_ptr<sarnet::BrowserInstruction> &java : in) {
        if (!java)
            continue;
        const char kind = kindOf(java->kind);
        if (kind == ACT_UNSET) {
            log(5, std::u16string(PI) + u"The " + wordsOf(java->kind) +
                       u" instruction of the Java engine is not applied to the page.");
            continue;
        }
        MirrorNode *node = java->targetNode && lookup_ ? lookup_(java->targetNode) : nullptr;
        auto instruction = std::make_unique<BrowserInstruction>();
        instruction->setAction(kind);
        instruction->setActionNode(node);
        instruction->setMessage(java->message);
        instruction->setNavigationUrl(java->navigationUrl);
        instruction->setIdentifier(java->identifier);
        instruction->setIntValue(java->intValue);
        if (kind == ACT_VALUE_CHANGE) {
            if (!java->value) {
                log(2, std::u16string(PI) + u"Fail to process value change instruction due to null value.");
                throw BrowserControllerException::of(BrowserControllerException::VALUE_CHANGE);
            }
            if (node)
                node->setValue(*java->value);
            instruction->setValue(java->value);
        }
        if (kind == ACT_ATTR_CHANGE && java->changedAttributeNames) {
            // A pair without a name changes nothing; a value that is none clears the attribute's text.
            auto names = std::make_unique<BrowserInstruction::StringList>();
            auto values = std::make_unique<BrowserInstruction::StringList>();
            const auto &javaNames = *java->changedAttributeNames;
            for (size_t i = 0; i < javaNames.size(); ++i) {
                if (!javaNames[i])
                    continue;
                names->push_back(*javaNames[i]);
                const auto *javaValues = java->changedAttributeValues.get();
                values->push_back(javaValues && i < javaValues->size() && (*javaValues)[i] ? *(*javaValues)[i]
                                                                                           : u"");
            }
            instruction->setChangedAttributes(std::move(names));
            instruction->setChangedAttributeValues(std::move(values));
        }
        out.push_back(std::move(instruction));
    }
}

} // namespace browser
