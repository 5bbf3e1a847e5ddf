// The base of a page's DOM manipulator, which applies browser instructions to the live page. A
// page's runtime state owns one from the moment the page's event object binds to the page. Every
// operation answers a result code (0 success, negative a failure) and never throws; an operation
// given no annotation, or one whose element is not on the page, changes nothing and succeeds.
#pragma once

#include "browser/render/ActionCode.h"
#include "platform/com/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace browser {

class AnnotationInfo;
struct SelectValue;

class DOMManipulator {
public:
    using HRESULT = platform::com::HRESULT;
    using StringList = std::vector<std::u16string>;

    virtual ~DOMManipulator() = default;

    // Forgets the page's elements before a new page is written into the window.
    virtual void resetPage() = 0;
    virtual HRESULT setVisible(AnnotationInfo *annotation, bool show) = 0;
    // Switches from the outgoing case to the incoming one; html: the incoming case rendered, when it
    // was not on the page yet. show is clear when a whole repeat replaces the old one.
    virtual HRESULT replaceCase(AnnotationInfo *outgoing, AnnotationInfo *incoming, bool show,
                                const std::u16string *html) = 0;
    // Inserts a repeat item (or, for a repeat whose rows share grid rows, the whole repeat again).
    virtual HRESULT insertHTML(AnnotationInfo *repeat, uint32_t position, const std::u16string *html) = 0;
    virtual HRESULT deleteRepeatItem(AnnotationInfo *repeat, uint32_t position) = 0;
    // Shows the items start to start + count - 1 and hides the others that were shown.
    virtual HRESULT showChildRange(AnnotationInfo *repeat, int32_t start, int32_t count) = 0;
    // focusHandler: set when the element has a focus handler of its own, which will report the focus.
    virtual HRESULT setFocus(AnnotationInfo *annotation, bool &focusHandler) = 0;
    virtual HRESULT setValue(AnnotationInfo *annotation, const std::u16string *value) = 0;
    virtual HRESULT setListValue(AnnotationInfo *annotation, const SelectValue *selection) = 0;
    virtual HRESULT changeAttributes(AnnotationInfo *annotation, const StringList *names,
                                     const StringList *values) = 0;
    virtual HRESULT setReadOnly(AnnotationInfo *annotation, bool readOnly) = 0;
    // kind: the message instruction's kind code; annotation: the node whose texts stand in.
    virtual HRESULT showMessage(AnnotationInfo *annotation, ActionCode kind,
                                const std::u16string *message) = 0;
    virtual HRESULT navigate(const std::u16string &url) = 0;
    virtual HRESULT writeDocument(const std::u16string &html) = 0;
    virtual HRESULT confirm(const std::u16string &question, bool &answer) = 0;
    // text: the default answer in, the answer out (unchanged when the user cancelled).
    virtual HRESULT prompt(const std::u16string &question, std::u16string &text, bool &cancelled) = 0;
    virtual HRESULT showCalendar(bool show) = 0;
    virtual HRESULT setStyle(AnnotationInfo *annotation, const std::u16string *style) = 0;
    // Replaces the content of the annotation's element by the HTML text first (a list's items written
    // anew) and keeps the id index up to date; second is not used. Without first, nothing changes.
    virtual HRESULT updateElement(AnnotationInfo *annotation, const std::u16string *first,
                                  const std::u16string *second) = 0;

protected:
    DOMManipulator() = default;
};

} // namespace browser
