// quillgen, the class generator of the XML library: C++ classes, one per element of a DTD or of a
// loaded schema, whose constructors, assemblers and setters build documents of that vocabulary
// through the library's DOM classes.
#pragma once

#include "quillxml/lpxdef.h"

#include <stdint.h>

class DocumentType;
typedef struct xsd xsd;

class LPX_EXPORT XMLClassGenerator {
public:
    // "Tarvex XML Class Generator version 1.0.0".
    static const char *version();
    // Writes NAME.h and NAME.cpp into directory, NAME being the document type's name: 0, or 1 on
    // failure (nothing is left in the directory then). Refuses a UTF-16 parser context.
    uint32_t generate(DocumentType *doctype, const char *directory);
    // Writes name.h and name.cpp for the global elements of schema, in C++ namespace name (an
    // identifier): 0, or 1 on failure (nothing is left behind). Refuses a UTF-16 schema context.
    uint32_t generate(xsd *schema, const char *name, const char *directory);
};
