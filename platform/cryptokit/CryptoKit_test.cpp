// The crypto kit: digests and ciphers against published vectors, the restart of a CBC object after
// each message, refused algorithms and keys, RSA keys through each key info type, signatures,
// Diffie-Hellman groups and the information each object gives back.
#include "platform/cryptokit/CryptoKit.h"

#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the crypto kit through its public calls and compares what comes back with fixed vectors,
// round trips and status codes. Objects pairs an algorithm handle with a key handle and frees
// both. The helpers digest, crypt, sign and verify each run one whole message in the order the kit
// needs: info, init, update, final, except that crypt expects an object already initialised.
// crypt, sign and verify return the first status that is not 0, so a test can name the refusal it
// expects. OpenSSL is called directly just to make a fresh RSA key.
Bytes hex(const std::string &text) {
    Bytes out;
    // Takes two digits at a time; an odd last digit is dropped, so "abc" gives the one byte ab.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies the characters without a terminating null, so "abc" is 3 bytes.
Bytes bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// An algorithm and a key object destroyed with the test.
struct Objects {
    B_ALGORITHM_OBJ algorithm = nullptr;
    B_KEY_OBJ key = nullptr;
    // Uses EXPECT because the ASSERT macros return from the function they stand in, which a
    // constructor does not allow.
    Objects() {
        EXPECT_EQ(0, B_CreateAlgorithmObject(&algorithm));
        EXPECT_EQ(0, B_CreateKeyObject(&key));
    }
    // A test may destroy a handle early: that call leaves it null, and destroying a null handle
    // does nothing.
    ~Objects() {
        B_DestroyAlgorithmObject(&algorithm);
        B_DestroyKeyObject(&key);
    }
};

// Hashes a message in a single update with an object of its own. It returns a value, so failures
// are recorded with EXPECT and the run goes on.
Bytes digest(B_INFO_TYPE type, const Bytes &in) {
    Objects o;
    EXPECT_EQ(0, B_SetAlgorithmInfo(o.algorithm, type, nullptr));
    EXPECT_EQ(0, B_DigestInit(o.algorithm));
    EXPECT_EQ(0, B_DigestUpdate(o.algorithm, in.data(), static_cast<unsigned int>(in.size())));
    // Twenty bytes hold a SHA-1 digest, the longer of the two; for MD5 the resize below cuts the
    // result to 16.
    Bytes out(20);
    unsigned int len = 0;
    EXPECT_EQ(0, B_DigestFinal(o.algorithm, out.data(), &len, 20));
    out.resize(len);
    return out;
}

// One whole message through an initialised cipher object.
int crypt(B_ALGORITHM_OBJ algorithm, bool encrypt, const Bytes &in, Bytes &out) {
    // Padding adds at most one 8-byte block, so 8 plain bytes give 16 and still fit.
    out.assign(in.size() + 8, 0);
    unsigned int n = 0, m = 0;
    auto cap = static_cast<unsigned int>(out.size());
    int status = encrypt ? B_EncryptUpdate(algorithm, out.data(), &n, cap, in.data(),
                                           static_cast<unsigned int>(in.size()))
                         : B_DecryptUpdate(algorithm, out.data(), &n, cap, in.data(),
                                           static_cast<unsigned int>(in.size()));
    if (status)
        return status;
    // The final step writes behind the n bytes of the update, so its capacity is what those bytes
    // left.
    status = encrypt ? B_EncryptFinal(algorithm, out.data() + n, &m, cap - n)
                     : B_DecryptFinal(algorithm, out.data() + n, &m, cap - n);
    // Cut to size even when the final step fails; m is then 0 and out holds the update's bytes
    // alone.
    out.resize(n + m);
    return status;
}

TEST(CryptoKitTest, DigestsMatchPublishedVectors) {
    EXPECT_EQ(hex("a9993e364706816aba3e25717850c26c9cd0d89d"), digest(AI_SHA1, bytes("abc")));
    EXPECT_EQ(hex("900150983cd24fb0d6963f7d28e17f72"), digest(AI_MD5, bytes("abc")));
}

TEST(CryptoKitTest, RefusesWhatThisOpenSslDoesNotOffer) {
    Objects o;
    EXPECT_EQ(BE_ALGORITHM_INFO, B_SetAlgorithmInfo(o.algorithm, AI_MD2, nullptr));
    EXPECT_EQ(BE_ALGORITHM_INFO, B_SetAlgorithmInfo(o.algorithm, AI_MD2WithRSAEncryption, nullptr));
    // The two refusals above left the object without a type, so the digest init finds nothing to
    // work with.
    EXPECT_EQ(BE_BAD_ARGUMENT, B_DigestInit(o.algorithm)) << "no info set";
}

TEST(CryptoKitTest, DesCbcMatchesTheStandardVectorAndRestartsAtTheIvForEachMessage) {
    Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef");
    Objects o;
    ASSERT_EQ(0, B_SetAlgorithmInfo(o.algorithm, AI_DES_CBC_IV8, iv.data()));
    ASSERT_EQ(0, B_SetKeyInfo(o.key, KI_DES8Strong, key.data()));
    ASSERT_EQ(0, B_EncryptInit(o.algorithm, o.key));
    B_DestroyKeyObject(&o.key); // the algorithm keeps its own copy
    Bytes out;
    // The text is 24 bytes, three whole blocks, so raw CBC gives 24 bytes out with nothing held
    // for the final step.
    ASSERT_EQ(0, crypt(o.algorithm, true, bytes("Now is the time for all "), out));
    EXPECT_EQ(hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"), out);
    Bytes again;
    // Equal output shows the restart: had the chaining run on, the first block would have been
    // mixed with the last cipher block instead of the IV.
    ASSERT_EQ(0, crypt(o.algorithm, true, bytes("Now is the time for all "), again));
    EXPECT_EQ(out, again);
    // The update takes the 7 bytes and gives out none; it is the final step that reports the
    // incomplete block.
    EXPECT_EQ(BE_INPUT_LEN, crypt(o.algorithm, true, bytes("seven b"), again))
        << "raw CBC takes whole blocks";
}

TEST(CryptoKitTest, PaddedDesRoundTripsAndAWholeBlockGainsAPaddingBlock) {
    Bytes key = hex("133457799bbcdff1"), iv = hex("0001020304050607");
    Objects enc, dec;
    ASSERT_EQ(0, B_SetAlgorithmInfo(enc.algorithm, AI_DES_CBCPadIV8, iv.data()));
    ASSERT_EQ(0, B_SetAlgorithmInfo(dec.algorithm, AI_DES_CBCPadIV8, iv.data()));
    ASSERT_EQ(0, B_SetKeyInfo(enc.key, KI_DES8, key.data()));
    ASSERT_EQ(0, B_EncryptInit(enc.algorithm, enc.key));
    // One key object serves both directions, since each init takes a copy of the key.
    ASSERT_EQ(0, B_DecryptInit(dec.algorithm, enc.key));
    // The sizes lie on both sides of a block edge, with the empty message and a longer one added.
    for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 100u}) {
        Bytes plain(size, 0x5A), cipher, back;
        ASSERT_EQ(0, crypt(enc.algorithm, true, plain, cipher));
        // For example, 0 and 7 bytes give 8, 8 bytes give 16, and 100 bytes give 104.
        EXPECT_EQ((size / 8 + 1) * 8, cipher.size()) << size;
        ASSERT_EQ(0, crypt(dec.algorithm, false, cipher, back));
        EXPECT_EQ(plain, back) << size;
    }
    Bytes cipher, back;
    ASSERT_EQ(0, crypt(enc.algorithm, true, bytes("12345678"), cipher));
    // The cipher text is 16 bytes and its second block is all padding. One changed bit there
    // scrambles that whole block when it is decrypted.
    cipher.back() ^= 1;
    EXPECT_NE(0, crypt(dec.algorithm, false, cipher, back)) << "a damaged last block fails its padding check";
    // The failed message before this one does not block the object: its final step restarted the
    // cipher, so this call gets as far as its own padding check.
    EXPECT_EQ(BE_INPUT_LEN, crypt(dec.algorithm, false, Bytes(), back)) << "empty input has no padding block";
}

