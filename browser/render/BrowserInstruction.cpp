// Browser instructions: their kind names, CSS flag names and the pending-instruction link that a
// deleted instruction undoes.
#include "browser/render/BrowserInstruction.h"

#include <algorithm>
#include <iterator>

namespace browser {

namespace {

struct KindName {
    ActionCode code;
    const char16_t *name;
};

const KindName kindNames[] = {
    {ActionCode::UNSET, u"ACT_UNSET"},
    {ActionCode::DISPLAY, u"ACT_DISPLAY"},
    {ActionCode::HIDE, u"ACT_HIDE"},
    {ActionCode::REPLACE, u"ACT_REPLACE"},
    {ActionCode::INSERT, u"ACT_INSERT"},
    {ActionCode::DELETE, u"ACT_DELETE"},
    {ActionCode::FOCUS, u"ACT_FOCUS"},
    {ActionCode::ATTR_CHANGE, u"ACT_ATTR_CHANGE"},
    {ActionCode::VALUE_CHANGE, u"ACT_VALUE_CHANGE"},
    {ActionCode::MOD_MSG, u"ACT_MOD_MSG"},
    {ActionCode::MODLESS_MSG, u"ACT_MODLESS_MSG"},
    {ActionCode::HINT_MSG, u"ACT_HINT_MSG"},
    {ActionCode::HELP_MSG, u"ACT_HELP_MSG"},
    {ActionCode::ALERT_MSG, u"ACT_ALERT_MSG"},
    {ActionCode::NAVIGATE, u"ACT_NAVIGATE"},
    {ActionCode::DOCRENDER, u"ACT_DOCRENDER"},
    {ActionCode::VIEW_CHILDLIST, u"ACT_VIEW_CHILDLIST"},
    {ActionCode::READONLY, u"ACT_READONLY"},
    {ActionCode::READWRITE, u"ACT_READWRITE"},
    {ActionCode::VALUE_SELECT_CHANGE, u"ACT_VALUE_SELECT_CHANGE"},
    {ActionCode::ENABLED, u"ACT_ENABLED"},
    {ActionCode::DISABLED, u"ACT_DISABLED"},
    {ActionCode::VALID, u"ACT_VALID"},
    {ActionCode::INVALID, u"ACT_INVALID"},
    {ActionCode::REQUIRED, u"ACT_REQUIRED"},
    {ActionCode::OPTIONAL, u"ACT_OPTIONAL"},
    {ActionCode::OUTOFRANGE, u"ACT_OUTOFRANGE"},
    {ActionCode::INRANGE, u"ACT_INRANGE"},
    {ActionCode::XFORMSCSS_CHANGE, u"ACT_XFORMSCSS_CHANGE"},
};

// The flag names in the order they are listed.
const std::pair<uint32_t, const char16_t *> flagNames[] = {
    {CSS_DISABLED, u"ACT_DISABLED"}, {CSS_ENABLED, u"ACT_ENABLED"},     {CSS_INRANGE, u"ACT_INRANGE"},
    {CSS_INVALID, u"ACT_INVALID"},   {CSS_OPTIONAL, u"ACT_OPTIONAL"},   {CSS_OUTOFRANGE, u"ACT_OUTOFRANGE"},
    {CSS_READONLY, u"ACT_READONLY"}, {CSS_READWRITE, u"ACT_READWRITE"}, {CSS_REQUIRED, u"ACT_REQUIRED"},
    {CSS_VALID, u"ACT_VALID"},
};

} // namespace

// A case or repeat item merges its changes into an instruction linked from its switch or repeat;
// any other node links its own. A deleted repeat item leaves the repeat's link alone. Only a link
// that still points at this instruction is cleared: a newer one stays.
BrowserInstruction::~BrowserInstruction() {
    // A replacement whose incoming case never came is linked through its outgoing one.
    auto *node = dynamic_cast<ControllableNodeImpl *>(actionNode_ ? actionNode_ : oldCaseNode_);
    if (!node)
        return;
    ControllableNodeImpl *holder = node;
    if (node->isCase() || node->isReproducedChild()) {
        if (action_ == ActionCode::DELETE)
            return;
        xercesc::DOMNode *dom = node->getDOMNode();
        holder = dynamic_cast<ControllableNodeImpl *>(
            node->getList().attachedNode(dom ? dom->getParentNode() : nullptr));
    }
    if (holder)
        holder->clearInstruction(this);
}

std::u16string BrowserInstruction::getActionName(ActionCode code) {
    auto it = std::find_if(std::begin(kindNames), std::end(kindNames),
                           [code](const KindName &k) { return k.code == code; });
    return it == std::end(kindNames) ? std::u16string() : std::u16string(it->name);
}

std::u16string BrowserInstruction::getCssFlagNames(uint32_t flags) {
    std::u16string names;
    for (const auto &[bit, name] : flagNames)
        if (flags & bit)
            names += std::u16string(name) + u" - ";
    return names;
}

} // namespace browser
