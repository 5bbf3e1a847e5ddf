// The engine over libssl. The connection reads from and writes to two memory BIOs; this file moves
// bytes between them and the context's callbacks. Incoming bytes are fetched one whole TLS record at
// a time (the header, then exactly its body), so a read callback that waits for every byte it is
// asked never waits for more than the peer has sent. Outgoing bytes are queued in order and handed
// to the write callback by one thread at a time, so records of two threads never interleave.
#include "ssl/engine/sslengine.h"

#include "platform/cryptokit/KitLibrary.h"
#include "ssl/engine/sslciph.h"
#include "ssl/engine/sslx509.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

struct SSLEngine {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *wbio = nullptr; // owned by ssl, like its read BIO
    BIO *rbio = nullptr;
    std::vector<unsigned char> record; // the incoming record so far
    std::size_t recordHave = 0;
    bool recordSeen = false;        // a whole TLS record came from the peer
    std::vector<unsigned char> out; // made and not yet handed to the write callback
    bool flushing = false;
    bool handshakeDone = false;
    int certResult = 0; // the certificate step's result when it refused the peer
    // The end of the time the handshake may take, set at its first step when it has a limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timedOut = false;
    // Set on a client that had no certificate to send when the server asked for one.
    bool sentNoCertificate = false;
    // The last failure's code and why, in words, where the code alone does not say.
    int failureCode = 0;
    std::string failureReason;

