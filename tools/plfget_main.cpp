// plfget: prints the bytes a document stream serves for a plf URL (from the cache or the mid-tier),
// for people and for tests. A descriptor URL (".xad") and the generated list pages need Xerces-C:
// for those it runs plfget-xml, from its own folder, with the same command line, so that the common
// case (a cached or fetched document) starts without loading the XML libraries.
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
    const std::string url = tools::plfgetArguments(argc, argv);
    if (url.empty())
        return tools::plfgetUsage();
    if (tools::isDescriptorUrl(url))
        return runXmlProgram(argv);
    try {
        store::DocumentStream document(platform::toUtf16(url));
        if (document.getKind() != store::DocumentStream::DOCUMENT)
            return runXmlProgram(argv);
        return tools::printDocument(document);
    } catch (const store::Exception &e) {
        return tools::plfgetError(e);
    }
}
