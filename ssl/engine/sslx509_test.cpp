// Certificate-chain completion and verification on openssl-made chains (trusted roots, missing and
// expired intermediates, a leaf acting as an authority, authorities that certify each other, an MD5
// signature), in both modes; the certificate hooks; the name and extension readers.
#include "ssl/engine/sslx509.h"

#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using testsupport::TestPki;

// Each test runs once per mode. The parameter goes to SSLNewCertNode, so both the nodes' own
// parsed forms and those made for one step are exercised.
class ChainTest : public ::testing::TestWithParam<bool> {
protected:
    SSLContext context{};

    ~ChainTest() override {
        // The peer chain goes first, since completion may have put nodes in it that borrow from
        // the trusted list.
        SSLFreeCertNodes(&context.peerChain);
        SSLFreeCertNodes(&context.trustedList);
    }

    bool shared() const { return GetParam(); }

    // The bytes read here are gone when the method returns, so the tests rely on the node not
    // pointing into them. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    SSLCertNode *node(const std::string &name, std::uint32_t trustMark = 0) {
        std::vector<unsigned char> der = TestPki::read(name);
        SSLCertNode *out = nullptr;
        EXPECT_EQ(
            0, SSLNewCertNode(der.data(), static_cast<std::uint32_t>(der.size()), trustMark, shared(), &out))
            << name;
        return out;
    }

    // The peer's chain, top first.
    void peer(std::initializer_list<const char *> names) {
        // tail points at the link to fill next, so nodes are appended and the first name becomes
        // the top of the chain.
        SSLCertNode **tail = &context.peerChain;
        for (const char *name : names) {
            *tail = node(name);
            tail = &(*tail)->next;
        }
    }

    // Trust points in the order given; each is pushed at the front, as they are added.
    void trust(std::initializer_list<const char *> names) {
        // Marks follow the argument order while the list runs the other way: trust({"root.der",
        // "inter.der"}) gives root mark 1 and inter mark 2, with inter at the head.
        std::uint32_t mark = 0;
        for (const char *name : names) {
            SSLCertNode *added = node(name, ++mark);
            added->next = context.trustedList;
            context.trustedList = added;
        }
    }

    // An error from completion is returned without verifying, so a test that expects a
    // verification error also shows that completion succeeded.
    int completeAndVerify() {
        int status = SSLCompleteCertificateChain(&context);
        return status ? status : X509VerifyCertChain(context.peerChain, &context);
    }

    int chainLength() const {
        int n = 0;
        for (const SSLCertNode *node = context.peerChain; node; node = node->next)
            ++n;
        return n;
    }
};

TEST_P(ChainTest, CompletesFromATrustedRootAndVerifies) {
    trust({"root.der"});
    peer({"inter.der", "leaf.der"});
    EXPECT_EQ(0, completeAndVerify());
    ASSERT_EQ(3, chainLength());
    EXPECT_EQ(1u, context.peerChain->trustMark) << "the root on top carries its trust mark";
    // The root was added by completion, so it must be marked as borrowed from the trusted list.
    EXPECT_EQ(1, context.peerChain->borrowed);
}

TEST_P(ChainTest, CompletesTwoLevelsAndMarksPeerCertificatesThatAreTrusted) {
    trust({"root.der", "inter.der"});
    peer({"inter.der", "leaf.der"});
    EXPECT_EQ(0, completeAndVerify());
    ASSERT_EQ(3, chainLength());
    // The chain is now root, inter, leaf. The peer sent inter itself, so its mark 2 comes from the
    // byte comparison after the search and not from an added node.
    EXPECT_EQ(2u, context.peerChain->next->trustMark) << "the peer's copy of a trusted certificate";
    SSLFreeCertNodes(&context.peerChain);
    // With the leaf alone two rounds are needed: the first adds inter, the second root.
    peer({"leaf.der"});
    EXPECT_EQ(0, completeAndVerify());
    EXPECT_EQ(3, chainLength());
}

TEST_P(ChainTest, AChainWithoutATrustedIssuerIsIncomplete) {
    trust({"root.der"});
    // The leaf was issued by the intermediate, so the trusted root's name does not match and
    // nothing is added.
    peer({"leaf.der"});
    EXPECT_EQ(X509CertChainIncompleteErr, completeAndVerify());
    EXPECT_EQ(1, chainLength());
    // The second run uses the same peer chain with an empty trusted list, where the search has
    // nothing to walk.
    SSLFreeCertNodes(&context.trustedList);
    EXPECT_EQ(X509CertChainIncompleteErr, completeAndVerify()) << "no trusted list at all";
}

TEST_P(ChainTest, AnExpiredIntermediateIsReported) {
    trust({"root.der"});
    // Completion puts the root above these two. Validity is checked last, so the expected code
    // also shows that names, authority and signatures passed.
    peer({"old.der", "young.der"});
    EXPECT_EQ(X509CertExpiredErr, completeAndVerify());
}

