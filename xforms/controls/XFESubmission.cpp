// Submission: attribute checks, validation through the model, the host operation chosen by `replace`,
// and the done and error events.
#include "xforms/controls/XFESubmission.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XFEModel.h"

namespace xforms {

namespace {
const char16_t *const SOURCE = u"XFESubmission";
}

// Attributes are read while the object is being built, so the replace mode and action are set
// before any event can reach submit.
XFESubmission::XFESubmission(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                             xercesc::DOMElement *element, HostPlatformInterface *host)
    : XFEUnbound(document, domDocument, element, host) {
    finishInitialize();
}

XFESubmission::~XFESubmission() {
    if (getHost())
        getHost()->log(SOURCE, u"~XFESubmission called", LogLevel::DETAIL);
}

void XFESubmission::finishInitialize() {
    // Run from the constructor; initialize calls it again through the base.
    if (attributesRead_)
        return;
    // Set before the reading starts, so the second call returns at once and each warning is logged
    // a single time per element.
    attributesRead_ = true;
    // The host is used without a null check from here on, so the constructor needs a real one.
    HostPlatformInterface *host = getHost();
    const xercesc::DOMElement *e = getElement();
    if (AttrCollectionCommon::getId().empty())
        host->log(SOURCE, u"Warning, submission element declared without id", LogLevel::ERROR);
    const std::u16string replace = readXFormsAttribute(e, u"replace");
    // The comparison is exact and case-sensitive. "none" gives REPLACE_NONE, while "None", an
    // empty value or any unknown word falls through to REPLACE_ALL without a warning.
    replaceMode_ = replace == u"instance" ? REPLACE_INSTANCE
                   : replace == u"none"   ? REPLACE_NONE
                                          : REPLACE_ALL;
    // An empty action is only warned about. submit does not test it, and hands the host the
    // element rather than this string.
    action_ = readXFormsAttribute(e, u"action");
    if (action_.empty())
        host->log(SOURCE, u"submission element declared with empty action attribute", LogLevel::WARNING);
    // The browser's host loads the address of a "get" submission itself (in any case, as it
    // compares); every other method is sent as a post.
    std::u16string method = readXFormsAttribute(e, u"method");
    // Taken before the letters are folded, so just the exact spelling "post" counts. "POST"
    // becomes "post" below but still draws the warning, whereas "GET" folds to "get" and passes
    // quietly.
    const bool post = method == u"post";
    for (char16_t &c : method)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    if (!post && method != u"get")
        host->log(SOURCE, u"method attribute declared with value other than 'post' - only 'post' supported",
                  LogLevel::WARNING);
    static const struct {
        const char16_t *name, *message;
    } unsupported[] = {
        {u"version", u"submission element version attribute currently not supported - defaults to 1.0"},
        {u"indent", u"submission element indent attribute currently not supported - ignoring"},
        {u"encoding", u"submission element encoding attribute currently not supported - defaults to UTF-16"},
        {u"omit-xml-declaration",
         u"submission element omit-xml-declaration attribute currently not supported - ignoring"},
        {u"standalone", u"submission element standalone attribute currently not supported - ignoring"},
        {u"cdata-section-elements",
         u"submission element cdata-section-elements attribute currently not supported - ignoring"},
        {u"separator", u"submission element separator attribute currently not supported - ignoring"},
        {u"mediatype", u"submission element mediatype attribute currently not supported - ignoring"},
        {u"includenamespaceprefixes",
         u"submission element includenamespaceprefixes attribute currently not supported - ignoring"},
    };
    // A non-empty value is reported and then dropped, so none of these attributes changes the
    // submission.
    for (const auto &a : unsupported)
        if (!readXFormsAttribute(e, a.name).empty())
            host->log(SOURCE, a.message, LogLevel::WARNING);
}

void XFESubmission::initialize() {
    XFEInstanceBindable::initialize();
    // With false the listeners are not capturing ones. The element listens to itself, which is how
    // a dispatched submit event ends up in submit.
    addEventListener(events::SUBMIT, this, false);
    addEventListener(events::SUBMIT_DONE, this, false);
}

void XFESubmission::handleEvent(DOMEvent *event) {
    logEvent(getHost(), SOURCE, event);
    // The phase test ignores submit events that merely pass through this element. The done event
    // also arrives here, but is just logged, so finishing cannot start another submission.
    if (event->getPhase() == DOMEvent::AT_TARGET && event->getName() == events::SUBMIT)
        submit();
}

void XFESubmission::submit() {
    HostPlatformInterface *host = getHost();
    XFEModel *model = getModel();
    try {
        xercesc::DOMNode *root = model ? model->validateForSubmission(this) : nullptr;
        // No model and a null result from validation are treated alike: the error event is raised
        // and the host is never called.
        if (!root) {
            raiseSubmitError();
            return;
        }
        switch (replaceMode_) {
        case REPLACE_INSTANCE:
            host->submitReplaceInstance(getElement(), root);
            break;
        case REPLACE_NONE:
            host->submitReplaceNone(getElement(), root);
            break;
        default:
            host->submitReplaceAll(getElement(), root);
        }
        // Reached only when the host call returned without throwing. It sits inside the try, so an
        // exception from a done listener goes through the same handlers.
        raiseSubmitDone();
    } catch (const HostPlatformException &e) {
        host->logString(SOURCE,
                        u"Caught an exception trying to submit, with message ''" + e.getMessage() + u"''",
                        LogLevel::ERROR);
        // Host failures end here as an event, not an exception. Anything thrown while raising it
        // leaves submit, since sibling handlers do not cover this one.
        raiseSubmitError();
    } catch (const XFormsException &) {
        // Errors of the engine's own (a failing listener of the done event) keep their code.
        throw;
    } catch (...) {
        host->log(SOURCE, u"Caught an unknown, unrecoverable exception during submission", LogLevel::ERROR);
        throw XFormsException(u"Caught unrecoverable exception during submission",
                              XFormsException::SUBMISSION);
    }
}

// The error event targets the model, unlike the done event, which targets this element. Without a
// model nothing is dispatched.
void XFESubmission::raiseSubmitError() {
    if (XFEModel *model = getModel())
        model->dispatchEvent(events::SUBMIT_ERROR);
}

void XFESubmission::raiseSubmitDone() {
    dispatchEvent(events::SUBMIT_DONE);
}

} // namespace xforms
