// Certificate parsing, freeing and name comparison.
#include "ssl/certs/x509.h"

#include "ssl/certs/pkcs.h"

#include <cstring>

namespace {

// The extensions this library reads or may leave unread even when they are critical.
bool understood(std::uint32_t oid) {
    return oid == OID_BASIC_CONSTRAINTS || oid == OID_KEY_USAGE || oid == OID_EXT_KEY_USAGE ||
           oid == OID_SUBJECT_ALT_NAME || oid == OID_SUBJECT_KEY_ID || oid == OID_AUTHORITY_KEY_ID;
}

// Walks the children of the SEQUENCE of extensions and stops at the first that is malformed, or
// critical and not understood. An empty list passes.
int checkCriticalExtensions(const ASNElement *extensions) {
    for (const ASNElement *ext = extensions->firstChild; ext; ext = ext->nextSibling) {
        const ASNElement *second = ASNAccessElement(ext, 2);
        if (ASNRealType(ext) != ASN_SEQUENCE || !second)
            return ASN_ERR_MALFORMED;
        // The critical flag is optional, so the second element is either that BOOLEAN or already
        // the extension's value. Any other type there means not critical. The length is tested
        // before the first byte is read.
        bool critical =
            ASNRealType(second) == ASN_BOOLEAN && second->contents.length && second->contents.data[0];
        std::uint32_t oid = 0;
        int status = ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(ext, 1), &oid);
        // An unknown OID is no error yet: the status is kept, and it matters below only if the
        // extension is critical.
        if (status && status != ASN_ERR_UNKNOWN_OID)
            return ASN_ERR_MALFORMED;
        if (critical && (status || !understood(oid)))
            return ASN_ERR_UNSUPPORTED;
    }
    return 0;
}

// A missing element becomes a malformed error here, so callers can pass the result of a lookup
// straight in.
int copyInto(const ASNElement *element, ASNElement **slot) {
    if (!element)
        return ASN_ERR_MALFORMED;
    return ASNCopyElement(element, slot);
}

// UTCTime, or GeneralizedTime for dates from 2050 on.
int readTime(const ASNElement *element, std::uint32_t *seconds) {
    if (element && ASNRealType(element) == ASN_GENERALIZED_TIME)
        return ASNGeneralizedTimeToUnixTime(element, seconds);
    return element ? ASNUTCTimeToUnixTime(element, seconds) : ASN_ERR_MALFORMED;
}

} // namespace

// The tree made from the bytes is temporary: X509ParseCertificate copies what it keeps, so the
// tree is freed on success and failure alike. When the bytes do not parse, the certificate is
// still reset, so the caller can release it in either case.
int X509ParseCertificateData(const ASNBuffer *der, X509Certificate *certificate) {
    if (!der || !certificate)
        return ASN_ERR_ARGUMENT;
    ASNElement *tree = nullptr;
    int status = ASNAllocateElement(&tree);
    if (!status)
        status = ASNParseBER(der, tree);
    if (!status)
        status = X509ParseCertificate(tree, certificate);
    else
        *certificate = X509Certificate{};
    ASNFreeElement(tree);
    return status;
}

