// The element catalog of the engine: knows every element class, so that the page's object model,
// floors below them, can make their objects and find ids inside repeated content.
#pragma once

#include "xforms/document/ElementCatalog.h"

namespace xforms {

// The catalog every engine document is built with; it lives as long as the process.
const ElementCatalog &engineElements();

} // namespace xforms
