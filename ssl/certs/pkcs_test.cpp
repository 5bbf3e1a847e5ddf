// PKCS and X.509 on keys and certificates made by openssl and keytool: key structures, the
// password-protected key, signatures, certificate parsing and its refusals, name comparison.
#include "ssl/certs/pkcs.h"
#include "ssl/certs/x509.h"

#include "ssl/certs/ASNTesting.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::TestPki;

using Tree = ASNParsedTree;

// Owns one kit key object, made empty here and filled by a decode call. The destructor destroys
// the handle on each way out of a test, including an early return from a failed ASSERT. A copy
// would share the handle and destroy it a second time, so pass key.key around instead.
struct Key {
    B_KEY_OBJ key = nullptr;
    Key() { B_CreateKeyObject(&key); }
    ~Key() { B_DestroyKeyObject(&key); }
};

// Parses a certificate and frees the record when it goes out of scope. A constructor cannot return
// the parser's result, so it is kept in status for the test to check before it reads the record.
// The record starts zeroed because the destructor also runs after a failed parse.
struct Cert {
    X509Certificate record{};
    int status = 0;
    explicit Cert(Bytes der) {
        // The buffer borrows the bytes of der, which are gone once the constructor returns. Tests
        // read the record after that, so they rely on it not pointing into them.
        ASNBuffer buffer{static_cast<std::uint32_t>(der.size()), der.data(), 0};
        status = X509ParseCertificateData(&buffer, &record);
    }
    explicit Cert(const std::string &name) : Cert(TestPki::read(name)) {}
    ~Cert() { X509FreeCertificate(&record); }
};

// Asks for the public part, which a private key object can give too, so a private key and a
// certificate's key can be compared by modulus. The bytes are copied out because the info belongs
// to the key object.
Bytes modulus(B_KEY_OBJ key) {
    void *info = nullptr;
    EXPECT_EQ(0, B_GetKeyInfo(&info, key, KI_RSAPublic));
    const ITEM &n = static_cast<A_RSA_KEY *>(info)->modulus;
    return Bytes(n.data, n.data + n.len);
}

// Replaces every occurrence of one byte sequence.
Bytes replaced(Bytes in, const Bytes &from, const Bytes &to) {
    // The new bytes are written over the match, so both sequences need the same length: the DER
    // length bytes around them then stay right and the result still parses.
    for (auto it = std::search(in.begin(), in.end(), from.begin(), from.end()); it != in.end();
         it = std::search(it + 1, in.end(), from.begin(), from.end()))
        std::copy(to.begin(), to.end(), it);
    return in;
}

// The identifier's contents without tag and length. A certificate holds them twice, inside the
// signed part and again before the signature, and replaced() changes both, so the two still agree.
const Bytes sha256WithRsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};

TEST(PKCSTest, PrivateKeysDecodeFromPkcs1AndPkcs8AndMatchTheCertificate) {
    Tree pkcs1(TestPki::read("leaf-pkcs1.der")), pkcs8(TestPki::read("leaf-pkcs8.der"));
    ASSERT_EQ(0, pkcs1.status);
    ASSERT_EQ(0, pkcs8.status);
    Key k1, k8;
    ASSERT_EQ(0, PKCS1DecodePrivateKey(pkcs1.root, k1.key));
    ASSERT_EQ(0, PKCS8DecodePrivateKey(pkcs8.root, k8.key));
    Cert leaf("leaf.der");
    ASSERT_EQ(0, leaf.status);
    // An equal modulus ties the private key to the certificate; the second comparison shows that
    // both encodings hold the same key.
    EXPECT_EQ(modulus(leaf.record.publicKey), modulus(k1.key));
    EXPECT_EQ(modulus(k1.key), modulus(k8.key));

    // Written back, the key gives openssl's own PKCS #8 bytes.
    ASNElement *encoded = nullptr;
    ASNAllocateElement(&encoded);
    ASSERT_EQ(0, PKCS8EncodePrivateKey(k1.key, encoded));
    ASNBuffer der{};
    ASSERT_EQ(0, ASNEncodeDER(encoded, &der));
    EXPECT_EQ(pkcs8.input, Bytes(der.data, der.data + der.length));
    FreeBuffer(&der);
    ASNFreeElement(encoded);

    // Signed with the key, verified with the certificate's public key.
    Bytes data = {'h', 'e', 'l', 'l', 'o'};
    ASNBuffer signature{};
    ASSERT_EQ(0, SignData(data.data(), 5, k8.key, OID_SHA256_WITH_RSA, &signature));
    std::uint32_t length = 0;
    RSAKeyLength(leaf.record.publicKey, &length);
    // An RSA signature is as long as the modulus, whatever the length of the data.
    EXPECT_EQ(length, signature.length);
    EXPECT_EQ(0, CheckSignature(data.data(), 5, leaf.record.publicKey, OID_SHA256_WITH_RSA, signature.data,
                                signature.length));
    // Same key and signature, but only "hell" is passed, so the digest differs and the signature
    // must fail.
    EXPECT_EQ(ASN_ERR_BAD_SIGNATURE, CheckSignature(data.data(), 4, leaf.record.publicKey,
                                                    OID_SHA256_WITH_RSA, signature.data, signature.length));
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, SignData(data.data(), 5, k8.key, OID_MD2_WITH_RSA, &signature));
    FreeBuffer(&signature);
}

