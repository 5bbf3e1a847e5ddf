// A program built against an installed XML library: parses the document named on its command line
// (validating it against its DTD with -v; what is not valid is told on standard error) and prints its
// root element and how many elements it holds.
#include <quillxml.hpp>
#include <quillxml/lpxparse.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    const bool validate = argc > 2 && std::strcmp(argv[1], "-v") == 0;
    if (argc != 2 + validate) {
        std::fprintf(stderr, "usage: count [-v] FILE\n");
        return 2;
    }
    XMLParser parser{};
    if (parser.xmlinit() || parser.xmlparse(reinterpret_cast<const lpxtext *>(argv[argc - 1]), nullptr,
                                            validate ? LPX_PARSE_VALIDATE : 0)) {
        parser.xmlterm();
        return 1; // the parser has written its message, with its number, to standard error
    }
    // Every element below the root ("*" names any element; the root itself is not among them).
    Element *root = parser.getDocumentElement();
    NodeList *all = root->getElementsByTagName(reinterpret_cast<const lpxtext *>("*"));
    std::printf("%s holds %u elements\n", reinterpret_cast<const char *>(root->getTagName()),
                all ? all->getLength() : 0);
    if (all)
        all->free();
    parser.xmlterm();
    return 0;
}
