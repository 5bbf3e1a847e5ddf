// The SSL engine's context: error codes shared with the engine, the I/O callbacks, the protocol
// settings, the certificate nodes of the own, peer and trusted chains, the clock and the
// certificate hooks, and the libssl state made at the first handshake step.
#pragma once

#include "ssl/certs/x509.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Error codes shared by the engine and this library; 0 is success.
enum : int {
    SSLMemoryErr = -7000,
    SSLUnsupportedErr = -6999,
    SSLOverflowErr = -6998,
    SSLUnknownErr = -6997,
    SSLProtocolErr = -6996,
    SSLNegotiationErr = -6995,
    SSLFatalAlert = -6994,
    SSLWouldBlockErr = -6993,
    SSLIOErr = -6992,
    SSLSessionNotFoundErr = -6991,
    SSLConnectionClosedGraceful = -6990,
    SSLConnectionClosedError = -6989,
    ASNBadEncodingErr = -6988,
    ASNIntegerTooBigErr = -6987,
    X509CertChainInvalidErr = -6986,
    X509CertExpiredErr = -6985,
    X509NamesNotEqualErr = -6984,
    X509CertChainIncompleteErr = -6983,
    X509DataNotFoundErr = -6982,
    SSLBadParameterErr = -6981,
    SSLIOClosedOverrideGoodbyeKiss = -6980,
};

// A certificate-chain hook's answer that counts as success.
constexpr int SSLCertificateHookAccept = -6979;

// One certificate of a chain. In the shared mode only the DER is kept; otherwise the parsed form
// too. A borrowed node copies a trusted node: its DER and parsed form belong to the trusted list.
struct SSLCertNode {
    SSLCertNode *next;
    ASNBuffer der;
    std::uint32_t trustMark; // 0 untrusted, else the 1-based place among the trust points
    X509Certificate *parsed;
    std::uint8_t borrowed;
};

// What the certificate-chain hook receives for each peer certificate, in chain order.
struct SSLCertRecord {
    SSLCertRecord *next;
    std::uint32_t derLength;
    const unsigned char *der;
    std::uint32_t trustMark;
    const X509Certificate *parsed;
};

using SSLTimeFunc = int (*)(std::uint32_t *seconds, void *timeRef);
using SSLCheckCertificateFunc = int (*)(int count, const ASNBuffer *ders, void *checkRef);
using SSLCheckCertificateChainFunc = int (*)(const SSLCertRecord *records, std::uint32_t trustMark,
                                             int engineResult, void *checkRef);

// A length and the bytes it counts.
struct SSLBuffer {
    std::size_t length;
    unsigned char *data;
};

// Reads up to (or writes) buffer.length bytes through the I/O reference; processed says how many
// were moved, also when an error code is returned.
using SSLIOFunc = int (*)(SSLBuffer buffer, std::size_t *processed, void *ioRef);

struct SSLEngine; // the libssl connection, made at the first handshake step

struct SSLContext {
    SSLIOFunc readFunc;
    SSLIOFunc writeFunc;
    void *ioRef;
    int protocolVersion;  // see sslciph.h
    int protocolSide = 2; // 1 server, 2 client
    std::uint8_t requestClientCert;
    std::vector<unsigned char> peerID; // host bytes and port, for the session cache
    std::string peerHost;              // checked against the peer's certificate by a client
    bool checkPeerName = true;         // false: a client given no host name skips the name check
    std::uint32_t handshakeLimit;      // seconds the whole handshake may take; 0: no limit of its own
    std::vector<std::uint16_t> selectedSuites;
    bool hasSelectedList;
    std::vector<unsigned char> privateKey; // PKCS #8 or PKCS #1 DER, wiped when released
    // A server's Diffie-Hellman group for the DHE suites (prime and base big-endian, the private
    // exponent's length); an empty prime leaves the choice to libssl.
    std::vector<unsigned char> dhPrime;
    std::vector<unsigned char> dhBase;
    std::uint32_t dhExponentBits;
    SSLEngine *engine;
    SSLTimeFunc timeFunc; // none: the system clock
    void *timeRef;
    SSLCheckCertificateFunc checkCertificateFunc;
    SSLCheckCertificateChainFunc checkCertificateChainFunc;
    void *checkCertificateRef;
    SSLCertNode *ownChain;    // first to last
    SSLCertNode *peerChain;   // top of the chain first, the peer's own certificate last
    SSLCertNode *trustedList; // the most recently added first
    std::vector<std::vector<unsigned char>> distinguishedNames; // DER names a server announces, newest first
    std::uint8_t sharedMode;                                    // 1: nodes keep only their DER
};

// A new node holding a copy of the DER, parsed unless in the shared mode.
int SSLNewCertNode(const unsigned char *der, std::uint32_t length, std::uint32_t trustMark, bool sharedMode,
                   SSLCertNode **node);
// Releases a list of nodes; a borrowed node leaves its DER and parsed form alone.
void SSLFreeCertNodes(SSLCertNode **list);
