// RSA keys between their PKCS #1, PKCS #8 and password-protected PKCS #5 structures and the kit's
// key objects, password key derivation, and RSA signatures made and checked over ASN.1 elements.
#pragma once

#include "platform/cryptokit/CryptoKit.h"
#include "ssl/certs/asn1.h"

// Kit items as unsigned INTEGER contents, and items as codec buffers (no copies).
int INTEGERToBSAFEItem(const ASNElement *element, ITEM *item);
int BSAFEItemToINTEGER(const ITEM *item, ASNElement *element);
void ITEMToBuffer(const ITEM *item, ASNBuffer *buffer);
void BufferToITEM(const ASNBuffer *buffer, ITEM *item);

// RSAPrivateKey and RSAPublicKey; the key object is made by the caller.
int PKCS1EncodePrivateKey(B_KEY_OBJ key, ASNElement *element);
int PKCS1DecodePrivateKey(const ASNElement *element, B_KEY_OBJ key);
int PKCS1EncodePublicKey(B_KEY_OBJ key, ASNElement *element);
int PKCS1DecodePublicKey(const ASNElement *element, B_KEY_OBJ key);
// The DER of RSAPublicKey in a BIT STRING (a certificate's subject key), of RSAPrivateKey in an
// OCTET STRING (decoding also takes the SEQUENCE itself).
int PKCS1EncodePublicKeyAsBIT_STRIN(B_KEY_OBJ key, ASNElement *element);
int PKCS1DecodeBIT_STRINGAsPublicKe(const ASNElement *element, B_KEY_OBJ key);
int PKCS1EncodePrivateKeyAsOCTET_STRING(B_KEY_OBJ key, ASNElement *element);
int PKCS1DecodeOCTET_STRINGAsPrivateKey(const ASNElement *element, B_KEY_OBJ key);

// PrivateKeyInfo with rsaEncryption.
int PKCS8EncodePrivateKey(B_KEY_OBJ key, ASNElement *element);
int PKCS8DecodePrivateKey(const ASNElement *element, B_KEY_OBJ key);

// PKCS #5 version 1.5: DES-CBC under a key and IV derived from the password with MD5 (OID value
// 11); MD2 (value 10) is not offered by this OpenSSL and is refused. The output buffer is owned.
// An iteration count above PKCS5MaxIterations gives 3016 before any work: a key file could
// otherwise keep its reader busy for as long as it likes (2^32-1 rounds take about 20 minutes).
inline constexpr std::uint32_t PKCS5MaxIterations = 10000000;
int PKCS5IteratePassword(const ITEM *password, const unsigned char *salt, std::uint32_t iterations,
                         std::uint32_t oidValue, unsigned char keyIv[16]);
int PKCS5DecryptASN(const ASNElement *element, const ITEM *password, ASNBuffer *out);
// The iteration count of the structure PKCS5DecryptASN reads, whatever its size (a count beyond a
// 64-bit signed number saturates), so a refusal can name it; 3000 when the structure has none.
int PKCS5IterationCount(const ASNElement *element, std::int64_t *count);
int PKCS5Decrypt(const unsigned char *data, std::uint32_t len, ASNBuffer *out, const ITEM *password,
                 const unsigned char *salt, std::uint32_t iterations, std::uint32_t oidValue);
int PKCS5Encrypt(const unsigned char *data, std::uint32_t len, ASNBuffer *out, const ITEM *password,
                 const unsigned char *salt, std::uint32_t iterations, std::uint32_t oidValue);

// PKCS5EncryptASN writes the structure PKCS5DecryptASN reads: MD5 and DES (value 11), 8 salt
// bytes from the random object, iteration count 5; PKCS5EncryptDER gives its DER.
int PKCS5EncryptASN(const ITEM *data, const ITEM *password, ASNElement *element, B_ALGORITHM_OBJ random);
int PKCS5EncryptDER(const ITEM *data, const ITEM *password, ASNBuffer *out, B_ALGORITHM_OBJ random);

// A certification request for the subject name and the key's public half, with the attributes
// (tagged [0]) when given, signed with the key.
int PKCS10EncodeRequest(const ASNElement *subject, const ASNElement *attributes, B_KEY_OBJ key,
                        ASNElement *request);
// A SEQUENCE of a copy of the element, the signature algorithm (sha256WithRSAEncryption, NULL
// parameters) and a BIT STRING holding the signature over the element's DER.
int PKCSSignElement(const ASNElement *element, B_KEY_OBJ key, ASNElement *signedElement);

// The modulus length in bytes.
int RSAKeyLength(B_KEY_OBJ key, std::uint32_t *length);
// Signature algorithm values: md5WithRSA (7), sha1WithRSA (8), sha256/384/512WithRSA (82-84);
// others give 3005. A signature that does not verify gives 3015.
int SignData(const unsigned char *data, std::uint32_t len, B_KEY_OBJ key, std::uint32_t algorithm,
             ASNBuffer *out);
int CheckSignature(const unsigned char *data, std::uint32_t len, B_KEY_OBJ key, std::uint32_t algorithm,
                   const unsigned char *signature, std::uint32_t signatureLen);
// A SEQUENCE of the signed part, its algorithm and a BIT STRING signature, checked with the key.
int PKCSCheckSignature(const ASNElement *signedElement, B_KEY_OBJ key);
// The signature algorithm value of such a SEQUENCE.
int PKCSSignatureAlgorithm(const ASNElement *signedElement, std::uint32_t *algorithm);
