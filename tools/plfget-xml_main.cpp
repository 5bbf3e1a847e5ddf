// plfget-xml: the half of plfget that needs Xerces-C, which plfget runs for it: deploys the
// application a descriptor URL (".xad") names, and prints the generated list pages (and any other
// document, as plfget does).
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "tools/Plfget.h"

#include "store/DeployList.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application's documents this deployment left undeployed, each with why: "<address>: <reason>".
std::vector<std::string> undeployed(const std::u16string &appName) {
    std::vector<std::string> failures;
    store::DeployList list;
    list.reset();
    while (std::unique_ptr<store::DeployInfo> entry = list.nextEntry()) {
        try {
            if (entry->getAppName() != appName)
                continue;
            const int32_t status = entry->getStatus();
            if (status != store::DeployInfo::FETCH_FAILED && status != store::DeployInfo::PROCESS_FAILED)
                continue;
            std::u16string why = entry->getFailure();
            if (why.empty())
                why = status == store::DeployInfo::FETCH_FAILED ? u"not received" : u"not rewritten";
            failures.push_back(platform::toUtf8(entry->getSource()) + ": " + platform::toUtf8(why));
        } catch (const store::Exception &) {
            // An entry removed meanwhile.
        }
    }
    return failures;
}

} // namespace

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
            if (!outcome.downloaded)
                return 0;
            // The application is registered, but it works only once every document is there.
            const std::vector<std::string> failures = undeployed(outcome.appName);
            for (const std::string &failure : failures)
                std::fprintf(stderr, "plfget: not deployed: %s\n", failure.c_str());
            return failures.empty() ? 0 : 1;
        }
        store::DocumentStream document(platform::toUtf16(url));
        return tools::printDocument(document);
    } catch (const store::Exception &e) {
        return tools::plfgetError(e);
    }
}
