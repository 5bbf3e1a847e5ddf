// The crypto helpers below the natives: digests, the key derivation, holders that survive a bad
// message, RC4 holders and the seed bytes.
#include "jni/ssl/nzjb.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

using namespace fernssl;
using Bytes = std::vector<unsigned char>;

// Copies the bytes out so that the assertions can compare them with ==, which UB1Bytes does not
// offer.
Bytes bytesOf(const UB1Bytes &b) {
    return Bytes(b.data(), b.data() + b.size());
}

// Works out the expected digest with OpenSSL directly, so the helpers are not checked against
// themselves. The output is sized from md: 20 bytes for SHA-1, 16 for MD5.
Bytes evpDigest(const EVP_MD *md, const Bytes &in) {
    Bytes out(EVP_MD_get_size(md));
    EVP_Digest(in.data(), in.size(), out.data(), nullptr, md, nullptr);
    return out;
}

TEST(CryptoHelpersTest, TheKeyMaterialIsMd5OfSha1OfTextAndCommonKey) {
    std::string text = "pass phrase", common = "common";
    UB1Bytes material;
    ASSERT_EQ(0, nzjbGSDK_GenStaticDESKey(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                          reinterpret_cast<const unsigned char *>(common.data()),
                                          common.size(), material));
    // The text comes first and the common key second, with no separator between them; swapping
    // them would give other key material.
    Bytes joined(text.begin(), text.end());
    joined.insert(joined.end(), common.begin(), common.end());
    EXPECT_EQ(evpDigest(EVP_md5(), evpDigest(EVP_sha1(), joined)), bytesOf(material));
    UB1Bytes digest;
    // A null input with a length of 3 must be refused, and the digest must stay not present rather
    // than become an empty result.
    EXPECT_EQ(-1, nzjbSHA1(nullptr, 3, digest));
    EXPECT_FALSE(digest.present());
}

TEST(CryptoHelpersTest, HoldersEncryptWholeMessagesAndSurviveABadOne) {
    const unsigned char text[] = "t", key[] = "k";
    nzjbAlgoPtr enc, dec;
    ASSERT_EQ(0, nzjbGDK_GenDESKey(text, 1, key, 1, enc, dec));
    Bytes plain(8, 0x11);
    UB1Bytes cipher, back;
    ASSERT_EQ(0, nzjbC_Crypt(enc.get(), plain.data(), plain.size(), cipher));
    EXPECT_EQ(16u, cipher.size()) << "8 bytes gain a padding block";
    Bytes damaged = bytesOf(cipher);
    // Changing the last byte garbles the final block on decryption. The padding check will usually
    // fail, but garbled padding can look valid by chance, so the test accepts either an error or a
    // wrong plain text.
    damaged.back() ^= 0x01;
    UB1Bytes bad;
    int status = nzjbC_Crypt(dec.get(), damaged.data(), damaged.size(), bad);
    EXPECT_TRUE(status != 0 || bytesOf(bad) != plain);
    ASSERT_EQ(0, nzjbC_Crypt(dec.get(), cipher.data(), cipher.size(), back)) << "the holder still works";
    EXPECT_EQ(plain, bytesOf(back));
    nzjbAF_AlgoFree(enc);
    EXPECT_EQ(nullptr, enc);
    nzjbAlgoPtr none;
    // The first 8 plain bytes serve here only as key material of the wrong length.
    EXPECT_EQ(-1, nzjbSA_Setup_Algo(plain.data(), 8, none, nzjbEncrypt)) << "key material is 16 bytes";
}

TEST(CryptoHelpersTest, Rc4HoldersRunOneStreamAndSeedBytesAreRandom) {
    const unsigned char seed[] = {1, 2, 3};
    nzjbAlgoPtr enc, dec;
    ASSERT_EQ(0, nzjbRC4I_RC4_Init(seed, 3, enc, dec));
    // Both halves are 20 equal bytes, so the two cipher texts can differ only because the key
    // stream has moved on.
    Bytes plain(40, 0x22);
    UB1Bytes first, second, back1, back2;
    ASSERT_EQ(0, nzjbC_Crypt(enc.get(), plain.data(), 20, first));
    ASSERT_EQ(0, nzjbC_Crypt(enc.get(), plain.data() + 20, 20, second));
    EXPECT_EQ(20u, first.size());
    EXPECT_NE(bytesOf(first), bytesOf(second)) << "the key stream runs on";
    // The pieces are decrypted in the order they were encrypted, since the decrypting holder's
    // stream advances with each call too.
    ASSERT_EQ(0, nzjbC_Crypt(dec.get(), first.data(), first.size(), back1));
    ASSERT_EQ(0, nzjbC_Crypt(dec.get(), second.data(), second.size(), back2));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 20), bytesOf(back1));
    EXPECT_EQ(Bytes(plain.begin() + 20, plain.end()), bytesOf(back2));

    // The 0xEE fill lets the last check show that the buffer was written at all; comparing a with
    // b shows that two calls differ.
    Bytes a(64, 0xEE), b(64, 0xEE);
    ASSERT_EQ(0, nzjb_genseed(a.size(), a.data()));
    ASSERT_EQ(0, nzjb_genseed(b.size(), b.data()));
    EXPECT_NE(a, b);
    EXPECT_NE(Bytes(64, 0xEE), a);
}

} // namespace