TEST_P(ChainTest, ACertificateFromANonAuthorityIsRefused) {
    trust({"root.der"});
    // With the root added in front, rogue is at index 3 and leaf is its issuer. The issuer's
    // authority is checked before the signature, so a correct signature does not help.
    peer({"inter.der", "leaf.der", "rogue.der"});
    EXPECT_EQ(X509CertChainInvalidErr, completeAndVerify());
}

TEST_P(ChainTest, AuthoritiesThatCertifyEachOtherEndTheSearch) {
    trust({"a-by-b.der", "b-by-a.der"});
    peer({"crossleaf.der"});
    // Two rounds add the two authorities, and the third finds the next issuer already in the chain
    // and stops. The top still names another issuer, hence incomplete and not an endless search.
    EXPECT_EQ(X509CertChainIncompleteErr, completeAndVerify());
    EXPECT_LE(chainLength(), 1 + SSLMaxChainCompletion);
    EXPECT_EQ(3, chainLength()) << "each authority once";
}

TEST_P(ChainTest, SignaturesAndNamesAreChecked) {
    peer({"root.der"});
    EXPECT_EQ(0, X509VerifyCertChain(context.peerChain, &context))
        << "an untrusted self-signed top signs itself";
    SSLFreeCertNodes(&context.peerChain);

    std::vector<unsigned char> damaged = TestPki::read("root.der");
    // One flipped bit near the end falls into the signature value. The certificate still parses
    // and its names still match, so the signature check is what fails.
    damaged[damaged.size() - 5] ^= 0x01;
    ASSERT_EQ(0, SSLNewCertNode(damaged.data(), static_cast<std::uint32_t>(damaged.size()), 0, shared(),
                                &context.peerChain));
    EXPECT_EQ(ASN_ERR_BAD_SIGNATURE, X509VerifyCertChain(context.peerChain, &context));
    // The same damaged certificate passes once it is marked, because the mark skips that check.
    context.peerChain->trustMark = 1;
    EXPECT_EQ(0, X509VerifyCertChain(context.peerChain, &context)) << "a trusted top is not checked";
    SSLFreeCertNodes(&context.peerChain);

    // The intermediate is left out, so the leaf's issuer does not match the root's subject.
    peer({"root.der", "leaf.der"});
    EXPECT_EQ(X509CertChainInvalidErr, X509VerifyCertChain(context.peerChain, &context)) << "issuer mismatch";
    SSLFreeCertNodes(&context.peerChain);
    // The MD5 certificate has to stand below an issuer, as the test for MD5 is made there and not
    // for the top.
    peer({"root.der", "inter.der", "weak.der"});
    EXPECT_EQ(X509CertChainInvalidErr, X509VerifyCertChain(context.peerChain, &context))
        << "MD5 below the top";
    // A missing chain and a missing context give different codes, and the context is tested first.
    EXPECT_EQ(X509CertChainInvalidErr, X509VerifyCertChain(nullptr, &context));
    EXPECT_EQ(ASN_ERR_ARGUMENT, X509VerifyCertChain(context.peerChain, nullptr));
}

TEST_P(ChainTest, TheContextClockDecides) {
    peer({"root.der", "inter.der", "leaf.der"});
    context.timeFunc = [](std::uint32_t *seconds, void *) {
        *seconds = 1000; // 1970
        return 0;
    };
    EXPECT_EQ(X509CertExpiredErr, X509VerifyCertChain(context.peerChain, &context));
    // A failing clock must pass its own error through instead of falling back to the system time.
    context.timeFunc = [](std::uint32_t *, void *) -> int { return SSLUnknownErr; };
    EXPECT_EQ(SSLUnknownErr, X509VerifyCertChain(context.peerChain, &context));
}

TEST_P(ChainTest, TheHooksGetTheChainAndTheLastTrustMark) {
    trust({"root.der"});
    peer({"inter.der", "leaf.der"});
    ASSERT_EQ(0, SSLCompleteCertificateChain(&context));
    // Without a hook the engine's result comes back unchanged, whatever its value.
    EXPECT_EQ(-5, SSLCallCertificateCallback(-5, &context)) << "no hook";

    struct Seen {
        int count = 0;
        std::uint32_t trustMark = 0;
        int engineResult = 0;
        // Starts true and is combined with each record, so one record without a parsed form turns
        // it false for good.
        bool parsed = true;
    } seen;
    context.checkCertificateRef = &seen;
    context.checkCertificateChainFunc = [](const SSLCertRecord *records, std::uint32_t trustMark, int result,
                                           void *ref) {
        auto *s = static_cast<Seen *>(ref);
        for (; records; records = records->next) {
            ++s->count;
            s->parsed = s->parsed && records->parsed;
        }
        s->trustMark = trustMark;
        s->engineResult = result;
        // The hook was given an expiry error and answers with the accept code, so the call must
        // return 0.
        return SSLCertificateHookAccept;
    };
    EXPECT_EQ(0, SSLCallCertificateCallback(X509CertExpiredErr, &context)) << "-6979 counts as success";
    EXPECT_EQ(3, seen.count);
    EXPECT_EQ(1u, seen.trustMark);
    EXPECT_EQ(X509CertExpiredErr, seen.engineResult);
    EXPECT_TRUE(seen.parsed);

    // The chain hook is still set here, so the 7 also shows that this function takes precedence.
    // It returns 8 if the count or the first buffer is wrong.
    context.checkCertificateFunc = [](int count, const ASNBuffer *ders, void *) {
        return count == 3 && ders[0].length > 0 ? 7 : 8;
    };
    EXPECT_EQ(7, SSLCallCertificateCallback(0, &context));
    // The hook would answer 7 or 8, so getting the engine's error back proves that it was not
    // called.
    EXPECT_EQ(X509CertChainInvalidErr, SSLCallCertificateCallback(X509CertChainInvalidErr, &context))
        << "the check function sees only chains the engine accepted";
}

