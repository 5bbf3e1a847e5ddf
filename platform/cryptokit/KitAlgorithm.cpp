// The kit's algorithm objects: digests, DES, triple-DES and RC4 ciphers, the random object, RSA
// signatures and Diffie-Hellman groups, each an OpenSSL EVP object fetched from the kit's own
// library context.
#include "platform/cryptokit/KitLibrary.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>
#include <vector>

using platform::kit::libraryContext;
using platform::kit::SecretBytes;

namespace {

// Runs each algorithm object as a small state machine over OpenSSL's EVP calls. B_SetAlgorithmInfo
// ties an object to one row of a method table; an init call checks the row's family, prepares the
// OpenSSL context and records a state; update and final calls work only in the state their init
// set. Encryption and decryption share helpers that take the direction as a state, and so do the
// two signature inits. After a final step a digest or cipher object is ready for another message,
// while signing and verifying need a new init. No call takes a lock, so threads sharing an object
// must take turns.
enum class Family { None, Digest, Cipher, Random, Signature, KeyAgree };

// What one info type stands for. The calls work from these columns and compare the type itself in
// few places, chiefly for RC4.
struct Method {
    B_INFO_TYPE type;
    Family family;
    const char *name; // OpenSSL's digest or cipher name; null for what is not offered
    bool padding;     // ciphers: PKCS #5 padding on
    // When set, the info pointer is required, 8 bytes are read from it, and B_GetAlgorithmInfo
    // gives those bytes back.
    bool takesIv;
};

// MD2 is built into no provider of this OpenSSL; its two info types are refused.
const Method methods[] = {
    {AI_SHA1, Family::Digest, "SHA1", false, false},
    {AI_MD5, Family::Digest, "MD5", false, false},
    {AI_MD2, Family::Digest, nullptr, false, false},
    {AI_DES_CBCPadIV8, Family::Cipher, "DES-CBC", true, true},
    {AI_DES_CBC_IV8, Family::Cipher, "DES-CBC", false, true},
    {AI_DES_EDE3_CBC_IV8, Family::Cipher, "DES-EDE3-CBC", false, true},
    {AI_RC4, Family::Cipher, "RC4", false, false},
    {AI_MD5Random, Family::Random, "", false, false},
    {AI_MD2WithRSAEncryption, Family::Signature, nullptr, false, false},
    {AI_MD5WithRSAEncryption, Family::Signature, "MD5", false, false},
    {AI_SHA1WithRSAEncryption, Family::Signature, "SHA1", false, false},
    {AI_SHA256WithRSAEncryption, Family::Signature, "SHA256", false, false},
    {AI_SHA384WithRSAEncryption, Family::Signature, "SHA384", false, false},
    {AI_SHA512WithRSAEncryption, Family::Signature, "SHA512", false, false},
    {AI_DHKeyAgree, Family::KeyAgree, "DH", false, false},
};

// Returns a pointer into the constant table, so an object can keep it for life without owning it.
const Method *findMethod(B_INFO_TYPE type) {
    for (const Method &m : methods)
        if (m.type == type)
            return &m;
    // Reached by a number cast to B_INFO_TYPE that no row lists; B_SetAlgorithmInfo refuses it.
    return nullptr;
}

// What an object is ready to do. Each direction has its own value, so an object set up to encrypt
// refuses a decrypt update, and one set up to sign refuses a verify update.
enum class State { Idle, Encrypt, Decrypt, Digest, Random, Sign, Verify, KeyAgree };

} // namespace

// One object serves every family, and its family decides which of the fields are filled.
struct KitAlgorithm {
    // Null until B_SetAlgorithmInfo succeeds and not changed after that, so an object keeps one
    // type for life.
    const Method *method = nullptr;
    State state = State::Idle;
    // Filled for the digest family alone; signatures give OpenSSL the digest's name instead.
    EVP_MD *md = nullptr;
    EVP_CIPHER *cipher = nullptr;
    // Used by digests and signatures: a digest object keeps one context across inits, a signature
    // init makes a new one.
    EVP_MD_CTX *mdContext = nullptr;
    EVP_CIPHER_CTX *cipherContext = nullptr;
    // Kept after the init because restartCipher loads it again after each CBC message.
    SecretBytes key;
    // Eight bytes for the DES types. It stays empty for RC4, and restartCipher then passes no IV.
    SecretBytes iv;
    // A Diffie-Hellman group: copies of the caller's prime and base, and the record handed back.
    std::vector<unsigned char> prime;
    std::vector<unsigned char> base;
    // Its items point into the two vectors above, so changing either vector means building this
    // record again.
    A_DH_KEY_AGREE_PARAMS group{};

