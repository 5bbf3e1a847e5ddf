// The Java build's operations, each the native page code of the same name.
#include "browser/java/JavaNormalIEDOMManipulator.h"

namespace browser {

using platform::com::HRESULT;

// Naming the base class in the call is what reaches the native page code: an unqualified call
// would find this override again and recurse without end. The forwards below keep the same form.
void JavaNormalIEDOMManipulator::resetPage() {
    NormalIEDOMManipulator::resetPage();
}

HRESULT JavaNormalIEDOMManipulator::setVisible(AnnotationInfo *annotation, bool show) {
    return NormalIEDOMManipulator::setVisible(annotation, show);
}

// Both annotations and the markup pointer go on as they came, so a null html keeps its meaning for
// the native code.
HRESULT JavaNormalIEDOMManipulator::replaceCase(AnnotationInfo *outgoing, AnnotationInfo *incoming, bool show,
                                                const std::u16string *html) {
    return NormalIEDOMManipulator::replaceCase(outgoing, incoming, show, html);
}

HRESULT JavaNormalIEDOMManipulator::insertHTML(AnnotationInfo *repeat, uint32_t position,
                                               const std::u16string *html) {
    return NormalIEDOMManipulator::insertHTML(repeat, position, html);
}

// Positions count from 0: with rows o0, o2 and o3 on the page, position 0 takes o0 away.
HRESULT JavaNormalIEDOMManipulator::deleteRepeatItem(AnnotationInfo *repeat, uint32_t position) {
    return NormalIEDOMManipulator::deleteRepeatItem(repeat, position);
}

// start counts from 0 as well: start 2 with count 1 leaves just the third item shown.
HRESULT JavaNormalIEDOMManipulator::showChildRange(AnnotationInfo *repeat, int32_t start, int32_t count) {
    return NormalIEDOMManipulator::showChildRange(repeat, start, count);
}

// focusHandler is passed on by reference, so what the native code writes lands in the caller's
// variable.
HRESULT JavaNormalIEDOMManipulator::setFocus(AnnotationInfo *annotation, bool &focusHandler) {
    return NormalIEDOMManipulator::setFocus(annotation, focusHandler);
}

HRESULT JavaNormalIEDOMManipulator::setValue(AnnotationInfo *annotation, const std::u16string *value) {
    return NormalIEDOMManipulator::setValue(annotation, value);
}

// The lists run in parallel: the name at an index goes with the value at the same index, as title
// with Your name.
HRESULT JavaNormalIEDOMManipulator::changeAttributes(AnnotationInfo *annotation, const StringList *names,
                                                     const StringList *values) {
    return NormalIEDOMManipulator::changeAttributes(annotation, names, values);
}

HRESULT JavaNormalIEDOMManipulator::showMessage(AnnotationInfo *annotation, ActionCode kind,
                                                const std::u16string *message) {
    return NormalIEDOMManipulator::showMessage(annotation, kind, message);
}

HRESULT JavaNormalIEDOMManipulator::navigate(const std::u16string &url) {
    return NormalIEDOMManipulator::navigate(url);
}

HRESULT JavaNormalIEDOMManipulator::writeDocument(const std::u16string &html) {
    return NormalIEDOMManipulator::writeDocument(html);
}

HRESULT JavaNormalIEDOMManipulator::confirm(const std::u16string &question, bool &answer) {
    return NormalIEDOMManipulator::confirm(question, answer);
}

// text and cancelled are the caller's own variables here too, with no copy in between that would
// lose the answer.
HRESULT JavaNormalIEDOMManipulator::prompt(const std::u16string &question, std::u16string &text,
                                           bool &cancelled) {
    return NormalIEDOMManipulator::prompt(question, text, cancelled);
}

HRESULT JavaNormalIEDOMManipulator::showCalendar(bool show) {
    return NormalIEDOMManipulator::showCalendar(show);
}

} // namespace browser