TEST(PKCSTest, KeyStructuresAreCheckedBeforeUse) {
    Bytes pkcs8 = TestPki::read("leaf-pkcs8.der");
    Bytes version1 = pkcs8;
    // The outer SEQUENCE header takes four bytes (tag, 0x82 and a two-byte length), so the version
    // INTEGER 02 01 00 is at offsets 4 to 6 and its value at 6. The assertion stops the test if a
    // key of another size moves it.
    ASSERT_EQ((Bytes{0x02, 0x01, 0x00}), Bytes(version1.begin() + 4, version1.begin() + 7));
    version1[6] = 1;
    Tree v1(version1);
    Key key;
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, PKCS8DecodePrivateKey(v1.root, key.key)) << "PrivateKeyInfo version 1";
    // The DSA identifier has seven bytes; two zero bytes fill it up to the nine of rsaEncryption
    // so the lengths still hold. Just a failure is asked for, not a particular status.
    Tree dsaAlgorithm(replaced(pkcs8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01},
                               {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01, 0x00, 0x00}));
    EXPECT_NE(0, PKCS8DecodePrivateKey(dsaAlgorithm.root, key.key));
    Tree notSequence({0x02, 0x01, 0x00});
    EXPECT_EQ(ASN_ERR_ARGUMENT, PKCS8DecodePrivateKey(notSequence.root, key.key));
    Tree pkcs1(TestPki::read("leaf-pkcs1.der"));
    // Changes the parsed tree instead of the DER. Elements count from 1, and the first one of
    // RSAPrivateKey is its version.
    ASNAccessElement(pkcs1.root, 1)->contents.data[0] = 1;
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, PKCS1DecodePrivateKey(pkcs1.root, key.key)) << "RSAPrivateKey version 1";
}

TEST(PKCSTest, TheOpensslPbeMd5DesKeyDecryptsWithItsPassword) {
    Tree encrypted(TestPki::read("leaf-pbe.der"));
    ASSERT_EQ(0, encrypted.status);
    std::string secret = "secret";
    // The length of 6 leaves out the string's terminating zero, which is not part of the password.
    ITEM password{reinterpret_cast<unsigned char *>(secret.data()), 6};
    ASNBuffer plain{};
    ASSERT_EQ(0, PKCS5DecryptASN(encrypted.root, &password, &plain));
    EXPECT_EQ(TestPki::read("leaf-pkcs8.der"), Bytes(plain.data, plain.data + plain.length));
    FreeBuffer(&plain);

    std::string wrong = "Secret";
    ITEM wrongPassword{reinterpret_cast<unsigned char *>(wrong.data()), 6};
    int status = PKCS5DecryptASN(encrypted.root, &wrongPassword, &plain);
    // A wrong password gives a wrong DES key, which is usually noticed by bad padding, but garbage
    // can end in valid padding by chance. Either an error or a different plaintext is therefore
    // accepted, and the buffer is read only when the status is 0.
    EXPECT_TRUE(status != 0 ||
                Bytes(plain.data, plain.data + plain.length) != TestPki::read("leaf-pkcs8.der"));
    FreeBuffer(&plain);

    // Only the last byte of the identifier changes, from 3 to 1, which names MD2 with DES-CBC
    // instead of MD5.
    Bytes md2 =
        replaced(TestPki::read("leaf-pbe.der"), {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x03},
                 {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x01});
    Tree md2Tree(md2);
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, PKCS5DecryptASN(md2Tree.root, &password, &plain)) << "MD2 is not offered";
}