// The lowest bit of each DES key byte is parity and has no effect on the cipher. All zero bytes
// are therefore the same key as all 01 bytes and must be refused with it.
TEST(CryptoKitTest, StrongDesKeysRefuseTheWeakAndSemiWeakOnesWithAnyParity) {
    Objects o;
    for (const char *weak : {"0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
                             "011f011f010e010e", "fee0fee0fef1fef1", "0000000000000000"}) {
        Bytes key = hex(weak);
        EXPECT_EQ(BE_WEAK_KEY, B_SetKeyInfo(o.key, KI_DES8Strong, key.data())) << weak;
    }
    Bytes plainKey = hex("0101010101010101");
    // The key object that refused seven strong keys takes one of the same values here, so the
    // check belongs to the info type and not to the bytes.
    EXPECT_EQ(0, B_SetKeyInfo(o.key, KI_DES8, plainKey.data())) << "KI_DES8 takes any key";
}

TEST(CryptoKitTest, TripleDesAndRc4TakeOnlyTheirOwnKeys) {
    Bytes iv(8, 0), key24(24, 0x23), key16 = hex("0123456789abcdef0123456789abcdef");
    Objects tdes;
    ASSERT_EQ(0, B_SetAlgorithmInfo(tdes.algorithm, AI_DES_EDE3_CBC_IV8, iv.data()));
    // KI_DES8 reads just the first 8 of the 24 bytes, which leaves a key too short for triple DES.
    ASSERT_EQ(0, B_SetKeyInfo(tdes.key, KI_DES8, key24.data()));
    EXPECT_EQ(BE_KEY_INFO, B_EncryptInit(tdes.algorithm, tdes.key));
    // The second key type goes into a new key object, while the algorithm object that refused the
    // first key is kept and must still accept this one.
    B_DestroyKeyObject(&tdes.key);
    ASSERT_EQ(0, B_CreateKeyObject(&tdes.key));
    ASSERT_EQ(0, B_SetKeyInfo(tdes.key, KI_24Byte, key24.data()));
    EXPECT_EQ(0, B_EncryptInit(tdes.algorithm, tdes.key));

    // RC4 with key 0123456789abcdef (8 bytes) on zero bytes gives the published key stream.
    Objects rc4;
    // The length of 8 picks the first half of key16; the kit has to use that length and not RC4's
    // default of 16 bytes.
    ITEM item{key16.data(), 8};
    ASSERT_EQ(0, B_SetAlgorithmInfo(rc4.algorithm, AI_RC4, nullptr));
    ASSERT_EQ(0, B_SetKeyInfo(rc4.key, KI_Item, &item));
    ASSERT_EQ(0, B_EncryptInit(rc4.algorithm, rc4.key));
    Bytes first, second;
    // Encrypting zero bytes gives the key stream itself, because RC4 combines the two by exclusive
    // or.
    ASSERT_EQ(0, crypt(rc4.algorithm, true, Bytes(4, 0), first));
    ASSERT_EQ(0, crypt(rc4.algorithm, true, Bytes(4, 0), second));
    // Two messages of 4 bytes joined must equal the first 8 bytes of one stream; a restart would
    // repeat the first 4.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(hex("7494c2e7104b0879"), first) << "the stream runs on across messages";
}

