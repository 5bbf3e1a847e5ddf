// PKCS #1, #5 and #8 codecs over the kit's key objects, and RSA signatures.
#include "ssl/certs/pkcs.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

namespace {

// Frees a tree or a buffer when the function returns.
struct ElementGuard {
    // Set it to null to hand the tree to another owner before the guard ends.
    ASNElement *element = nullptr;
    ~ElementGuard() { ASNFreeElement(element); }
};
struct BufferGuard {
    ASNBuffer buffer{};
    // Wipes before freeing, since these buffers can hold private keys or decrypted data. Borrowed
    // bytes belong to someone else and are left as they are. OPENSSL_cleanse is used because a
    // plain memset before a free may be optimized away.
    ~BufferGuard() {
        if (buffer.owned && buffer.data)
            OPENSSL_cleanse(buffer.data, buffer.length);
        FreeBuffer(&buffer);
    }
};

// An algorithm identifier: the OID and NULL parameters.
int setAlgorithm(ASNElement *element, std::uint32_t oid) {
    // The element must be empty, as ASNAllocateSequence refuses one with children or contents.
    int status = ASNAllocateSequence(element, 2);
    if (!status)
        status = ASNOIDValueToOBJECT_IDENTIFIER(ASNAccessElement(element, 1), oid);
    if (!status)
        status = ASNSetNULL(ASNAccessElement(element, 2));
    return status;
}

// Accepts null, so the result of ASNAccessElement can be passed straight in.
bool isSequence(const ASNElement *element) {
    return element && ASNRealType(element) == ASN_SEQUENCE;
}

// A missing or non-INTEGER version is malformed, while a readable number other than 0 is an
// unsupported version.
int requireVersionZero(const ASNElement *version) {
    std::uint32_t value = 1;
    if (!version || ASNRealType(version) != ASN_INTEGER)
        return ASN_ERR_MALFORMED;
    int status = ASNINTEGERToUint32(version, &value);
    if (status)
        return status;
    return value == 0 ? 0 : ASN_ERR_UNSUPPORTED;
}

// Fills a SEQUENCE with INTEGERs from kit items.
int encodeItems(ASNElement *element, const ITEM *const *items, int count, bool withVersion) {
    // Children count from 1. With a version, it takes place 1 and the items start at 2; otherwise
    // they start at 1. Once status is set, the remaining steps are skipped.
    int status = ASNAllocateSequence(element, count + (withVersion ? 1 : 0));
    int index = 1;
    if (!status && withVersion)
        status = ASNUint32ToINTEGER(ASNAccessElement(element, index++), 0);
    for (int i = 0; i < count && !status; ++i)
        status = BSAFEItemToINTEGER(items[i], ASNAccessElement(element, index++));
    return status;
}

// The items borrow their bytes from the element, so it must stay alive until they have been used.
// Children beyond the last item are ignored.
int decodeItems(const ASNElement *element, int first, ITEM *const *items, int count) {
    for (int i = 0; i < count; ++i) {
        const ASNElement *integer = ASNAccessElement(element, first + i);
        if (!integer || ASNRealType(integer) != ASN_INTEGER)
            return ASN_ERR_MALFORMED;
        int status = INTEGERToBSAFEItem(integer, items[i]);
        if (status)
            return status;
    }
    return 0;
}

// Parses DER held in an element's contents into a temporary tree and decodes it.
template <class Decode> int decodeWrapped(const unsigned char *data, std::uint32_t len, Decode decode) {
    // The tree is freed on return, so decode must not keep pointers into it. The input is borrowed
    // and stays with the caller.
    ElementGuard tree;
    int status = ASNAllocateElement(&tree.element);
    ASNBuffer input{len, const_cast<unsigned char *>(data), 0};
    if (!status)
        status = ASNParseBER(&input, tree.element);
    return status ? status : decode(tree.element);
}

// Encodes into a temporary tree and stores its DER as the element's BIT STRING or OCTET STRING.
template <class Encode> int encodeWrapped(ASNElement *element, bool bitString, Encode encode) {
    // The DER is copied into the element, and the guard then wipes the temporary one, which
    // matters when it holds a private key.
    ElementGuard tree;
    BufferGuard der;
    int status = ASNAllocateElement(&tree.element);
    if (!status)
        status = encode(tree.element);
    if (!status)
        status = ASNEncodeDER(tree.element, &der.buffer);
    if (!status)
        status = bitString ? ASNDataToBIT_STRING(element, der.buffer.data, der.buffer.length)
                           : ASNDataToOCTET_STRING(element, der.buffer.data, der.buffer.length);
    return status;
}

// Maps an identifier number to the kit's signature method. The empty value means unsupported, and
// callers test for it before using the kit.
B_INFO_TYPE signatureType(std::uint32_t algorithm) {
    switch (algorithm) {
    case OID_MD5_WITH_RSA:
        return AI_MD5WithRSAEncryption;
    case OID_SHA1_WITH_RSA:
        return AI_SHA1WithRSAEncryption;
    case OID_SHA256_WITH_RSA:
        return AI_SHA256WithRSAEncryption;
    case OID_SHA384_WITH_RSA:
        return AI_SHA384WithRSAEncryption;
    case OID_SHA512_WITH_RSA:
        return AI_SHA512WithRSAEncryption;
    default:
        return B_INFO_TYPE{};
    }
}

// Shared body of encryption and decryption. Every kit step runs only while status is 0, so the
// cleanup between the steps is reached on success and failure alike.
int pbeCrypt(bool encrypt, const unsigned char *data, std::uint32_t len, ASNBuffer *out, const ITEM *password,
             const unsigned char *salt, std::uint32_t iterations, std::uint32_t oidValue) {
    if (!out || (!data && len) || !password || !salt || iterations < 1 ||
        (oidValue != OID_PBE_MD2_DES && oidValue != OID_PBE_MD5_DES))
        return ASN_ERR_ARGUMENT;
    // Cleared before any work, so out is empty if a later step fails. A buffer it already owned
    // would be lost, so pass an empty one.
    ZeroBuffer(out);
    // The first 8 bytes are the DES key and the last 8 the initialization vector.
    unsigned char keyIv[16];
    int status = PKCS5IteratePassword(password, salt, iterations, oidValue, keyIv);
    B_ALGORITHM_OBJ cipher = nullptr;
    B_KEY_OBJ key = nullptr;
    if (!status)
        status = B_CreateAlgorithmObject(&cipher);
    if (!status)
        status = B_SetAlgorithmInfo(cipher, AI_DES_CBCPadIV8, keyIv + 8);
    if (!status)
        status = B_CreateKeyObject(&key);
    if (!status)
        status = B_SetKeyInfo(key, KI_DES8, keyIv);
    if (!status)
        status = encrypt ? B_EncryptInit(cipher, key) : B_DecryptInit(cipher, key);
    // From here the cipher object carries the state, so the derived bytes and the key object can
    // go before any data is processed.
    OPENSSL_cleanse(keyIv, sizeof keyIv);
    B_DestroyKeyObject(&key);
    BufferGuard result;
    // Padding adds 1 to 8 bytes, rounding up to the next multiple of 8: 13 bytes need 16, and 16
    // need 24. Decryption yields less than its input, so the same size is ample.
    if (!status)
        status = AllocateBuffer(&result.buffer, len / 8 * 8 + 8);
    unsigned int updated = 0, finished = 0;
    if (!status)
        status = encrypt
                     ? B_EncryptUpdate(cipher, result.buffer.data, &updated, result.buffer.length, data, len)
                     : B_DecryptUpdate(cipher, result.buffer.data, &updated, result.buffer.length, data, len);
    // The last block goes right behind what the update wrote, with the space left as its limit.
    if (!status)
        status = encrypt ? B_EncryptFinal(cipher, result.buffer.data + updated, &finished,
                                          result.buffer.length - updated)
                         : B_DecryptFinal(cipher, result.buffer.data + updated, &finished,
                                          result.buffer.length - updated);
    B_DestroyAlgorithmObject(&cipher);
    if (status)
        return status;
    // Room was reserved for the largest case, so the length is cut to what was written. Decrypting
    // 16 bytes that carry 3 bytes of padding leaves 13.
    result.buffer.length = updated + finished;
    *out = result.buffer;
    // Ownership has passed to out; without this the guard would wipe and free the caller's result.
    ZeroBuffer(&result.buffer);
    return 0;
}

} // namespace

