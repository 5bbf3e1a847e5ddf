// Deploying an application from its descriptor URL.
#include "browser/XADDeployment.h"

#include "browser/ConnectorPageServices.h"
#include "store/DeployList.h"
#include "store/DocumentStream.h"
#include "store/SecureXml.h"
#include "store/StreamInputSource.h"
#include "store/XADParser.h"

namespace browser {

DeployOutcome deployDescriptor(const std::u16string &url, ConnectorPageServices &services) {
    store::initializeXml();
    DeployOutcome outcome;
    // Reads and registers a descriptor; the first form and application are known also when it is
    // refused as not newer.
    const auto read = [&](store::Stream &copy) {
        store::StreamInputSource source(&copy);
        source.releaseStream();
        store::XADParser parser(source);
        parser.setDescriptorUrl(url);
        try {
            parser.parseXAD();
        } catch (...) {
            parser.getFirstForm(outcome.firstForm, outcome.appName);
            throw;
        }
        parser.getFirstForm(outcome.firstForm, outcome.appName);
    };
    try {
        store::DocumentStream descriptor(url);
        // A descriptor is read as it is now on the mid-tier, never from an older cached copy; one
        // that is refused does not replace the cached one, which stays for offline use.
        descriptor.setForceRefresh(true);
        bool fetched = false;
        descriptor.setValidator([&](store::Stream &copy) {
            fetched = true;
            read(copy);
        });
        descriptor.open();
        // Offline the cached descriptor is served as it is, and read from there.
        if (!fetched)
            read(descriptor);
    } catch (const store::Exception &e) {
        // The same version again: the registration stands, but what an earlier run left queued (it
        // was stopped, or the network went) is finished now, so the application completes.
        if (e.getCode() == 1202 && !outcome.appName.empty()) {
            store::DeployList deploy;
            if (!deploy.isBackgroundDownload())
                deploy.processDownloads(outcome.appName, services);
        }
        throw;
    }
    store::DeployList deploy;
    if (!deploy.isBackgroundDownload()) {
        deploy.processDownloads(outcome.appName, services);
        outcome.downloaded = true;
    }
    return outcome;
}

} // namespace browser