TEST(CryptoKitTest, RandomBytesComeFromTheSystemGenerator) {
    Objects o;
    ASSERT_EQ(0, B_SetAlgorithmInfo(o.algorithm, AI_MD5Random, nullptr));
    Bytes a(32), b(32);
    // Setting the info is not enough; the object gives no bytes before B_RandomInit.
    EXPECT_EQ(BE_NOT_INITIALIZED, B_GenerateRandomBytes(o.algorithm, a.data(), 32));
    ASSERT_EQ(0, B_RandomInit(o.algorithm));
    Bytes seed(4, 0);
    EXPECT_EQ(0, B_RandomUpdate(o.algorithm, seed.data(), 4));
    ASSERT_EQ(0, B_GenerateRandomBytes(o.algorithm, a.data(), 32));
    ASSERT_EQ(0, B_GenerateRandomBytes(o.algorithm, b.data(), 32));
    // Two independent draws of 32 bytes are equal with a chance of 1 in 2 to the power 256, so
    // equality means the generator repeats itself.
    EXPECT_NE(a, b);
}

// A fresh 2048-bit RSA key's PKCS #8 encoding.
Bytes makeRsaPkcs8() {
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(pkey);
    unsigned char *der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, so it goes back through OPENSSL_free
    // once copied.
    int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(pkey);
    return out;
}

// Signs in one update with an object of its own. On any failure len stays 0, so the signature
// comes back empty along with the status.
int sign(B_KEY_OBJ key, B_INFO_TYPE type, const Bytes &data, Bytes &signature) {
    Objects o;
    B_SetAlgorithmInfo(o.algorithm, type, nullptr);
    // Room for the signature of a 4096-bit key; the 2048-bit keys used here fill 256 bytes.
    signature.assign(512, 0);
    unsigned int len = 0;
    int status = B_SignInit(o.algorithm, key);
    if (!status)
        status = B_SignUpdate(o.algorithm, data.data(), static_cast<unsigned int>(data.size()));
    if (!status)
        status = B_SignFinal(o.algorithm, signature.data(), &len, 512);
    signature.resize(len);
    return status;
}

