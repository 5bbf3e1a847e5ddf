// The engine over libssl between two contexts on a socketpair, with plain read and write callbacks
// on the descriptors: handshakes in TLS 1.3 and 1.2, echo, the negotiated names and peer chain,
// refused peers, record-sized reads, would-block in the middle of a record, and hostile peers.
#include "ssl/engine/sslengine.h"

#include "ssl/engine/sslciph.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using testsupport::TestPki;

// One end of the socketpair; reads wait for every byte asked (up to a generous bound) and record
// each request's size.
struct End {
    // -1 stands for no open descriptor; closeEnd sets it back, so a second TearDown does not close
    // a number the system may have handed out again.
    int fd = -1;
    std::vector<std::size_t> requests;
    // -1 means no stall is planned. With 1, the first read goes through and leaves 0, the second
    // gives would-block and returns the field to -1, so the retry reads normally.
    int stallAfter = -1; // reads after this many give would-block once
    // Bounds each poll, not the whole read: a request that arrives in pieces may wait this long
    // before each piece.
    int timeoutMs = 20000;
    const SSLContext *context = nullptr; // its handshake's limit bounds every wait, as it asks
};

// Fills the buffer by alternating poll and read, and reports the bytes taken through *processed
// whatever the status. The caller has to look at that count even on would-block or 0, since bytes
// already read from the socket cannot be read again.
int fdRead(SSLBuffer buffer, std::size_t *processed, void *ref) {
    auto *end = static_cast<End *>(ref);
    // Recorded before the stall check, so a request that is turned away is in the list too, and
    // its retry adds another entry.
    end->requests.push_back(buffer.length);
    *processed = 0;
    // Returns before the socket is touched, with *processed at 0, so the stall consumes nothing.
    if (end->stallAfter == 0) {
        end->stallAfter = -1;
        return SSLWouldBlockErr;
    }
    if (end->stallAfter > 0)
        --end->stallAfter;
    while (*processed < buffer.length) {
        pollfd p{end->fd, POLLIN, 0};
        // Asked again on every pass because the remainder shrinks while earlier pieces arrive.
        // With a limit of 1 second and a timeout of 20000 ms the first wait is at most 1000 ms; a
        // result of 0 means no limit, and the timeout alone applies.
        std::uint32_t left = SSLHandshakeMillisLeft(end->context);
        int wait = left ? std::min(end->timeoutMs, static_cast<int>(left)) : end->timeoutMs;
        // Only a timeout gives 0 here. A hang-up also wakes poll, and the read below then meets
        // the end of the stream.
        if (::poll(&p, 1, wait) == 0)
            return SSLWouldBlockErr;
        ssize_t n = ::read(end->fd, buffer.data + *processed, buffer.length - *processed);
        // An end after some bytes is reported as success with a short count; the next call finds
        // nothing and returns the closed code. A body of 100 bytes cut after 2 therefore gives 0
        // with a count of 2 first, then the closure.
        if (n <= 0)
            return *processed ? 0 : SSLIOClosedOverrideGoodbyeKiss;
        *processed += static_cast<std::size_t>(n);
    }
    return 0;
}

// Sends until the whole buffer is taken, since send may accept only part of it. The descriptor is
// blocking, so a full socket buffer makes this wait rather than give would-block.
int fdWrite(SSLBuffer buffer, std::size_t *processed, void *ref) {
    auto *end = static_cast<End *>(ref);
    *processed = 0;
    while (*processed < buffer.length) {
        // Without MSG_NOSIGNAL, writing to an end that has shut down would raise SIGPIPE and kill
        // the test process instead of returning an error.
        ssize_t n = ::send(end->fd, buffer.data + *processed, buffer.length - *processed, MSG_NOSIGNAL);
        if (n <= 0)
            return SSLIOErr;
        *processed += static_cast<std::size_t>(n);
    }
    return 0;
}

// Joins a client and a server context through a socketpair. Tests that loop over cases call
// TearDown and then SetUp to get a fresh connection, so both must work repeatedly within one test,
// with the framework's own calls around them.
class EngineTest : public ::testing::Test {
protected:
    SSLContext client{}, server{};
    End clientEnd, serverEnd;

