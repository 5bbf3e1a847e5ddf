// The crypto helpers: holders of kit algorithm objects, digests, DES key derivation and one-call
// message encryption, RC4 holders and the random object.
#include "jni/ssl/nzjb.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace fernssl {

namespace {

// Any kind other than the three named here counts as RC4, so a new holder kind needs its own case.
B_INFO_TYPE infoTypeOf(int kind) {
    switch (kind) {
    case nzjbMD5Kind:
        return AI_MD5;
    case nzjbSHA1Kind:
        return AI_SHA1;
    case nzjbDESPadKind:
        return AI_DES_CBCPadIV8;
    default:
        return AI_RC4;
    }
}

// Runs init, update and final on a holder that lives only for this call. Because out is emptied
// first, data must not point into out. Null data is accepted only with length 0, which gives the
// digest of the empty message.
int oneShotDigest(int kind, const unsigned char *data, std::size_t len, UB1Bytes &out) {
    out = UB1Bytes();
    if (!data && len)
        return -1;
    nzjbAlgo holder;
    holder.kind = kind;
    int status = nzjbDI_DigestInit(&holder);
    if (!status)
        status = nzjbDU_DigestUpdate(&holder, data, len);
    // Sized for SHA-1, the longer of the two digests; MD5 fills 16 of the 20 bytes and digestLen
    // says how many count.
    unsigned char digest[20];
    unsigned int digestLen = 0;
    if (!status)
        status = nzjbDF_DigestFinal(&holder, digest, &digestLen);
    if (!status)
        out = UB1Bytes(digest, digestLen);
    OPENSSL_cleanse(digest, sizeof digest);
    return status;
}

// A holder of the kind, keyed with the key info, initialised for the direction.
int makeHolder(int kind, int direction, B_KEY_INFO_TYPE keyType, const void *keyInfo, const unsigned char *iv,
               nzjbAlgoPtr &out) {
    // The caller's pointer is cleared at once and set only after every step has worked, so out is
    // either a ready holder or null. When iv is given, 8 bytes are read from it; RC4 passes null.
    out.reset();
    nzjbAlgoPtr holder = nzjbAA_AlgoAlloc();
    if (!holder)
        return -1;
    holder->kind = kind;
    holder->infoType = infoTypeOf(kind);
    holder->direction = direction;
    if (iv)
        std::memcpy(holder->iv, iv, 8);
    // The key object must exist before nzjbCI_CryptInit, which hands it to the kit.
    int status = nzjbKO_KeyObject(&holder->key, keyType, keyInfo);
    if (!status)
        status = nzjbCI_CryptInit(holder.get());
    // The kit copied the key at init; the key object is not needed any more.
    B_DestroyKeyObject(&holder->key);
    if (!status)
        out = std::move(holder);
    return status;
}

// The 16 bytes MD5(SHA-1(first followed by second)).
int deriveMaterial(const unsigned char *first, std::size_t firstLen, const unsigned char *second,
                   std::size_t secondLen, UB1Bytes &material) {
    // Both parts are joined in one buffer. With 5 bytes in first and 3 in second, second lands at
    // offset 5, SHA-1 turns the 8 bytes into 20, and MD5 turns those into the 16 bytes of
    // material.
    UB1Bytes input;
    input.resize(firstLen + secondLen);
    // Zero lengths skip the copy because memcpy must not be given a null pointer, even for no
    // bytes; the RC4 set-up passes null as second.
    if (firstLen)
        std::memcpy(input.data(), first, firstLen);
    if (secondLen)
        std::memcpy(input.data() + firstLen, second, secondLen);
    UB1Bytes d1;
    int status = nzjbSHA1(input.data(), input.size(), d1);
    if (!status)
        status = nzjbMD5(d1.data(), d1.size(), material);
    return status;
}

} // namespace

// Also runs for half-built holders that makeHolder drops after a failed step. The IV is cleared
// with OPENSSL_cleanse because a compiler may remove a plain memset of memory that is about to go
// away.
nzjbAlgo::~nzjbAlgo() {
    B_DestroyAlgorithmObject(&algorithm);
    B_DestroyKeyObject(&key);
    OPENSSL_cleanse(iv, sizeof iv);
}

nzjbAlgoPtr nzjbAA_AlgoAlloc() {
    return nzjbAlgoPtr(new (std::nothrow) nzjbAlgo);
}

void nzjbAF_AlgoFree(nzjbAlgoPtr &holder) {
    holder.reset();
}

// Must come before update and final, and kind must be set before it. Calling it again destroys the
// previous kit object and starts a new digest. Unlike nzjbCI_CryptInit, a failure here leaves the
// kit object in the holder, for the next init or the destructor to destroy.
int nzjbDI_DigestInit(nzjbAlgo *holder) {
    if (!holder)
        return -1;
    holder->infoType = infoTypeOf(holder->kind);
    B_DestroyAlgorithmObject(&holder->algorithm);
    int status = B_CreateAlgorithmObject(&holder->algorithm);
    if (!status)
        status = B_SetAlgorithmInfo(holder->algorithm, holder->infoType, nullptr);
    if (!status)
        status = B_DigestInit(holder->algorithm);
    return status;
}

