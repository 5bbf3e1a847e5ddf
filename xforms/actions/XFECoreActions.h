// The XForms actions other than insert, delete and setindex: load, send, setvalue, dispatch,
// the model actions (reset, rebuild, recalculate, revalidate, refresh), message and toggle.
#pragma once

#include "xforms/binding/AbstractAction.h"
#include "xforms/document/IdReference.h"
#include "xforms/host/LogLevel.h"

#include <string>

namespace xforms {

// The object of an action element of that type, or none for other types.
XFE *createActionObject(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                        xercesc::DOMElement *element, HostPlatformInterface *host, XFEType type);

// The element's first text child, trimmed of white space at both ends.
std::u16string elementText(const xercesc::DOMElement *element);

// Logs "~" + class name + " called" at level 6 when destroyed.
class NamedAction : public AbstractActionSingleton {
public:
    NamedAction(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                HostPlatformInterface *host, const char16_t *className)
        : AbstractActionSingleton(document, domDocument, element, host), className_(className) {}
    ~NamedAction() override;
    const char16_t *className() const { return className_; }
    void logError(const std::u16string &text, LogLevel level = LogLevel::ERROR) const;

protected:
    // The model assigns bindings when it is constructed; an action run before that binds itself.
    void ensureBound() {
        if (!bound_)
            bind();
    }
    bool bound_ = false;

private:
    const char16_t *className_;
};

class XFELoad : public NamedAction {
public:
    XFELoad(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
            HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFELoad") {}
    XFEType getType() const override { return TYPE_LOAD; }
    void finishInitialize() override;
    // Hands the element to the host when its resource lies in the system's URL space.
    void perform() override;
    const std::u16string &getResource() const { return resource_; }
    bool isShowNew() const { return showNew_; }
    // plf: and plfs: URLs and references without a scheme (which resolve against the page's URL).
    static bool isInUrlSpace(const std::u16string &url);

private:
    std::u16string resource_;
    bool showNew_ = false;
};

class XFESend : public NamedAction {
public:
    XFESend(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
            HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFESend") {}
    XFEType getType() const override { return TYPE_SEND; }
    void finishInitialize() override;
    // Finds the submission among its own model's; none raises the binding exception.
    void bind() override;
    Rebind rebindNeed() const override { return submission_ ? Rebind::SETTLED : Rebind::NEEDED; }
    void perform() override;
    XFE *getSubmission() const { return submission_; }

private:
    std::u16string submissionId_;
    XFE *submission_ = nullptr;
};

class XFESetvalue : public NamedAction {
public:
    XFESetvalue(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFESetvalue") {}
    XFEType getType() const override { return TYPE_SETVALUE; }
    void finishInitialize() override;
    void bind() override;
    void perform() override;
    void afterPerform() override { updateModel(false); }
    DeferredUpdate deferredUpdate() override { return {DeferredUpdate::VALUE_CHANGE, getActionModel()}; }

private:
    std::u16string valueExpression_;
    std::u16string literal_;
};

class XFEDispatch : public NamedAction {
public:
    XFEDispatch(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFEDispatch") {}
    XFEType getType() const override { return TYPE_DISPATCH; }
    void finishInitialize() override;
    void perform() override;
    XFE *getTargetElement() const { return target_.get(); }

private:
    std::u16string name_;
    IdReference target_;
    bool bubbles_ = false;
    bool cancelable_ = false;
};

// reset, rebuild, recalculate, revalidate and refresh: a model named by the "model" attribute and
// one step of it.
class XFEModelAction : public NamedAction {
public:
    XFEModelAction(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                   HostPlatformInterface *host, XFEType type, const char16_t *className)
        : NamedAction(document, domDocument, element, host, className), type_(type) {}
    XFEType getType() const override { return type_; }
    void finishInitialize() override;
    void perform() override;
    XFEModel *getTargetModel() const { return targetModel_; }

private:
    XFEType type_;
    XFEModel *targetModel_ = nullptr;
};

#define XFORMS_MODEL_ACTION(Class, Code)                                                                     \
    class Class : public XFEModelAction {                                                                    \
    public:                                                                                                  \
        Class(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,     \
              HostPlatformInterface *host)                                                                   \
            : XFEModelAction(document, domDocument, element, host, Code, u## #Class) {}                      \
    };
XFORMS_MODEL_ACTION(XFEReset, TYPE_RESET)
XFORMS_MODEL_ACTION(XFERebuild, TYPE_REBUILD)
XFORMS_MODEL_ACTION(XFERecalculate, TYPE_RECALCULATE)
XFORMS_MODEL_ACTION(XFERevalidate, TYPE_REVALIDATE)
XFORMS_MODEL_ACTION(XFERefresh, TYPE_REFRESH)
#undef XFORMS_MODEL_ACTION

class XFEMessage : public NamedAction {
public:
    enum Level { LEVEL_NONE = -1, LEVEL_EPHEMERAL = 0, LEVEL_MODELESS = 1, LEVEL_MODAL = 2, LEVEL_QNAME = 3 };

    XFEMessage(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
               HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFEMessage") {}
    XFEType getType() const override { return TYPE_MESSAGE; }
    void finishInitialize() override;
    // Fixes the text: the value of the node that ref or bind selects when it is not empty, else the
    // element's text with the outputs inside it (bound first); a readable src replaces either.
    void bind() override;
    // The in-scope context of the nearest binding ancestor, as a label inside it would have.
    void resolveContext() override;
    // The node ref or bind selects, else the message's own context: the outputs inside evaluate
    // from there.
    InstanceNode *getContentContext() const override;
    // A new value of an output inside changes the text shown.
    void contentOutputChanged() override;
    Rebind rebindNeed() const override;
    void refreshValue() override;
    // Queues the show-message change of its level, with the bound node's current value.
    void perform() override;
    int getLevel() const { return level_; }
    const std::u16string &getValue() const { return value_; }

private:
    // The bound node's value when it is not empty, else the element's own text.
    std::u16string ownText();
    bool hasBinding() const { return !getRef().empty() || !getBind().empty(); }

    int level_ = LEVEL_NONE;
    std::u16string levelName_;
    std::u16string value_;
    bool fromSrc_ = false;    // value_ is the text behind src
    std::u16string reported_; // the text the last set-value showed
};

class XFEToggle : public NamedAction {
public:
    XFEToggle(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFEToggle") {}
    XFEType getType() const override { return TYPE_TOGGLE; }
    void finishInitialize() override;
    void bind() override;
    Rebind rebindNeed() const override { return Rebind::NEEDED; }
    void perform() override;
    XFE *getTargetCase() const { return targetCase_.get(); }

private:
    IdReference targetCase_;
};

// The system's save action: asks the host to save the form locally.
class XFESave : public NamedAction {
public:
    XFESave(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
            HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFESave") {}
    XFEType getType() const override { return TYPE_SAVE; }
    void finishInitialize() override {}
    // Inside an extension element the observer is the extension's parent (none inside a block).
    void resolveObserver() override;
    void perform() override;
};

} // namespace xforms