    // OpenSSL's free functions accept null, so this works for any family and for an object that
    // was never set.
    ~KitAlgorithm() {
        EVP_MD_CTX_free(mdContext);
        EVP_CIPHER_CTX_free(cipherContext);
        EVP_MD_free(md);
        EVP_CIPHER_free(cipher);
    }
};

namespace {

// Guards the init calls: a null object, one without a type and one of another family all give
// false. Update and final calls need just the state, since only a matching init can have set it.
bool isA(B_ALGORITHM_OBJ algorithm, Family family) {
    return algorithm && algorithm->method && algorithm->method->family == family;
}

// Sets the cipher context to the object's key and IV: at init, and after each message's final step
// for the CBC ciphers.
bool restartCipher(KitAlgorithm *a, int encrypt) {
    // Sets the cipher and direction without a key, because the key length has to be settled before
    // the key is loaded.
    if (EVP_CipherInit_ex2(a->cipherContext, a->cipher, nullptr, nullptr, encrypt, nullptr) != 1)
        return false;
    // RC4 takes keys of varying length. Without this an 8-byte key would be read at OpenSSL's
    // default length of 16.
    if (a->method->type == AI_RC4 &&
        EVP_CIPHER_CTX_set_key_length(a->cipherContext, static_cast<int>(a->key.size())) != 1)
        return false;
    // With padding on, the final step fills up the last block: 7 bytes become 8, and 8 become 16.
    // With it off, a final step that finds 7 bytes left over fails.
    EVP_CIPHER_CTX_set_padding(a->cipherContext, a->method->padding ? 1 : 0);
    // The null cipher keeps the one chosen above; this call loads the key and puts the CBC
    // chaining back to the IV.
    return EVP_CipherInit_ex2(a->cipherContext, nullptr, a->key.data(),
                              a->iv.empty() ? nullptr : a->iv.data(), encrypt, nullptr) == 1;
}

// Shared by both cipher inits. A key that does not fit is refused before anything changes, so an
// earlier init stays in force.
int cipherInit(B_ALGORITHM_OBJ a, B_KEY_OBJ key, State state) {
    if (!isA(a, Family::Cipher) || !key)
        return BE_BAD_ARGUMENT;
    // 8 for DES-CBC and 24 for DES-EDE3-CBC; the RC4 test below does not use it.
    std::size_t need = EVP_CIPHER_get_key_length(a->cipher);
    // Both the kind and the length of the key must match. A KI_DES8 key offered to triple DES
    // fails on length, 8 against 24, while RC4 takes any KI_Item key that is not empty.
    bool keyFits =
        a->method->type == AI_RC4
            ? key->type == KI_Item && !key->secret.empty()
            : key->secret.size() == need &&
                  (need == 24 ? key->type == KI_24Byte : key->type == KI_DES8 || key->type == KI_DES8Strong);
    if (!keyFits)
        return BE_KEY_INFO;
    a->key.assign(key->secret.data(), key->secret.size());
    if (!a->cipherContext && !(a->cipherContext = EVP_CIPHER_CTX_new()))
        return BE_ALLOC;
    // A failure may leave the context half set, so the object goes back to Idle and refuses
    // updates until another init succeeds.
    if (!restartCipher(a, state == State::Encrypt ? 1 : 0)) {
        a->state = State::Idle;
        return BE_LIBRARY;
    }
    a->state = state;
    return 0;
}

// Encrypts or decrypts into a buffer of its own and copies the result out once its size is known.
// The count can differ from inLen: 7 bytes of DES give 0, and 9 more then give 16.
int cipherUpdate(B_ALGORITHM_OBJ a, State state, unsigned char *out, unsigned int *outLen,
                 unsigned int maxOut, const unsigned char *in, unsigned int inLen) {
    if (!a || !outLen || (!in && inLen))
        return BE_BAD_ARGUMENT;
    *outLen = 0;
    // A matching state also means the context exists, as only cipherInit sets the cipher states.
    if (a->state != state)
        return BE_NOT_INITIALIZED;
    // The extra room is for bytes held from earlier calls, which can make the output up to one
    // 8-byte block longer than the input.
    std::vector<unsigned char> buffer(inLen + 32);
    int produced = 0;
    if (EVP_CipherUpdate(a->cipherContext, buffer.data(), &produced, in, static_cast<int>(inLen)) != 1)
        return BE_LIBRARY;
    // The context has already taken the input here, so repeating the call with more room would
    // feed the same bytes twice; the message has to start again from an init. A null out is
    // accepted when there is nothing to write.
    if (static_cast<unsigned int>(produced) > maxOut || (produced && !out)) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return BE_OUTPUT_LEN;
    }
    // OpenSSL has finished reading the input by now, so out may be the same memory as in.
    std::memcpy(out, buffer.data(), static_cast<std::size_t>(produced));
    // The buffer holds plain text when decrypting. OPENSSL_cleanse is used since a compiler may
    // drop a plain memset on memory about to be freed.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    *outLen = static_cast<unsigned int>(produced);
    return 0;
}

