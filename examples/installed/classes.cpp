// A program built against the installed class generator: parses the document named on its command
// line and writes the classes of its DTD into the folder named second (NAME.h and NAME.cpp, NAME
// being the document type's name), printing the generator's version.
#include <quillgen/xmlcg.h>
#include <quillxml.hpp>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: classes FILE DIR\n");
        return 2;
    }
    XMLParser parser{};
    if (parser.xmlinit() || parser.xmlparse(reinterpret_cast<const lpxtext *>(argv[1]), nullptr, 0)) {
        parser.xmlterm();
        return 1; // the parser has written its message to standard error
    }
    DocumentType *doctype = parser.getDocType();
    const unsigned failed = doctype ? XMLClassGenerator().generate(doctype, argv[2]) : 1;
    if (!doctype)
        std::fprintf(stderr, "classes: %s has no document type\n", argv[1]);
    else if (!failed)
        std::printf("%s\n", XMLClassGenerator::version());
    parser.xmlterm();
    return failed ? 1 : 0;
}