    ~SSLEngine() {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
};

namespace {

// The largest TLS record body: 2^14 bytes of data with room for padding and the tag.
constexpr std::size_t maxRecordBody = 16384 + 2048;
constexpr std::size_t headerSize = 5;
// Bytes given to one SSL_write before the records it made are handed on.
constexpr std::size_t writeChunk = 4 * 16384;

int verifyResult(int error) {
    switch (error) {
    case X509_V_OK:
        return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return X509CertExpiredErr;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return X509NamesNotEqualErr;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return ASN_ERR_BAD_SIGNATURE;
    default:
        return X509CertChainInvalidErr;
    }
}

// Why the peer's chain failed verification, where the code alone does not say: a key too small or a
// signature too weak for the security level, in the certificate verification stopped at.
std::string verifyReason(const SSLContext *context, X509_STORE_CTX *store) {
    int error = X509_STORE_CTX_get_error(store);
    if (error != X509_V_ERR_EE_KEY_TOO_SMALL && error != X509_V_ERR_CA_KEY_TOO_SMALL &&
        error != X509_V_ERR_CA_MD_TOO_WEAK)
        return {};
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    if (!cert)
        return {};
    std::string peer = context->protocolSide == 1 ? "the client's" : "the server's";
    std::string which = X509_STORE_CTX_get_error_depth(store) == 0
                            ? peer + " certificate"
                            : "an authority's certificate in " + peer + " chain";
    if (error == X509_V_ERR_CA_MD_TOO_WEAK) {
        const char *algorithm = OBJ_nid2ln(X509_get_signature_nid(cert));
        return "weak signature: " + which + " is signed with " +
               (algorithm ? algorithm : "an unknown algorithm");
    }
    EVP_PKEY *key = X509_get0_pubkey(cert);
    const char *type = key ? EVP_PKEY_get0_type_name(key) : nullptr;
    return "key too small: " + which + " has a " + std::to_string(key ? EVP_PKEY_get_bits(key) : 0) +
           "-bit " + (type ? type : "") + " key";
}

void clearPeerChain(SSLContext *context) {
    SSLFreeCertNodes(&context->peerChain);
}

std::uint32_t trustMarkOf(const SSLContext *context, const unsigned char *der, std::size_t length) {
    for (const SSLCertNode *node = context->trustedList; node; node = node->next)
        if (node->der.length == length && std::memcmp(node->der.data, der, length) == 0)
            return node->trustMark;
    return 0;
}

// Keeps the peer's chain, top first, as DER nodes with the trust marks of the trusted list; the
// last non-zero mark met is returned.
std::uint32_t keepPeerChain(SSLContext *context, STACK_OF(X509) * chain) {
    clearPeerChain(context);
    std::uint32_t lastMark = 0;
    SSLCertNode **tail = &context->peerChain;
    for (int i = sk_X509_num(chain) - 1; i >= 0; --i) {
        unsigned char *der = nullptr;
        int length = i2d_X509(sk_X509_value(chain, i), &der);
        if (length <= 0)
            continue;
        std::uint32_t mark = trustMarkOf(context, der, static_cast<std::size_t>(length));
        SSLCertNode *node = nullptr;
        if (SSLNewCertNode(der, static_cast<std::uint32_t>(length), mark, true, &node) == 0) {
            *tail = node;
            tail = &node->next;
            if (mark)
                lastMark = mark;
        }
        OPENSSL_free(der);
    }
    return lastMark;
}

// Called on a client whose server asks for a certificate when it has none to send (or none that
// fits what the server takes): it sends none, and a refusal that follows says so.
int noCertificateToSend(SSL *ssl, X509 **, EVP_PKEY **) {
    if (auto *engine = static_cast<SSLEngine *>(SSL_get_app_data(ssl)))
        engine->sentNoCertificate = true;
    return 0;
}

// Verifies the peer's chain against the trusted list (and, on a client, the host name), keeps the
// chain, and lets the context's chain hook decide.
int verifyPeer(X509_STORE_CTX *store, void *arg) {
    auto *context = static_cast<SSLContext *>(arg);
    int ok = X509_verify_cert(store);
    int result = ok == 1 ? 0 : verifyResult(X509_STORE_CTX_get_error(store));
    const int verified = result;
    std::string reason = ok == 1 ? std::string() : verifyReason(context, store);
    // A client given no host name cannot tell the server it meant from any other server the trust
    // points vouch for.
    if (!result && context->protocolSide != 1 && context->peerHost.empty() && context->checkPeerName)
        result = X509NamesNotEqualErr;
    // The chain as far as verification built it (up to a trusted certificate even when a later
    // check failed), else what the peer sent.
    STACK_OF(X509) *chain = X509_STORE_CTX_get1_chain(store);
    if (chain && sk_X509_num(chain) == 0) {
        sk_X509_free(chain);
        chain = nullptr;
    }
    if (!chain) {
        chain = sk_X509_new_null();
        if (X509 *leaf = X509_STORE_CTX_get0_cert(store)) {
            X509_up_ref(leaf);
            sk_X509_push(chain, leaf);
        }
        STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(store);
        for (int i = 0; i < sk_X509_num(sent); ++i) {
            X509 *cert = sk_X509_value(sent, i);
            if (cert == X509_STORE_CTX_get0_cert(store))
                continue;
            X509_up_ref(cert);
            sk_X509_push(chain, cert);
        }
    }
    std::uint32_t lastMark = keepPeerChain(context, chain);
    sk_X509_pop_free(chain, X509_free);
    std::vector<SSLCertRecord> records;
    for (const SSLCertNode *node = context->peerChain; node; node = node->next)
        records.push_back({nullptr, node->der.length, node->der.data, node->trustMark, node->parsed});
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        records[i].next = &records[i + 1];
    if (context->checkCertificateChainFunc) {
        result = context->checkCertificateChainFunc(records.empty() ? nullptr : records.data(), lastMark,
                                                    result, context->checkCertificateRef);
        if (result == SSLCertificateHookAccept)
            result = 0;
    }
    context->engine->certResult = result;
    context->engine->failureCode = result;
    context->engine->failureReason = result && result == verified ? reason : std::string();
    if (result) {
        X509_STORE_CTX_set_error(store, result == X509NamesNotEqualErr ? X509_V_ERR_HOSTNAME_MISMATCH
                                                                       : X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// The libssl names of the suites to offer: the selected TLS suites, or every TLS suite when none
// was selected.
void suiteStrings(const SSLContext *context, std::string *tls12, std::string *tls13) {
    auto add = [&](const SSLSuiteEntry *entry) {
        if (!entry || !entry->libsslName)
            return;
        std::string &list = entry->tls13 ? *tls13 : *tls12;
        if (!list.empty())
            list += ':';
        list += entry->libsslName;
    };
    if (context->hasSelectedList) {
        for (std::uint16_t suite : context->selectedSuites)
            add(FindCipherSuite(suite));
        return;
    }
    std::size_t count = 0;
    const SSLSuiteEntry *known = SSLKnownSuites(&count);
    for (std::size_t i = 0; i < count; ++i)
        add(&known[i]);
}

// The group a server offers in the DHE suites: the one the context was given, or the RFC 7919 group
// libssl picks for the key's size.
int setDHGroup(const SSLContext *context, SSL_CTX *ctx) {
    if (context->dhPrime.empty())
        return SSL_CTX_set_dh_auto(ctx, 1) == 1 ? 0 : SSLUnknownErr;
    std::vector<unsigned char> prime = context->dhPrime, base = context->dhBase;
    const A_DH_KEY_AGREE_PARAMS params{{prime.data(), static_cast<unsigned int>(prime.size())},
                                       {base.data(), static_cast<unsigned int>(base.size())},
                                       context->dhExponentBits};
    EVP_PKEY *group = platform::kit::dhGroupKey(nullptr, params);
    // The context takes the group over when it accepts it.
    bool ok = group && SSL_CTX_set0_tmp_dh_pkey(ctx, group) == 1;
    if (!ok)
        EVP_PKEY_free(group);
    ERR_clear_error();
    return ok ? 0 : SSLNegotiationErr;
}

int buildEngine(SSLContext *context) {
    std::string tls12, tls13;
    suiteStrings(context, &tls12, &tls13);
    if (tls12.empty() && tls13.empty())
        return SSLNegotiationErr;
    int minVersion = TLS1_2_VERSION, maxVersion = TLS1_3_VERSION;
    if (context->protocolVersion == SSLProtocolTLS12)
        maxVersion = TLS1_2_VERSION;
    if (context->protocolVersion == SSLProtocolTLS13)
        minVersion = TLS1_3_VERSION;
    if (tls12.empty())
        minVersion = std::max(minVersion, TLS1_3_VERSION);
    if (tls13.empty())
        maxVersion = std::min(maxVersion, TLS1_2_VERSION);
    if (minVersion > maxVersion)
        return SSLNegotiationErr;

    auto *engine = new (std::nothrow) SSLEngine;
    if (!engine)
        return SSLMemoryErr;
    context->engine = engine;
    bool server = context->protocolSide == 1;
    engine->ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!engine->ctx)
        return SSLMemoryErr;
    SSL_CTX *ctx = engine->ctx;
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if ((!tls12.empty() && SSL_CTX_set_cipher_list(ctx, tls12.c_str()) != 1) ||
        SSL_CTX_set_ciphersuites(ctx, tls13.c_str()) != 1)
        return SSLNegotiationErr;
    if (int status = setDHGroup(context, ctx))
        return status;

    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    for (const SSLCertNode *node = context->trustedList; node; node = node->next) {
        const unsigned char *p = node->der.data;
        X509 *cert = d2i_X509(nullptr, &p, node->der.length);
        if (!cert)
            return ASNBadEncodingErr;
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    if (server && context->requestClientCert && !context->distinguishedNames.empty()) {
        STACK_OF(X509_NAME) *names = sk_X509_NAME_new_null();
        if (!names)
            return SSLMemoryErr;
        for (const auto &der : context->distinguishedNames) {
            const unsigned char *p = der.data();
            X509_NAME *name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
            if (!name || !sk_X509_NAME_push(names, name)) {
                X509_NAME_free(name);
                sk_X509_NAME_pop_free(names, X509_NAME_free);
                return ASNBadEncodingErr;
            }
        }
        SSL_CTX_set0_CA_list(ctx, names); // announced in the certificate request
    }
    SSL_CTX_set_cert_verify_callback(ctx, verifyPeer, context);
    SSL_CTX_set_verify_depth(ctx, SSLMaxChainCompletion);
    if (!server || context->requestClientCert)
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (server ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0), nullptr);
    if (!server)
        SSL_CTX_set_client_cert_cb(ctx, noCertificateToSend);

    engine->ssl = SSL_new(ctx);
    engine->rbio = BIO_new(BIO_s_mem());
    engine->wbio = BIO_new(BIO_s_mem());
    if (!engine->ssl || !engine->rbio || !engine->wbio) {
        BIO_free(engine->rbio);
        BIO_free(engine->wbio);
        engine->rbio = engine->wbio = nullptr;
        return SSLMemoryErr;
    }
    SSL_set_bio(engine->ssl, engine->rbio, engine->wbio);
    SSL_set_app_data(engine->ssl, engine);
    SSL *ssl = engine->ssl;
    bool first = true;
    for (const SSLCertNode *node = context->ownChain; node; node = node->next, first = false) {
        const unsigned char *p = node->der.data;
        X509 *cert = d2i_X509(nullptr, &p, node->der.length);
        if (!cert)
            return ASNBadEncodingErr;
        int ok = first ? SSL_use_certificate(ssl, cert) : SSL_add1_chain_cert(ssl, cert);
        X509_free(cert);
        if (ok != 1)
            return ASNBadEncodingErr;
    }
    if (!context->privateKey.empty()) {
        const unsigned char *p = context->privateKey.data();
        EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(context->privateKey.size()));
        int ok = key ? SSL_use_PrivateKey(ssl, key) : 0;
        EVP_PKEY_free(key);
        if (ok != 1)
            return ASNBadEncodingErr;
    }
    if (server) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
        if (!context->peerHost.empty()) {
            SSL_set1_host(ssl, context->peerHost.c_str());
            if (!SSL_set_tlsext_host_name(ssl, context->peerHost.c_str())) // not sent for an IP address
                ERR_clear_error();
        }
    }
    return 0;
}

int ensureEngine(SSLContext *context) {
    if (context->engine && context->engine->ssl)
        return 0;
    delete context->engine;
    context->engine = nullptr;
    int status = buildEngine(context);
    if (status) {
        delete context->engine;
        context->engine = nullptr;
        ERR_clear_error();
    }
    return status;
}

// Moves what libssl made into the queue and, unless another thread is already doing so, hands the
// queue to the write callback until it is empty.
int flush(SSLContext *context) {
    SSLEngine *engine = context->engine;
    char chunk[16384];
    int n;
    while ((n = BIO_read(engine->wbio, chunk, sizeof chunk)) > 0)
        engine->out.insert(engine->out.end(), chunk, chunk + n);
    if (engine->flushing)
        return 0;
    engine->flushing = true;
    int status = 0;
    while (!engine->out.empty() && !status) {
        std::vector<unsigned char> sending;
        sending.swap(engine->out); // other threads append to the queue while this is written
        std::size_t sent = 0;
        while (sent < sending.size()) {
            if (!context->writeFunc) {
                status = SSLIOErr;
                break;
            }
            std::size_t processed = 0;
            status = context->writeFunc({sending.size() - sent, sending.data() + sent}, &processed,
                                        context->ioRef);
            sent += std::min(processed, sending.size() - sent);
            if (status)
                break;
            if (!processed) {
                status = SSLIOErr;
                break;
            }
        }
    }
    if (status)
        engine->out.clear(); // the stream is broken: what follows cannot be sent in order
    engine->flushing = false;
    return status;
}

// Asks the read callback for the rest of the first `total` bytes of the record.
int fill(SSLContext *context, std::size_t total) {
    SSLEngine *engine = context->engine;
    if (engine->record.size() < total)
        engine->record.resize(total);
    while (engine->recordHave < total) {
        if (!context->readFunc)
            return SSLIOErr;
        std::size_t processed = 0;
        int status =
            context->readFunc({total - engine->recordHave, engine->record.data() + engine->recordHave},
                              &processed, context->ioRef);
        engine->recordHave += std::min(processed, total - engine->recordHave);
        if (SSLHandshakeTimeUp(context))
            return SSLIOErr;
        if (status)
            return status;
        if (!processed)
            return SSLIOClosedOverrideGoodbyeKiss;
    }
    return 0;
}

// Whether the first bytes of what the peer sent are the start of HTTP text: an answer ("HTTP/1.1
// 400 ...", from a plain-text server the client reached) or a request (a plain-text client at a TLS
// server).
bool startsHttpText(const unsigned char *bytes) {
    static const char *const starts[] = {"HTTP/",   "GET ",     "POST ",    "HEAD ",  "PUT ",
                                         "DELETE ", "OPTIONS ", "CONNECT ", "PATCH ", "TRACE "};
    return std::any_of(std::begin(starts), std::end(starts), [bytes](const char *start) {
        return std::memcmp(bytes, start, std::min(std::strlen(start), headerSize)) == 0;
    });
}

// Why a record header is not one TLS takes, in words.
std::string notTlsReason(const unsigned char *header, std::size_t body, bool recordSeen) {
    if (header[0] >= 20 && header[0] <= 24 && header[1] == 3)
        return "the peer sent a record of " + std::to_string(body) + " bytes, more than TLS allows";
    if (recordSeen)
        return "the peer sent bytes that are not a TLS record";
    return startsHttpText(header) ? "the peer does not speak TLS: it sent HTTP text"
                                  : "the peer does not speak TLS: its first bytes are not a TLS record";
}

// Fetches one whole record and gives it to libssl. A callback error leaves the bytes read so far
// for the next call. A header that is not TLS's is a protocol error, and says why.
int fetchRecord(SSLContext *context) {
    SSLEngine *engine = context->engine;
    if (int status = fill(context, headerSize))
        return status;
    const unsigned char *header = engine->record.data();
    std::size_t body = static_cast<std::size_t>(header[3]) << 8 | header[4];
    if (header[0] < 20 || header[0] > 24 || header[1] != 3 || body > maxRecordBody) {
        engine->failureCode = SSLProtocolErr;
        engine->failureReason = notTlsReason(header, body, engine->recordSeen);
        return SSLProtocolErr;
    }
    if (int status = fill(context, headerSize + body))
        return status;
    BIO_write(engine->rbio, engine->record.data(), static_cast<int>(headerSize + body));
    engine->recordHave = 0;
    engine->recordSeen = true;
    return 0;
}

constexpr const char *noClientCertificate =
    "no client certificate: the server asks for one and the client sent none";

// The alerts with which a server may refuse a client that sent no certificate.
bool refusesCertificate(int alert) {
    switch (alert) {
    case SSL_AD_HANDSHAKE_FAILURE:
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
        return true;
    default:
        return false;
    }
}

// An alert's name in words; libssl's list lacks the alerts TLS 1.3 and its version fallback added.
std::string alertName(int alert) {
    switch (alert) {
    case SSL_AD_INAPPROPRIATE_FALLBACK:
        return "inappropriate fallback";
    case SSL_AD_MISSING_EXTENSION:
        return "missing extension";
    case SSL_AD_CERTIFICATE_REQUIRED:
        return "certificate required";
    default:
        return SSL_alert_desc_string_long(alert);
    }
}

// The code of a failed libssl call, and why in words where the code alone does not say. A client
// that sent no certificate when asked for one is told so beside the alert that refused it.
int failureCode(int sslError, unsigned long error, bool sentNoCertificate, std::string *reason) {
    if (sslError == SSL_ERROR_ZERO_RETURN)
        return SSLConnectionClosedGraceful;
    if (sslError == SSL_ERROR_SYSCALL)
        return SSLConnectionClosedError;
    int code = ERR_GET_REASON(error);
    switch (code) {
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_CIPHERS_AVAILABLE:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS:
        return SSLNegotiationErr;
    case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
        *reason = noClientCertificate;
        return SSLProtocolErr;
    default:
        break;
    }
    if (code >= SSL_AD_REASON_OFFSET) {
        int alert = code - SSL_AD_REASON_OFFSET;
        std::string name = alertName(alert);
        *reason =
            "the peer sent the alert " + (name == "unknown" ? std::to_string(alert) : "\"" + name + "\"");
        if (sentNoCertificate && refusesCertificate(alert))
            *reason = std::string(noClientCertificate) + "; " + *reason;
        return SSLFatalAlert;
    }
    return SSLProtocolErr;
}

int protocolFailure(SSLContext *context, int sslError) {
    SSLEngine *engine = context->engine;
    unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (engine->certResult)
        return engine->certResult; // its reason was kept when the chain was verified
    std::string reason;
    int code = failureCode(sslError, error, engine->sentNoCertificate, &reason);
    engine->failureCode = code;
    engine->failureReason = std::move(reason);
    return code;
}

} // namespace

int SSLInitContext(SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    *context = SSLContext{};
    return 0;
}

int SSLDeleteContext(SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    delete context->engine;
    context->engine = nullptr;
    SSLFreeCertNodes(&context->ownChain);
    SSLFreeCertNodes(&context->peerChain);
    SSLFreeCertNodes(&context->trustedList);
    OPENSSL_cleanse(context->privateKey.data(), context->privateKey.size());
    *context = SSLContext{};
    return 0;
}

int SSLSetReadFunc(SSLContext *context, SSLIOFunc read) {
    context->readFunc = read;
    return 0;
}
int SSLSetWriteFunc(SSLContext *context, SSLIOFunc write) {
    context->writeFunc = write;
    return 0;
}
int SSLSetIORef(SSLContext *context, void *ioRef) {
    context->ioRef = ioRef;
    return 0;
}
int SSLSetProtocolSide(SSLContext *context, int side) {
    context->protocolSide = side;
    return 0;
}
int SSLSetProtocolVersion(SSLContext *context, int version) {
    switch (version) {
    case SSLProtocolUndetermined:
    case SSLProtocolSSL3With2Hello:
        context->protocolVersion = SSLProtocolUndetermined;
        return 0;
    case SSLProtocolTLS12:
    case SSLProtocolTLS13:
        context->protocolVersion = version;
        return 0;
    default:
        return SSLUnsupportedErr;
    }
}
int SSLSetRequestClientCert(SSLContext *context, bool request) {
    context->requestClientCert = request;
    return 0;
}
int SSLSetPeerID(SSLContext *context, const unsigned char *id, std::size_t length) {
    context->peerID.assign(id, id + length);
    return 0;
}
int SSLSetPeerHost(SSLContext *context, const std::string &host) {
    context->peerHost = host;
    return 0;
}
int SSLSetPeerNameCheck(SSLContext *context, bool check) {
    context->checkPeerName = check;
    return 0;
}
int SSLSetHandshakeLimit(SSLContext *context, std::uint32_t seconds) {
    context->handshakeLimit = seconds;
    return 0;
}

bool SSLHandshakeTimeUp(SSLContext *context) {
    SSLEngine *engine = context ? context->engine : nullptr;
    if (!engine || engine->timedOut)
        return engine != nullptr;
    if (engine->handshakeDone || !engine->deadline || std::chrono::steady_clock::now() < *engine->deadline)
        return false;
    engine->timedOut = true;
    return true;
}

std::string SSLFailureReason(const SSLContext *context, int code) {
    const SSLEngine *engine = context ? context->engine : nullptr;
    return engine && code && engine->failureCode == code ? engine->failureReason : std::string();
}

std::uint32_t SSLHandshakeMillisLeft(const SSLContext *context) {
    const SSLEngine *engine = context ? context->engine : nullptr;
    if (!engine || engine->handshakeDone || !engine->deadline)
        return 0;
    auto left = *engine->deadline - std::chrono::steady_clock::now();
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<std::uint32_t>(std::clamp<decltype(millis)>(millis, 1, 0xFFFFFFFF));
}

namespace {

std::string typeName(EVP_PKEY *key) {
    const char *name = key ? EVP_PKEY_get0_type_name(key) : nullptr;
    return name ? name : "";
}

// -6999 for the DER of a certificate whose key is not an RSA key; 0 for any other bytes, which
// the codec judges.
int refuseKeyType(const unsigned char *der, std::size_t length) {
    std::string type = SSLCertificateKeyType(der, length);
    return type.empty() || type == "RSA" ? 0 : SSLUnsupportedErr;
}

} // namespace

std::string SSLCertificateKeyType(const unsigned char *der, std::size_t length) {
    if (!der || !length)
        return "";
    const unsigned char *p = der;
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(length));
    std::string type = cert ? typeName(X509_get0_pubkey(cert)) : "";
    X509_free(cert);
    ERR_clear_error();
    return type;
}