// Overwrites the certificate without freeing what it held, so pass an empty one. After an error it
// keeps the parts copied so far, and the caller must release them with X509FreeCertificate.
int X509ParseCertificate(const ASNElement *element, X509Certificate *certificate) {
    if (!element || !certificate)
        return ASN_ERR_ARGUMENT;
    *certificate = X509Certificate{};
    if (ASNRealType(element) != ASN_SEQUENCE)
        return ASN_ERR_MALFORMED;
    int status = ASNCopyElement(element, &certificate->certificate);
    if (status)
        return status;
    const ASNElement *tbs = ASNAccessElement(element, 1);
    if (!tbs || ASNRealType(tbs) != ASN_SEQUENCE)
        return ASN_ERR_MALFORMED;

    std::uint32_t version = 0;
    // The 1-based position of the serial number; the later fields are counted from it. Without a
    // version field the serial number is 1, the issuer 3, the validity 4, the subject 5 and the
    // key 6. With one, each moves up by one.
    int p = 1;
    const ASNElement *first = ASNAccessElement(tbs, 1);
    // The version is wrapped in an explicit [0] tag, so the integer is its child. If the wrapper
    // is absent, version stays 0, which means version 1.
    if (first && first->tagged && first->tagNumber == 0) {
        const ASNElement *integer = first->firstChild;
        if (!integer)
            return ASN_ERR_MALFORMED;
        status = ASNINTEGERToUint32(integer, &version);
        if (status)
            return status;
        p = 2;
    }
    if ((status = copyInto(ASNAccessElement(tbs, p), &certificate->serialNumber)) ||
        (status = copyInto(ASNAccessElement(tbs, p + 2), &certificate->issuer)))
        return status;
    const ASNElement *validity = ASNAccessElement(tbs, p + 3);
    if (!validity)
        return ASN_ERR_MALFORMED;
    if ((status = readTime(ASNAccessElement(validity, 1), &certificate->notBefore)) ||
        (status = readTime(ASNAccessElement(validity, 2), &certificate->notAfter)))
        return status;
    if ((status = copyInto(ASNAccessElement(tbs, p + 4), &certificate->subject)))
        return status;

    const ASNElement *keyInfo = ASNAccessElement(tbs, p + 5);
    const ASNElement *algorithm = ASNAccessElement(keyInfo, 1);
    std::uint32_t oid = 0;
    if (!keyInfo || !algorithm)
        return ASN_ERR_MALFORMED;
    status = ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(algorithm, 1), &oid);
    // An OID the library does not know is a key algorithm it cannot use, so it counts as
    // unsupported, not malformed. Other failures are passed on below.
    if (status == ASN_ERR_UNKNOWN_OID || (!status && oid != OID_RSA_ENCRYPTION))
        return ASN_ERR_UNSUPPORTED;
    if (status)
        return status;
    // The key object is stored in the certificate before it is filled, so X509FreeCertificate also
    // releases it when decoding fails.
    if ((status = B_CreateKeyObject(&certificate->publicKey)) ||
        (status = PKCS1DecodeBIT_STRINGAsPublicKe(ASNAccessElement(keyInfo, 2), certificate->publicKey)))
        return status;

    if (version == 0)
        return 0; // a version 1 certificate: anything after the key is not read
    for (const ASNElement *extra = ASNAccessElement(tbs, p + 6); extra; extra = extra->nextSibling) {
        if (extra->tagClass != ASN_CONTEXT)
            return ASN_ERR_UNSUPPORTED;
        // The unique IDs are copied with their own tag. Tag 3 is only a wrapper, so its child, the
        // SEQUENCE, is checked and copied.
        switch (extra->tagNumber) {
        case 1:
            status = copyInto(extra, &certificate->issuerUniqueID);
            break;
        case 2:
            status = copyInto(extra, &certificate->subjectUniqueID);
            break;
        case 3:
            if (!extra->firstChild)
                return ASN_ERR_MALFORMED;
            status = checkCriticalExtensions(extra->firstChild);
            if (!status)
                status = copyInto(extra->firstChild, &certificate->extensions);
            break;
        default:
            return ASN_ERR_UNSUPPORTED;
        }
        if (status)
            return status;
    }
    return 0;
}

// Takes a half-filled certificate too, since parsing starts from an empty one. The final reset
// drops the freed pointers, so a second call releases nothing twice. The structure itself stays
// the caller's.
int X509FreeCertificate(X509Certificate *certificate) {
    if (!certificate)
        return ASN_ERR_ARGUMENT;
    ASNFreeElement(certificate->certificate);
    ASNFreeElement(certificate->serialNumber);
    ASNFreeElement(certificate->subject);
    ASNFreeElement(certificate->issuer);
    B_DestroyKeyObject(&certificate->publicKey);
    ASNFreeElement(certificate->subjectUniqueID);
    ASNFreeElement(certificate->issuerUniqueID);
    ASNFreeElement(certificate->extensions);
    *certificate = X509Certificate{};
    return 0;
}

// A result other than 0 can also be a copying or encoding error, not just differing names. The
// comparison is of bytes, so the same text in another string type or letter case is a different
// name.
int X509CompareDN(const ASNElement *first, const ASNElement *second) {
    if (!first || !second)
        return ASN_ERR_ARGUMENT;
    // Encoding rewrites the elements' encoding buffers, so copies are encoded.
    ASNElement *a = nullptr, *b = nullptr;
    ASNBuffer da{}, db{};
    int status = ASNCopyElement(first, &a);
    if (!status)
        status = ASNCopyElement(second, &b);
    if (!status)
        status = ASNEncodeDER(a, &da);
    if (!status)
        status = ASNEncodeDER(b, &db);
    // Equal lengths are required first, which keeps memcmp within both buffers.
    if (!status && (da.length != db.length || std::memcmp(da.data, db.data, da.length) != 0))
        status = ASN_ERR_NAMES_DIFFER;
    FreeBuffer(&da);
    FreeBuffer(&db);
    ASNFreeElement(a);
    ASNFreeElement(b);
    return status;
}

// The attribute is built completely before it is attached, so a failure leaves the rdn as it was.
int X509AddAVA(ASNElement *rdn, std::uint32_t oidValue, std::uint32_t tag, const ITEM *value) {
    if (!rdn || !value)
        return ASN_ERR_ARGUMENT;
    ASNElement *ava = nullptr;
    int status = ASNAllocateElement(&ava);
    if (!status)
        status = ASNAllocateSequence(ava, 2);
    if (!status)
        status = ASNOIDValueToOBJECT_IDENTIFIER(ASNAccessElement(ava, 1), oidValue);
    if (!status)
        status = ASNDataToElement(ASNAccessElement(ava, 2), tag, value->data, value->len);
    if (status) {
        ASNFreeElement(ava);
        return status;
    }
    ASNAddElement(rdn, ava);
    // Set on each call, so a newly allocated element becomes a SET with its first attribute.
    rdn->tagNumber = ASN_SET;
    rdn->tagClass = ASN_UNIVERSAL;
    rdn->tagged = 0;
    return 0;
}
