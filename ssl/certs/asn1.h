// The ASN.1 codec of libfernssl: BER parsed into element trees, trees built and edited, DER
// written, element contents converted to and from native values, object identifiers mapped to
// small numbers. Memory comes from the C++ heap; every call returns 0 or one of the codes below.
#pragma once

#include <cstdint>

enum : int {
    ASN_ERR_ARGUMENT = 3000,      // missing or wrong argument
    ASN_ERR_OVERRUN = 3001,       // encoding runs past its input
    ASN_ERR_LENGTH = 3002,        // length too large
    ASN_ERR_TAG = 3003,           // tag number too large
    ASN_ERR_MEMORY = 3004,        // no memory
    ASN_ERR_UNSUPPORTED = 3005,   // indefinite length, nesting too deep, an unexpected structure
    ASN_ERR_CONSTRUCTED = 3006,   // a type that cannot be written constructed, or a wrong segment
    ASN_ERR_NOT_UTCTIME = 3007,   // not a UTCTime
    ASN_ERR_MALFORMED = 3008,     // expected element missing or a malformed value
    ASN_ERR_UNKNOWN_OID = 3009,   // unknown object identifier or value
    ASN_ERR_RANGE = 3012,         // INTEGER out of range
    ASN_ERR_NAMES_DIFFER = 3014,  // names differ
    ASN_ERR_BAD_SIGNATURE = 3015, // signature does not verify
    ASN_ERR_ITERATIONS = 3016,    // a PKCS #5 iteration count above PKCS5MaxIterations
};

// Universal types the codec names.
enum : std::uint32_t {
    ASN_BOOLEAN = 1,
    ASN_INTEGER = 2,
    ASN_BIT_STRING = 3,
    ASN_OCTET_STRING = 4,
    ASN_NULL = 5,
    ASN_OBJECT_IDENTIFIER = 6,
    ASN_SEQUENCE = 16,
    ASN_SET = 17,
    ASN_PRINTABLE_STRING = 19,
    ASN_UTC_TIME = 23,
    ASN_GENERALIZED_TIME = 24,
};

enum : std::uint8_t { ASN_UNIVERSAL = 0, ASN_APPLICATION = 1, ASN_CONTEXT = 2, ASN_PRIVATE = 3 };

// How deep parsed BER may nest: a certificate needs under ten levels, and the limit keeps hostile
// input from exhausting the stack.
constexpr int ASNMaxParseDepth = 64;

// Bytes with a length; owned when the buffer allocated them.
struct ASNBuffer {
    std::uint32_t length;
    unsigned char *data;
    std::uint8_t owned;
};

struct ASNElement {
    ASNBuffer encoding; // identifier, length and contents, where they were parsed or last written
    ASNBuffer contents; // contents octets of a primitive element
    std::uint32_t tagNumber;
    std::uint8_t tagClass;
    std::uint8_t tagged;          // 1 for a context-specific element
    std::uint32_t underlyingType; // of a tagged element: 16 when constructed, 4 when primitive
    std::uint32_t contentsLength; // DER contents length, filled by CalcDERElemLen
    ASNElement *firstChild;
    ASNElement *nextSibling;
};

// A broken-down time: years since 1900, month 0 to 11, day 1 to 31.
struct ASNTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Buffers. The codec counts the blocks its buffers own across the process, so a test can tell
// that every one was released.
int AllocateBuffer(ASNBuffer *buffer, std::uint32_t size);
void FreeBuffer(ASNBuffer *buffer);
long ASNOutstandingBlocks();
void ZeroBuffer(ASNBuffer *buffer);

// Trees.
int ASNAllocateElement(ASNElement **element);
void ASNFreeElement(ASNElement *element);
int ASNAllocateSequence(ASNElement *element, int n);
int ASNAllocateSet(ASNElement *element, int n);
int ASNAllocateContents(ASNElement *element, int n);
int ASNAddElement(ASNElement *parent, ASNElement *child);
ASNElement *ASNAccessElement(const ASNElement *element, int index); // 1-based
int ASNCountContents(const ASNElement *element);
int ASNCopyElement(const ASNElement *source, ASNElement **copy);
std::uint32_t ASNRealType(const ASNElement *element);
bool IsConstructedType(std::uint32_t type);
std::uint32_t ASNTotalLength(const ASNElement *element);
unsigned char ASNAccessConstructedOctet(const ASNElement *element, std::uint32_t index);

