// The DOM manipulator of a live page: applies the engine's changes (values, states, repeat items,
// switch cases, table rows, messages, hints) through the page DOM interfaces, finding the elements
// of controls by the page ids the renderer wrote as _xid. Any implementation of the page DOM can
// stand behind it.
#pragma once

#include "browser/live/DOMManipulator.h"
#include "browser/render/AnnotationInfo.h"
#include "platform/dom/BrowserObjects.h"
#include "platform/dom/PageDom.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace browser {

class NormalIEDOMManipulator : public DOMManipulator {
public:
    // Publishes a filled message page and answers the address a dialog opens it at; empty when the
    // page could not be published.
    using MessagePagePublisher = std::function<std::u16string(const std::u16string &html)>;

    NormalIEDOMManipulator(platform::dom::IWebBrowser2 *browser, platform::dom::Window &window,
                           platform::dom::Document *document, platform::dom::Element *body);
    ~NormalIEDOMManipulator() override;
    NormalIEDOMManipulator(const NormalIEDOMManipulator &) = delete;
    NormalIEDOMManipulator &operator=(const NormalIEDOMManipulator &) = delete;

    // Registers (or unregisters) the page ids of root and every element below it; among elements
    // in a row carrying one id only the first counts, and an id already registered keeps its element.
    HRESULT attachBody(platform::dom::Element *root, bool registering);
    void setDocument(platform::dom::Document *document) { document_ = document; }
    void setBody(platform::dom::Element *body) { body_ = body; }
    // An attribute of a page element read as an unsigned number (an id, an events mask, a timer);
    // none when missing, empty or not a number.
    static std::optional<uint32_t> numberAttribute(const platform::dom::Element *element,
                                                   std::u16string_view name);
    // The text an HTML text of an annotation (a help, hint or alert) shows: tags left out,
    // character references decoded. Shown as text, it never becomes markup on the page.
    static std::u16string textOfHtml(const std::u16string &html);
    // The help menu: the body's first child element, passing over head content (the event object,
    // scripts, styles) that an HTML parser moves into the body when the head holds an object.
    static platform::dom::Element *helpMenuOf(platform::dom::Element *body);
    // The hint box's style, fetched from the page on first use (the node after the help menu);
    // none when the page has no hint box.
    platform::dom::Style *getHintStyle();
    // The hidden holding table for a switch case's sections, made at the end of the body.
    platform::dom::Element *createHoldingTable(int32_t id);

    // The message template (the install folder's html/messageTemplate.html unless set) and where
    // filled message pages are published (a temporary entry of the local store unless set).
    void setTemplatePath(std::u16string path) { templatePath_ = std::move(path); }
    void setMessagePagePublisher(MessagePagePublisher publisher) { publisher_ = std::move(publisher); }
    // The calendar picker's address.
    void setCalendarUrl(std::u16string url) { calendarUrl_ = std::move(url); }

    // The element registered under a page id, or none.
    platform::dom::Element *elementOf(uint32_t id) const;
    size_t registeredCount() const { return index_.size(); }

    void resetPage() override;
    HRESULT setVisible(AnnotationInfo *annotation, bool show) override;
    HRESULT replaceCase(AnnotationInfo *outgoing, AnnotationInfo *incoming, bool show,
                        const std::u16string *html) override;
    HRESULT insertHTML(AnnotationInfo *repeat, uint32_t position, const std::u16string *html) override;
    HRESULT deleteRepeatItem(AnnotationInfo *repeat, uint32_t position) override;
    HRESULT showChildRange(AnnotationInfo *repeat, int32_t start, int32_t count) override;
    HRESULT setFocus(AnnotationInfo *annotation, bool &focusHandler) override;
    HRESULT setValue(AnnotationInfo *annotation, const std::u16string *value) override;
    HRESULT setListValue(AnnotationInfo *annotation, const SelectValue *selection) override;
    HRESULT changeAttributes(AnnotationInfo *annotation, const StringList *names,
                             const StringList *values) override;
    HRESULT setReadOnly(AnnotationInfo *annotation, bool readOnly) override;
    HRESULT showMessage(AnnotationInfo *annotation, ActionCode kind, const std::u16string *message) override;
    HRESULT navigate(const std::u16string &url) override;
    HRESULT writeDocument(const std::u16string &html) override;
    HRESULT confirm(const std::u16string &question, bool &answer) override;
    HRESULT prompt(const std::u16string &question, std::u16string &text, bool &cancelled) override;
    HRESULT showCalendar(bool show) override;
    HRESULT setStyle(AnnotationInfo *annotation, const std::u16string *style) override;
    HRESULT updateElement(AnnotationInfo *annotation, const std::u16string *first,
                          const std::u16string *second) override;

private:
    // A repeat's item elements: the container, the elements per item, the first item's place.
    struct ItemLayout {
        platform::dom::Element *container = nullptr;
        uint32_t perItem = 0;
        uint32_t offset = 0;
    };

    platform::dom::Element *lookup(const AnnotationInfo *annotation) const;
    void registerId(uint32_t id, platform::dom::Element *element, bool registering);
    // E_FAIL when a table repeat's element is not among its container's children.
    HRESULT itemLayout(NormalIEAnnotationInfo &repeat, platform::dom::Element *element, ItemLayout &layout);
    void showItem(const ItemLayout &layout, uint32_t position, bool show, int32_t rowCount);
    void showItemLabels(const ItemLayout &layout, uint32_t position, bool show, int32_t rowCount);
    platform::dom::Element *itemElement(const ItemLayout &layout, uint32_t position, uint32_t part) const;
    HRESULT showMessageWindow(AnnotationInfo *annotation, ActionCode kind, const std::u16string *message);
    std::u16string publishMessagePage(const std::u16string &html);

    platform::com::ComPtr<platform::dom::IWebBrowser2> browser_;
    platform::dom::Window &window_;
    platform::dom::Document *document_;
    platform::dom::Element *body_;
    std::map<uint32_t, platform::dom::Element *> index_;
    platform::dom::Element *hintElement_ = nullptr;
    std::u16string templatePath_;
    std::u16string calendarUrl_;
    MessagePagePublisher publisher_;
    // The temporary entries this manipulator published, removed with it.
    std::vector<std::u16string> published_;
};

} // namespace browser
