// The engine's facade: one processor per rendered form page. The browser integration creates it
// with the page URL and its host, starts it, feeds it page events and reads the change list.
#pragma once

#include "xforms/common/XFormsException.h"
#include "xforms/events/DOMEventListener.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/HostPlatformInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace xforms {

class PageParser;
class XFE;
class XFEModel;
class XFormsDocument;

class XFormsProcessor : public DOMEventListener {
public:
    // Parses the page obtained from the host, builds its element objects and assigns their models.
    // Throws XFormsException: 7 the page could not be parsed, 8 the host failed, 6 an element that
    // demands understanding, 11 an unsupported construct or no model, 0 a binding failure.
    XFormsProcessor(const std::u16string &pageUrl, HostPlatformInterface *host);
    ~XFormsProcessor() override;
    XFormsProcessor(const XFormsProcessor &) = delete;
    XFormsProcessor &operator=(const XFormsProcessor &) = delete;

    // Sends construct, construct-done and ready to every model.
    bool start();
    // False when the target is unknown, the event name unsupported, or the dispatch recorded a failure.
    bool notifyEvent(int32_t target, const std::u16string &name);
    // False when the target is unknown.
    bool updateControlValue(int32_t target, const std::u16string &value);
    // The changes of the last call, owned by the document.
    const std::vector<ChangeInstruction *> &getChangeList() const;
    // Copies of the change list for logs, traces and listings: secret controls' values masked.
    std::vector<std::unique_ptr<ChangeInstruction>> maskedChangeList() const;
    // Carries out the repeat item removals queued in the change list; throws code 10.
    void applyRemoveNodeChanges();
    XFE *getElementById(int32_t id) const;
    xercesc::DOMDocument *getDocument() const;
    XFormsDocument *getXFormsDocument() const { return document_.get(); }
    void finish();

    // The processor listens on the models for their exception events.
    void handleEvent(DOMEvent *event) override;

private:
    void construct();
    // Logs a parser library failure during construction and makes its code-7 exception.
    XFormsException parseFailure(const XMLCh *message);
    void dispatchToModels(const char16_t *name);
    // Gives the saved data of a reopened form, if the host has any, to the instance they belong to.
    void placeSavedData();
    void logChangeList(LogLevel level);
    void writeTrace(const std::u16string &eventName, int32_t target, const std::u16string *newValue);
    void beginCall();

    HostPlatformInterface *host_;
    std::u16string pageUrl_;
    std::unique_ptr<PageParser> parser_;
    std::unique_ptr<XFormsDocument> document_;
    std::map<std::u16string, XFEModel *> models_;
};

} // namespace xforms