// The item borrows the element's bytes without the sign byte, and is valid only as long as those
// contents.
int INTEGERToBSAFEItem(const ASNElement *element, ITEM *item) {
    if (!element || !item)
        return ASN_ERR_ARGUMENT;
    const unsigned char *data = nullptr;
    std::uint32_t len = 0;
    int status = ASNINTEGERToUnsignedData(element, &data, &len);
    item->data = const_cast<unsigned char *>(data);
    item->len = len;
    return status;
}

// Restores the sign byte where the top bit is set, so a modulus starting with C0 is stored as 00
// C0.
int BSAFEItemToINTEGER(const ITEM *item, ASNElement *element) {
    if (!item)
        return ASN_ERR_ARGUMENT;
    return ASNUnsignedDataToINTEGER(element, item->data, item->len);
}

// Both conversions below share the bytes: the buffer is marked as not owned, so freeing it leaves
// the item's data alone.
void ITEMToBuffer(const ITEM *item, ASNBuffer *buffer) {
    *buffer = ASNBuffer{item->len, item->data, 0};
}
void BufferToITEM(const ASNBuffer *buffer, ITEM *item) {
    *item = ITEM{buffer->data, buffer->length};
}

// Writes nine INTEGERs: version 0 and the eight key numbers. The element must be empty.
int PKCS1EncodePrivateKey(B_KEY_OBJ key, ASNElement *element) {
    void *info = nullptr;
    int status = B_GetKeyInfo(&info, key, KI_PKCS_RSAPrivate);
    if (status)
        return status;
    auto *rsa = static_cast<A_PKCS_RSA_PRIVATE_KEY *>(info);
    // The order is fixed by PKCS #1 and must match the list in PKCS1DecodePrivateKey, because the
    // fields are told apart by position alone.
    const ITEM *items[] = {&rsa->modulus,  &rsa->publicExponent,   &rsa->privateExponent,  &rsa->prime[0],
                           &rsa->prime[1], &rsa->primeExponent[0], &rsa->primeExponent[1], &rsa->coefficient};
    return encodeItems(element, items, 8, true);
}

