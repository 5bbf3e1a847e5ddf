// The shared library quillgen: its content is the class generator's static library, linked whole;
// this unit only gives the library a source of its own.
#include "quillgen/xmlcg.h"
