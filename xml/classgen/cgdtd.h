// The DTD half of the class generator: one class per element declaration of a DTD.
#pragma once

#include "cgfile.h"

#include "quillxml/lpx.h"

namespace quillgen {

// Writes the classes of every element declared in dtd (of context ctx) into the header and the
// source file, after their banners.
void writeDtdClasses(xmlctx *ctx, const lpxdtd *dtd, OutputFile &header, OutputFile &source);

} // namespace quillgen