    // Renews the sockets and contexts, but not the request list, stall counter or timeout of
    // either End; a test that changes those carries them into its next SetUp.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        clientEnd.fd = fds[0];
        serverEnd.fd = fds[1];
        setUp(&client, &clientEnd, 2);
        setUp(&server, &serverEnd, 1);
        // The certificate check needs a name by default: without this line a client would refuse
        // even a server with a valid chain.
        SSLSetPeerHost(&client, "localhost");
    }
    // Releases the contexts while their descriptors are still open, then closes the descriptors.
    void TearDown() override {
        SSLDeleteContext(&client);
        SSLDeleteContext(&server);
        closeEnd(clientEnd);
        closeEnd(serverEnd);
    }
    static void closeEnd(End &end) {
        if (end.fd >= 0)
            ::close(end.fd);
        end.fd = -1;
    }
    // Side 2 is the client and 1 the server. The End travels as the I/O reference, so it must stay
    // at its address for as long as the context may call back.
    static void setUp(SSLContext *context, End *end, int side) {
        SSLInitContext(context);
        // Lets fdRead ask this context how much of its handshake limit is left.
        end->context = context;
        SSLSetReadFunc(context, fdRead);
        SSLSetWriteFunc(context, fdWrite);
        SSLSetIORef(context, end);
        SSLSetProtocolSide(context, side);
    }
    // Appends without verifying, so the order of calls is the order of the chain: the leaf goes
    // first, then its issuer. A failed assertion leaves only this helper; the calling test runs
    // on.
    static void add(SSLContext *context, const std::vector<unsigned char> &der) {
        ASSERT_EQ(0, SSLAddCertificate(context, der.data(), der.size(), false, false));
    }
    static void trust(SSLContext *context, const std::string &name, std::uint32_t mark) {
        auto der = TestPki::read(name);
        ASSERT_EQ(0, SSLAddTrustedCertificate(context, der.data(), der.size(), mark));
    }
    // Gives the server the leaf and the intermediate but not the root, which the client has to
    // supply from its own trusted list.
    void serverIdentity() {
        add(&server, TestPki::read("leaf.der"));
        add(&server, TestPki::read("inter.der"));
        auto key = TestPki::read("leaf-pkcs8.der");
        ASSERT_EQ(0, SSLSetPrivateKey(&server, key.data(), key.size()));
    }
    // Both handshakes at once; the client's and the server's results.
    std::pair<int, int> handshake() {
        // The server needs its own thread because each side blocks waiting for the other's
        // messages; run in turn on one thread, the first would wait out its timeout.
        auto serverSide = std::async(std::launch::async, [this] {
            int status = SSLHandshake(&server);
            // Shutting the socket on failure shows the other side an end of stream at once,
            // instead of leaving it in poll for up to 20 seconds.
            if (status)
                ::shutdown(serverEnd.fd, SHUT_RDWR);
            return status;
        });
        int status = SSLHandshake(&client);
        if (status)
            ::shutdown(clientEnd.fd, SHUT_RDWR);
        // get() waits for the server's thread, so neither context is in use by a handshake when
        // this returns.
        return {status, serverSide.get()};
    }
    static std::string name(const SSLContext &context) {
        std::uint32_t suite = 0;
        SSLGetNegotiatedCipher(&context, &suite);
        const SSLSuiteEntry *entry = FindCipherSuite(suite);
        return entry ? entry->name : "none";
    }
};

