// The shared library quillxml: its objects come whole from the floors' libraries; this unit gives the
// shared object a source of its own.
#include "quillxml/lpx.h"
