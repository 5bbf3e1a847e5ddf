// The crypto kit the Java SSL library calls: algorithm, key and random objects with the kit's call
// set, over OpenSSL 3's libcrypto in a library context of the kit's own.
#pragma once

#include <cstddef>

// Every call returns 0 on success or one of these kit codes.
enum : int {
    BE_ALGORITHM_INFO = 514,   // an info type this object cannot take, or MD2, which is not offered
    BE_ALLOC = 518,            // out of memory
    BE_BAD_ARGUMENT = 519,     // a null object, pointer or item
    BE_KEY_INFO = 520,         // key information missing, malformed or of the wrong kind
    BE_OUTPUT_LEN = 521,       // the caller's output capacity is too small
    BE_INPUT_LEN = 522,        // input not a whole number of blocks, or bad padding
    BE_NOT_INITIALIZED = 523,  // an update or final before its init
    BE_SIGNATURE = 524,        // the signature does not verify
    BE_WEAK_KEY = 525,         // a weak or semi-weak DES key given as KI_DES8Strong
    BE_LIBRARY = 526,          // libcrypto refused the operation
    BE_SIGNATURE_FORMAT = 540, // the signature is not a well-formed value for the key
};

struct KitAlgorithm;
struct KitKey;
using B_ALGORITHM_OBJ = KitAlgorithm *;
using B_KEY_OBJ = KitKey *;

// Bytes with a length, the form of every key part and seed.
struct ITEM {
    unsigned char *data;
    unsigned int len;
};

// Algorithm info types; the DES ones take the address of an 8-byte IV, AI_DHKeyAgree an
// A_DH_KEY_AGREE_PARAMS, the others take nothing.
enum B_INFO_TYPE {
    AI_SHA1 = 1,
    AI_MD5,
    AI_MD2,
    AI_DES_CBCPadIV8,
    AI_DES_CBC_IV8,
    AI_DES_EDE3_CBC_IV8,
    AI_RC4,
    AI_MD5Random,
    AI_MD2WithRSAEncryption,
    AI_MD5WithRSAEncryption,
    AI_SHA1WithRSAEncryption,
    AI_SHA256WithRSAEncryption,
    AI_SHA384WithRSAEncryption,
    AI_SHA512WithRSAEncryption,
    AI_DHKeyAgree,
};

// A Diffie-Hellman group: prime and base big-endian, and the length of the private exponent.
struct A_DH_KEY_AGREE_PARAMS {
    ITEM prime;
    ITEM base;
    unsigned int exponentBits;
};

// Key info types and what their info pointer points to.
enum B_KEY_INFO_TYPE {
    KI_DES8 = 1,           // 8 key bytes
    KI_DES8Strong,         // 8 key bytes, refused when weak or semi-weak
    KI_24Byte,             // 24 key bytes (triple DES)
    KI_Item,               // an ITEM (RC4)
    KI_RSAPublic,          // an A_RSA_KEY
    KI_PKCS_RSAPrivate,    // an A_PKCS_RSA_PRIVATE_KEY
    KI_PKCS_RSAPrivateBER, // an ITEM holding a PKCS #8 PrivateKeyInfo in DER
};

struct A_RSA_KEY {
    ITEM modulus;
    ITEM exponent;
};

struct A_PKCS_RSA_PRIVATE_KEY {
    ITEM modulus;
    ITEM publicExponent;
    ITEM privateExponent;
    ITEM prime[2];
    ITEM primeExponent[2];
    ITEM coefficient;
};

// Algorithm objects. Destroying clears the caller's handle; it accepts an empty handle.
int B_CreateAlgorithmObject(B_ALGORITHM_OBJ *algorithm);
int B_DestroyAlgorithmObject(B_ALGORITHM_OBJ *algorithm);
int B_SetAlgorithmInfo(B_ALGORITHM_OBJ algorithm, B_INFO_TYPE infoType, const void *info);
// The information the object was set with, in the form B_SetAlgorithmInfo took it (the IV of a DES
// type, the group of AI_DHKeyAgree, null for the types that take nothing); it stays valid as long as
// the object. An info type other than the object's own is refused.
int B_GetAlgorithmInfo(void **info, B_ALGORITHM_OBJ algorithm, B_INFO_TYPE infoType);

// Key objects. Information read back with B_GetKeyInfo stays valid as long as the key object.
// KI_RSAPublic can be read from any RSA key, KI_PKCS_RSAPrivate and KI_PKCS_RSAPrivateBER from a
// private one.
int B_CreateKeyObject(B_KEY_OBJ *key);
int B_DestroyKeyObject(B_KEY_OBJ *key);
int B_SetKeyInfo(B_KEY_OBJ key, B_KEY_INFO_TYPE infoType, const void *info);
int B_GetKeyInfo(void **info, B_KEY_OBJ key, B_KEY_INFO_TYPE infoType);

// Ciphers. The key is copied into the algorithm object at init, so the key object may be
// destroyed right after. A block cipher's final step ends the message and sets the object back to
// its key and IV, so the next message starts afresh; RC4's stream runs on across messages.
int B_EncryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_EncryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                    const unsigned char *in, unsigned int inLen);
int B_EncryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut);
int B_DecryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_DecryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                    const unsigned char *in, unsigned int inLen);
int B_DecryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut);

// Digests (SHA-1, MD5). The final step sets the object back for a new digest.
int B_DigestInit(B_ALGORITHM_OBJ algorithm);
int B_DigestUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen);
int B_DigestFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut);

// Random objects (AI_MD5Random). Bytes come from OpenSSL's operating-system-seeded generator; seed
// bytes given to B_RandomUpdate are accepted and not needed.
int B_RandomInit(B_ALGORITHM_OBJ algorithm);
int B_RandomUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *seed, unsigned int seedLen);
int B_GenerateRandomBytes(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int outLen);

// Diffie-Hellman key agreement (AI_DHKeyAgree): the init checks that the group is usable (an odd
// prime of at least 2048 bits, a base between 1 and the prime minus 1, an exponent length the prime
// holds); the group can then be read back with B_GetAlgorithmInfo.
int B_KeyAgreeInit(B_ALGORITHM_OBJ algorithm);

// RSA PKCS #1 v1.5 signatures with the digest of the object's info type.
int B_SignInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_SignUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen);
int B_SignFinal(B_ALGORITHM_OBJ algorithm, unsigned char *signature, unsigned int *signatureLen,
                unsigned int maxSignatureLen);
int B_VerifyInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_VerifyUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen);
int B_VerifyFinal(B_ALGORITHM_OBJ algorithm, const unsigned char *signature, unsigned int signatureLen);
