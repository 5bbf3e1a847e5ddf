// The submission element: validates its model's data and hands the instance to the host, which
// serialises and sends it; the outcome is reported as xforms-submit-done or xforms-submit-error.
#pragma once

#include "xforms/controls/XFEUnbound.h"
#include "xforms/events/DOMEventListener.h"

#include <string>

namespace xforms {

class XFESubmission : public XFEUnbound, public DOMEventListener {
public:
    enum ReplaceMode : int32_t { REPLACE_ALL = 0, REPLACE_INSTANCE = 1, REPLACE_NONE = 2 };

    // Reads the attributes at once, so their warnings come with the page build.
    XFESubmission(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                  HostPlatformInterface *host);
    ~XFESubmission() override;

    XFEType getType() const override { return TYPE_SUBMISSION; }
    // Listens for xforms-submit and xforms-submit-done.
    void initialize() override;
    void finishInitialize() override;
    void handleEvent(DOMEvent *event) override;

    // One submission: no host call unless the data is valid.
    virtual void submit();
    virtual void raiseSubmitError();
    virtual void raiseSubmitDone();
    int32_t getReplaceMode() const { return replaceMode_; }
    const std::u16string &getAction() const { return action_; }

private:
    bool attributesRead_ = false;
    int32_t replaceMode_ = REPLACE_ALL;
    std::u16string action_;
};

} // namespace xforms
