// The shared library quillxsd: its content is the static floors of xml/schema/, linked whole; this
// unit only gives the library a source of its own.
#include "quillxsd/lsx.h"
