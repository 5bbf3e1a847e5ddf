// plfget: prints the bytes a document stream serves for a plf URL (from the cache or the mid-tier),
// for people and for tests. A descriptor URL (".xad") and the generated list pages need Xerces-C:
// for those, and for a fetched document that turns out to be a descriptor, it runs plfget-xml, from
// its own folder, with the same command line, so that the common case (a cached or fetched
// document) starts without loading the XML libraries.
#include "tools/Plfget.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// This program serves no list page: those go to plfget-xml before a document stream opens, and this
// definition stands in for the store's XML one so that Xerces-C is not linked.
void store::DocumentStream::writeListPage() {
    throw DocumentStreamException(1, u"list pages are served by plfget-xml");
}

namespace {

// Set when a fetched document turned out to be a descriptor, which only plfget-xml can check.
bool descriptorFetched = false;

} // namespace

// Descriptors are checked before they replace the cached copy, which needs Xerces-C: the fetched
// copy is dropped, the cached one kept, and plfget-xml fetches and checks the descriptor again.
void store::DocumentStream::checkDescriptor(Stream &) {
    descriptorFetched = true;
    throw DocumentStreamException(1, u"descriptors are checked by plfget-xml");
}

namespace {

// plfget-xml in the folder of this program.
std::string xmlProgram() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "plfget-xml";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "plfget-xml";
}

int runXmlProgram(char **argv) {
    const std::string program = xmlProgram();
    argv[0] = const_cast<char *>(program.c_str());
    execv(program.c_str(), argv);
    std::fprintf(stderr, "plfget: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::string url = tools::plfgetArguments(argc, argv).url;
    if (url.empty())
        return tools::plfgetUsage();
    if (tools::isDescriptorUrl(url))
        return runXmlProgram(argv);
    try {
        store::DocumentStream document(platform::toUtf16(url));
        // A cached descriptor fetched again must be checked before it replaces the copy.
        if (document.getKind() != store::DocumentStream::DOCUMENT ||
            (store::NetworkStatus().isOnline() && document.holdsDescriptor()))
            return runXmlProgram(argv);
        return tools::printDocument(document);
    } catch (const store::Exception &e) {
        if (descriptorFetched)
            return runXmlProgram(argv);
        return tools::plfgetError(e);
    }
}