std::string SSLPrivateKeyType(const unsigned char *der, std::size_t length) {
    if (!der || !length)
        return "";
    const unsigned char *p = der;
    EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(length));
    std::string type = typeName(key);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return type;
}

int SSLSetPrivateKey(SSLContext *context, const unsigned char *der, std::size_t length) {
    if (!context || !der || !length)
        return SSLBadParameterErr;
    const unsigned char *p = der;
    EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(length));
    ERR_clear_error();
    if (!key)
        return ASNBadEncodingErr;
    const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    EVP_PKEY_free(key);
    if (!rsa)
        return SSLUnsupportedErr;
    OPENSSL_cleanse(context->privateKey.data(), context->privateKey.size());
    context->privateKey.assign(der, der + length);
    return 0;
}

int SSLSetDHAnonParams(SSLContext *context, B_ALGORITHM_OBJ group) {
    void *info = nullptr;
    if (!context || B_GetAlgorithmInfo(&info, group, AI_DHKeyAgree) || !info)
        return SSLBadParameterErr;
    const auto *params = static_cast<const A_DH_KEY_AGREE_PARAMS *>(info);
    context->dhPrime.assign(params->prime.data, params->prime.data + params->prime.len);
    context->dhBase.assign(params->base.data, params->base.data + params->base.len);
    context->dhExponentBits = params->exponentBits;
    return 0;
}