int nzjbDU_DigestUpdate(nzjbAlgo *holder, const unsigned char *data, std::size_t len) {
    if (!holder)
        return -1;
    return B_DigestUpdate(holder->algorithm, data, static_cast<unsigned int>(len));
}

// The buffer must have room for 20 bytes whichever digest is used, since that is the capacity told
// to the kit.
int nzjbDF_DigestFinal(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen) {
    if (!holder)
        return -1;
    // For a cipher holder this reports success but writes neither out nor outLen, so callers
    // should set the length to 0 beforehand, as oneShotDigest does.
    if (holder->kind != nzjbMD5Kind && holder->kind != nzjbSHA1Kind)
        return 0;
    return B_DigestFinal(holder->algorithm, out, outLen, 20);
}

int nzjbSHA1(const unsigned char *data, std::size_t len, UB1Bytes &out) {
    return oneShotDigest(nzjbSHA1Kind, data, len, out);
}

int nzjbMD5(const unsigned char *data, std::size_t len, UB1Bytes &out) {
    return oneShotDigest(nzjbMD5Kind, data, len, out);
}

// Overwrites *key without destroying what it held, so a live key object must be destroyed first.
// On success the caller owns the new one; on failure it is destroyed here.
int nzjbKO_KeyObject(B_KEY_OBJ *key, B_KEY_INFO_TYPE infoType, const void *info) {
    if (!key)
        return -1;
    int status = B_CreateKeyObject(key);
    if (!status)
        status = B_SetKeyInfo(*key, infoType, info);
    if (status)
        B_DestroyKeyObject(key);
    return status;
}

// Expects infoType, direction, key and, for DES, iv to be set already. The key object has to be
// live during this call, though makeHolder destroys it right afterwards.
int nzjbCI_CryptInit(nzjbAlgo *holder) {
    if (!holder)
        return -1;
    B_DestroyAlgorithmObject(&holder->algorithm);
    int status = B_CreateAlgorithmObject(&holder->algorithm);
    // Only the DES kind takes an IV as its parameter; RC4 gets null.
    if (!status)
        status = B_SetAlgorithmInfo(holder->algorithm, holder->infoType,
                                    holder->infoType == AI_DES_CBCPadIV8 ? holder->iv : nullptr);
    if (!status)
        status = holder->direction == nzjbEncrypt ? B_EncryptInit(holder->algorithm, holder->key)
                                                  : B_DecryptInit(holder->algorithm, holder->key);
    // A null algorithm is how update and final recognise a holder that is not initialised and
    // answer -1.
    if (status)
        B_DestroyAlgorithmObject(&holder->algorithm);
    return status;
}

int nzjbCU_CryptUpdate(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                       const unsigned char *in, unsigned int inLen) {
    if (!holder || !holder->algorithm)
        return -1;
    // A failed step leaves the kit object at its key and IV, so one bad message does not spoil
    // the holder for the messages after it.
    return holder->direction == nzjbEncrypt
               ? B_EncryptUpdate(holder->algorithm, out, outLen, maxOut, in, inLen)
               : B_DecryptUpdate(holder->algorithm, out, outLen, maxOut, in, inLen);
}

int nzjbCF_CryptFinal(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen, unsigned int maxOut) {
    if (!holder || !holder->algorithm)
        return -1;
    return holder->direction == nzjbEncrypt ? B_EncryptFinal(holder->algorithm, out, outLen, maxOut)
                                            : B_DecryptFinal(holder->algorithm, out, outLen, maxOut);
}

// Does not take holder->lock: threads sharing a holder must hold it around the whole call, or the
// update of one message could mix with the final of another. As out is emptied first, in must not
// point into it.
int nzjbC_Crypt(nzjbAlgo *holder, const unsigned char *in, std::size_t len, UB1Bytes &out) {
    out = UB1Bytes();
    // The limit keeps len + 8 within unsigned int: 0x7FFFFFF0 + 8 is 0x7FFFFFF8.
    if (!holder || (!in && len) || len > 0x7FFFFFF0u)
        return -1;
    UB1Bytes buffer;
    // DES padding adds 1 to 8 bytes, so 8 spare bytes are enough: 13 bytes encrypt to 16, and 16
    // bytes to 24.
    buffer.resize(len + 8);
    unsigned int updated = 0, finished = 0;
    auto capacity = static_cast<unsigned int>(buffer.size());
    int status =
        nzjbCU_CryptUpdate(holder, buffer.data(), &updated, capacity, in, static_cast<unsigned int>(len));
    if (!status)
        status = nzjbCF_CryptFinal(holder, buffer.data() + updated, &finished, capacity - updated);
    // Partial output stays in the local buffer, so after a failure out is empty.
    if (status)
        return status;
    // Cuts the buffer to what was written: if update gives 8 bytes and final 8 more, 16 remain of
    // the 21 reserved for a 13-byte message.
    buffer.resize(updated + finished);
    out = std::move(buffer);
    return 0;
}