TEST_F(EngineTest, HandshakesInBothVersionsAndEchoes) {
    for (int version : {SSLProtocolTLS13, SSLProtocolTLS12}) {
        SCOPED_TRACE(version);
        // The framework has already run SetUp, so that connection is torn down first and each
        // version starts with unused contexts.
        TearDown();
        SetUp();
        serverIdentity();
        trust(&client, "root.der", 1);
        // Set on the client alone; the server keeps its default, so the version agreed on follows
        // from the client's setting.
        ASSERT_EQ(0, SSLSetProtocolVersion(&client, version));
        ASSERT_EQ(std::make_pair(0, 0), handshake());
        int negotiated = 0;
        SSLGetProtocolVersion(&client, &negotiated);
        EXPECT_EQ(version, negotiated);
        EXPECT_EQ(version == SSLProtocolTLS13 ? "TLS_AES_128_GCM_SHA256"
                                              : "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
                  name(client));

        std::uint32_t count = 0;
        SSLGetPeerCertificateChainLength(&client, &count);
        // The server sends two certificates; the third is the client's trusted root, which
        // completes the chain and stands at its top.
        ASSERT_EQ(3u, count);
        std::vector<unsigned char> top, zero, leaf;
        SSLGetPeerCertificate(&client, 1, &top);
        SSLGetPeerCertificate(&client, 0, &zero);
        SSLGetPeerCertificate(&client, 3, &leaf);
        EXPECT_EQ(TestPki::read("root.der"), top);
        EXPECT_EQ(top, zero);
        EXPECT_EQ(TestPki::read("leaf.der"), leaf);
        EXPECT_EQ(SSLOverflowErr, SSLGetPeerCertificate(&client, 4, &leaf));

        // Larger than the 16384 bytes one TLS record can carry, so at least seven records are
        // needed. The alphabet pattern exposes lost or swapped records: 16384 leaves 4 when
        // divided by 26, so each full record starts four letters further on.
        std::string message(100000, 'x');
        for (std::size_t i = 0; i < message.size(); ++i)
            message[i] = static_cast<char>('a' + i % 26);
        // Collects the whole message before answering. Echoing piece by piece could fill both
        // socket buffers while the client is still writing and not yet reading, and both sides
        // would then block.
        auto echo = std::async(std::launch::async, [this, &message] {
            std::string got;
            std::vector<char> buffer(8192);
            while (got.size() < message.size()) {
                // The length goes in as capacity and comes out as a count, so it has to be reset
                // before every call.
                std::size_t n = buffer.size();
                if (SSLRead(buffer.data(), &n, &server))
                    break;
                got.append(buffer.data(), n);
            }
            std::size_t n = got.size();
            return SSLWrite(got.data(), &n, &server);
        });
        std::size_t n = message.size();
        ASSERT_EQ(0, SSLWrite(message.data(), &n, &client));
        EXPECT_EQ(message.size(), n);
        std::string back;
        while (back.size() < message.size()) {
            // Sized to what is still missing, so the loop cannot collect more than the message's
            // length.
            std::vector<char> buffer(message.size() - back.size());
            std::size_t got = buffer.size();
            ASSERT_EQ(0, SSLRead(buffer.data(), &got, &client));
            back.append(buffer.data(), got);
        }
        EXPECT_EQ(0, echo.get());
        EXPECT_EQ(message, back);

        ASSERT_EQ(0, SSLClose(&server));
        // Starts at 10 so that the 0 expected below must have been written by the failing read
        // itself.
        std::size_t none = 10;
        char byte[10];
        EXPECT_EQ(SSLConnectionClosedGraceful, SSLRead(byte, &none, &client));
        EXPECT_EQ(0u, none);
    }
}

TEST_F(EngineTest, ReadsAskForExactlyOneRecordAtATime) {
    serverIdentity();
    trust(&client, "root.der", 1);
    ASSERT_EQ(std::make_pair(0, 0), handshake());
    std::size_t n = 3;
    ASSERT_EQ(0, SSLWrite("abc", &n, &server));
    // Drops the handshake's requests, so the list covers just the reads that follow.
    clientEnd.requests.clear();
    char buffer[100];
    // Taking one byte of a three-byte record leaves two decrypted bytes in the context, which the
    // pending size must show.
    n = 1;
    ASSERT_EQ(0, SSLRead(buffer, &n, &client));
    EXPECT_EQ(1u, n);
    std::size_t pending = 0;
    SSLGetReadPendingSize(&client, &pending);
    EXPECT_EQ(2u, pending);
    n = sizeof buffer;
    ASSERT_EQ(0, SSLRead(buffer, &n, &client)); // what the record holds, without waiting
    EXPECT_EQ(2u, n);
    // TLS 1.3 may put tickets before the data: every request is a header or its body.
    ASSERT_FALSE(clientEnd.requests.empty());
    // Even places hold headers, which are 5 bytes in TLS, and odd places hold bodies. Two tickets
    // before the data would give 5, a, 5, b, 5, c.
    for (std::size_t i = 0; i < clientEnd.requests.size(); i += 2)
        EXPECT_EQ(5u, clientEnd.requests[i]);
}

TEST_F(EngineTest, WouldBlockInsideARecordLosesNothing) {
    serverIdentity();
    trust(&client, "root.der", 1);
    ASSERT_EQ(std::make_pair(0, 0), handshake());
    std::size_t n = 5;
    ASSERT_EQ(0, SSLWrite("hello", &n, &server));
    clientEnd.stallAfter = 1; // the header arrives, then the body's read would block once
    char buffer[16];
    std::string got;
    int blocked = 0;
    while (got.size() < 5) {
        n = sizeof buffer;
        int status = SSLRead(buffer, &n, &client);
        // Would-block is not a failure here: the loop asks again, and the context must carry on
        // with the header it has already taken.
        if (status == SSLWouldBlockErr) {
            ++blocked;
            continue;
        }
        ASSERT_EQ(0, status);
        got.append(buffer, n);
    }
    // One stall was planned, so a second would-block would mean that a read really ran into its
    // timeout.
    EXPECT_EQ(1, blocked);
    EXPECT_EQ("hello", got);
}