// Starts from a new object each time, so nothing carries over from signing or from an earlier
// check.
int verify(B_KEY_OBJ key, B_INFO_TYPE type, const Bytes &data, const Bytes &signature) {
    Objects o;
    B_SetAlgorithmInfo(o.algorithm, type, nullptr);
    int status = B_VerifyInit(o.algorithm, key);
    if (!status)
        status = B_VerifyUpdate(o.algorithm, data.data(), static_cast<unsigned int>(data.size()));
    return status ? status
                  : B_VerifyFinal(o.algorithm, signature.data(), static_cast<unsigned int>(signature.size()));
}

TEST(CryptoKitTest, RsaKeysPassThroughEveryKeyInfoTypeAndSignaturesVerify) {
    Bytes ber = makeRsaPkcs8();
    Objects priv;
    ITEM berItem{ber.data(), static_cast<unsigned int>(ber.size())};
    ASSERT_EQ(0, B_SetKeyInfo(priv.key, KI_PKCS_RSAPrivateBER, &berItem));

    // The parts read back make an equal private key and a public key.
    void *info = nullptr;
    // The record read back belongs to priv.key, so priv has to live until the other key objects
    // have been set from it.
    ASSERT_EQ(0, B_GetKeyInfo(&info, priv.key, KI_PKCS_RSAPrivate));
    Objects copy;
    ASSERT_EQ(0, B_SetKeyInfo(copy.key, KI_PKCS_RSAPrivate, info));
    ASSERT_EQ(0, B_GetKeyInfo(&info, priv.key, KI_RSAPublic));
    EXPECT_EQ(256u, static_cast<A_RSA_KEY *>(info)->modulus.len);
    Objects pub;
    ASSERT_EQ(0, B_SetKeyInfo(pub.key, KI_RSAPublic, info));
    ASSERT_EQ(0, B_GetKeyInfo(&info, copy.key, KI_PKCS_RSAPrivateBER));
    // The copy was built from the separate parts, so equal DER shows that no part was lost or
    // changed on the way.
    EXPECT_EQ(ber, Bytes(static_cast<ITEM *>(info)->data,
                         static_cast<ITEM *>(info)->data + static_cast<ITEM *>(info)->len));
    EXPECT_EQ(BE_KEY_INFO, B_GetKeyInfo(&info, pub.key, KI_PKCS_RSAPrivate));

    Bytes data = bytes("signed part"), signature;
    for (B_INFO_TYPE type : {AI_SHA1WithRSAEncryption, AI_SHA256WithRSAEncryption, AI_MD5WithRSAEncryption}) {
        ASSERT_EQ(0, sign(copy.key, type, data, signature));
        EXPECT_EQ(256u, signature.size());
        EXPECT_EQ(0, verify(pub.key, type, data, signature));
        // The signature is intact and only the data differs, so the exact code for a mismatch is
        // expected.
        EXPECT_EQ(BE_SIGNATURE, verify(pub.key, type, bytes("other part"), signature));
        signature[0] ^= 0x80;
        // Flipping the top bit may push the value above the modulus or just make it decode
        // wrongly, so any failure code will do.
        EXPECT_NE(0, verify(pub.key, type, data, signature));
    }
    EXPECT_EQ(BE_KEY_INFO, sign(pub.key, AI_SHA1WithRSAEncryption, data, signature)) << "no private key";
    Bytes junk = bytes("not a key");
    ITEM junkItem{junk.data(), static_cast<unsigned int>(junk.size())};
    Objects bad;
    EXPECT_EQ(BE_KEY_INFO, B_SetKeyInfo(bad.key, KI_PKCS_RSAPrivateBER, &junkItem));
}