// Ends the message, then prepares the next one whether or not this one succeeded, so a damaged
// message does not spoil the object.
int cipherFinal(B_ALGORITHM_OBJ a, State state, unsigned char *out, unsigned int *outLen,
                unsigned int maxOut) {
    if (!a || !outLen)
        return BE_BAD_ARGUMENT;
    *outLen = 0;
    if (a->state != state)
        return BE_NOT_INITIALIZED;
    // At most one 8-byte block comes out of the final step.
    unsigned char buffer[32];
    int produced = 0;
    int ok = EVP_CipherFinal_ex(a->cipherContext, buffer, &produced);
    int status = 0;
    // Covers both an incomplete block and padding that does not check out; the caller gets the
    // same code for either.
    if (ok != 1)
        status = BE_INPUT_LEN;
    else if (static_cast<unsigned int>(produced) > maxOut || (produced && !out))
        status = BE_OUTPUT_LEN;
    else {
        std::memcpy(out, buffer, static_cast<std::size_t>(produced));
        *outLen = static_cast<unsigned int>(produced);
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    // The next message starts again at the object's key and IV; RC4's key stream runs on.
    if (a->method->type != AI_RC4 && !restartCipher(a, state == State::Encrypt ? 1 : 0)) {
        a->state = State::Idle;
        // An error in the message itself is reported ahead of the failed restart.
        return status ? status : BE_LIBRARY;
    }
    return status;
}

// Shared by B_SignInit and B_VerifyInit. The digest comes from the object's table row and the key
// is handed to OpenSSL directly, so nothing is copied into the object's key field.
int signatureInit(B_ALGORITHM_OBJ a, B_KEY_OBJ key, State state) {
    if (!isA(a, Family::Signature) || !key)
        return BE_BAD_ARGUMENT;
    // Any RSA key can verify; signing needs one with its private part.
    if (!key->rsa || (state == State::Sign && !key->rsaPrivate))
        return BE_KEY_INFO;
    EVP_MD_CTX_free(a->mdContext);
    a->mdContext = EVP_MD_CTX_new();
    // Set before the steps that can fail, so a failed init cannot leave an earlier state standing
    // over a new context.
    a->state = State::Idle;
    if (!a->mdContext)
        return BE_ALLOC;
    // No padding is chosen here, so OpenSSL's default for RSA keys applies, PKCS #1 v1.5.
    int ok = state == State::Sign ? EVP_DigestSignInit_ex(a->mdContext, nullptr, a->method->name,
                                                          libraryContext(), nullptr, key->rsa, nullptr)
                                  : EVP_DigestVerifyInit_ex(a->mdContext, nullptr, a->method->name,
                                                            libraryContext(), nullptr, key->rsa, nullptr);
    if (ok != 1)
        return BE_LIBRARY;
    a->state = state;
    return 0;
}

// Whether OpenSSL takes the group as Diffie-Hellman domain parameters: a quick check (the prime's
// size and oddness, the base's range), not a primality test, which the group's publisher has done.
bool usableGroup(const KitAlgorithm *a) {
    constexpr unsigned int minimumPrimeBits = 2048; // what libssl's default security level asks of a group
    // Counts whole bytes: 128 bytes make 1024 bits and are refused. A leading zero byte would
    // inflate the count, so it is refused too; testing the size first keeps front() off an empty
    // vector. For a 256-byte prime an exponent length of 256 passes, 2048 does not, and 0, meaning
    // none given, passes.
    if (a->prime.size() * 8 < minimumPrimeBits || a->prime.front() == 0 ||
        a->group.exponentBits >= a->prime.size() * 8)
        return false;
    EVP_PKEY *pkey = platform::kit::dhGroupKey(libraryContext(), a->group);
    // A group that could not be built leaves check null, which makes the result false; the free
    // calls below accept null.
    EVP_PKEY_CTX *check = pkey ? EVP_PKEY_CTX_new_from_pkey(libraryContext(), pkey, nullptr) : nullptr;
    bool ok = check && EVP_PKEY_param_check_quick(check) == 1;
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_free(pkey);
    // A refused group leaves entries in the thread's OpenSSL error queue, where a later caller
    // could take them for its own failure.
    ERR_clear_error();
    return ok;
}

} // namespace

