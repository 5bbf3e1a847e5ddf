// One engine context per Java socket, and the engine calls made with the socket's monitor held.
#include "jni/ssl/nzjssi.h"

#include "jni/ssl/nzjh.h"
#include "jni/ssl/nzjscb.h"
#include "ssl/certs/pkcs.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>

namespace fernssl {

namespace {

// Sets up the engine context behind a socket and runs its reads, writes, handshakes and closes.
// nzjssi_ssl_init builds the context, after which the engine reaches Java through the installed
// callbacks and the I/O record. It leaves io.monitor null, so a global reference has to be stored
// there before any call that goes through nzjsUnderMonitor. Calls that need readLock or writeLock
// take them before the monitor, readLock first; new calls must keep that order or two threads can
// deadlock.
constexpr std::uint32_t defaultHandshakeLimit = 60;
constexpr std::uint32_t longestHandshakeLimit = 24 * 60 * 60;
constexpr const char *wrongPassword = "wrong password: the key does not decrypt with it";

// A client socket made without a host name that skips the server's name check says so once.
void noteUncheckedName(JNIEnv *env, nzjsContext *context) {
    const SSLContext &engine = context->engine;
    // The exchange comes last so that the flag is set only when the warning is due. It is atomic
    // because a reader and a writer hold different locks and can get here together: just one of
    // them sees false and prints.
    if (engine.protocolSide == 1 || !engine.peerHost.empty() || engine.checkPeerName ||
        context->uncheckedNameNoted.exchange(true))
        return;
    nzjwarn(env, "fernssl: the server's certificate is not checked against a host name: the socket has "
                 "none and tarvex.security.ssl.peerNameCheck is off");
}

} // namespace

std::string nzjsKeyTypeRefusal(const std::string &type) {
    return type + " keys are not supported, only RSA keys";
}

std::uint32_t nzjsHandshakeLimit(JNIEnv *env) {
    std::optional<std::string> text = nzjsuProperty(env, "tarvex.security.ssl.handshakeTimeLimit");
    if (!text)
        return defaultHandshakeLimit;
    std::uint32_t seconds = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    // from_chars accepts no sign or leading space here, and the end check refuses trailing text:
    // "90" gives 90, while "90s", "+90", "0" and "86401" all bring the warning and 60.
    if (error != std::errc() || end != text->data() + text->size() || seconds < 1 ||
        seconds > longestHandshakeLimit) {
        nzjwarn(env, "fernssl: tarvex.security.ssl.handshakeTimeLimit is not a number of seconds from 1 to "
                     "86400; the handshake limit is 60 s");
        return defaultHandshakeLimit;
    }
    return seconds;
}

// Runs on whichever thread drops the last shared_ptr, so the environment is fetched here,
// attaching that thread if need be. The engine is deleted first, while the references in its I/O
// record still hold.
nzjsContext::~nzjsContext() {
    SSLDeleteContext(&engine);
    JNIEnv *env = nullptr;
    if (nzjsuGetEnv(&env, &this->env) == 0)
        for (jobject ref :
             {io.monitor, static_cast<jobject>(io.readArray), static_cast<jobject>(io.writeArray)})
            if (ref)
                env->DeleteGlobalRef(ref);
}

// The caller's pointer is assigned only after every step has succeeded; an earlier return destroys
// the half-built context through its destructor, which copes with a null vm and null references.
int nzjssi_ssl_init(JNIEnv *env, std::shared_ptr<nzjsContext> *out) {
    if (int status = nzjscbLookUp(env))
        return status;
    auto context = std::make_shared<nzjsContext>();
    context->mode = nzjsuceCheckEnv(env);
    SSLInitContext(&context->engine);
    context->engine.sharedMode = static_cast<std::uint8_t>(context->mode);
    if (int status = nzjsuSetEnv(env, &context->env))
        return status;
    // A plain pointer back to the owner: a shared_ptr here would make a cycle and keep the context
    // alive for good.
    context->io.context = context.get();
    SSLSetIORef(&context->engine, &context->io);
    if (int status = nzjssconfsession(context.get(), 11))
        return status;
    *out = std::move(context);
    return 0;
}

int nzjssconfsession(nzjsContext *context, int set) {
    const nzjscbSet *callbacks = nzjscbinit(set);
    // nzjscbinit gives null for a set it does not know, and the engine's present callbacks then
    // stay as they were.
    if (!context || !callbacks)
        return SSLBadParameterErr;
    SSLSetReadFunc(&context->engine, callbacks->read);
    SSLSetWriteFunc(&context->engine, callbacks->write);
    context->engine.checkCertificateChainFunc = callbacks->checkChain;
    return 0;
}

int nzjsRead(nzjsContext *context, unsigned char *buffer, std::size_t *length, std::string *reason) {
    if (!context || !length)
        return SSLBadParameterErr;
    JNIEnv *env = nullptr;
    if (int status = nzjsuGetEnv(&env, &context->env))
        return status;
    std::lock_guard<std::mutex> reader(context->readLock);
    noteUncheckedName(env, context);
    std::size_t wanted = *length, count = 0;
    int status = 0;
    std::size_t pending = 0;
    // Each pass asks for what is still missing and takes the monitor anew, so other threads can
    // use the engine between passes. With 100 bytes wanted, a first pass that gives 40 and leaves
    // 30 pending is followed by one asking for 60; that gives 30, pending falls to 0 and the call
    // returns 70 rather than wait for another record.
    do {
        std::size_t n = wanted - count;
        status = nzjsUnderMonitor(env, context, [&](SSLContext *engine) {
            int read = SSLRead(buffer + count, &n, engine);
            SSLGetReadPendingSize(engine, &pending);
            // The reason is fetched before the monitor is released, as another thread's call could
            // change the engine's state afterwards.
            if (read && reason)
                *reason = SSLFailureReason(engine, read);
            return read;
        });
        count += n;
    } while (!status && pending && count < wanted); // wait for nothing more than the first record
    *length = count;
    return status;
}

int nzjsWrite(nzjsContext *context, const unsigned char *data, std::size_t *length, std::string *reason) {
    if (!context || !length)
        return SSLBadParameterErr;
    // An empty write succeeds without touching the locks, the monitor or the engine.
    if (!*length)
        return 0;
    JNIEnv *env = nullptr;
    if (int status = nzjsuGetEnv(&env, &context->env))
        return status;
    std::lock_guard<std::mutex> writer(context->writeLock);
    noteUncheckedName(env, context);
    return nzjsUnderMonitor(env, context, [&](SSLContext *engine) {
        int status = SSLWrite(data, length, engine);
        if (status && reason)
            *reason = SSLFailureReason(engine, status);
        return status;
    });
}

int nzjshdsk(nzjsContext *context, bool *timeUp, std::string *reason) {
    if (!context)
        return SSLBadParameterErr;
    JNIEnv *env = nullptr;
    if (int status = nzjsuGetEnv(&env, &context->env))
        return status;
    // A handshake both reads and writes records, so it shuts out readers and writers alike. No
    // other call here holds one of these locks while waiting for the other.
    std::lock_guard<std::mutex> reader(context->readLock);
    std::lock_guard<std::mutex> writer(context->writeLock);
    noteUncheckedName(env, context);
    return nzjsUnderMonitor(env, context, [timeUp, reason](SSLContext *engine) {
        int status = SSLHandshake(engine);
        // A handshake that succeeds always reports false, even if it finished close to the limit.
        if (timeUp)
            *timeUp = status && SSLHandshakeTimeUp(engine);
        if (reason)
            *reason = SSLFailureReason(engine, status);
        return status;
    });
}

void nzjsClose(nzjsContext *context) {
    JNIEnv *env = nullptr;
    if (!context || nzjsuGetEnv(&env, &context->env))
        return;
    // Waits for a running write or handshake to finish, so that close_notify does not land among
    // their records. readLock is not taken, so a reader holding it is not waited for on that
    // account.
    std::lock_guard<std::mutex> writer(context->writeLock);
    nzjsUnderMonitor(env, context, [](SSLContext *engine) { return SSLClose(engine); });
}

int nzjsaccrb(nzjsContext *context, std::size_t *count) {
    if (!context || !count)
        return SSLMemoryErr;
    JNIEnv *env = nullptr;
    if (int status = nzjsuGetEnv(&env, &context->env))
        return status;
    return nzjsUnderMonitor(env, context,
                            [count](SSLContext *engine) { return SSLGetReadPendingSize(engine, count); });
}

namespace {

// Why a PKCS #5 encrypted key did not decrypt, from the codec's code and the key itself.
std::string pkcs5Reason(const ASNElement *element, int status) {
    std::int64_t count = 0;
    bool counted = PKCS5IterationCount(element, &count) == 0;
    // The order of the tests decides the wording. The count is read from the key itself, so one
    // above the limit is named even when the codec returned some other code.
    if (status == ASN_ERR_ITERATIONS || (counted && count > PKCS5MaxIterations))
        return "PKCS #5 iteration count above the limit of " + std::to_string(PKCS5MaxIterations);
    if (counted && count < 1)
        return "PKCS #5 iteration count " + std::to_string(count) + " is below 1";
    // Tested before the missing count, so that a key under another algorithm is named as such even
    // if no iteration count could be read from it.
    if (status == ASN_ERR_UNSUPPORTED)
        return "the key is encrypted with another algorithm than pbeWithMD5AndDES-CBC";
    if (!counted || status == ASN_ERR_ARGUMENT)
        return "a password was given but the key is not a PKCS #5 encrypted key";
    return wrongPassword;
}

} // namespace

// A null password means a plain key; a password that is not null but has length 0 still takes the
// decryption path. Every failure to parse, decrypt or install comes back as ASNBadEncodingErr, so
// only reason tells them apart. Pass reason in empty, because text already in it keeps the
// wrong-password wording out.
int nzjsapvk(nzjsContext *context, const unsigned char *key, std::size_t length,
             const unsigned char *password, std::size_t passwordLength, std::string *reason) {
    if (!context || !key || !length)
        return SSLBadParameterErr;
    // A key the engine refuses for its type is named in the reason.
    auto install = [&](const unsigned char *der, std::size_t size) {
        int status = SSLSetPrivateKey(&context->engine, der, size);
        if (status == SSLUnsupportedErr && reason)
            *reason = nzjsKeyTypeRefusal(SSLPrivateKeyType(der, size));
        return status ? ASNBadEncodingErr : 0;
    };
    if (!password)
        return install(key, length);
    ASNElement *element = nullptr;
    if (ASNAllocateElement(&element))
        return SSLMemoryErr;
    ASNBuffer input{static_cast<std::uint32_t>(length), const_cast<unsigned char *>(key), 0};
    ITEM secret{const_cast<unsigned char *>(password), static_cast<unsigned int>(passwordLength)};
    ASNBuffer plain{};
    int status = ASNParseBER(&input, element);
    if (status && reason)
        *reason = "a password was given but the key is not a PKCS #5 encrypted key";
    if (!status) {
        status = PKCS5DecryptASN(element, &secret, &plain);
        if (status && reason)
            *reason = pkcs5Reason(element, status);
    }
    // Freed only now because pkcs5Reason reads the iteration count from the element.
    ASNFreeElement(element);
    if (!status) {
        status = install(plain.data, plain.length);
        // What decrypts to no key at all was decrypted with another password than its own.
        if (status && reason && reason->empty())
            *reason = wrongPassword;
    } else {
        status = ASNBadEncodingErr;
    }
    // The decrypted key is wiped before its memory goes back to the heap, whether or not it was
    // installed. OPENSSL_cleanse is used because a plain memset before a free may be optimised
    // away.
    if (plain.data)
        OPENSSL_cleanse(plain.data, plain.length);
    FreeBuffer(&plain);
    return status;
}

} // namespace fernssl