TEST_F(EngineTest, RefusesPeersItCannotTrust) {
    struct Case {
        const char *what;
        const char *trusted; // the client's trust point, or null
        const char *host;
        int expected;
    } cases[] = {
        {"untrusted server", nullptr, "localhost", X509CertChainInvalidErr},
        {"another root", "long.der", "localhost", X509CertChainInvalidErr},
        {"wrong host name", "root.der", "other.example", X509NamesNotEqualErr},
        {"no host name to check", "root.der", "", X509NamesNotEqualErr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        serverIdentity();
        // A null entry leaves the trusted list empty, so no chain can end at a trusted
        // certificate.
        if (c.trusted)
            trust(&client, c.trusted, 1);
        // Replaces the "localhost" from SetUp. The empty name is refused because the name check is
        // left on.
        SSLSetPeerHost(&client, c.host);
        auto [clientStatus, serverStatus] = handshake();
        EXPECT_EQ(c.expected, clientStatus);
        // Any failure will do: the client gives up before sending its Finished message, so the
        // server cannot complete.
        EXPECT_NE(0, serverStatus);
    }
}

TEST_F(EngineTest, ClientCertificatesWhenAsked) {
    struct Case {
        const char *what;
        const char *cert; // the client's certificate, or null
        const char *key;
        // The server's verdict. leaf.der reaches the same root that the server trusts, so its
        // refusal shows that a valid chain alone is not enough for a client.
        bool accepted;
    } cases[] = {
        {"no client certificate", nullptr, nullptr, false},
        {"a server's certificate", "leaf.der", "leaf-pkcs1.der", false},
        {"a client's certificate", "client.der", "client-pkcs8.der", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        serverIdentity();
        trust(&client, "root.der", 1);
        // The server needs a trusted root of its own to judge the client's chain; the client's
        // list plays no part in that.
        trust(&server, "root.der", 1);
        SSLSetRequestClientCert(&server, true);
        if (c.cert) {
            add(&client, TestPki::read(c.cert));
            add(&client, TestPki::read("inter.der"));
            auto key = TestPki::read(c.key);
            ASSERT_EQ(0, SSLSetPrivateKey(&client, key.data(), key.size()));
        }
        auto [clientStatus, serverStatus] = handshake();
        EXPECT_EQ(c.accepted, serverStatus == 0) << serverStatus;
        if (!c.cert) {
            const std::string unsent =
                "no client certificate: the server asks for one and the client sent none";
            EXPECT_EQ(SSLProtocolErr, serverStatus);
            EXPECT_EQ(unsent, SSLFailureReason(&server, serverStatus));
            // In TLS 1.3 the client's handshake ends before the server's verdict, which its first
            // read meets.
            EXPECT_EQ(0, clientStatus);
            unsigned char byte = 0;
            std::size_t length = 1;
            EXPECT_EQ(SSLFatalAlert, SSLRead(&byte, &length, &client));
            EXPECT_EQ(unsent + "; the peer sent the alert \"certificate required\"",
                      SSLFailureReason(&client, SSLFatalAlert));
        }
        std::uint32_t count = 0;
        SSLGetPeerCertificateChainLength(&server, &count);
        if (c.accepted) {
            EXPECT_EQ(3u, count);
        }
    }
}

TEST_F(EngineTest, OldSuitesAloneAreNotNegotiated) {
    serverIdentity();
    trust(&client, "root.der", 1);
    ASSERT_EQ(0, setSelectedCipherList(&client, 0x04));
    // Runs without a server thread, so it has to fail before it waits for any reply.
    EXPECT_EQ(SSLNegotiationErr, SSLHandshake(&client));
    std::size_t pending = 1;
    // Starts at 1 so that the 0 must come from the call: the refused handshake left no bytes
    // queued.
    SSLGetWritePendingSize(&client, &pending);
    EXPECT_EQ(0u, pending);
    EXPECT_EQ(SSLUnsupportedErr, SSLSetProtocolVersion(&client, SSLProtocolSSL3));
    EXPECT_EQ(SSLUnsupportedErr, SSLSetProtocolVersion(&client, SSLProtocolSSL2));
    EXPECT_EQ(ASNBadEncodingErr,
              SSLSetPrivateKey(&client, reinterpret_cast<const unsigned char *>("junk"), 4));

    // Only TLS 1.2 suites selected: the connection is TLS 1.2.
    destroySelectedCipherList(&client);
    // The old suite stays in the list beside a usable one, which shows that it is passed over and
    // does not spoil the whole selection.
    ASSERT_EQ(0, setSelectedCipherList(&client, 0x04));
    ASSERT_EQ(0, setSelectedCipherList(&client, 0xC030));
    ASSERT_EQ(std::make_pair(0, 0), handshake());
    EXPECT_EQ("TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", name(client));
}

TEST_F(EngineTest, AServerOffersTheDiffieHellmanGroupItWasGiven) {
    serverIdentity();
    trust(&client, "root.der", 1);
    // With a single DHE suite on offer, the handshake can succeed only if the server has a usable
    // group.
    ASSERT_EQ(0, setSelectedCipherList(&client, 0x009E));

    std::vector<unsigned char> prime = TestPki::dhGroupPrime("ffdhe3072");
    unsigned char base = 2;
    A_DH_KEY_AGREE_PARAMS params{{prime.data(), static_cast<unsigned int>(prime.size())}, {&base, 1}, 275};
    B_ALGORITHM_OBJ group = nullptr, empty = nullptr;
    ASSERT_EQ(0, B_CreateAlgorithmObject(&group));
    ASSERT_EQ(0, B_CreateAlgorithmObject(&empty));
    ASSERT_EQ(0, B_SetAlgorithmInfo(group, AI_DHKeyAgree, &params));
    ASSERT_EQ(0, B_KeyAgreeInit(group));
    // This object was created but given no algorithm information, so there is no group to take
    // from it.
    EXPECT_EQ(SSLBadParameterErr, SSLSetDHAnonParams(&server, empty));
    EXPECT_EQ(SSLBadParameterErr, SSLSetDHAnonParams(nullptr, group));
    ASSERT_EQ(0, SSLSetDHAnonParams(&server, group));
    // Destroyed before the handshake, so the server has to work from what it copied and not from
    // the kit object.
    B_DestroyAlgorithmObject(&group);
    B_DestroyAlgorithmObject(&empty);
    EXPECT_EQ(prime, server.dhPrime) << "the context keeps its own copy";

    ASSERT_EQ(std::make_pair(0, 0), handshake());
    EXPECT_EQ("TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", name(client));
}

TEST_F(EngineTest, HostilePeersEndWithAnError) {
    const std::string notTls = "the peer does not speak TLS: ";
    struct Case {
        const char *what;
        bool atServer; // the bytes reach a server (else a client)
        // A std::string built with an explicit length can hold zero bytes, which a plain C string
        // would cut off at the first one.
        std::string bytes;
        int expected;
        // Expected to be empty when the stream merely ends, since the code already says so.
        std::string reason;
    } cases[] = {
        {"garbage", false, std::string(64, 'G'), SSLProtocolErr,
         notTls + "its first bytes are not a TLS record"},
        {"binary garbage", true, std::string("\x00\x01\x02\x03\x04\x05", 6), SSLProtocolErr,
         notTls + "its first bytes are not a TLS record"},
        {"a plain-text server's answer", false, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n",
         SSLProtocolErr, notTls + "it sent HTTP text"},
        {"a plain-text client's request", true, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", SSLProtocolErr,
         notTls + "it sent HTTP text"},
        {"a plain-text client's post", true, "POST /submit HTTP/1.1\r\n\r\n", SSLProtocolErr,
         notTls + "it sent HTTP text"},
        {"a proxy request", true, "CONNECT localhost:443 HTTP/1.1\r\n\r\n", SSLProtocolErr,
         notTls + "it sent HTTP text"},
        {"oversized record", false, std::string("\x16\x03\x03\xff\xff", 5), SSLProtocolErr,
         "the peer sent a record of 65535 bytes, more than TLS allows"},
        {"truncated record", false, std::string("\x16\x03\x03\x00\x64\x01\x02", 7),
         SSLIOClosedOverrideGoodbyeKiss, ""},
        {"closed at once", false, std::string(), SSLIOClosedOverrideGoodbyeKiss, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        trust(&client, "root.der", 1);
        serverIdentity();
        SSLContext *context = c.atServer ? &server : &client;
        // Only this End's descriptor is used; the context on that side takes no part in the
        // handshake.
        End &peer = c.atServer ? clientEnd : serverEnd;
        // The bytes fit in the socket buffer, so they can be written before anyone reads and no
        // thread is needed. Shutting the sending side afterwards turns further reads into an end
        // of stream, while the tested context can still write.
        ASSERT_EQ(static_cast<ssize_t>(c.bytes.size()), ::write(peer.fd, c.bytes.data(), c.bytes.size()));
        ::shutdown(peer.fd, SHUT_WR);
        const int status = SSLHandshake(context);
        EXPECT_EQ(c.expected, status);
        EXPECT_EQ(c.reason, SSLFailureReason(context, status));
    }

    // Bytes that break the record layer once the handshake is over: no longer "does not speak TLS".
    TearDown();
    SetUp();
    trust(&client, "root.der", 1);
    serverIdentity();
    ASSERT_EQ(std::make_pair(0, 0), handshake());
    const std::string http = "HTTP/1.1 200 OK\r\n\r\n";
    // Written straight to the descriptor, around the server's context, so it arrives unencrypted.
    // The client takes the first five bytes, "HTTP/", where a record header should be.
    ASSERT_EQ(static_cast<ssize_t>(http.size()), ::write(serverEnd.fd, http.data(), http.size()));
    char buffer[16];
    std::size_t length = sizeof buffer;
    EXPECT_EQ(SSLProtocolErr, SSLRead(buffer, &length, &client));
    EXPECT_EQ("the peer sent bytes that are not a TLS record", SSLFailureReason(&client, SSLProtocolErr));

    // A handshake that stalls is bounded by the read callback's timeout.
    TearDown();
    SetUp();
    trust(&client, "root.der", 1);
    // Nobody runs the server here, so the client's first wait for an answer must time out.
    clientEnd.timeoutMs = 100;
    EXPECT_EQ(SSLWouldBlockErr, SSLHandshake(&client));

    // A silent peer under a handshake limit: each wait is bounded by what is left of it, however long
    // the callback's own timeout, and past it the handshake is over.
    TearDown();
    SetUp();
    trust(&client, "root.der", 1);
    // Set back by hand, because SetUp leaves the 100 ms from the previous part in place.
    clientEnd.timeoutMs = 20000;
    EXPECT_EQ(0u, SSLHandshakeMillisLeft(&client)) << "no limit before the handshake begins";
    SSLSetHandshakeLimit(&client, 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SSLIOErr, SSLHandshake(&client));
    // 15 seconds lies between the 1-second limit and the 20-second callback timeout, so passing
    // shows that the limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(SSLHandshakeTimeUp(&client));
}

// A chain of the given depth under a self-signed root, every certificate with the one key: DER,
// root first.
std::vector<std::vector<unsigned char>> deepChain(EVP_PKEY *key, int depth) {
    std::vector<std::vector<unsigned char>> out;
    // Holds the previous certificate's subject and is owned by this function; null on the first
    // pass, which makes that certificate its own issuer.
    X509_NAME *issuer = nullptr;
    for (int i = 0; i < depth; ++i) {
        X509 *cert = X509_new();
        // The stored value counts from zero, so 2 means X.509 version 3, which extensions require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), i + 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_NAME *subject = X509_NAME_new();
        // All certificates share one key, so these distinct names are what tells the links of the
        // chain apart.
        std::string cn = "Deep " + std::to_string(i);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
        X509_set_subject_name(cert, subject);
        X509_set_issuer_name(cert, issuer ? issuer : subject);
        X509_set_pubkey(cert, key);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // Each certificate but the last must be a CA to issue the next one. At depth 5, numbers 0
        // to 3 are CAs and number 4 is the leaf.
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints,
                                                  i + 1 < depth ? "critical,CA:TRUE" : "CA:FALSE");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
        // Signed last, because the signature covers every field set above. The shared key also
        // serves as the issuer's key at every level.
        X509_sign(cert, key, EVP_sha256());
        // A null pointer makes i2d_X509 allocate the output itself, which is why it is released
        // with OPENSSL_free.
        unsigned char *der = nullptr;
        int length = i2d_X509(cert, &der);
        out.emplace_back(der, der + length);
        OPENSSL_free(der);
        // The certificates hold copies of the names, so the old issuer can go and this subject
        // takes its place for the next pass.
        X509_NAME_free(issuer);
        issuer = subject;
        X509_free(cert);
    }
    X509_NAME_free(issuer);
    return out;
}

TEST_F(EngineTest, AChainFiftyDeepIsRefused) {
    auto keyDer = TestPki::read("leaf-pkcs8.der");
    // A separate pointer, because the decoder moves it past the bytes it has read.
    const unsigned char *p = keyDer.data();
    EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(keyDer.size()));
    ASSERT_NE(nullptr, key);
    // The int{} turns the error code into an int, so both pairs have the same type and can form
    // one list.
    for (auto [depth, expected] : {std::pair{5, 0}, std::pair{50, int{X509CertChainInvalidErr}}}) {
        SCOPED_TRACE(depth);
        TearDown();
        SetUp();
        auto chain = deepChain(key, depth);
        // Stops before the root, which only the client holds: at depth 5 the server gets
        // certificates 4, 3, 2 and 1.
        for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it) // the leaf first, then up to the root
            add(&server, *it);
        ASSERT_EQ(0, SSLSetPrivateKey(&server, keyDer.data(), keyDer.size()));
        ASSERT_EQ(0, SSLAddTrustedCertificate(&client, chain[0].data(), chain[0].size(), 1));
        // The chain's certificates name no host: the client checks no name.
        SSLSetPeerHost(&client, "");
        SSLSetPeerNameCheck(&client, false);
        auto [clientStatus, serverStatus] = handshake();
        EXPECT_EQ(expected, clientStatus);
        EXPECT_EQ(expected == 0, serverStatus == 0);
    }
    EVP_PKEY_free(key);
}

