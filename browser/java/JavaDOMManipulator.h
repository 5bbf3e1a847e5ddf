// The DOM manipulator as the Java-engine build's browser controller applies the engine's
// instructions through it: the operations on values, cases, repeat items, focus, attributes,
// messages, whole pages and questions to the user. Like the native build's, every operation answers
// a result code (0 success, negative a failure) and never throws; an operation given no annotation,
// or one whose element is not on the page, changes nothing and succeeds.
#pragma once

#include "browser/render/ActionCode.h"
#include "platform/com/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace browser {

class AnnotationInfo;

class JavaDOMManipulator {
public:
    using StringList = std::vector<std::u16string>;

    virtual ~JavaDOMManipulator() = default;

    // Forgets the page's elements before a new page is written into the window.
    virtual void resetPage() = 0;
    // Shows or hides a control (with its label) or every section of a container.
    virtual platform::com::HRESULT setVisible(AnnotationInfo *annotation, bool show) = 0;
    // Switches from the outgoing case to the incoming one; html: the incoming case rendered, when it
    // was not on the page yet. show is clear when a whole repeat replaces the old one.
    virtual platform::com::HRESULT replaceCase(AnnotationInfo *outgoing, AnnotationInfo *incoming, bool show,
                                               const std::u16string *html) = 0;
    // Inserts a repeat item (or, for a repeat whose rows share grid rows, the whole repeat again).
    virtual platform::com::HRESULT insertHTML(AnnotationInfo *repeat, uint32_t position,
                                              const std::u16string *html) = 0;
    virtual platform::com::HRESULT deleteRepeatItem(AnnotationInfo *repeat, uint32_t position) = 0;
    // Shows the items start to start + count - 1 and hides the others that were shown.
    virtual platform::com::HRESULT showChildRange(AnnotationInfo *repeat, int32_t start, int32_t count) = 0;
    // focusHandler: set when the element has a focus handler of its own, which will report the focus.
    virtual platform::com::HRESULT setFocus(AnnotationInfo *annotation, bool &focusHandler) = 0;
    virtual platform::com::HRESULT setValue(AnnotationInfo *annotation, const std::u16string *value) = 0;
    virtual platform::com::HRESULT changeAttributes(AnnotationInfo *annotation, const StringList *names,
                                                    const StringList *values) = 0;
    // kind: the message's kind as the page's event object names it (ActionCode::MOD_MSG to
    // ActionCode::ALERT_MSG); annotation: the node whose texts stand in.
    virtual platform::com::HRESULT showMessage(AnnotationInfo *annotation, ActionCode kind,
                                               const std::u16string *message) = 0;
    virtual platform::com::HRESULT navigate(const std::u16string &url) = 0;
    virtual platform::com::HRESULT writeDocument(const std::u16string &html) = 0;
    virtual platform::com::HRESULT confirm(const std::u16string &question, bool &answer) = 0;
    // text: the default answer in, the answer out (unchanged when the user cancelled).
    virtual platform::com::HRESULT prompt(const std::u16string &question, std::u16string &text,
                                          bool &cancelled) = 0;
    virtual platform::com::HRESULT showCalendar(bool show) = 0;

protected:
    JavaDOMManipulator() = default;
};

} // namespace browser
