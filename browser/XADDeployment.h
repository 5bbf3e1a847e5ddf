// Deploying an application from its descriptor URL, as the browser does when it receives a XAD:
// the descriptor is fetched, read and registered, and the application's documents are downloaded
// at once unless background download is switched on.
#pragma once

#include <string>

namespace browser {

class ConnectorPageServices;

struct DeployOutcome {
    std::u16string firstForm; // the page the browser opens next
    std::u16string appName;
    bool downloaded = false; // false when the downloads were left to the admin program
};

// Throws what the descriptor reader throws (XADException for a bad descriptor, Exception 1202 "Old
// XAD Version" when the same or a newer version is registered) and the fetch's failures.
DeployOutcome deployDescriptor(const std::u16string &url, ConnectorPageServices &services);

} // namespace browser