int SSLAddCertificate(SSLContext *context, const unsigned char *der, std::size_t length, bool front,
                      bool verify) {
    if (!context)
        return SSLBadParameterErr;
    if (!der || !length)
        return 0;
    if (int status = refuseKeyType(der, length))
        return status;
    SSLCertNode *node = nullptr;
    if (int status = SSLNewCertNode(der, static_cast<std::uint32_t>(length), 0, context->sharedMode, &node))
        return status;
    SSLCertNode **place = &context->ownChain;
    if (!front)
        while (*place)
            place = &(*place)->next;
    node->next = *place;
    *place = node;
    return verify ? X509VerifyCertChain(context->ownChain, context) : 0;
}

int SSLAddTrustedCertificate(SSLContext *context, const unsigned char *der, std::size_t length,
                             std::uint32_t trustMark) {
    if (!context || !der || !length)
        return SSLBadParameterErr;
    if (int status = refuseKeyType(der, length))
        return status;
    SSLCertNode *node = nullptr;
    if (int status =
            SSLNewCertNode(der, static_cast<std::uint32_t>(length), trustMark, context->sharedMode, &node))
        return status;
    node->next = context->trustedList;
    context->trustedList = node;
    return 0;
}

int SSLAddDistinguishedName(SSLContext *context, const unsigned char *der, std::size_t length) {
    if (!context || !der || !length)
        return SSLBadParameterErr;
    const unsigned char *p = der;
    X509_NAME *name = d2i_X509_NAME(nullptr, &p, static_cast<long>(length));
    bool whole = name && p == der + length;
    X509_NAME_free(name);
    ERR_clear_error();
    if (!whole)
        return ASNBadEncodingErr;
    context->distinguishedNames.emplace(context->distinguishedNames.begin(), der, der + length);
    return 0;
}