int PKCS1DecodePrivateKey(const ASNElement *element, B_KEY_OBJ key) {
    if (!isSequence(element) || !key)
        return ASN_ERR_ARGUMENT;
    int status = requireVersionZero(ASNAccessElement(element, 1));
    if (status)
        return status;
    // Filled with pointers into the element; the key object is set before this function returns,
    // while they are still valid.
    A_PKCS_RSA_PRIVATE_KEY rsa{};
    ITEM *items[] = {&rsa.modulus,  &rsa.publicExponent,   &rsa.privateExponent,  &rsa.prime[0],
                     &rsa.prime[1], &rsa.primeExponent[0], &rsa.primeExponent[1], &rsa.coefficient};
    // Starts at child 2 because the version is child 1.
    status = decodeItems(element, 2, items, 8);
    return status ? status : B_SetKeyInfo(key, KI_PKCS_RSAPrivate, &rsa);
}

// The public form has no version, so modulus and exponent are children 1 and 2.
int PKCS1EncodePublicKey(B_KEY_OBJ key, ASNElement *element) {
    void *info = nullptr;
    int status = B_GetKeyInfo(&info, key, KI_RSAPublic);
    if (status)
        return status;
    auto *rsa = static_cast<A_RSA_KEY *>(info);
    const ITEM *items[] = {&rsa->modulus, &rsa->exponent};
    return encodeItems(element, items, 2, false);
}

int PKCS1DecodePublicKey(const ASNElement *element, B_KEY_OBJ key) {
    if (!isSequence(element) || !key)
        return ASN_ERR_ARGUMENT;
    A_RSA_KEY rsa{};
    ITEM *items[] = {&rsa.modulus, &rsa.exponent};
    // No version precedes the numbers, so reading starts at child 1.
    int status = decodeItems(element, 1, items, 2);
    return status ? status : B_SetKeyInfo(key, KI_RSAPublic, &rsa);
}

// Gives the form that a public key takes inside a certificate request: the DER of the key SEQUENCE
// wrapped in a BIT STRING.
int PKCS1EncodePublicKeyAsBIT_STRIN(B_KEY_OBJ key, ASNElement *element) {
    return encodeWrapped(element, true, [key](ASNElement *tree) { return PKCS1EncodePublicKey(key, tree); });
}

