// Rendering of a form page received by the browser, from its cached copy.
#include "browser/frontdoor/XFormsFilter.h"

#include "browser/common/ConnectorException.h"
#include "store/pages/LocalPages.h"

namespace browser {

const char16_t *CXFormsFilter::cachedType() const {
    return store::FORM_MIME_TYPE.data();
}

// Renders the page from its cached copy; a failure is caught and written to out as an error page,
// with the subject telling connector failures from others.
void CXFormsFilter::process(store::Stream &out) {
    auto fail = [this, &out](const char16_t *subject, const std::u16string &message) {
        showError(out, subject, message);
    };
    try {
        // The second argument, where CXADFilter passes the application name, is here the page's
        // own address.
        renderer_.render(cacheUrl, cacheUrl, out);
    } catch (const ConnectorException &e) {
        fail(u"Document Process Error", e.getMessage());
    } catch (const store::Exception &e) {
        fail(u"Document Process Error(Unknown)", e.getMessage());
    } catch (...) {
        fail(u"Document Process Error(Unknown)", u"Unexplained Error");
    }
}

} // namespace browser