namespace {

int duplicateInto(const SSLContext *source, SSLContext *copy) {
    copy->readFunc = source->readFunc;
    copy->writeFunc = source->writeFunc;
    copy->timeFunc = source->timeFunc;
    copy->timeRef = source->timeRef;
    copy->checkCertificateFunc = source->checkCertificateFunc;
    copy->checkCertificateChainFunc = source->checkCertificateChainFunc;
    copy->checkCertificateRef = source->checkCertificateRef;
    copy->protocolVersion = source->protocolVersion;
    copy->protocolSide = source->protocolSide;
    copy->requestClientCert = source->requestClientCert;
    copy->sharedMode = source->sharedMode;
    // The expected host goes along: a copy without it would accept any name the peer shows.
    copy->peerHost = source->peerHost;
    copy->checkPeerName = source->checkPeerName;
    copy->handshakeLimit = source->handshakeLimit;
    for (const SSLCertNode *node = source->ownChain; node; node = node->next)
        if (int status = SSLAddCertificate(copy, node->der.data, node->der.length, false, false))
            return status;
    if (!source->privateKey.empty())
        if (int status = SSLSetPrivateKey(copy, source->privateKey.data(), source->privateKey.size()))
            return status;
    copy->dhPrime = source->dhPrime;
    copy->dhBase = source->dhBase;
    copy->dhExponentBits = source->dhExponentBits;
    copy->distinguishedNames = source->distinguishedNames;
    // The trusted list keeps its order: each copy goes to the end.
    SSLCertNode **end = &copy->trustedList;
    for (const SSLCertNode *node = source->trustedList; node; node = node->next) {
        if (int status = SSLNewCertNode(node->der.data, static_cast<std::uint32_t>(node->der.length),
                                        node->trustMark, copy->sharedMode, end))
            return status;
        end = &(*end)->next;
    }
    return 0;
}

} // namespace

