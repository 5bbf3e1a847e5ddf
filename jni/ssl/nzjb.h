// The crypto helpers over the kit that the CryptoUtils natives and the random callbacks use:
// algorithm holders, one-shot digests, the password-style DES key derivation, one-call encryption
// and decryption, RC4 set-up and the random object.
#pragma once

#include "jni/ssl/nzjh.h"
#include "platform/cryptokit/CryptoKit.h"

#include <memory>
#include <mutex>

namespace fernssl {

// Holder kinds.
enum : int { nzjbMD5Kind = 0, nzjbSHA1Kind = 1, nzjbDESPadKind = 2, nzjbRC4Kind = 3 };
// Holder directions.
enum : int { nzjbEncrypt = 0, nzjbDecrypt = 1 };

// One kit algorithm object with what it was made from. Destroying it destroys the kit objects and
// wipes the IV.
struct nzjbAlgo {
    B_ALGORITHM_OBJ algorithm = nullptr;
    int kind = 0;
    B_INFO_TYPE infoType{};
    unsigned char iv[8] = {};
    int direction = nzjbEncrypt;
    B_KEY_OBJ key = nullptr;
    // Serialises the calls of Java threads that share one holder: a kit object has one state.
    std::mutex lock;

    nzjbAlgo() = default;
    nzjbAlgo(const nzjbAlgo &) = delete;
    nzjbAlgo &operator=(const nzjbAlgo &) = delete;
    ~nzjbAlgo();
};
using nzjbAlgoPtr = std::unique_ptr<nzjbAlgo>;

// A fresh, empty holder; null when out of memory.
nzjbAlgoPtr nzjbAA_AlgoAlloc();
// Releases the holder and clears the caller's pointer.
void nzjbAF_AlgoFree(nzjbAlgoPtr &holder);

// Results are 0 or a kit code; -1 for a missing argument or memory.
int nzjbDI_DigestInit(nzjbAlgo *holder);
int nzjbDU_DigestUpdate(nzjbAlgo *holder, const unsigned char *data, std::size_t len);
int nzjbDF_DigestFinal(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen);
// One-shot digests; out holds the digest, or is emptied on failure.
int nzjbSHA1(const unsigned char *data, std::size_t len, UB1Bytes &out);
int nzjbMD5(const unsigned char *data, std::size_t len, UB1Bytes &out);

int nzjbKO_KeyObject(B_KEY_OBJ *key, B_KEY_INFO_TYPE infoType, const void *info);
// Init, update and final by the holder's direction. A failed init destroys the holder's kit object;
// a failed update or final leaves it ready for a new message.
int nzjbCI_CryptInit(nzjbAlgo *holder);
int nzjbCU_CryptUpdate(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                       const unsigned char *in, unsigned int inLen);
int nzjbCF_CryptFinal(nzjbAlgo *holder, unsigned char *out, unsigned int *outLen, unsigned int maxOut);
// One whole message through an initialised holder; the holder is ready for the next message.
int nzjbC_Crypt(nzjbAlgo *holder, const unsigned char *in, std::size_t len, UB1Bytes &out);

// Key derivation: key material = MD5(SHA-1(text followed by the common key)); DES key bytes 0-7,
// IV bytes 8-15.
int nzjbGDK_GenDESKey(const unsigned char *text, std::size_t textLen, const unsigned char *commonKey,
                      std::size_t keyLen, nzjbAlgoPtr &encrypt, nzjbAlgoPtr &decrypt);
int nzjbGSDK_GenStaticDESKey(const unsigned char *text, std::size_t textLen, const unsigned char *commonKey,
                             std::size_t keyLen, UB1Bytes &material);
// A DES-CBC-with-padding holder from 16 bytes of key material, initialised for the direction.
int nzjbSA_Setup_Algo(const unsigned char *material, std::size_t len, nzjbAlgoPtr &holder, int direction);
// RC4 holders keyed with MD5(SHA-1(input)).
int nzjbRC4I_RC4_Init(const unsigned char *input, std::size_t len, nzjbAlgoPtr &encrypt,
                      nzjbAlgoPtr &decrypt);

// Fills the buffer with bytes from the operating system's generator.
int nzjb_genseed(std::size_t size, unsigned char *buffer);
// A random object ready to give bytes; null on failure.
int nzjbGRO_Get_Random_Object(B_ALGORITHM_OBJ *object);
int nzjbrandom(unsigned char *buffer, std::size_t len, B_ALGORITHM_OBJ object);

} // namespace fernssl