// A PKCS #5 structure whose iteration count INTEGER has these contents.
Bytes pbeKeyWithCount(const Bytes &count) {
    // Builds one element with a one-byte length, filled in once the contents are known. That form
    // holds at most 127 bytes; the longest count here, nine bytes, gives 54 in the outer SEQUENCE.
    auto element = [](unsigned char tag, std::initializer_list<Bytes> parts) {
        Bytes out{tag, 0};
        for (const Bytes &part : parts)
            out.insert(out.end(), part.begin(), part.end());
        out[1] = static_cast<unsigned char>(out.size() - 2);
        return out;
    };
    Bytes oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x03};
    // The salt and the two cipher blocks are filler: the structure is read for its count and not
    // decrypted.
    Bytes params = element(0x30, {element(0x04, {Bytes(8)}), element(0x02, {count})});
    return element(0x30, {element(0x30, {oid, params}), element(0x04, {Bytes(16)})});
}

TEST(PKCSTest, TheIterationCountIsReadWhateverItsSize) {
    // Contents are big-endian two's complement: FF 7F is -129, and 00 FF FF FF FF needs its
    // leading zero to stay positive. Nine bytes starting with 01 are 2^64 and saturate to
    // INT64_MAX; starting with 80 they are negative and saturate to INT64_MIN.
    struct Case {
        Bytes contents;
        std::int64_t count;
    } cases[] = {
        {{0x00}, 0},
        {{0xFF}, -1},
        {{0xFF, 0x7F}, -129},
        {{0x08, 0x00}, 2048},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
        {{0x01, 0x00, 0x00, 0x00, 0x00}, std::int64_t{1} << 32},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INT64_MAX},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, INT64_MAX},
        {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, INT64_MIN},
    };
    for (const Case &c : cases) {
        Tree tree(pbeKeyWithCount(c.contents));
        ASSERT_EQ(0, tree.status);
        std::int64_t count = 0;
        EXPECT_EQ(0, PKCS5IterationCount(tree.root, &count));
        EXPECT_EQ(c.count, count) << c.contents.size() << " bytes from " << int(c.contents[0]);
    }
    Tree openssl(TestPki::read("leaf-pbe.der")), plain(TestPki::read("leaf-pkcs8.der"));
    std::int64_t count = 0;
    EXPECT_EQ(0, PKCS5IterationCount(openssl.root, &count));
    EXPECT_EQ(2048, count) << "openssl's count";
    EXPECT_EQ(ASN_ERR_ARGUMENT, PKCS5IterationCount(plain.root, &count)) << "a key that is not PKCS #5";
}

// Calls OpenSSL directly, so the expected values do not come from the code under test. Nested
// calls stand for further iterations.
Bytes md5(const Bytes &in) {
    Bytes out(16);
    unsigned int len = 0;
    EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_md5(), nullptr);
    return out;
}