int SSLDuplicateContext(const SSLContext *source, SSLContext *copy, void *ioRef) {
    if (!source || !copy || source == copy)
        return SSLBadParameterErr;
    SSLInitContext(copy);
    int status;
    try {
        status = duplicateInto(source, copy);
    } catch (const std::bad_alloc &) {
        status = SSLMemoryErr;
    }
    if (status) {
        SSLDeleteContext(copy);
        return status;
    }
    copy->ioRef = ioRef;
    return 0;
}

int SSLHandshake(SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    if (int status = ensureEngine(context))
        return status;
    SSLEngine *engine = context->engine;
    // A reason belongs to the call that failed; a refused peer's stays with its refusal.
    if (!engine->certResult) {
        engine->failureCode = 0;
        engine->failureReason.clear();
    }
    if (!engine->handshakeDone && context->handshakeLimit && !engine->deadline)
        engine->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(context->handshakeLimit);
    while (!engine->handshakeDone) {
        if (SSLHandshakeTimeUp(context))
            return SSLIOErr;
        int r = SSL_do_handshake(engine->ssl);
        int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(engine->ssl, r);
        int flushed = flush(context);
        if (r == 1) {
            engine->handshakeDone = true;
            return flushed;
        }
        if (error != SSL_ERROR_WANT_READ)
            return protocolFailure(context, error);
        if (flushed)
            return flushed;
        if (int status = fetchRecord(context))
            return status;
    }
    return 0;
}

