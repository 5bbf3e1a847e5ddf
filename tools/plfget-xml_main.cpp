// plfget-xml: the half of plfget that needs Xerces-C, which plfget runs for it: deploys the
// application a descriptor URL (".xad") names, and prints the generated list pages (and any other
// document, as plfget does).
#include "browser/pages/ConnectorPageServices.h"
#include "browser/frontdoor/XADDeployment.h"
#include "tools/Plfget.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    const std::string url = tools::plfgetArguments(argc, argv);
    if (url.empty())
        return tools::plfgetUsage();
    try {
        if (tools::isDescriptorUrl(url)) {
            // As the browser does with a descriptor: register, then download unless left to the admin
            // program.
            browser::ConnectorPageServices services;
            const auto outcome = browser::deployDescriptor(platform::toUtf16(url), services);
            const std::string form =
                outcome.firstForm.empty() ? "no form" : "first form " + platform::toUtf8(outcome.firstForm);
            std::printf("deployed %s; %s%s\n", platform::toUtf8(outcome.appName).c_str(), form.c_str(),
                        outcome.downloaded ? "" : " (downloads left to the admin program)");
            return 0;
        }
        store::DocumentStream document(platform::toUtf16(url));
        return tools::printDocument(document);
    } catch (const store::Exception &e) {
        return tools::plfgetError(e);
    }
}
