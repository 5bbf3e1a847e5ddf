// plfget-xml: the half of plfget that needs Xerces-C, which plfget runs for it: deploys the
// application a descriptor URL (".xad") names, and prints the generated list pages (and any other
// document, as plfget does).
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "tools/Plfget.h"

#include "store/deploy/DeployList.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The application's documents this deployment left undeployed, each with why: "<address>: <reason>".
// Those another program is still downloading (inProgress) are named apart. An entry still queued was
// not reached: a run walks the list a bounded number of times, and pages that link pages that link
// further documents can queue more than that; the next run goes on with them.
std::vector<std::string> undeployed(const std::u16string &appName,
                                    const std::vector<store::DeployList::Entry> &inProgress) {
    std::vector<std::string> failures;
    store::DeployList list;
    for (const store::DeployList::Entry &seen : list.snapshot()) {
        if (seen.appName != appName || seen.status == store::DeployInfo::DEPLOYED)
            continue;
        if (std::any_of(inProgress.begin(), inProgress.end(),
                        [&](const store::DeployList::Entry &held) { return held.name == seen.name; }))
            continue;
        if (seen.status == store::DeployInfo::PENDING) {
            failures.push_back(platform::toUtf8(seen.source) + ": queued, not downloaded by this run");
            continue;
        }
        store::RegObj *found = nullptr;
        if (!list.find(seen.name, found))
            continue; // deployed and purged by another program since
        std::unique_ptr<store::RegObj> entry(found);
        auto *info = dynamic_cast<store::DeployInfo *>(entry.get());
        std::u16string why = info ? info->getFailure() : u"";
        if (why.empty())
            why = seen.status == store::DeployInfo::FETCH_FAILED ? u"not received" : u"not rewritten";
        // A failure an earlier run met is told as such: this run tried nothing for the document.
        if (info && !info->lastTriedHere()) {
            const int32_t tries = info->findLongValue(u"retryCount").value_or(0);
            why =
                (tries >= store::DeployInfo::RETRY_LIMIT
                     ? u"given up after " + platform::widenLatin1(std::to_string(tries)) + u" failed attempts"
                     : std::u16string(u"not tried by this run")) +
                u", the last in an earlier run: " + why;
        }
        failures.push_back(platform::toUtf8(seen.source) + ": " + platform::toUtf8(why));
    }
    return failures;
}

// Prints "plfget: WHAT: ADDRESS" for each entry.
void printEntries(const char *what, const std::vector<store::DeployList::Entry> &entries) {
    for (const store::DeployList::Entry &entry : entries)
        std::fprintf(stderr, "plfget: %s: %s\n", what, platform::toUtf8(entry.source).c_str());
}

} // namespace

int main(int argc, char **argv) {
    const tools::PlfgetCommand command = tools::plfgetArguments(argc, argv);
    const std::string &url = command.url;
    if (url.empty())
        return tools::plfgetUsage();
    try {
        if (tools::isDescriptorUrl(url)) {
            // As the browser does with a descriptor: register, then download unless left to the admin
            // program.
            browser::ConnectorPageServices services;
            // A version registered already still runs what an earlier run left queued (it was
            // killed, or the network went): the deployment is whole when nothing is left undeployed.
            const auto outcome = browser::deployDescriptor(platform::toUtf16(url), services, true);
            // Documents another program is downloading at the same time are waited for (and taken
            // over when that program ends without them), so the outcome is this application's whole.
            std::vector<store::DeployList::Entry> inProgress;
            if (outcome.downloaded)
                inProgress = store::DeployList().awaitOtherPrograms(
                    outcome.appName, services, command.wait,
                    [](const auto &held) { printEntries("waiting for another program's download", held); });
            // The application is registered, but it works only once every document is there: until
            // then it is said to be registered, never deployed.
            const std::vector<std::string> failures =
                outcome.downloaded ? undeployed(outcome.appName, inProgress) : std::vector<std::string>();
            const bool whole = failures.empty() && inProgress.empty();
            const std::string form =
                outcome.firstForm.empty() ? "no form" : "first form " + platform::toUtf8(outcome.firstForm);
            std::printf("%s %s; %s%s%s\n", whole ? "deployed" : "registered",
                        platform::toUtf8(outcome.appName).c_str(), form.c_str(),
                        outcome.oldVersion ? " (this version was registered already)" : "",
                        outcome.downloaded ? "" : " (downloads left to the admin program)");
            if (!outcome.downloaded)
                return 0;
            for (const std::string &failure : failures)
                std::fprintf(stderr, "plfget: not deployed: %s\n", failure.c_str());
            if (!inProgress.empty()) {
                printEntries("still being downloaded by another program", inProgress);
                return 3;
            }
            return failures.empty() ? 0 : 1;
        }
        store::DocumentStream document(platform::toUtf16(url));
        return tools::printDocument(document);
    } catch (const store::Exception &e) {
        return tools::plfgetError(e);
    }
}
