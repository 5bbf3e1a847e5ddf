// The XML library's C++ face for programs and generated classes: the DOM classes, the text type
// DOMString (a pointer to text of the context's data encoding) and the fixed-width number types
// that classes made by the class generator take as element and attribute values.
#pragma once

#include "quillxml/lpxcpp.h"

#include <charconv>
#include <stdint.h>
#include <stdio.h>

typedef const lpxtext *DOMString;

typedef int boolean;
typedef int8_t sb1;
typedef int16_t sb2;
typedef int32_t sb4;
typedef int64_t sb8;
typedef uint8_t ub1;
typedef uint16_t ub2;
typedef uint32_t ub4;
typedef uint64_t ub8;