TEST(PKCSTest, PasswordKeysIterateMd5WithABoundedCountAndRoundTrip) {
    Bytes pass = {'p', 'w'}, salt = {1, 2, 3, 4, 5, 6, 7, 8};
    ITEM password{pass.data(), 2};
    Bytes joined = pass;
    joined.insert(joined.end(), salt.begin(), salt.end());
    // The first eight bytes serve as the DES key and the last eight as the IV.
    unsigned char keyIv[16];
    ASSERT_EQ(0, PKCS5IteratePassword(&password, salt.data(), 1, OID_PBE_MD5_DES, keyIv));
    EXPECT_EQ(md5(joined), Bytes(keyIv, keyIv + 16)) << "count 1 is one digest of password and salt";
    ASSERT_EQ(0, PKCS5IteratePassword(&password, salt.data(), 3, OID_PBE_MD5_DES, keyIv));
    // Count 3 hashes password and salt once, then hashes the 16-byte digest twice more; the salt
    // does not enter again.
    EXPECT_EQ(md5(md5(md5(joined))), Bytes(keyIv, keyIv + 16));
    EXPECT_EQ(ASN_ERR_ARGUMENT, PKCS5IteratePassword(&password, salt.data(), 0, OID_PBE_MD5_DES, keyIv));
    // Counts above the limit are refused before any work: 2^32-1 rounds would take about 20 minutes.
    for (std::uint32_t count : {PKCS5MaxIterations + 1, std::uint32_t{0xFFFFFFFF}})
        EXPECT_EQ(ASN_ERR_ITERATIONS,
                  PKCS5IteratePassword(&password, salt.data(), count, OID_PBE_MD5_DES, keyIv))
            << count;

    Bytes data(20, 0x42);
    ASNBuffer cipher{}, back{};
    ASSERT_EQ(0, PKCS5Encrypt(data.data(), 20, &cipher, &password, salt.data(), 5, OID_PBE_MD5_DES));
    // DES-CBC padding fills 20 bytes with four more to reach 24, a multiple of the 8-byte block.
    EXPECT_EQ(24u, cipher.length);
    ASSERT_EQ(0, PKCS5Decrypt(cipher.data, cipher.length, &back, &password, salt.data(), 5, OID_PBE_MD5_DES));
    EXPECT_EQ(data, Bytes(back.data, back.data + back.length));
    FreeBuffer(&cipher);
    FreeBuffer(&back);
    // OID_MD5 names a bare digest, not a password encryption scheme, so it is refused as an
    // argument.
    EXPECT_EQ(ASN_ERR_ARGUMENT, PKCS5Encrypt(data.data(), 20, &cipher, &password, salt.data(), 5, OID_MD5));
}

TEST(PKCSTest, CertificateSignaturesCheckAndRefuseWeakOrWrongOnes) {
    Cert inter("inter.der"), root("root.der");
    ASSERT_EQ(0, inter.status);
    Tree leaf(TestPki::read("leaf.der"));
    EXPECT_EQ(0, PKCSCheckSignature(leaf.root, inter.record.publicKey));
    EXPECT_EQ(ASN_ERR_BAD_SIGNATURE, PKCSCheckSignature(leaf.root, root.record.publicKey)) << "another key";

    Bytes damaged = TestPki::read("leaf.der");
    // The signature is the last element, so this byte lies inside it. The structure still parses
    // and only the verification can fail.
    damaged[damaged.size() - 10] ^= 0x01;
    Tree damagedTree(damaged);
    EXPECT_EQ(ASN_ERR_BAD_SIGNATURE, PKCSCheckSignature(damagedTree.root, inter.record.publicKey));

    const Bytes md4WithRsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x03};
    const Bytes md2WithRsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x02};
    // The altered certificate could not verify anyway; expecting "unsupported" instead of "bad
    // signature" shows that the algorithm is what gets it refused.
    Tree md4(replaced(TestPki::read("leaf.der"), sha256WithRsa, md4WithRsa));
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, PKCSCheckSignature(md4.root, inter.record.publicKey));
    Tree md2(replaced(TestPki::read("leaf.der"), sha256WithRsa, md2WithRsa));
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, PKCSCheckSignature(md2.root, inter.record.publicKey));
    Tree weak(TestPki::read("weak.der"));
    EXPECT_EQ(0, PKCSCheckSignature(weak.root, inter.record.publicKey)) << "md5WithRSA still verifies";
}

// Writes bytes to a temporary file and runs a command on it; what it printed, and its exit status.
std::string runOn(const Bytes &bytes, const std::string &name, const std::string &command, int *status) {
    std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the command opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string output;
    // The path goes last, so the command must end with the option that takes it, such as -in.
    // Error output is joined in because openssl writes some messages there.
    FILE *pipe = ::popen((command + " '" + path.string() + "' 2>&1").c_str(), "r");
    char chunk[256];
    // Reads to the end before pclose, so the command cannot block on a full pipe. If popen fails,
    // the loop is skipped and the status is -1.
    while (pipe && std::fgets(chunk, sizeof chunk, pipe))
        output += chunk;
    *status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove(path);
    return output;
}