// Both holders come from the same material, so what one encrypts the other decrypts. The caller
// gets both or neither: if the second set-up fails, the first holder is released too.
int nzjbGDK_GenDESKey(const unsigned char *text, std::size_t textLen, const unsigned char *commonKey,
                      std::size_t keyLen, nzjbAlgoPtr &encrypt, nzjbAlgoPtr &decrypt) {
    encrypt.reset();
    decrypt.reset();
    UB1Bytes material;
    int status = nzjbGSDK_GenStaticDESKey(text, textLen, commonKey, keyLen, material);
    if (!status)
        status = nzjbSA_Setup_Algo(material.data(), material.size(), encrypt, nzjbEncrypt);
    if (!status)
        status = nzjbSA_Setup_Algo(material.data(), material.size(), decrypt, nzjbDecrypt);
    if (status) {
        encrypt.reset();
        decrypt.reset();
    }
    return status;
}

int nzjbGSDK_GenStaticDESKey(const unsigned char *text, std::size_t textLen, const unsigned char *commonKey,
                             std::size_t keyLen, UB1Bytes &material) {
    material = UB1Bytes();
    if ((!text && textLen) || (!commonKey && keyLen))
        return -1;
    return deriveMaterial(text, textLen, commonKey, keyLen, material);
}

// The length must be exactly 16, the size of an MD5 digest: bytes 0-7 become the key, and material
// + 8 passes bytes 8-15 as the IV.
int nzjbSA_Setup_Algo(const unsigned char *material, std::size_t len, nzjbAlgoPtr &holder, int direction) {
    if (!material || len != 16)
        return -1;
    return makeHolder(nzjbDESPadKind, direction, KI_DES8Strong, material, material + 8, holder);
}

int nzjbRC4I_RC4_Init(const unsigned char *input, std::size_t len, nzjbAlgoPtr &encrypt,
                      nzjbAlgoPtr &decrypt) {
    encrypt.reset();
    decrypt.reset();
    if (!input && len)
        return -1;
    UB1Bytes material;
    int status = deriveMaterial(input, len, nullptr, 0, material);
    // The item only points into material, which therefore has to outlive both makeHolder calls. If
    // the derivation failed, the item is never used.
    ITEM item{material.data(), static_cast<unsigned int>(material.size())};
    if (!status)
        status = makeHolder(nzjbRC4Kind, nzjbEncrypt, KI_Item, &item, nullptr, encrypt);
    if (!status)
        status = makeHolder(nzjbRC4Kind, nzjbDecrypt, KI_Item, &item, nullptr, decrypt);
    if (status) {
        encrypt.reset();
        decrypt.reset();
    }
    return status;
}

// Makes a random object for this one call and destroys it before returning. If that object cannot
// be made, the buffer holds only zeros, so callers must check the status before using the bytes.
int nzjb_genseed(std::size_t size, unsigned char *buffer) {
    if (!buffer)
        return -1;
    // The bytes come straight from the system generator: a seed made from the clock and a
    // world-readable file would be guessable.
    std::memset(buffer, 0, size);
    B_ALGORITHM_OBJ random = nullptr;
    int status = nzjbGRO_Get_Random_Object(&random);
    if (!status)
        status = nzjbrandom(buffer, size, random);
    B_DestroyAlgorithmObject(&random);
    return status;
}

// The object is built in a local and handed over only once it is initialised. On success the
// caller owns it and must destroy it, as nzjb_genseed does.
int nzjbGRO_Get_Random_Object(B_ALGORITHM_OBJ *object) {
    if (!object)
        return -1;
    *object = nullptr;
    B_ALGORITHM_OBJ random = nullptr;
    int status = B_CreateAlgorithmObject(&random);
    if (!status)
        status = B_SetAlgorithmInfo(random, AI_MD5Random, nullptr);
    if (!status)
        status = B_RandomInit(random);
    if (status) {
        B_DestroyAlgorithmObject(&random);
        return status;
    }
    *object = random;
    return 0;
}

int nzjbrandom(unsigned char *buffer, std::size_t len, B_ALGORITHM_OBJ object) {
    // The kit takes an unsigned int length, so larger requests are refused instead of being cut:
    // 0x100000001 would otherwise ask for just 1 byte and leave the rest unfilled.
    if ((!buffer && len) || !object || len > 0xFFFFFFFFu)
        return -1;
    return B_GenerateRandomBytes(object, buffer, static_cast<unsigned int>(len));
}

} // namespace fernssl
