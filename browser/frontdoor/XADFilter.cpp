// Deployment from a descriptor received by the browser. A descriptor whose version is installed
// already still shows its application's first form.
#include "browser/frontdoor/XADFilter.h"

#include "browser/common/ConnectorException.h"
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "store/deploy/DeployList.h"

namespace browser {

// Turns the cached descriptor into the page the browser gets: the descriptor is read and
// registered, its application's queued downloads run, and the first form is rendered to out.
// Exceptions from these steps are caught here and shown through showError.
void CXADFilter::process(store::Stream &out) {
    auto fail = [this, &out](const char16_t *subject, const std::u16string &message) {
        showError(out, subject, message);
    };
    DeployOutcome outcome;
    try {
        // With acceptOld true, an already registered version does not throw: firstForm and appName
        // are still filled, and the form is shown as after a new deployment.
        outcome = readDescriptor(*cacheStream, cacheUrl, true);
    } catch (const store::Exception &e) {
        fail(u"XAD Process Error", e.getMessage());
        return;
    } catch (...) {
        fail(u"XAD Process Error(Unknown)", u"Unexplained Error");
        return;
    }
    try {
        ConnectorPageServices services;
        // Downloads run before rendering, and also for an old version, so what an earlier run left
        // queued is fetched first.
        store::DeployList().processDownloads(outcome.appName, services);
        renderer_.render(outcome.firstForm, outcome.appName, out);
    } catch (const ConnectorException &e) {
        fail(u"XAD Process Error", e.getMessage());
    } catch (const store::Exception &e) {
        fail(u"XAD Process Error(Unknown)", e.getMessage());
    } catch (...) {
        fail(u"XAD Process Error(Unknown)", u"Unexplained Error");
    }
}

} // namespace browser
