// Browser instructions: their kind names, CSS flag names and the pending-instruction link that a
// deleted instruction undoes.
#include "browser/render/BrowserInstruction.h"

#include <algorithm>
#include <iterator>

namespace browser {

namespace {

struct KindName {
    char code;
    const char16_t *name;
};

const KindName kindNames[] = {
    {ACT_UNSET, u"ACT_UNSET"},
    {ACT_DISPLAY, u"ACT_DISPLAY"},
    {ACT_HIDE, u"ACT_HIDE"},
    {ACT_REPLACE, u"ACT_REPLACE"},
    {ACT_INSERT, u"ACT_INSERT"},
    {ACT_DELETE, u"ACT_DELETE"},
    {ACT_FOCUS, u"ACT_FOCUS"},
    {ACT_ATTR_CHANGE, u"ACT_ATTR_CHANGE"},
    {ACT_VALUE_CHANGE, u"ACT_VALUE_CHANGE"},
    {ACT_MOD_MSG, u"ACT_MOD_MSG"},
    {ACT_MODLESS_MSG, u"ACT_MODLESS_MSG"},
    {ACT_HINT_MSG, u"ACT_HINT_MSG"},
    {ACT_HELP_MSG, u"ACT_HELP_MSG"},
    {ACT_ALERT_MSG, u"ACT_ALERT_MSG"},
    {ACT_NAVIGATE, u"ACT_NAVIGATE"},
    {ACT_DOCRENDER, u"ACT_DOCRENDER"},
    {ACT_VIEW_CHILDLIST, u"ACT_VIEW_CHILDLIST"},
    {ACT_READONLY, u"ACT_READONLY"},
    {ACT_READWRITE, u"ACT_READWRITE"},
    {ACT_VALUE_SELECT_CHANGE, u"ACT_VALUE_SELECT_CHANGE"},
    {ACT_ENABLED, u"ACT_ENABLED"},
    {ACT_DISABLED, u"ACT_DISABLED"},
    {ACT_VALID, u"ACT_VALID"},
    {ACT_INVALID, u"ACT_INVALID"},
    {ACT_REQUIRED, u"ACT_REQUIRED"},
    {ACT_OPTIONAL, u"ACT_OPTIONAL"},
    {ACT_OUTOFRANGE, u"ACT_OUTOFRANGE"},
    {ACT_INRANGE, u"ACT_INRANGE"},
    {ACT_XFORMSCSS_CHANGE, u"ACT_XFORMSCSS_CHANGE"},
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
        if (action_ == ACT_DELETE)
            return;
        xercesc::DOMNode *dom = node->getDOMNode();
        holder = dynamic_cast<ControllableNodeImpl *>(
            node->getList().attachedNode(dom ? dom->getParentNode() : nullptr));
    }
    if (holder)
        holder->clearInstruction(this);
}

std::u16string BrowserInstruction::getActionName(char code) {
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