// Copies the DER out and frees the codec's buffer; the element stays with the caller.
Bytes derOf(ASNElement *element) {
    ASNBuffer out{};
    EXPECT_EQ(0, ASNEncodeDER(element, &out));
    Bytes bytes(out.data, out.data + out.length);
    FreeBuffer(&out);
    return bytes;
}

TEST(PKCSTest, RequestsAndEncryptedKeysAreReadByOpenssl) {
    Tree pkcs8(TestPki::read("leaf-pkcs8.der"));
    Key key;
    ASSERT_EQ(0, PKCS8DecodePrivateKey(pkcs8.root, key.key));
    Cert leaf("leaf.der");
    ASNElement *request = nullptr;
    ASNAllocateElement(&request);
    // The name comes from the leaf certificate and the key is its private half, so the request
    // must verify with the certificate's public key.
    ASSERT_EQ(0, PKCS10EncodeRequest(leaf.record.subject, nullptr, key.key, request));
    Bytes der = derOf(request);
    EXPECT_EQ(0, PKCSCheckSignature(request, leaf.record.publicKey));
    ASNFreeElement(request);
    // The process id keeps test runs going on at the same time from overwriting each other's
    // temporary files.
    std::string pid = std::to_string(::getpid());
    int status = -1;
    std::string said =
        runOn(der, "fernssl-req-" + pid + ".der", "openssl req -inform DER -verify -noout -in", &status);
    EXPECT_NE(std::string::npos, said.find("verify OK")) << said;

    B_ALGORITHM_OBJ random = nullptr;
    ASSERT_EQ(0, B_CreateAlgorithmObject(&random));
    // The algorithm must be set before B_RandomInit, and the object must live until
    // PKCS5EncryptDER has drawn its salt.
    B_SetAlgorithmInfo(random, AI_MD5Random, nullptr);
    B_RandomInit(random);
    std::string secret = "secret";
    ITEM password{reinterpret_cast<unsigned char *>(secret.data()), 6};
    // Borrows the bytes held by pkcs8, which must outlive the encryption.
    ITEM plain{pkcs8.input.data(), static_cast<unsigned int>(pkcs8.input.size())};
    ASNBuffer encrypted{};
    ASSERT_EQ(0, PKCS5EncryptDER(&plain, &password, &encrypted, random));
    B_DestroyAlgorithmObject(&random);
    Bytes encryptedDer(encrypted.data, encrypted.data + encrypted.length);
    FreeBuffer(&encrypted);
    // OpenSSL 3 keeps single DES in its legacy provider; naming that one explicitly means the
    // default provider must be named as well.
    said = runOn(encryptedDer, "fernssl-key-" + pid + ".der",
                 "openssl pkcs8 -inform DER -passin pass:secret -provider legacy -provider default -in",
                 &status);
    EXPECT_EQ(0, status) << said;
    EXPECT_NE(std::string::npos, said.find("BEGIN PRIVATE KEY")) << said;
    Tree back(encryptedDer);
    ASNBuffer decrypted{};
    ASSERT_EQ(0, PKCS5DecryptASN(back.root, &password, &decrypted));
    EXPECT_EQ(pkcs8.input, Bytes(decrypted.data, decrypted.data + decrypted.length));
    FreeBuffer(&decrypted);
}

TEST(X509Test, OpensslAndKeytoolCertificatesParse) {
    for (const char *name : {"root.der", "inter.der", "leaf.der", "keytool.der", "v1.der", "long.der"}) {
        Cert cert(name);
        EXPECT_EQ(0, cert.status) << name;
        EXPECT_LT(cert.record.notBefore, cert.record.notAfter) << name;
        EXPECT_TRUE(cert.record.subject && cert.record.issuer && cert.record.publicKey) << name;
    }
    Cert root("root.der"), inter("inter.der"), leaf("leaf.der"), v1("v1.der"), keytool("keytool.der");
    // The chain runs from leaf to inter to root: a certificate's issuer equals the subject of the
    // one above it, and the root names itself.
    EXPECT_EQ(0, X509CompareDN(leaf.record.issuer, inter.record.subject));
    EXPECT_EQ(0, X509CompareDN(root.record.issuer, root.record.subject));
    EXPECT_EQ(ASN_ERR_NAMES_DIFFER, X509CompareDN(leaf.record.issuer, root.record.subject));
    EXPECT_TRUE(leaf.record.extensions != nullptr);
    EXPECT_EQ(nullptr, v1.record.extensions) << "a version 1 certificate has none";
    EXPECT_EQ(ASN_INTEGER, ASNRealType(v1.record.serialNumber))
        << "its serial is the signed part's first element";
    EXPECT_EQ(0, X509CompareDN(keytool.record.subject, keytool.record.issuer));

    Cert longLived("long.der");
    // 2524608000 is midnight UTC on 1 January 2050, the first moment UTCTime cannot express. It is
    // also above 2^31, so a signed 32-bit time would not hold it.
    EXPECT_GT(longLived.record.notAfter, 2524608000u) << "a GeneralizedTime from 2050 on";
}