// Builds an EVP_PKEY that holds a group and no key pair. The caller owns the result and frees it
// with EVP_PKEY_free; null means some step failed.
EVP_PKEY *platform::kit::dhGroupKey(OSSL_LIB_CTX *library, const A_DH_KEY_AGREE_PARAMS &group) {
    // Reads the bytes as an unsigned big-endian number, the form in which the record holds them.
    BIGNUM *p = BN_bin2bn(group.prime.data, static_cast<int>(group.prime.len), nullptr);
    BIGNUM *g = BN_bin2bn(group.base.data, static_cast<int>(group.base.len), nullptr);
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *make = EVP_PKEY_CTX_new_from_name(library, "DH", nullptr);
    EVP_PKEY *key = nullptr;
    // The allocations above are all checked here, and the first step to fail skips the rest. An
    // exponent length of 0 is left out of the parameters, so OpenSSL settles the length itself.
    bool ok =
        p && g && build && make && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_P, p) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_G, g) == 1 &&
        (group.exponentBits == 0 || OSSL_PARAM_BLD_push_int(build, OSSL_PKEY_PARAM_DH_PRIV_LEN,
                                                            static_cast<int>(group.exponentBits)) == 1) &&
        (params = OSSL_PARAM_BLD_to_param(build)) && EVP_PKEY_fromdata_init(make) == 1 &&
        EVP_PKEY_fromdata(make, &key, EVP_PKEY_KEY_PARAMETERS, params) == 1;
    if (!ok) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    // Success and failure share this clean-up. The builder keeps only references to p and g until
    // the parameters are made, so neither number may be freed before that.
    EVP_PKEY_CTX_free(make);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(g);
    BN_free(p);
    return key;
}

// Uses the non-throwing new, so running out of memory comes back as a code and a null handle.
int B_CreateAlgorithmObject(B_ALGORITHM_OBJ *algorithm) {
    if (!algorithm)
        return BE_BAD_ARGUMENT;
    *algorithm = new (std::nothrow) KitAlgorithm;
    return *algorithm ? 0 : BE_ALLOC;
}

// Clearing the handle makes a second destroy through the same variable harmless; other copies of
// the handle are left dangling.
int B_DestroyAlgorithmObject(B_ALGORITHM_OBJ *algorithm) {
    if (!algorithm)
        return BE_BAD_ARGUMENT;
    delete *algorithm;
    *algorithm = nullptr;
    return 0;
}

// Can succeed once per object. A refused call leaves the object without a type, so it may be set
// again with other information.
int B_SetAlgorithmInfo(B_ALGORITHM_OBJ algorithm, B_INFO_TYPE infoType, const void *info) {
    if (!algorithm)
        return BE_BAD_ARGUMENT;
    const Method *method = findMethod(infoType);
    // Refuses an unknown type, a type listed without an OpenSSL name, and an object that already
    // has a type.
    if (!method || !method->name || algorithm->method)
        return BE_ALGORITHM_INFO;
    if (method->takesIv && !info)
        return BE_BAD_ARGUMENT;
    if (method->family == Family::Digest) {
        // The fetch gives the object a reference of its own, which the destructor releases.
        algorithm->md = EVP_MD_fetch(libraryContext(), method->name, nullptr);
        if (!algorithm->md)
            return BE_ALGORITHM_INFO;
    } else if (method->family == Family::Cipher) {
        algorithm->cipher = EVP_CIPHER_fetch(libraryContext(), method->name, nullptr);
        if (!algorithm->cipher)
            return BE_ALGORITHM_INFO;
        if (method->takesIv)
            algorithm->iv.assign(static_cast<const unsigned char *>(info), 8);
    } else if (method->family == Family::KeyAgree) {
        const auto *group = static_cast<const A_DH_KEY_AGREE_PARAMS *>(info);
        // Checks only that both numbers are present; whether the group is usable is left to
        // B_KeyAgreeInit.
        if (!group || !group->prime.data || !group->prime.len || !group->base.data || !group->base.len)
            return BE_BAD_ARGUMENT;
        algorithm->prime.assign(group->prime.data, group->prime.data + group->prime.len);
        algorithm->base.assign(group->base.data, group->base.data + group->base.len);
        // Built after both copies, because the items must point at the vectors' final storage and
        // not at the caller's bytes.
        algorithm->group = A_DH_KEY_AGREE_PARAMS{{algorithm->prime.data(), group->prime.len},
                                                 {algorithm->base.data(), group->base.len},
                                                 group->exponentBits};
    }
    // Written last, since a set method is what tells the other calls that the information is
    // complete.
    algorithm->method = method;
    return 0;
}