// Unwraps the BIT STRING, parses its bytes as a tree of their own and reads the key from that.
int PKCS1DecodeBIT_STRINGAsPublicKe(const ASNElement *element, B_KEY_OBJ key) {
    const unsigned char *data = nullptr;
    std::uint32_t len = 0;
    if (!element || ASNRealType(element) != ASN_BIT_STRING)
        return ASN_ERR_ARGUMENT;
    int status = ASNBIT_STRINGToData(element, &data, &len);
    if (status)
        return status;
    return decodeWrapped(data, len, [key](ASNElement *tree) { return PKCS1DecodePublicKey(tree, key); });
}

int PKCS1EncodePrivateKeyAsOCTET_STRING(B_KEY_OBJ key, ASNElement *element) {
    return encodeWrapped(element, false,
                         [key](ASNElement *tree) { return PKCS1EncodePrivateKey(key, tree); });
}

// Also accepts the key SEQUENCE placed directly where the OCTET STRING would be, and then skips
// the inner parse.
int PKCS1DecodeOCTET_STRINGAsPrivateKey(const ASNElement *element, B_KEY_OBJ key) {
    if (isSequence(element))
        return PKCS1DecodePrivateKey(element, key);
    if (!element || ASNRealType(element) != ASN_OCTET_STRING)
        return ASN_ERR_ARGUMENT;
    return decodeWrapped(element->contents.data, element->contents.length,
                         [key](ASNElement *tree) { return PKCS1DecodePrivateKey(tree, key); });
}

// Builds version 0, the RSA algorithm identifier and the PKCS #1 key inside an OCTET STRING. On
// failure the element may be partly filled.
int PKCS8EncodePrivateKey(B_KEY_OBJ key, ASNElement *element) {
    int status = ASNAllocateSequence(element, 3);
    if (!status)
        status = ASNUint32ToINTEGER(ASNAccessElement(element, 1), 0);
    if (!status)
        status = setAlgorithm(ASNAccessElement(element, 2), OID_RSA_ENCRYPTION);
    if (!status)
        status = PKCS1EncodePrivateKeyAsOCTET_STRING(key, ASNAccessElement(element, 3));
    return status;
}

int PKCS8DecodePrivateKey(const ASNElement *element, B_KEY_OBJ key) {
    if (!isSequence(element) || !key)
        return ASN_ERR_ARGUMENT;
    int status = requireVersionZero(ASNAccessElement(element, 1));
    if (status)
        return status;
    const ASNElement *algorithm = ASNAccessElement(element, 2);
    std::uint32_t oid = 0;
    // A failed lookup of any sort counts as unsupported, including a missing identifier. The
    // algorithm's parameters are not examined.
    if (!isSequence(algorithm) || ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(algorithm, 1), &oid) ||
        oid != OID_RSA_ENCRYPTION)
        return ASN_ERR_UNSUPPORTED;
    const ASNElement *privateKey = ASNAccessElement(element, 3);
    if (!privateKey)
        return ASN_ERR_MALFORMED;
    return PKCS1DecodeOCTET_STRINGAsPrivateKey(privateKey, key);
}

// Derives 16 bytes by hashing password and salt with MD5, then hashing the result again. The salt
// must have 8 readable bytes.
int PKCS5IteratePassword(const ITEM *password, const unsigned char *salt, std::uint32_t iterations,
                         std::uint32_t oidValue, unsigned char keyIv[16]) {
    if (!password || (!password->data && password->len) || !salt || !keyIv || iterations < 1)
        return ASN_ERR_ARGUMENT;
    // The count can come from the input, and each round costs a hash, so the work is bounded
    // before it starts.
    if (iterations > PKCS5MaxIterations)
        return ASN_ERR_ITERATIONS;
    // MD2 is a known scheme that cannot be computed here, so it gets a different error from a
    // number that is no such scheme.
    if (oidValue != OID_PBE_MD5_DES)
        return oidValue == OID_PBE_MD2_DES ? ASN_ERR_UNSUPPORTED : ASN_ERR_ARGUMENT;
    B_ALGORITHM_OBJ md5 = nullptr;
    int status = B_CreateAlgorithmObject(&md5);
    if (!status)
        status = B_SetAlgorithmInfo(md5, AI_MD5, nullptr);
    if (!status)
        status = B_DigestInit(md5);
    if (!status)
        status = B_DigestUpdate(md5, password->data, password->len);
    if (!status)
        status = B_DigestUpdate(md5, salt, 8);
    unsigned int len = 0;
    if (!status)
        status = B_DigestFinal(md5, keyIv, &len, 16);
    // The first digest is round 1, so a count of 5 runs this loop four times. The object is not
    // initialized again, so the loop relies on B_DigestFinal leaving it ready for new input.
    for (std::uint32_t i = 1; i < iterations && !status; ++i) {
        status = B_DigestUpdate(md5, keyIv, 16);
        if (!status)
            status = B_DigestFinal(md5, keyIv, &len, 16);
    }
    B_DestroyAlgorithmObject(&md5);
    // A partial result must not be mistaken for a key.
    if (status)
        OPENSSL_cleanse(keyIv, 16);
    return status;
}

