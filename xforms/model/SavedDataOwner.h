// Which instance of a form the saved data of a reopened document or queued post belong to: a save
// keeps one instance's data, and on reopening only that instance takes them.
#pragma once

#include <string>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class XFEInstance;

// Among the instances (in document order): those whose top element, as far as the page alone tells
// (inline data, or the empty `instanceData` root), has the saved data's name; else those that load
// from `src`, whose top element only the loaded data would tell; else all. Of these, the one a save
// action names (namedBySave: their `instanceName` values, compared without regard to case), else
// the first. None when there are no instances.
XFEInstance *savedDataOwner(const std::vector<XFEInstance *> &instances, const xercesc::DOMElement &saved,
                            const std::vector<std::u16string> &namedBySave);

} // namespace xforms
