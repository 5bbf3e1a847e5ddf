// The protocol engine over OpenSSL 3 libssl: TLS 1.2 and 1.3 through a pair of memory BIOs, fed one
// whole TLS record at a time by the context's read callback and drained by its write callback.
#pragma once

#include "platform/cryptokit/CryptoKit.h"
#include "ssl/engine/sslctx.h"

#include <string>

int SSLInitContext(SSLContext *context);
// Releases everything the context holds; the context can be initialised again.
int SSLDeleteContext(SSLContext *context);

int SSLSetReadFunc(SSLContext *context, SSLIOFunc read);
int SSLSetWriteFunc(SSLContext *context, SSLIOFunc write);
int SSLSetIORef(SSLContext *context, void *ioRef);
int SSLSetProtocolSide(SSLContext *context, int side);
// -6999 for the SSL versions, which are not spoken.
int SSLSetProtocolVersion(SSLContext *context, int version);
int SSLSetRequestClientCert(SSLContext *context, bool request);
int SSLSetPeerID(SSLContext *context, const unsigned char *id, std::size_t length);
// The name a client expects in the server's certificate (and sends as the server name).
int SSLSetPeerHost(SSLContext *context, const std::string &host);
// Whether a client given no host name still checks the server's name, and so refuses every server
// with -6984 (the default), or skips the check.
int SSLSetPeerNameCheck(SSLContext *context, bool check);
// The most seconds the whole handshake may take from its first step, however slowly the peer sends;
// 0 leaves it to the read callback's own timeouts.
int SSLSetHandshakeLimit(SSLContext *context, std::uint32_t seconds);
// True once a handshake under way has run past its limit; from then on every handshake step, read
// and write gives -6992.
bool SSLHandshakeTimeUp(SSLContext *context);
// The milliseconds left of the limit of a handshake under way (rounded up, at least 1), which a read
// callback waits at most; 0 when there is no limit to keep: none set, the handshake not begun or done.
std::uint32_t SSLHandshakeMillisLeft(const SSLContext *context);

// Keys are RSA keys, as the codec reads them. The key type a certificate or a private key (DER)
// carries, as OpenSSL names it ("RSA", "EC", "DSA", "ED25519" ...); empty when the bytes are
// neither.
std::string SSLCertificateKeyType(const unsigned char *der, std::size_t length);
std::string SSLPrivateKeyType(const unsigned char *der, std::size_t length);

// A private key as PKCS #8 or PKCS #1 DER; -6988 when it is neither, -6999 when it is not an RSA key.
int SSLSetPrivateKey(SSLContext *context, const unsigned char *der, std::size_t length);
// The Diffie-Hellman group a server offers in the DHE suites, from a kit object of AI_DHKeyAgree
// made ready by B_KeyAgreeInit; the group is copied. -6981 for an object that holds no group.
int SSLSetDHAnonParams(SSLContext *context, B_ALGORITHM_OBJ group);
// Adds a certificate to the own chain, at its front or its end; with verify set the whole own chain
// is then verified and that result returned. -6999 for a certificate whose key is not an RSA key.
int SSLAddCertificate(SSLContext *context, const unsigned char *der, std::size_t length, bool front,
                      bool verify);
// Pushes a trusted certificate with its trust mark at the front of the trusted list; -6999 for a
// certificate whose key is not an RSA key.
int SSLAddTrustedCertificate(SSLContext *context, const unsigned char *der, std::size_t length,
                             std::uint32_t trustMark);

// Pushes a copy of a distinguished name (DER) at the front of the names a server announces when it
// asks for a client certificate; -6988 when the bytes are not a name.
int SSLAddDistinguishedName(SSLContext *context, const unsigned char *der, std::size_t length);
// Initialises copy with the source's callbacks, references, version, side and mode, its own chain in
// order, private key, Diffie-Hellman group, distinguished names and trusted certificates with their trust
// marks, and the given I/O reference. Nothing of a handshake is copied. On failure the copy is released again
// and the failure returned.
int SSLDuplicateContext(const SSLContext *source, SSLContext *copy, void *ioRef);

// Runs the handshake until it is done or a callback or the protocol fails. A callback's
// would-block leaves the handshake where it stood; the next call carries on.
int SSLHandshake(SSLContext *context);
// Reads up to *length decrypted bytes (at most one record's worth, waiting for one record when none
// is buffered); *length becomes the count. -6990 when the peer closed the connection cleanly.
int SSLRead(void *data, std::size_t *length, SSLContext *context);
// Writes *length bytes as records; *length becomes the count taken.
int SSLWrite(const void *data, std::size_t *length, SSLContext *context);
// Sends close_notify.
int SSLClose(SSLContext *context);
// Why the last handshake step, read or write failed with this code, in words, where the code alone
// does not say: a key too small or a signature too weak in the peer's chain, no client certificate,
// the alert the peer sent (after "no client certificate" on a client that was asked for one and
// sent none). Empty for another code or when there is nothing to add.
std::string SSLFailureReason(const SSLContext *context, int code);

int SSLGetProtocolVersion(const SSLContext *context, int *version);
// The negotiated suite's number, 0 before the handshake.
int SSLGetNegotiatedCipher(const SSLContext *context, std::uint32_t *suite);
int SSLGetPeerCertificateChainLength(const SSLContext *context, std::uint32_t *count);
// The DER of the peer chain's certificate at a 1-based place, top first (0 counts as 1); -6998
// past the end.
int SSLGetPeerCertificate(const SSLContext *context, std::uint32_t index, std::vector<unsigned char> *der);
// Decrypted bytes held and not delivered yet.
int SSLGetReadPendingSize(const SSLContext *context, std::size_t *count);
// Bytes made and not handed to the write callback yet.
int SSLGetWritePendingSize(const SSLContext *context, std::size_t *count);