int PKCS5Decrypt(const unsigned char *data, std::uint32_t len, ASNBuffer *out, const ITEM *password,
                 const unsigned char *salt, std::uint32_t iterations, std::uint32_t oidValue) {
    return pbeCrypt(false, data, len, out, password, salt, iterations, oidValue);
}

int PKCS5Encrypt(const unsigned char *data, std::uint32_t len, ASNBuffer *out, const ITEM *password,
                 const unsigned char *salt, std::uint32_t iterations, std::uint32_t oidValue) {
    return pbeCrypt(true, data, len, out, password, salt, iterations, oidValue);
}

// Expects a SEQUENCE of algorithm and OCTET STRING, where the algorithm holds an identifier and a
// SEQUENCE of salt and count. An unknown scheme is reported as unsupported, and a wrong shape as a
// bad argument.
int PKCS5DecryptASN(const ASNElement *element, const ITEM *password, ASNBuffer *out) {
    if (!isSequence(element) || !password || !out)
        return ASN_ERR_ARGUMENT;
    const ASNElement *algorithm = ASNAccessElement(element, 1);
    const ASNElement *encrypted = ASNAccessElement(element, 2);
    if (!isSequence(algorithm) || !encrypted || ASNRealType(encrypted) != ASN_OCTET_STRING)
        return ASN_ERR_ARGUMENT;
    std::uint32_t oid = 0;
    int status = ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(algorithm, 1), &oid);
    if (status == ASN_ERR_UNKNOWN_OID || (!status && oid != OID_PBE_MD5_DES))
        return ASN_ERR_UNSUPPORTED; // MD2 included: this OpenSSL has none
    if (status)
        return ASN_ERR_ARGUMENT;
    const ASNElement *params = ASNAccessElement(algorithm, 2);
    // These lookups accept null params; the shape is checked just below, before salt or count is
    // used.
    const ASNElement *salt = ASNAccessElement(params, 1);
    const ASNElement *count = ASNAccessElement(params, 2);
    std::uint32_t iterations = 0;
    // Exactly 8 salt bytes, because PKCS5IteratePassword reads that many without being told a
    // length.
    if (!isSequence(params) || !salt || ASNRealType(salt) != ASN_OCTET_STRING || salt->contents.length != 8 ||
        !count || ASNRealType(count) != ASN_INTEGER || ASNINTEGERToUint32(count, &iterations))
        return ASN_ERR_ARGUMENT;
    return PKCS5Decrypt(encrypted->contents.data, encrypted->contents.length, out, password,
                        salt->contents.data, iterations, oid);
}

// Reads the count without decrypting or limiting it. The signed 64-bit result lets a caller see
// negative or huge counts that ASNINTEGERToUint32 would refuse.
int PKCS5IterationCount(const ASNElement *element, std::int64_t *count) {
    if (!isSequence(element) || !count)
        return ASN_ERR_ARGUMENT;
    const ASNElement *algorithm = ASNAccessElement(element, 1);
    const ASNElement *params = isSequence(algorithm) ? ASNAccessElement(algorithm, 2) : nullptr;
    const ASNElement *integer = isSequence(params) ? ASNAccessElement(params, 2) : nullptr;
    if (!integer || ASNRealType(integer) != ASN_INTEGER)
        return ASN_ERR_ARGUMENT;
    const ASNBuffer &c = integer->contents;
    bool negative = c.length && (c.data[0] & 0x80);
    // Two's complement, big-endian; more than eight significant bytes saturate.
    std::uint32_t first = 0;
    // Skips bytes that merely repeat the sign but keeps the last one. For 00 00 03 E8, first
    // becomes 2 and the result is 1000.
    while (first + 1 < c.length && c.data[first] == (negative ? 0xFF : 0x00))
        ++first;
    if (c.length - first > 8) {
        *count = negative ? INT64_MIN : INT64_MAX;
        return 0;
    }
    // Starting from all ones extends the sign of a short negative number: FE shifts in to give -2.
    std::uint64_t v = negative ? ~std::uint64_t{0} : 0;
    for (std::uint32_t i = first; i < c.length; ++i)
        v = (v << 8) | c.data[i];
    // Eight significant bytes can still exceed the signed maximum, as with 00 80 followed by seven
    // zero bytes.
    if (!negative && v > static_cast<std::uint64_t>(INT64_MAX))
        v = static_cast<std::uint64_t>(INT64_MAX);
    *count = static_cast<std::int64_t>(v);
    return 0;
}