// Gives out a pointer into the object itself, so the caller must not free it or use it once the
// object is destroyed.
int B_GetAlgorithmInfo(void **info, B_ALGORITHM_OBJ algorithm, B_INFO_TYPE infoType) {
    if (!info || !algorithm)
        return BE_BAD_ARGUMENT;
    *info = nullptr;
    // Sharing a family is not enough: an AI_DES_CBCPadIV8 object refuses AI_DES_CBC_IV8. The
    // caller's pointer has been cleared by then.
    if (!algorithm->method || algorithm->method->type != infoType)
        return BE_ALGORITHM_INFO;
    if (algorithm->method->takesIv)
        *info = algorithm->iv.data();
    else if (algorithm->method->family == Family::KeyAgree)
        *info = &algorithm->group;
    return 0;
}

int B_KeyAgreeInit(B_ALGORITHM_OBJ algorithm) {
    if (!isA(algorithm, Family::KeyAgree))
        return BE_BAD_ARGUMENT;
    // Cleared first, so a refused group cannot keep the state of an earlier success.
    algorithm->state = State::Idle;
    if (!usableGroup(algorithm))
        return BE_ALGORITHM_INFO;
    algorithm->state = State::KeyAgree;
    return 0;
}

int B_EncryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key) {
    return cipherInit(algorithm, key, State::Encrypt);
}
int B_DecryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key) {
    return cipherInit(algorithm, key, State::Decrypt);
}

int B_EncryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                    const unsigned char *in, unsigned int inLen) {
    return cipherUpdate(algorithm, State::Encrypt, out, outLen, maxOut, in, inLen);
}
int B_DecryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut,
                    const unsigned char *in, unsigned int inLen) {
    return cipherUpdate(algorithm, State::Decrypt, out, outLen, maxOut, in, inLen);
}
int B_EncryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut) {
    return cipherFinal(algorithm, State::Encrypt, out, outLen, maxOut);
}
int B_DecryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut) {
    return cipherFinal(algorithm, State::Decrypt, out, outLen, maxOut);
}

// An init in the middle of a message drops what was hashed so far and starts a new digest on the
// same context.
int B_DigestInit(B_ALGORITHM_OBJ algorithm) {
    if (!isA(algorithm, Family::Digest))
        return BE_BAD_ARGUMENT;
    if (!algorithm->mdContext && !(algorithm->mdContext = EVP_MD_CTX_new()))
        return BE_ALLOC;
    if (EVP_DigestInit_ex2(algorithm->mdContext, algorithm->md, nullptr) != 1)
        return BE_LIBRARY;
    algorithm->state = State::Digest;
    return 0;
}

int B_DigestUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen) {
    if (!algorithm || (!in && inLen))
        return BE_BAD_ARGUMENT;
    if (algorithm->state != State::Digest)
        return BE_NOT_INITIALIZED;
    return EVP_DigestUpdate(algorithm->mdContext, in, inLen) == 1 ? 0 : BE_LIBRARY;
}

int B_DigestFinal(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int *outLen, unsigned int maxOut) {
    if (!algorithm || !out || !outLen)
        return BE_BAD_ARGUMENT;
    *outLen = 0;
    if (algorithm->state != State::Digest)
        return BE_NOT_INITIALIZED;
    // Checked before the digest is ended, so a SHA-1 caller who offered 16 bytes can call again
    // with 20 and lose nothing.
    if (static_cast<unsigned int>(EVP_MD_get_size(algorithm->md)) > maxOut)
        return BE_OUTPUT_LEN;
    if (EVP_DigestFinal_ex(algorithm->mdContext, out, outLen) != 1)
        return BE_LIBRARY;
    // Starts the next digest at once; the state stays Digest, so updates can follow without
    // another init.
    return EVP_DigestInit_ex2(algorithm->mdContext, algorithm->md, nullptr) == 1 ? 0 : BE_LIBRARY;
}

