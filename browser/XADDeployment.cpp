// Deploying an application from its descriptor URL.
#include "browser/XADDeployment.h"

#include "browser/ConnectorPageServices.h"
#include "store/DeployList.h"
#include "store/SecureXml.h"
#include "store/StreamInputSource.h"
#include "store/XADParser.h"

namespace browser {

std::unique_ptr<store::DocumentStream> openDescriptor(const std::u16string &url) {
    auto descriptor = std::make_unique<store::DocumentStream>(url);
    // A descriptor is read as it is now on the mid-tier, never from an older cached copy.
    descriptor->setForceRefresh(true);
    descriptor->open();
    return descriptor;
}

DeployOutcome readDescriptor(store::Stream &descriptor, const std::u16string &url, bool acceptOld) {
    store::initializeXml();
    DeployOutcome outcome;
    store::StreamInputSource source(&descriptor);
    source.releaseStream();
    store::XADParser parser(source);
    parser.setDescriptorUrl(url);
    try {
        parser.parseXAD();
    } catch (const store::Exception &e) {
        // The parser knows the first form by the time it refuses an old version.
        if (e.getCode() != 1202 || !acceptOld)
            throw;
        outcome.oldVersion = e;
    }
    parser.getFirstForm(outcome.firstForm, outcome.appName);
    return outcome;
}

DeployOutcome deployDescriptor(const std::u16string &url, ConnectorPageServices &services) {
    DeployOutcome outcome;
    {
        auto descriptor = openDescriptor(url);
        outcome = readDescriptor(*descriptor, url);
    }
    store::DeployList deploy;
    if (!deploy.isBackgroundDownload()) {
        deploy.processDownloads(outcome.appName, services);
        outcome.downloaded = true;
    }
    return outcome;
}

} // namespace browser