// Builds the structure PKCS5DecryptASN reads. Encryption comes before any change to the element,
// so a failure there leaves it as it was.
int PKCS5EncryptASN(const ITEM *data, const ITEM *password, ASNElement *element, B_ALGORITHM_OBJ random) {
    if (!data || !password || !element || !random)
        return ASN_ERR_ARGUMENT;
    const std::uint32_t iterations = 5;
    unsigned char salt[8];
    // A new salt for each call makes the same data and password give different output.
    int status = B_GenerateRandomBytes(random, salt, sizeof salt);
    BufferGuard encrypted;
    if (!status)
        status = PKCS5Encrypt(data->data, data->len, &encrypted.buffer, password, salt, iterations,
                              OID_PBE_MD5_DES);
    if (!status)
        status = ASNAllocateSequence(element, 2);
    // Reached even after a failure, which is harmless: ASNAccessElement gives null where there is
    // no child, and the steps using it are skipped.
    ASNElement *algorithm = ASNAccessElement(element, 1);
    if (!status)
        status = ASNAllocateSequence(algorithm, 2);
    if (!status)
        status = ASNOIDValueToOBJECT_IDENTIFIER(ASNAccessElement(algorithm, 1), OID_PBE_MD5_DES);
    ASNElement *params = ASNAccessElement(algorithm, 2);
    if (!status)
        status = ASNAllocateSequence(params, 2);
    if (!status)
        status = ASNDataToOCTET_STRING(ASNAccessElement(params, 1), salt, sizeof salt);
    // Must be the same count the encryption used, or the data cannot be decrypted.
    if (!status)
        status = ASNUint32ToINTEGER(ASNAccessElement(params, 2), iterations);
    if (!status)
        status = ASNDataToOCTET_STRING(ASNAccessElement(element, 2), encrypted.buffer.data,
                                       encrypted.buffer.length);
    return status;
}

// Builds the tree, encodes it into out and frees it; the caller then releases out.
int PKCS5EncryptDER(const ITEM *data, const ITEM *password, ASNBuffer *out, B_ALGORITHM_OBJ random) {
    if (!out)
        return ASN_ERR_ARGUMENT;
    ElementGuard tree;
    int status = ASNAllocateElement(&tree.element);
    if (!status)
        status = PKCS5EncryptASN(data, password, tree.element, random);
    return status ? status : ASNEncodeDER(tree.element, out);
}

// Produces three children: the signed part, the algorithm and the signature as a BIT STRING. The
// caller's element is only copied, so it keeps its own place and owner. signedElement must start
// empty.
int PKCSSignElement(const ASNElement *element, B_KEY_OBJ key, ASNElement *signedElement) {
    if (!element || !key || !signedElement)
        return ASN_ERR_ARGUMENT;
    ElementGuard copy;
    BufferGuard der, signature;
    int status = ASNCopyElement(element, &copy.element);
    if (!status)
        status = ASNEncodeDER(copy.element, &der.buffer);
    if (!status)
        status = SignData(der.buffer.data, der.buffer.length, key, OID_SHA256_WITH_RSA, &signature.buffer);
    // Two children for now: an empty first one, replaced below, and the algorithm. The signature
    // is appended as the third.
    if (!status)
        status = ASNAllocateSequence(signedElement, 2);
    // Must name the same algorithm as the SignData call, since PKCSCheckSignature picks its method
    // from here.
    if (!status)
        status = setAlgorithm(ASNAccessElement(signedElement, 2), OID_SHA256_WITH_RSA);
    // Not part of a tree until the end, so the failure path has to free it separately.
    ASNElement *bits = nullptr;
    if (!status)
        status = ASNAllocateElement(&bits);
    if (!status)
        status = ASNDataToBIT_STRING(bits, signature.buffer.data, signature.buffer.length);
    if (status) {
        ASNFreeElement(bits);
        return status;
    }
    // The copy takes the first place: the signed part exactly as it was signed.
    ASNElement *first = signedElement->firstChild;
    // The copy takes over the link to the algorithm before the guard lets go of it. Freeing the
    // empty first child afterwards does not touch its siblings.
    signedElement->firstChild = copy.element;
    copy.element->nextSibling = first->nextSibling;
    copy.element = nullptr;
    ASNFreeElement(first);
    ASNAddElement(signedElement, bits);
    return 0;
}