TEST_F(EngineTest, ManyTinyRecordsArrive) {
    serverIdentity();
    trust(&client, "root.der", 1);
    ASSERT_EQ(std::make_pair(0, 0), handshake());
    constexpr int records = 100000;
    // Sends from another thread, since this many records would fill the socket buffer and block a
    // writer nobody reads from.
    auto sender = std::async(std::launch::async, [this] {
        for (int i = 0; i < records; ++i) {
            std::size_t n = 1;
            if (int status = SSLWrite("z", &n, &server))
                return status;
        }
        return 0;
    });
    int got = 0;
    char buffer[64];
    while (got < records) {
        std::size_t n = sizeof buffer;
        ASSERT_EQ(0, SSLRead(buffer, &n, &client));
        // Adds up what each read delivers, so the loop does not depend on one read matching one
        // record.
        got += static_cast<int>(n);
    }
    EXPECT_EQ(0, sender.get());
    EXPECT_EQ(records, got);
}

} // namespace

namespace {

// The subject of a test certificate as DER.
std::vector<unsigned char> subjectOf(const std::string &certificate) {
    auto der = TestPki::read(certificate);
    const unsigned char *p = der.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    unsigned char *out = nullptr;
    // A certificate that does not parse gives -1 and so an empty name, which the caller can test
    // for.
    int length = cert ? i2d_X509_NAME(X509_get_subject_name(cert), &out) : -1;
    std::vector<unsigned char> name;
    if (length > 0)
        name.assign(out, out + length);
    OPENSSL_free(out);
    X509_free(cert);
    return name;
}

// Trust marks the chain hook saw, top of the chain first.
std::vector<std::uint32_t> seenMarks;
// Passes the engine's own result back, so watching the chain does not change the verdict.
int recordMarks(const SSLCertRecord *records, std::uint32_t, int engineResult, void *) {
    seenMarks.clear();
    for (const SSLCertRecord *r = records; r; r = r->next)
        seenMarks.push_back(r->trustMark);
    return engineResult;
}

} // namespace

