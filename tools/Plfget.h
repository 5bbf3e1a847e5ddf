// What the two halves of plfget share: the command line, and printing the document a URL names.
// plfget serves documents and execs plfget-xml, beside it, for what needs Xerces-C (descriptors
// and list pages), so that reading a cached document loads neither Xerces-C nor libcurl.
#pragma once

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "tools/StandardOutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tools {

inline int plfgetUsage() {
    std::fprintf(stderr, "usage: plfget [--offline] [--wait SECONDS] URL\n"
                         "  prints the document the URL names, from the local store or the mid-tier;\n"
                         "  a URL with \".xad\" deploys the application its descriptor names;\n"
                         "  --offline serves only what the store holds;\n"
                         "  --wait bounds how long a deployment waits for another program still\n"
                         "  downloading the same application (default 600, 0 does not wait)\n");
    return 2;
}

// What the command line asks for.
struct PlfgetCommand {
    std::string url; // empty when the line is bad
    // How long a deployment waits while other programs download documents of its application.
    std::chrono::seconds wait{600};
};

// A number of seconds as --wait takes it: decimal digits only, at most a few years' worth.
inline bool parseSeconds(const char *text, std::chrono::seconds &seconds) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length)
        return false;
    seconds = std::chrono::seconds(std::strtol(text, nullptr, 10));
    return true;
}

// The command line (an empty URL when the line is bad); --offline takes effect at once.
inline PlfgetCommand plfgetArguments(int argc, char **argv) {
    PlfgetCommand command;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0) {
            store::NetworkStatus::forceOfflineInProcess(true);
        } else if (std::strcmp(argv[i], "--wait") == 0) {
            if (i + 1 == argc || !parseSeconds(argv[++i], command.wait))
                return {};
        } else if (argv[i][0] == '-' || !command.url.empty()) {
            return {};
        } else {
            command.url = argv[i];
        }
    }
    return command;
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
