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
    {
        store::DocumentStream descriptor(url);
        // A descriptor is read as it is now on the mid-tier, never from an older cached copy.
        descriptor.setForceRefresh(true);
        descriptor.open();
        store::StreamInputSource source(&descriptor);
        source.releaseStream();
        store::XADParser parser(source);
        parser.setDescriptorUrl(url);
        parser.parseXAD();
        parser.getFirstForm(outcome.firstForm, outcome.appName);
    }
    store::DeployList deploy;
    if (!deploy.isBackgroundDownload()) {
        deploy.processDownloads(outcome.appName, services);
        outcome.downloaded = true;
    }
    return outcome;
}

} // namespace browser