// Builds version 0, subject, public key and optional attributes, then signs them. The inputs are
// copied, so they remain the caller's.
int PKCS10EncodeRequest(const ASNElement *subject, const ASNElement *attributes, B_KEY_OBJ key,
                        ASNElement *request) {
    if (!subject || !key || !request)
        return ASN_ERR_ARGUMENT;
    ElementGuard info;
    int status = ASNAllocateElement(&info.element);
    if (!status)
        status = ASNAllocateSequence(info.element, 2);
    if (!status)
        status = ASNUint32ToINTEGER(ASNAccessElement(info.element, 1), 0);
    // The subject's copy takes the second place.
    ASNElement *name = nullptr;
    if (!status)
        status = ASNCopyElement(subject, &name);
    if (!status) {
        ASNElement *placeholder = ASNAccessElement(info.element, 2);
        // The placeholder was the last child and the copy has no sibling, so a single link changes
        // and nothing is lost. Freeing comes after unlinking.
        info.element->firstChild->nextSibling = name;
        ASNFreeElement(placeholder);
    }
    ASNElement *keyInfo = nullptr;
    if (!status)
        status = ASNAllocateElement(&keyInfo);
    if (!status) {
        // Attached before it is filled, so the guard on info frees it if a later step fails.
        ASNAddElement(info.element, keyInfo);
        status = ASNAllocateSequence(keyInfo, 2);
    }
    if (!status)
        status = setAlgorithm(ASNAccessElement(keyInfo, 1), OID_RSA_ENCRYPTION);
    if (!status)
        status = PKCS1EncodePublicKeyAsBIT_STRIN(key, ASNAccessElement(keyInfo, 2));
    if (!status && attributes) {
        ASNElement *tagged = nullptr;
        status = ASNCopyElement(attributes, &tagged);
        if (!status) {
            // Marks the copy as context tag 0 in place of its own tag. Without attributes this
            // element is left out altogether.
            tagged->tagClass = ASN_CONTEXT;
            tagged->tagged = 1;
            tagged->tagNumber = 0;
            tagged->underlyingType = ASN_SEQUENCE; // written constructed
            ASNAddElement(info.element, tagged);
        }
    }
    return status ? status : PKCSSignElement(info.element, key, request);
}

// Gives the modulus size in bytes without leading zeros: 00 followed by 128 bytes counts as 128. A
// modulus of zeros alone gives 0.
int RSAKeyLength(B_KEY_OBJ key, std::uint32_t *length) {
    void *info = nullptr;
    if (!length)
        return ASN_ERR_ARGUMENT;
    int status = B_GetKeyInfo(&info, key, KI_RSAPublic);
    if (status)
        return status;
    const ITEM &modulus = static_cast<A_RSA_KEY *>(info)->modulus;
    std::uint32_t len = modulus.len;
    for (std::uint32_t i = 0; i < modulus.len && modulus.data[i] == 0; ++i)
        --len;
    *length = len;
    return 0;
}

