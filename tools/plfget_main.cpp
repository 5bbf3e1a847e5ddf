// plfget: prints the bytes a document stream serves for a plf URL (from the cache, the mid-tier or
// a generated list page), or deploys the application a descriptor URL (".xad") names, for people
// and for tests.
#include "browser/ConnectorPageServices.h"
#include "browser/XADDeployment.h"
#include "platform/Text.h"
#include "store/DocumentStream.h"
#include "store/Exception.h"
#include "store/NetworkStatus.h"
#include "tools/StandardOutput.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: plfget [--offline] URL\n"
                         "  prints the document the URL names, from the local store or the mid-tier;\n"
                         "  a URL with \".xad\" deploys the application its descriptor names;\n"
                         "  --offline serves only what the store holds\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0)
            store::NetworkStatus::forceOfflineInProcess(true);
        else if (argv[i][0] == '-' || !url.empty())
            return usage();
        else
            url = argv[i];
    }
    if (url.empty())
        return usage();
    try {
        if (url.find(".xad") != std::string::npos) {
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
        document.open();
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            uint32_t count = static_cast<uint32_t>(buffer.size());
            document.read(buffer.data(), count);
            if (count == 0)
                break;
            if (!tools::writeAll(buffer.data(), count)) {
                std::perror("plfget: write");
                return 1;
            }
        }
        document.close();
    } catch (const store::Exception &e) {
        std::fprintf(stderr, "plfget: error %d: %s\n", e.getCode(), platform::toUtf8(e.getMessage()).c_str());
        return 1;
    }
    return 0;
}