// Makes the element a primitive of the type (the underlying type of a tagged element) holding the
// buffer, which it takes over; its children and earlier contents are released.
void ASNReplaceContents(ASNElement *element, std::uint32_t type, ASNBuffer contents);

// BER in, DER out. The parsed tree points into the input, which must outlive it.
int ASNParseBER(const ASNBuffer *input, ASNElement *element);
std::uint32_t CalcDERElemLen(ASNElement *element, int *status);
int ASNEncodeDER(ASNElement *element, ASNBuffer *out);

// Values. Writers replace the element's contents with an owned copy; readers that return bytes
// return a view into the element.
int ASNUint32ToINTEGER(ASNElement *element, std::uint32_t value);
int ASNINTEGERToUint32(const ASNElement *element, std::uint32_t *value);
int ASNUnsignedDataToINTEGER(ASNElement *element, const unsigned char *data, std::uint32_t len);
int ASNINTEGERToUnsignedData(const ASNElement *element, const unsigned char **data, std::uint32_t *len);
int ASNDataToBIT_STRING(ASNElement *element, const unsigned char *data, std::uint32_t len);
int ASNBIT_STRINGToData(const ASNElement *element, const unsigned char **data, std::uint32_t *len);
int ASNDataToOCTET_STRING(ASNElement *element, const unsigned char *data, std::uint32_t len);
int ASNOCTET_STRINGToData(const ASNElement *element, const unsigned char **data, std::uint32_t *len);
int ASNDataToElement(ASNElement *element, std::uint32_t tag, const unsigned char *data, std::uint32_t len);
int ASNBooleanToBOOLEAN(ASNElement *element, bool value);
int ASNSetNULL(ASNElement *element);
int ASNUTCTimeToUnixTime(const ASNElement *element, std::uint32_t *seconds);
int ASNGeneralizedTimeToUnixTime(const ASNElement *element, std::uint32_t *seconds);
int ASNUnixSecondsToUTCTime(ASNElement *element, std::uint32_t seconds);
int ASNOBJECT_IDENTIFIERToOIDValue(const ASNElement *element, std::uint32_t *value);
int ASNOIDValueToOBJECT_IDENTIFIER(ASNElement *element, std::uint32_t value);

// Calendar: seconds since 1970; dates before 1970 or past the 32-bit range give 0xFFFFFFFF.
std::uint32_t time2secs(const ASNTime *time);
void secs2time(std::uint32_t seconds, ASNTime *time);
bool IsLeapYear(int year); // the full year, Gregorian rule

// Object identifier values of the built-in table.
enum : std::uint32_t {
    OID_MD2 = 1,
    OID_MD4 = 2,
    OID_MD5 = 3,
    OID_RSA_ENCRYPTION = 4,
    OID_MD2_WITH_RSA = 5,
    OID_MD4_WITH_RSA = 6,
    OID_MD5_WITH_RSA = 7,
    OID_SHA1_WITH_RSA = 8,
    OID_DH_KEY_AGREEMENT = 9,
    OID_PBE_MD2_DES = 10,
    OID_PBE_MD5_DES = 11,
    OID_COMMON_NAME = 21,
    OID_SUBJECT_KEY_ID = 61,
    OID_KEY_USAGE = 62,
    OID_SUBJECT_ALT_NAME = 64,
    OID_BASIC_CONSTRAINTS = 66,
    OID_AUTHORITY_KEY_ID = 77,
    OID_SHA256_WITH_RSA = 82,
    OID_SHA384_WITH_RSA = 83,
    OID_SHA512_WITH_RSA = 84,
    OID_EXT_KEY_USAGE = 85,
};

struct ASNObjectID {
    std::uint32_t value; // 0 ends a table
    const unsigned char *der;
    std::uint32_t length;
};

// A chain of tables searched in order.
struct ASNObjectIDTable {
    const ASNObjectID *entries;
    const ASNObjectIDTable *next;
};

extern const ASNObjectIDTable *DefaultObjectIDs;
const ASNObjectIDTable *ASNInitialObjectIDs();