TEST_P(ChainTest, TheDiagnosticReadsTheRecordsTheHookGets) {
    trust({"root.der"});
    peer({"inter.der", "leaf.der"});
    ASSERT_EQ(0, SSLCompleteCertificateChain(&context));
    // Starts at 1 so that a hook that was never called cannot look like a successful diagnostic.
    int result = 1;
    context.checkCertificateRef = &result;
    context.checkCertificateChainFunc = [](const SSLCertRecord *records, std::uint32_t, int, void *ref) {
        *static_cast<int *>(ref) = nzjsgcinfo(records);
        return 0;
    };
    EXPECT_EQ(0, SSLCallCertificateCallback(0, &context));
    EXPECT_EQ(0, result);
    EXPECT_EQ(X509CertChainInvalidErr, nzjsgcinfo(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The mode becomes the last part of the test's name, so a failure
                             // shows which mode it happened in.
                             return info.param ? "Shared" : "Normal";
                         });

// Keeps a parsed certificate for the length of a test and releases it at the end, even if an
// ASSERT leaves the test early.
struct Parsed {
    X509Certificate record{};
    explicit Parsed(const std::string &name) {
        std::vector<unsigned char> der = TestPki::read(name);
        ASNBuffer buffer{static_cast<std::uint32_t>(der.size()), der.data(), 0};
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a constructor.
        EXPECT_EQ(0, X509ParseCertificateData(&buffer, &record));
    }
    ~Parsed() { X509FreeCertificate(&record); }
};

TEST(CertificateFieldsTest, SubjectFieldsReadByTypeAndPosition) {
    Parsed leaf("leaf.der");
    std::uint32_t count = 0;
    ASSERT_EQ(0, SSLCountSubjectDNFields(&leaf.record, &count));
    EXPECT_EQ(3u, count);
    SSLDNField field{};
    ASSERT_EQ(0, SSLExtractSubjectDNField(&leaf.record, OID_COMMON_NAME, &field));
    EXPECT_EQ("localhost", std::string(reinterpret_cast<const char *>(field.value), field.length));
    // The common name is the third of three relative names, counted from 0.
    EXPECT_EQ(2u, field.rdnIndex);
    ASSERT_EQ(0, SSLExtractSubjectDNFieldIndex(&leaf.record, 0, &field));
    EXPECT_EQ("US", std::string(reinterpret_cast<const char *>(field.value), field.length));
    EXPECT_EQ(24u, field.oidValue) << "countryName, 2.5.4.6";
    // With three fields the last index is 2, so 3 is the first one past the end.
    EXPECT_EQ(X509DataNotFoundErr, SSLExtractSubjectDNFieldIndex(&leaf.record, 3, &field));
    EXPECT_EQ(X509DataNotFoundErr, SSLExtractSubjectDNField(&leaf.record, 25, &field)) << "no locality";
    EXPECT_EQ(SSLBadParameterErr, SSLExtractSubjectDNField(nullptr, OID_COMMON_NAME, &field));
}

TEST(CertificateFieldsTest, ExtensionsReadWithAndWithoutTheCriticalFlag) {
    Parsed leaf("leaf.der"), v1("v1.der");
    std::uint32_t count = 0;
    ASSERT_EQ(0, SSLCountExtensions(&leaf.record, &count));
    EXPECT_EQ(6u, count);
    SSLExtension ext{};
    ASSERT_EQ(0, SSLExtractExtension(&leaf.record, OID_BASIC_CONSTRAINTS, &ext));
    EXPECT_EQ(1u, ext.critical);
    ASSERT_EQ(0, SSLExtractExtension(&leaf.record, OID_SUBJECT_ALT_NAME, &ext));
    EXPECT_EQ(0u, ext.critical) << "DER leaves a false critical flag out";
    EXPECT_GT(ext.length, 0u);
    // Six extensions make 5 the last valid index and 6 the first refused one.
    ASSERT_EQ(0, SSLExtractExtensionIndex(&leaf.record, 5, &ext));
    EXPECT_EQ(X509DataNotFoundErr, SSLExtractExtensionIndex(&leaf.record, 6, &ext));
    // For a certificate without extensions the count call reports not found and still writes 0.
    EXPECT_EQ(X509DataNotFoundErr, SSLCountExtensions(&v1.record, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(X509DataNotFoundErr, SSLExtractExtension(&v1.record, OID_KEY_USAGE, &ext));
}

} // namespace