TEST_F(EngineTest, DuplicatesShakeHandsLikeTheirSources) {
    serverIdentity();
    trust(&client, "long.der", 1);
    // Different marks for the two roots show which one ended the chain; equal marks could not
    // reveal a mix-up.
    trust(&client, "root.der", 2);
    trust(&server, "root.der", 1);
    SSLSetRequestClientCert(&server, true);
    add(&client, TestPki::read("client.der"));
    add(&client, TestPki::read("inter.der"));
    auto key = TestPki::read("client-pkcs8.der");
    ASSERT_EQ(0, SSLSetPrivateKey(&client, key.data(), key.size()));
    // Set before the copying, so the marks are recorded only if the hook survives both copies.
    client.checkCertificateChainFunc = recordMarks;
    ASSERT_EQ(0, SSLSetProtocolVersion(&client, SSLProtocolTLS12));

    // Each side through two copies, the source released before each next copy: nothing is shared.
    for (auto [context, end] : {std::pair{&client, &clientEnd}, std::pair{&server, &serverEnd}}) {
        SSLContext middle{};
        // The copy gets a null I/O reference, which must not be filled from the source; the second
        // copy then supplies the real End.
        ASSERT_EQ(0, SSLDuplicateContext(context, &middle, nullptr));
        EXPECT_EQ(nullptr, middle.ioRef);
        SSLDeleteContext(context);
        // Copies back into the original object, so the context pointer kept in its End stays
        // valid.
        ASSERT_EQ(0, SSLDuplicateContext(&middle, context, end));
        SSLDeleteContext(&middle);
    }
    auto [clientStatus, serverStatus] = handshake();
    ASSERT_EQ(0, clientStatus);
    ASSERT_EQ(0, serverStatus);
    int version = 0;
    SSLGetProtocolVersion(&client, &version);
    EXPECT_EQ(SSLProtocolTLS12, version);
    std::uint32_t count = 0;
    SSLGetPeerCertificateChainLength(&server, &count);
    EXPECT_EQ(3u, count) << "the client's own chain was copied in order";
    // Top first: the root carries its mark of 2, while the intermediate and the leaf, which are
    // not in the trusted list, show 0.
    EXPECT_EQ((std::vector<std::uint32_t>{2, 0, 0}), seenMarks) << "trust marks kept";

    EXPECT_EQ(SSLBadParameterErr, SSLDuplicateContext(&client, &client, nullptr));
    EXPECT_EQ(SSLBadParameterErr, SSLDuplicateContext(nullptr, &client, nullptr));
}