TEST(X509Test, UnsupportedCertificatesAreRefused) {
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, Cert("dsa.der").status) << "a DSA key";
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, Cert("odd.der").status) << "an unknown critical extension";
    Bytes deep = TestPki::read("leaf.der");
    // Each pass wraps the bytes in another SEQUENCE, with a six-byte header whose length is taken
    // before the insertion and so counts the contents alone. The parser has to stop at a depth
    // limit, as unlimited recursion could exhaust the stack.
    for (int i = 0; i < 10000; ++i) {
        std::uint32_t len = static_cast<std::uint32_t>(deep.size());
        Bytes header{0x30,
                     0x84,
                     static_cast<unsigned char>(len >> 24),
                     static_cast<unsigned char>(len >> 16),
                     static_cast<unsigned char>(len >> 8),
                     static_cast<unsigned char>(len)};
        deep.insert(deep.begin(), header.begin(), header.end());
    }
    EXPECT_EQ(ASN_ERR_UNSUPPORTED, Cert(deep).status) << "nested 10,000 levels deep";
    EXPECT_EQ(ASN_ERR_MALFORMED, Cert(Bytes{0x02, 0x01, 0x00}).status);
}

TEST(X509Test, AVersionOneCertificateIgnoresExtraElements) {
    Tree v1(TestPki::read("v1.der"));
    ASNElement *extra = nullptr;
    ASNAllocateElement(&extra);
    // An empty element tagged [7], which no certificate field uses, goes at the end of the signed
    // part. It is not freed here because it belongs to the tree once added.
    extra->tagClass = ASN_CONTEXT;
    extra->tagged = 1;
    extra->tagNumber = 7;
    extra->underlyingType = ASN_OCTET_STRING;
    ASNAddElement(ASNAccessElement(v1.root, 1), extra);
    X509Certificate record{};
    EXPECT_EQ(0, X509ParseCertificate(v1.root, &record));
    X509FreeCertificate(&record);
}

TEST(X509Test, NamesWithTheSameTextInAnotherStringTypeDiffer) {
    // Builds a name with a single attribute and returns it to the caller, who frees it whole. The
    // text is local, so the name must hold its own copy of the value by the time it is compared.
    auto name = [](std::uint32_t tag) {
        ASNElement *rdn = nullptr;
        ASNAllocateElement(&rdn);
        std::string text = "Test";
        ITEM value{reinterpret_cast<unsigned char *>(text.data()), 4};
        EXPECT_EQ(0, X509AddAVA(rdn, OID_COMMON_NAME, tag, &value));
        ASNElement *dn = nullptr;
        ASNAllocateElement(&dn);
        ASNAllocateSequence(dn, 0);
        ASNAddElement(dn, rdn);
        return dn;
    };
    // 12 is the universal tag of UTF8String. The four text bytes are the same in all three names,
    // so only the string type can make the last one differ.
    ASNElement *printable = name(ASN_PRINTABLE_STRING), *printable2 = name(ASN_PRINTABLE_STRING),
               *utf8 = name(12);
    EXPECT_EQ(0, X509CompareDN(printable, printable2));
    EXPECT_EQ(ASN_ERR_NAMES_DIFFER, X509CompareDN(printable, utf8));
    ASNFreeElement(printable);
    ASNFreeElement(printable2);
    ASNFreeElement(utf8);
}

} // namespace
