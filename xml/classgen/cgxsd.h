// The schema half of the class generator: one class per global element of a loaded schema, with
// nested classes for the local elements of anonymous types.
#pragma once

#include "cgfile.h"

#include "xml/schema/base/lsxctx.h"

#include <string>

namespace quillgen {

// Writes the classes of schema's global elements, wrapped in namespace ns, into the header and the
// source file, after their banners.
void writeSchemaClasses(const xsd *schema, const std::string &ns, OutputFile &header, OutputFile &source);

} // namespace quillgen