int B_RandomInit(B_ALGORITHM_OBJ algorithm) {
    if (!isA(algorithm, Family::Random))
        return BE_BAD_ARGUMENT;
    algorithm->state = State::Random;
    return 0;
}

int B_RandomUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *seed, unsigned int seedLen) {
    if (!algorithm || (!seed && seedLen))
        return BE_BAD_ARGUMENT;
    // The seed bytes are not read; the call just confirms that the object was initialised.
    return algorithm->state == State::Random ? 0 : BE_NOT_INITIALIZED;
}

int B_GenerateRandomBytes(B_ALGORITHM_OBJ algorithm, unsigned char *out, unsigned int outLen) {
    if (!algorithm || (!out && outLen))
        return BE_BAD_ARGUMENT;
    if (algorithm->state != State::Random)
        return BE_NOT_INITIALIZED;
    if (outLen == 0)
        return 0;
    // Draws from the generator OpenSSL keeps for values that must stay secret; the 0 asks for no
    // particular strength.
    return RAND_priv_bytes_ex(libraryContext(), out, outLen, 0) == 1 ? 0 : BE_LIBRARY;
}

int B_SignInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key) {
    return signatureInit(algorithm, key, State::Sign);
}
int B_VerifyInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key) {
    return signatureInit(algorithm, key, State::Verify);
}

int B_SignUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen) {
    if (!algorithm || (!in && inLen))
        return BE_BAD_ARGUMENT;
    if (algorithm->state != State::Sign)
        return BE_NOT_INITIALIZED;
    return EVP_DigestSignUpdate(algorithm->mdContext, in, inLen) == 1 ? 0 : BE_LIBRARY;
}

int B_VerifyUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char *in, unsigned int inLen) {
    if (!algorithm || (!in && inLen))
        return BE_BAD_ARGUMENT;
    if (algorithm->state != State::Verify)
        return BE_NOT_INITIALIZED;
    return EVP_DigestVerifyUpdate(algorithm->mdContext, in, inLen) == 1 ? 0 : BE_LIBRARY;
}

int B_SignFinal(B_ALGORITHM_OBJ algorithm, unsigned char *signature, unsigned int *signatureLen,
                unsigned int maxSignatureLen) {
    if (!algorithm || !signature || !signatureLen)
        return BE_BAD_ARGUMENT;
    *signatureLen = 0;
    if (algorithm->state != State::Sign)
        return BE_NOT_INITIALIZED;
    // Set before the steps that can fail, so every outcome past this point, a too small buffer
    // included, needs a new B_SignInit.
    algorithm->state = State::Idle;
    std::size_t len = 0;
    // With a null buffer OpenSSL only reports the size needed, 256 bytes for a 2048-bit key, and
    // the signature can still be finished below.
    if (EVP_DigestSignFinal(algorithm->mdContext, nullptr, &len) != 1)
        return BE_LIBRARY;
    if (len > maxSignatureLen)
        return BE_OUTPUT_LEN;
    if (EVP_DigestSignFinal(algorithm->mdContext, signature, &len) != 1)
        return BE_LIBRARY;
    *signatureLen = static_cast<unsigned int>(len);
    return 0;
}

int B_VerifyFinal(B_ALGORITHM_OBJ algorithm, const unsigned char *signature, unsigned int signatureLen) {
    if (!algorithm || (!signature && signatureLen))
        return BE_BAD_ARGUMENT;
    if (algorithm->state != State::Verify)
        return BE_NOT_INITIALIZED;
    // One init allows one check; whatever the result, the next signature needs B_VerifyInit again.
    algorithm->state = State::Idle;
    int result = EVP_DigestVerifyFinal(algorithm->mdContext, signature, signatureLen);
    // OpenSSL returns 1 for a match and 0 for a mismatch; any other value means the check could
    // not be carried out and becomes BE_SIGNATURE_FORMAT.
    return result == 1 ? 0 : result == 0 ? BE_SIGNATURE : BE_SIGNATURE_FORMAT;
}
