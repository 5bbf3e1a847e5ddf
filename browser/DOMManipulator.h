// The base of a page's DOM manipulator, which applies browser instructions to the live page. A
// page's runtime state owns one from the moment the page's event object binds to the page.
#pragma once

namespace browser {

class DOMManipulator {
public:
    virtual ~DOMManipulator() = default;

protected:
    DOMManipulator() = default;
};

} // namespace browser
