/* The XML library's C interface: contexts, encodings, errors, memory, tables, lists, arrays, inputs,
 * parsing, the document model and the printer. */
#pragma once

#include "quillxml/lpxctx.h"
#include "quillxml/lpxdef.h"
#include "quillxml/lpxdom.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxhash.h"
#include "quillxml/lpxini.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmem.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"
#include "quillxml/lpxprint.h"
#include "quillxml/lpxut.h"