TEST_F(EngineTest, AServerAnnouncesItsDistinguishedNames) {
    serverIdentity();
    trust(&server, "root.der", 1);
    SSLSetRequestClientCert(&server, true);
    const auto root = subjectOf("root.der"), other = subjectOf("long.der");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(0, SSLAddDistinguishedName(&server, root.data(), root.size()));
    ASSERT_EQ(0, SSLAddDistinguishedName(&server, other.data(), other.size()));
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
    EXPECT_EQ(ASNBadEncodingErr, SSLAddDistinguishedName(&server, junk, sizeof junk));
    auto cut = root;
    // One extra byte after a complete name: the length given must match the name exactly, not just
    // begin with one.
    cut.push_back(0);
    EXPECT_EQ(ASNBadEncodingErr, SSLAddDistinguishedName(&server, cut.data(), cut.size()));

    // A plain libssl client reads the names of the certificate request, newest first.
    auto serverSide = std::async(std::launch::async, [this] {
        // The shutdown that follows runs whatever the status, so the client cannot be left waiting
        // for bytes that will not come.
        int status = SSLHandshake(&server);
        ::shutdown(serverEnd.fd, SHUT_RDWR);
        return status;
    });
    // A fresh libssl client context does not verify the server by default, so it needs no trusted
    // root.
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL *ssl = SSL_new(ctx);
    // The descriptor stays the fixture's: SSL_free does not close one set this way, and TearDown
    // does.
    SSL_set_fd(ssl, clientEnd.fd);
    SSL_connect(ssl); // no certificate is sent: the server refuses after the client has finished
    std::vector<std::vector<unsigned char>> announced;
    // The list belongs to the connection, so its names are encoded before SSL_free.
    if (const STACK_OF(X509_NAME) *names = SSL_get0_peer_CA_list(ssl))
        for (int i = 0; i < sk_X509_NAME_num(names); ++i) {
            unsigned char *out = nullptr;
            int length = i2d_X509_NAME(sk_X509_NAME_value(names, i), &out);
            // A failed encoding gives a negative length, which becomes an empty entry instead of
            // an invalid range.
            announced.emplace_back(out, out + std::max(length, 0));
            OPENSSL_free(out);
        }
    ::shutdown(clientEnd.fd, SHUT_RDWR);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    EXPECT_NE(0, serverSide.get());
    // root was added first and other second; each goes to the front, so other is announced first.
    // The two refused names must not appear.
    EXPECT_EQ((std::vector<std::vector<unsigned char>>{other, root}), announced);
}
