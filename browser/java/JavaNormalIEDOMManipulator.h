// The Java-engine build's DOM manipulator of a live page: the native build's page code (the id
// index, the repeat and case moves, the message window) behind the Java build's operations. The
// page's event object makes it when the page first binds, and the runtime state owns it.
#pragma once

#include "browser/java/JavaDOMManipulator.h"
#include "browser/live/NormalIEDOMManipulator.h"

namespace browser {

class JavaNormalIEDOMManipulator : public NormalIEDOMManipulator, public JavaDOMManipulator {
public:
    using HRESULT = platform::com::HRESULT;
    using StringList = JavaDOMManipulator::StringList;
    using NormalIEDOMManipulator::NormalIEDOMManipulator;

    void resetPage() override;
    HRESULT setVisible(AnnotationInfo *annotation, bool show) override;
    HRESULT replaceCase(AnnotationInfo *outgoing, AnnotationInfo *incoming, bool show,
                        const std::u16string *html) override;
    HRESULT insertHTML(AnnotationInfo *repeat, uint32_t position, const std::u16string *html) override;
    HRESULT deleteRepeatItem(AnnotationInfo *repeat, uint32_t position) override;
    HRESULT showChildRange(AnnotationInfo *repeat, int32_t start, int32_t count) override;
    HRESULT setFocus(AnnotationInfo *annotation, bool &focusHandler) override;
    HRESULT setValue(AnnotationInfo *annotation, const std::u16string *value) override;
    HRESULT changeAttributes(AnnotationInfo *annotation, const StringList *names,
                             const StringList *values) override;
    HRESULT showMessage(AnnotationInfo *annotation, ActionCode kind, const std::u16string *message) override;
    HRESULT navigate(const std::u16string &url) override;
    HRESULT writeDocument(const std::u16string &html) override;
    HRESULT confirm(const std::u16string &question, bool &answer) override;
    HRESULT prompt(const std::u16string &question, std::u16string &text, bool &cancelled) override;
    HRESULT showCalendar(bool show) override;
};

} // namespace browser
