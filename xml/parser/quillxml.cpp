// The shared library quillxml: its objects come whole from the static library; this unit gives the
// shared object a source of its own.
#include "quillxml/lpx.h"
