// Process-wide start-up of the XML parser and the XPath library. Processors overlap while a page is
// replaced, and the XPath library's start-up is neither counted nor safe to repeat, so both are
// started once for the process and ended when it exits.
#pragma once

namespace xforms {

// Safe to call any number of times, from any engine object or host, before using the XML libraries.
void initializeXFormsRuntime();

} // namespace xforms