TEST(CryptoKitTest, KeyAgreementTakesOnlyUsableGroupsAndGivesThemBack) {
    const Bytes ffdhe2048 = testsupport::TestPki::dhGroupPrime("ffdhe2048");
    ASSERT_EQ(256u, ffdhe2048.size());
    Bytes even = ffdhe2048;
    // Clearing the lowest bit makes the prime even and keeps its length, so oddness is the one
    // thing wrong with it.
    even.back() &= 0xFE;
    // The first 128 bytes are a number of 1024 bits, half the smallest size accepted.
    const Bytes small(ffdhe2048.begin(), ffdhe2048.begin() + 128);
    struct Case {
        const char *what;
        Bytes prime;
        Bytes base;
        unsigned int exponentBits;
        int init;
    } cases[] = {
        {"the 2048-bit group", ffdhe2048, {2}, 256, 0},
        {"no exponent length given", ffdhe2048, {2}, 0, 0},
        {"a 3072-bit group", testsupport::TestPki::dhGroupPrime("ffdhe3072"), {2}, 275, 0},
        {"a 1024-bit prime", small, {2}, 160, BE_ALGORITHM_INFO},
        {"an even prime", even, {2}, 256, BE_ALGORITHM_INFO},
        {"base 1", ffdhe2048, {1}, 256, BE_ALGORITHM_INFO},
        {"an exponent as long as the prime", ffdhe2048, {2}, 2048, BE_ALGORITHM_INFO},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Objects o;
        A_DH_KEY_AGREE_PARAMS group{{c.prime.data(), static_cast<unsigned int>(c.prime.size())},
                                    {c.base.data(), static_cast<unsigned int>(c.base.size())},
                                    c.exponentBits};
        // Every group here can be set, usable or not: setting checks just that the parts are
        // present, and the init judges them.
        ASSERT_EQ(0, B_SetAlgorithmInfo(o.algorithm, AI_DHKeyAgree, &group));
        // The object keeps copies: the caller's bytes may go at once.
        std::fill(c.prime.begin(), c.prime.end(), 0);
        EXPECT_EQ(c.init, B_KeyAgreeInit(o.algorithm));
        void *info = nullptr;
        // The group can be read back even where the init has refused it.
        ASSERT_EQ(0, B_GetAlgorithmInfo(&info, o.algorithm, AI_DHKeyAgree));
        const auto *back = static_cast<const A_DH_KEY_AGREE_PARAMS *>(info);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(group.prime.len, back->prime.len);
        // The caller's prime is all zeros by now, so a first byte other than 0 proves that the
        // object reads its own copy.
        EXPECT_NE(0, back->prime.data[0]);
        EXPECT_EQ(c.base, Bytes(back->base.data, back->base.data + back->base.len));
        EXPECT_EQ(c.exponentBits, back->exponentBits);
    }

    Objects o;
    EXPECT_EQ(BE_BAD_ARGUMENT, B_SetAlgorithmInfo(o.algorithm, AI_DHKeyAgree, nullptr));
    // The refused set left the object without a type, hence a bad argument and not an unusable
    // group.
    EXPECT_EQ(BE_BAD_ARGUMENT, B_KeyAgreeInit(o.algorithm)) << "no group set";
}

TEST(CryptoKitTest, AnObjectGivesBackOnlyItsOwnInformation) {
    Objects des, digest, none;
    Bytes iv = hex("1234567890abcdef");
    ASSERT_EQ(0, B_SetAlgorithmInfo(des.algorithm, AI_DES_CBCPadIV8, iv.data()));
    ASSERT_EQ(0, B_SetAlgorithmInfo(digest.algorithm, AI_SHA1, nullptr));
    // Any non-null start value would do; the null expected further down must then have been
    // written by the call.
    void *info = &iv;
    ASSERT_EQ(0, B_GetAlgorithmInfo(&info, des.algorithm, AI_DES_CBCPadIV8));
    EXPECT_EQ(iv, Bytes(static_cast<unsigned char *>(info), static_cast<unsigned char *>(info) + 8));
    EXPECT_EQ(0, B_GetAlgorithmInfo(&info, digest.algorithm, AI_SHA1));
    EXPECT_EQ(nullptr, info) << "a type that takes nothing gives nothing back";
    // Both DES types hold an IV, yet the type asked for has to be exactly the one that was set.
    EXPECT_EQ(BE_ALGORITHM_INFO, B_GetAlgorithmInfo(&info, des.algorithm, AI_DES_CBC_IV8));
    EXPECT_EQ(BE_ALGORITHM_INFO, B_GetAlgorithmInfo(&info, none.algorithm, AI_SHA1));
    EXPECT_EQ(BE_BAD_ARGUMENT, B_GetAlgorithmInfo(nullptr, des.algorithm, AI_DES_CBCPadIV8));
    EXPECT_EQ(BE_BAD_ARGUMENT, B_GetAlgorithmInfo(&info, nullptr, AI_SHA1));
}

} // namespace
