// X.509 certificates (versions 1 to 3, RSA keys) parsed once into the parts the chain checks need:
// names, validity, public key and the signed structure. Names compare as DER bytes.
#pragma once

#include "platform/cryptokit/CryptoKit.h"
#include "ssl/certs/asn1.h"

// Every element is an owned copy.
struct X509Certificate {
    ASNElement *certificate; // signed part, signature algorithm, signature
    ASNElement *serialNumber;
    ASNElement *subject;
    ASNElement *issuer;
    B_KEY_OBJ publicKey;
    std::uint32_t notBefore; // seconds since 1970
    std::uint32_t notAfter;
    ASNElement *subjectUniqueID;
    ASNElement *issuerUniqueID;
    ASNElement *extensions; // the SEQUENCE of extensions, or none
};

int X509ParseCertificateData(const ASNBuffer *der, X509Certificate *certificate);
// A certificate with an unknown critical extension is refused with 3005: what it demands of the
// reader cannot be met.
int X509ParseCertificate(const ASNElement *element, X509Certificate *certificate);
int X509FreeCertificate(X509Certificate *certificate);
// 0 when the two names' DER encodings are equal, else 3014.
int X509CompareDN(const ASNElement *first, const ASNElement *second);
// Appends an attribute (OID value and a primitive value of the tag) to a relative distinguished name.
int X509AddAVA(ASNElement *rdn, std::uint32_t oidValue, std::uint32_t tag, const ITEM *value);
