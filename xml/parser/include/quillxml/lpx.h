/* The XML library's C interface: contexts, encodings, errors, memory, tables, lists and arrays. */
#pragma once

#include "quillxml/lpxctx.h"
#include "quillxml/lpxdef.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxhash.h"
#include "quillxml/lpxini.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmem.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxut.h"