// The signature is returned in a buffer the caller must free. On failure out is not written.
int SignData(const unsigned char *data, std::uint32_t len, B_KEY_OBJ key, std::uint32_t algorithm,
             ASNBuffer *out) {
    B_INFO_TYPE type = signatureType(algorithm);
    if (!type)
        return ASN_ERR_UNSUPPORTED;
    if (!out || (!data && len))
        return ASN_ERR_ARGUMENT;
    std::uint32_t modulus = 0;
    // An RSA signature is as long as the modulus, so this sizes the buffer.
    int status = RSAKeyLength(key, &modulus);
    BufferGuard signature;
    if (!status)
        status = AllocateBuffer(&signature.buffer, modulus);
    B_ALGORITHM_OBJ signer = nullptr;
    if (!status)
        status = B_CreateAlgorithmObject(&signer);
    if (!status)
        status = B_SetAlgorithmInfo(signer, type, nullptr);
    if (!status)
        status = B_SignInit(signer, key);
    if (!status)
        status = B_SignUpdate(signer, data, len);
    unsigned int produced = 0;
    if (!status)
        status = B_SignFinal(signer, signature.buffer.data, &produced, signature.buffer.length);
    B_DestroyAlgorithmObject(&signer);
    if (status)
        return status;
    // The length becomes what the kit produced, and the buffer then moves to out; clearing the
    // guard keeps it from being freed here.
    signature.buffer.length = produced;
    *out = signature.buffer;
    ZeroBuffer(&signature.buffer);
    return 0;
}

// Returns 0 only if the kit accepts the signature. Unlike SignData, it checks for a null key
// itself.
int CheckSignature(const unsigned char *data, std::uint32_t len, B_KEY_OBJ key, std::uint32_t algorithm,
                   const unsigned char *signature, std::uint32_t signatureLen) {
    B_INFO_TYPE type = signatureType(algorithm);
    if (!type)
        return ASN_ERR_UNSUPPORTED;
    if ((!data && len) || !key || (!signature && signatureLen))
        return ASN_ERR_ARGUMENT;
    B_ALGORITHM_OBJ verifier = nullptr;
    int status = B_CreateAlgorithmObject(&verifier);
    if (!status)
        status = B_SetAlgorithmInfo(verifier, type, nullptr);
    if (!status)
        status = B_VerifyInit(verifier, key);
    if (!status)
        status = B_VerifyUpdate(verifier, data, len);
    if (!status)
        status = B_VerifyFinal(verifier, signature, signatureLen);
    B_DestroyAlgorithmObject(&verifier);
    // Both kit codes mean the signature did not match or had the wrong form, so they become one
    // answer. Other errors pass through, letting callers tell a bad signature from a check that
    // could not be completed.
    return status == BE_SIGNATURE || status == BE_SIGNATURE_FORMAT ? ASN_ERR_BAD_SIGNATURE : status;
}

// Reads the identifier next to the signature, child 2, not one within the signed part. A known
// number is returned even if it is no signature method; PKCSCheckSignature tests that.
int PKCSSignatureAlgorithm(const ASNElement *signedElement, std::uint32_t *algorithm) {
    if (!isSequence(signedElement) || !algorithm)
        return ASN_ERR_ARGUMENT;
    const ASNElement *id = ASNAccessElement(signedElement, 2);
    if (!isSequence(id))
        return ASN_ERR_ARGUMENT;
    int status = ASNOBJECT_IDENTIFIERToOIDValue(ASNAccessElement(id, 1), algorithm);
    return status == ASN_ERR_UNKNOWN_OID ? ASN_ERR_UNSUPPORTED : status;
}

// Works on the three-part form PKCSSignElement builds.
int PKCSCheckSignature(const ASNElement *signedElement, B_KEY_OBJ key) {
    std::uint32_t algorithm = 0;
    int status = PKCSSignatureAlgorithm(signedElement, &algorithm);
    if (status)
        return status;
    // Tested before the signature is read, so an unsupported method is reported as such even if
    // the BIT STRING is malformed.
    if (!signatureType(algorithm))
        return ASN_ERR_UNSUPPORTED;
    const ASNElement *bits = ASNAccessElement(signedElement, 3);
    const unsigned char *signature = nullptr;
    std::uint32_t signatureLen = 0;
    if (!bits || ASNRealType(bits) != ASN_BIT_STRING)
        return ASN_ERR_ARGUMENT;
    status = ASNBIT_STRINGToData(bits, &signature, &signatureLen);
    if (status)
        return status;
    // The signed part is written again as DER: the signature covers its DER form.
    ElementGuard copy;
    BufferGuard der;
    // Child 1 exists here because child 2 was found above. The pointers into the signature stay
    // valid, as signedElement itself is not changed.
    status = ASNCopyElement(ASNAccessElement(signedElement, 1), &copy.element);
    if (!status)
        status = ASNEncodeDER(copy.element, &der.buffer);
    if (!status)
        status = CheckSignature(der.buffer.data, der.buffer.length, key, algorithm, signature, signatureLen);
    return status;
}
