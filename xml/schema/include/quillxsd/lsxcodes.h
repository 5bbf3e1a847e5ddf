/* The codes of quillxsd, the XML Schema processor (facility LSX): every number a load, a validation
 * or a pattern compilation returns or records, by name. 0 is success. The texts the numbers are
 * reported with are in the message file lsx-american.msg; a number with several uses keeps a generic
 * text there. Warnings (370 to 372) never fail an operation. */
#pragma once

#define LSXERR_NULL_ARG 1                  /* a required context, element or pattern missing */
#define LSXERR_NOT_SCHEMA 2                /* a schema document whose root is not schema */
#define LSXERR_NO_MEMORY 2                 /* memory ran out (returned, never reported) */
#define LSXERR_XSD_ATTR 3                  /* an XML Schema attribute where it is not allowed */
#define LSXERR_NOT_ALLOWED 4               /* an argument, child or reference not allowed here */
#define LSXERR_INTERNAL_ERROR 8            /* an internal error (the processor reports 11) */
#define LSXERR_NO_VALUE 9                  /* no value for a type */
#define LSXERR_INTERNAL 11                 /* an internal error */
#define LSXERR_STACK_EXHAUSTED 12          /* nesting deeper than the stack allows (no verdict) */
#define LSXERR_NOT_XSD_ELEMENT 13          /* an element outside the XML Schema namespace */
#define LSXERR_NULL_NODE 14                /* a null node to validate (returned, never reported) */
#define LSXERR_PARSE 15                    /* a schema document that does not parse */
#define LSXERR_BOUND 16                    /* nesting past a fixed bound of the processor (no verdict) */
#define LSXERR_NO_TYPE 20                  /* a type that is not defined */
#define LSXERR_NOT_DECLARED_IN_NS 21       /* not declared in the schema of its namespace */
#define LSXERR_NO_PREFIX 22                /* a prefix that is not declared */
#define LSXERR_NO_SCHEMA 23                /* no schema loaded for a namespace */
#define LSXERR_NO_ATTR_GROUP 24            /* an attribute group that is not defined */
#define LSXERR_NO_GROUP 25                 /* a group that is not defined */
#define LSXERR_NOT_DECLARED 26             /* a name that is not declared */
#define LSXERR_DUP_ELEMENT 102             /* an element declared twice */
#define LSXERR_DUP_GROUP 103               /* a group defined twice */
#define LSXERR_DUP_TYPE 104                /* a type defined twice */
#define LSXERR_DUP_ATTR_GROUP 105          /* an attribute group defined twice */
#define LSXERR_DUP_ATTRIBUTE 106           /* an attribute declared twice */
#define LSXERR_FACET_NOT_ALLOWED 111       /* a facet the type does not allow */
#define LSXERR_FACET_REPEATED 112          /* a facet given twice */
#define LSXERR_FACET_VALUE 113             /* a facet with a bad value */
#define LSXERR_NOT_A_FACET 114             /* no facet of the XML Schema namespace */
#define LSXERR_LENGTH_WITH_MIN_MAX 116     /* length with minLength or maxLength */
#define LSXERR_MIN_LENGTH_ABOVE_MAX 117    /* minLength greater than maxLength */
#define LSXERR_DERIVATION_NOT_ALLOWED 118  /* a derivation the base type does not allow */
#define LSXERR_DERIVATION_CYCLE 123        /* a derivation without a base, or a cycle */
#define LSXERR_LIST_TWO_ITEM_TYPES 124     /* a list with an itemType and a simpleType child */
#define LSXERR_RESTRICTION_TWO_BASES 125   /* a restriction with a base and a simpleType child */
#define LSXERR_BAD_PROCESS_CONTENTS 130    /* a bad processContents value */
#define LSXERR_BAD_VALUE 132               /* a bad occurrence, namespace, path or default value */
#define LSXERR_BAD_USE 133                 /* a bad use value */
#define LSXERR_BAD_FORM 134                /* a bad form value */
#define LSXERR_ALL_OCCURS 135              /* an all group element that may occur twice */
#define LSXERR_MAX_BELOW_MIN 136           /* a maximum occurrence or quantity below its minimum */
#define LSXERR_CONTENT_TYPE_MISMATCH 141   /* a content type unlike the base type's */
#define LSXERR_NOT_ALLOWED_IN_DECL 142     /* a child not allowed in a declaration */
#define LSXERR_BAD_DERIVATION_SET 144      /* a bad final or block, or an empty targetNamespace */
#define LSXERR_ANONYMOUS_TYPE 146          /* an anonymous type where a type is named */
#define LSXERR_NOT_ALLOWED_IN 147          /* a child or attribute not allowed in its parent */
#define LSXERR_ANNOTATION_NOT_FIRST 148    /* an annotation that is not the first child */
#define LSXERR_ATTR_GROUP_REF_CHILDREN 150 /* an attribute group reference with children */
#define LSXERR_NAME_OR_REF 151             /* no name, or both a name and a ref */
#define LSXERR_ELEMENT_REF_ATTRS 152       /* an element reference with a type, form or the like */
#define LSXERR_DEFAULT_AND_FIXED 153       /* default and fixed together */
#define LSXERR_DEFAULT_NOT_OPTIONAL 154    /* default on an attribute that is not optional */
#define LSXERR_ATTR_REF_ATTRS 155          /* an attribute reference with a type or form */
#define LSXERR_BASE_FINAL 156              /* a base type that is final for the derivation */
#define LSXERR_CONTENT 200                 /* content that the element's declaration does not allow */
#define LSXERR_TEXT_NOT_ALLOWED 201        /* text in an element that may have none */
#define LSXERR_ELEMENT_NOT_ALLOWED 202     /* an element where it is not allowed */
#define LSXERR_INCOMPLETE 204              /* content that is not complete */
#define LSXERR_OUT_OF_RANGE 210            /* a value out of the range of its type */
#define LSXERR_FRACTION_DIGITS 211         /* more fraction digits than fractionDigits */
#define LSXERR_TOTAL_DIGITS 212            /* more digits than totalDigits */
#define LSXERR_TOO_FEW 213                 /* fewer occurrences than required */
#define LSXERR_TOO_MANY 214                /* more occurrences than allowed */
#define LSXERR_LENGTH 220                  /* a value of another length than its facet's */
#define LSXERR_TOO_SHORT 221               /* a value shorter than minLength */
#define LSXERR_TOO_LONG 222                /* a value longer than maxLength */
#define LSXERR_PROPAGATED 229              /* a schema propagated again */
#define LSXERR_NOT_INTEGER 230             /* a value that is not an integer */
#define LSXERR_NOT_UNSIGNED 231            /* a value that is not an unsigned integer */
#define LSXERR_NOT_LONG 232                /* a value that is not a long integer */
#define LSXERR_NOT_DECIMAL 234             /* a value that is not a decimal number */
#define LSXERR_NOT_URI 235                 /* a value that is not a URI */
#define LSXERR_NOT_NAME 237                /* a value that is not a Name */
#define LSXERR_NOT_NMTOKEN 238             /* a value that is not a name token */
#define LSXERR_NOT_FLOAT 240               /* a value that is not a float */
#define LSXERR_NOT_NUMBER 241              /* a value that is not a number of its type */
#define LSXERR_NOT_BOOLEAN 242             /* a value that is not a boolean */
#define LSXERR_NOT_NCNAME 244              /* a value that is not an NCName */
#define LSXERR_ID_NOT_NCNAME 245           /* an ID that is not an NCName */
#define LSXERR_NOT_QNAME 246               /* a value that is not a QName */
#define LSXERR_NOT_LANGUAGE 247            /* a value that is not a language */
#define LSXERR_NOT_DURATION 248            /* a value that is not a duration */
#define LSXERR_NOT_DATE_TIME 249           /* not a date or time of its type */
#define LSXERR_NOT_IN_UNION 252            /* a value of no member of the union */
#define LSXERR_RE_EMPTY_BRANCH 253         /* a pattern branch empty before "|" */
#define LSXERR_RE_PARENS 255               /* a pattern's parentheses that do not balance */
#define LSXERR_RE_EMPTY_CLASS 256          /* an empty character class ("[]") */
#define LSXERR_RE_NO_ATOM 257              /* a quantifier without an atom */
#define LSXERR_RE_BAD_ESCAPE 258           /* an escape or category that is not defined */
#define LSXERR_RE_UNEXPECTED 259           /* a misplaced "]", "}", "-" or "[", an open quantity */
#define LSXERR_RE_END 260                  /* a pattern ending in a class, quantity or escape */
#define LSXERR_RE_NO_BRACE 261             /* \p or \P without "{" */
#define LSXERR_ATTR_TYPE_NOT_SIMPLE 262    /* an attribute whose type is not simple */
#define LSXERR_ATTR_NOT_ALLOWED 263        /* an attribute that is not allowed */
#define LSXERR_ATTR_NOT_ALLOWED_HERE 264   /* an attribute that is not allowed here */
#define LSXERR_ATTR_FIXED 265              /* an attribute unlike its fixed value */
#define LSXERR_ATTR_REQUIRED 266           /* a required attribute that is missing */
#define LSXERR_HEX_ODD 270                 /* hexadecimal with an odd number of digits */
#define LSXERR_NOT_HEX 271                 /* a character that is no hexadecimal digit */
#define LSXERR_BASE64_GROUPS 272           /* base64 that is not a whole number of groups */
#define LSXERR_NOT_BASE64 273              /* a character that is no base64 character */
#define LSXERR_BASE64_PADDING 274          /* misplaced base64 padding */
#define LSXERR_DUP_ID 280                  /* an ID used twice */
#define LSXERR_IDREF 281                   /* an IDREF that names no ID */
#define LSXERR_DUP_NOTATION 282            /* a notation declared twice */
#define LSXERR_NOT_NOTATION 283            /* a name that is not a declared notation */
#define LSXERR_DUP_IDENTITY 284            /* an identity constraint declared twice */
#define LSXERR_NOT_ENUMERATED 290          /* a value that is not one of the enumeration */
#define LSXERR_BELOW_MIN 291               /* a value below its minimum */
#define LSXERR_ABOVE_MAX 292               /* a value above its maximum */
#define LSXERR_REFUSED 298                 /* a named document that is no regular local file */
#define LSXERR_NIL_NOT_ALLOWED 310         /* xsi:nil on an element that is not nillable */
#define LSXERR_NIL_NOT_EMPTY 311           /* an element with xsi:nil that is not empty */
#define LSXERR_XSI_TYPE 320                /* an xsi:type not derived from the declared type */
#define LSXERR_ABSTRACT_TYPE 321           /* an abstract type */
#define LSXERR_ABSTRACT_ELEMENT 322        /* an abstract element */
#define LSXERR_ELEMENT_FIXED 323           /* an element unlike its fixed value */
#define LSXERR_RE_RANGE_START 330          /* a range without a start character */
#define LSXERR_RE_QUANTITY 331             /* a quantity's number followed by another character */
#define LSXERR_RE_BOUND 332                /* a quantity bound that is no number */
#define LSXERR_NO_MATCH 333                /* a value that does not match the pattern */
#define LSXERR_RE_TOO_LARGE 334            /* a pattern past the length or state limits */
#define LSXERR_RE_TOO_DEEP 335             /* pattern groups nested past the limit */
#define LSXERR_RE_RANGE_ORDER 336          /* a range whose end lies below its start */
#define LSXERR_IMPORT_OWN_NS 340           /* an import of the schema's own namespace */
#define LSXERR_DERIVATION_BLOCKED 341      /* a derivation the base type blocks */
#define LSXERR_SIMPLE_CONTENT_NEEDED 342   /* a simple base without simple content */
#define LSXERR_INCLUDE_NS 343              /* an included document of another namespace */
#define LSXERR_NOT_A_RESTRICTION 344       /* content that does not restrict its base's */
#define LSXERR_AMBIGUOUS 345               /* an ambiguous content model */
#define LSXERR_ALL_GROUP 346               /* an all group that is not a type's whole content */
#define LSXERR_SUBSTITUTION_TYPE 347       /* a type not derived from its group head's */
#define LSXERR_ELEMENT_TWO_IDS 349         /* an element with two attributes of type ID */
#define LSXERR_BAD_RESTRICTION_BASE 350    /* a simple type restricting what it may not */
#define LSXERR_LIST_ITEM_TYPE 351          /* a list item type neither atomic nor atomic union */
#define LSXERR_EMPTY_UNION 352             /* a union without member types */
#define LSXERR_SIMPLE_CONTENT_BASE 353     /* a simple type not derived from its base's content */
#define LSXERR_RESERVED_ATTR 354           /* an attribute in a reserved namespace */
#define LSXERR_IMPORT_NS 355               /* an imported document of another namespace */
#define LSXERR_TYPE_TWO_IDS 357            /* a type with two attributes of type ID */
#define LSXERR_KEYREF_NO_KEY 358           /* a keyref that refers to no key or unique */
#define LSXERR_KEYREF_FIELDS 359           /* a keyref with another number of fields than its key */
#define LSXERR_NOT_XML_CHAR 360            /* a value holding what is no character of XML */
#define LSXERR_IDENTITY_UNCHECKED 370      /* identity constraints not checked (a warning) */
#define LSXERR_REDEFINE_IGNORED 371        /* a redefine ignored (a warning) */
#define LSXERR_UNREADABLE 372              /* an unreadable include or import left out (a warning) */
#define LSXERR_NETWORK_REFUSED 373         /* a location the network policy refuses */
#define LSXERR_HINT_UNREADABLE 374         /* a hint's schema document that cannot be opened */