int SSLRead(void *data, std::size_t *length, SSLContext *context) {
    if (!context || !length)
        return SSLBadParameterErr;
    std::size_t wanted = *length;
    *length = 0;
    if (!wanted)
        return 0;
    if (int status = SSLHandshake(context))
        return status;
    SSLEngine *engine = context->engine;
    for (;;) {
        std::size_t got = 0;
        int r = SSL_read_ex(engine->ssl, data, wanted, &got);
        int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(engine->ssl, r);
        int flushed = flush(context); // TLS 1.3 answers a key update while reading
        if (r == 1) {
            *length = got;
            return flushed;
        }
        if (error != SSL_ERROR_WANT_READ)
            return protocolFailure(context, error);
        if (flushed)
            return flushed;
        if (int status = fetchRecord(context))
            return status;
    }
}

int SSLWrite(const void *data, std::size_t *length, SSLContext *context) {
    if (!context || !length)
        return SSLBadParameterErr;
    std::size_t wanted = *length;
    *length = 0;
    if (!wanted)
        return 0;
    if (int status = SSLHandshake(context))
        return status;
    SSLEngine *engine = context->engine;
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (*length < wanted) {
        std::size_t taken = 0;
        int r = SSL_write_ex(engine->ssl, bytes + *length, std::min(writeChunk, wanted - *length), &taken);
        if (r != 1) {
            int error = SSL_get_error(engine->ssl, r);
            return error == SSL_ERROR_WANT_READ ? SSLWouldBlockErr : protocolFailure(context, error);
        }
        *length += taken;
        if (int status = flush(context))
            return status;
    }
    return 0;
}

