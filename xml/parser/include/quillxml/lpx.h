/* The XML library's C interface: contexts, encodings, errors, lists, parsing, the document model and
 * its records, copying and the printer. The context's record and the memory, table, array and input
 * layers under it stay inside the library. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxdom.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxini.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxnode.h"
#include "quillxml/lpxparse.h"
#include "quillxml/lpxprint.h"
