// What the two halves of plfget share: the command line, and printing the document a URL names.
// plfget serves documents and execs plfget-xml, beside it, for what needs Xerces-C (descriptors
// and list pages), so that reading a cached document loads neither Xerces-C nor libcurl.
#pragma once

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "tools/StandardOutput.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tools {

inline int plfgetUsage() {
    std::fprintf(stderr, "usage: plfget [--offline] URL\n"
                         "  prints the document the URL names, from the local store or the mid-tier;\n"
                         "  a URL with \".xad\" deploys the application its descriptor names;\n"
                         "  --offline serves only what the store holds\n");
    return 2;
}

// The URL of the command line (empty when the line is bad); --offline takes effect at once.
inline std::string plfgetArguments(int argc, char **argv) {
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0)
            store::NetworkStatus::forceOfflineInProcess(true);
        else if (argv[i][0] == '-' || !url.empty())
            return {};
        else
            url = argv[i];
    }
    return url;
}

// A URL that deploys its descriptor rather than printing a document.
inline bool isDescriptorUrl(const std::string &url) {
    return url.find(".xad") != std::string::npos;
}

// Prints the document, opened; 0, or 1 when the output fails.
inline int printDocument(store::DocumentStream &document) {
    document.open();
    if (tools::sendRest(document.descriptor())) {
        document.close();
        return 0;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        uint32_t count = static_cast<uint32_t>(buffer.size());
        document.read(buffer.data(), count);
        if (count == 0)
            break;
        if (!writeAll(buffer.data(), count)) {
            std::perror("plfget: write");
            return 1;
        }
    }
    document.close();
    return 0;
}

inline int plfgetError(const store::Exception &e) {
    std::fprintf(stderr, "plfget: error %d: %s\n", e.getCode(), platform::toUtf8(e.getMessage()).c_str());
    return 1;
}

} // namespace tools
