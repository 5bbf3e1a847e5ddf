// Instance validation: one run over an element of a parsed document and everything below it,
// against the schemas of a context and those its schemaLocation hints name. Errors are recorded
// at the instance's nodes, so that they are reported at the instance's file and line.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string>

// Validates node (an element, or a document for its document element) after loading the schema
// at location when one is given (UTF-8). 0, or the first error of the run; the errors are
// reported when the run ends.
uint32_t LsxValidateRun(lsxctx *sctx, xmlnode *node, const std::string *location);