int SSLClose(SSLContext *context) {
    if (!context)
        return SSLBadParameterErr;
    if (!context->engine || !context->engine->handshakeDone)
        return 0;
    SSL_shutdown(context->engine->ssl);
    ERR_clear_error();
    return flush(context);
}

int SSLGetProtocolVersion(const SSLContext *context, int *version) {
    if (!context || !version)
        return SSLBadParameterErr;
    *version = context->protocolVersion;
    if (context->engine && context->engine->handshakeDone)
        *version = SSL_version(context->engine->ssl) == TLS1_3_VERSION ? SSLProtocolTLS13 : SSLProtocolTLS12;
    return 0;
}

int SSLGetNegotiatedCipher(const SSLContext *context, std::uint32_t *suite) {
    if (!context || !suite)
        return SSLBadParameterErr;
    *suite = 0;
    if (context->engine && context->engine->handshakeDone)
        if (const SSL_CIPHER *cipher = SSL_get_current_cipher(context->engine->ssl))
            *suite = SSL_CIPHER_get_protocol_id(cipher);
    return 0;
}

int SSLGetPeerCertificateChainLength(const SSLContext *context, std::uint32_t *count) {
    if (!context || !count)
        return SSLBadParameterErr;
    *count = 0;
    for (const SSLCertNode *node = context->peerChain; node; node = node->next)
        ++*count;
    return 0;
}

int SSLGetPeerCertificate(const SSLContext *context, std::uint32_t index, std::vector<unsigned char> *der) {
    if (!context || !der)
        return SSLBadParameterErr;
    const SSLCertNode *node = context->peerChain;
    for (std::uint32_t i = 1; node && i < index; ++i)
        node = node->next;
    if (!node)
        return SSLOverflowErr;
    der->assign(node->der.data, node->der.data + node->der.length);
    return 0;
}

int SSLGetReadPendingSize(const SSLContext *context, std::size_t *count) {
    if (!context || !count)
        return SSLBadParameterErr;
    *count = context->engine && context->engine->ssl
                 ? static_cast<std::size_t>(SSL_pending(context->engine->ssl))
                 : 0;
    return 0;
}

int SSLGetWritePendingSize(const SSLContext *context, std::size_t *count) {
    if (!context || !count)
        return SSLBadParameterErr;
    *count = context->engine ? context->engine->out.size() + BIO_ctrl_pending(context->engine->wbio) : 0;
    return 0;
}
