// The context wrapper between the SSL socket natives and the engine: one engine context per Java
// socket, its I/O record, the callbacks that route its records through Java, and reads, writes and
// handshakes run under the socket's Java monitor.
#pragma once

#include "jni/ssl/nzjsu.h"
#include "ssl/engine/sslengine.h"

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace fernssl {

struct nzjsContext;

// What the engine hands the read and write callbacks.
struct nzjsIORecord {
    nzjsContext *context;
    jint socket;     // the number TarvexSSLSocketTable knows the socket by
    jobject monitor; // a global reference to the socket's monitor
    // Java arrays kept for the callbacks (global references, made on first use): one reader and
    // one flusher use them at a time.
    jbyteArray readArray;
    jbyteArray writeArray;
};

// A Java socket's native state. It is freed with its last user, so a thread still reading when
// another frees the handle finishes on a live context.
struct nzjsContext {
    SSLContext engine{};
    nzjsIORecord io{};
    nzjsuEnvRef env;
    int mode = 0;
    std::mutex readLock;  // one reader fetches records at a time
    std::mutex writeLock; // one writer makes records at a time
    std::atomic<bool> uncheckedNameNoted{false};
    ~nzjsContext();
};

// A new context in the mode the system property chooses, its I/O record and its callbacks (set 11);
// -7000 or -6992 on failure.
int nzjssi_ssl_init(JNIEnv *env, std::shared_ptr<nzjsContext> *context);
// Installs callback set 10 or 11; -6981 for another set.
int nzjssconfsession(nzjsContext *context, int set);
// Reads up to *length bytes: waits for the first record, then takes only what is buffered. reason,
// when given, receives why a read failed where the code alone does not say (the peer's alert).
int nzjsRead(nzjsContext *context, unsigned char *buffer, std::size_t *length, std::string *reason = nullptr);
// Writes *length bytes; *length becomes the count taken. reason as for nzjsRead.
int nzjsWrite(nzjsContext *context, const unsigned char *data, std::size_t *length,
              std::string *reason = nullptr);
// Runs the handshake under the monitor; timeUp, when given, says whether it ran past its limit, and
// reason, when given, why it failed where the code alone does not say.
int nzjshdsk(nzjsContext *context, bool *timeUp = nullptr, std::string *reason = nullptr);
// Sends close_notify when the handshake is done; a failure to send it is not reported.
void nzjsClose(nzjsContext *context);
// Decrypted bytes the engine holds, under the monitor.
int nzjsaccrb(nzjsContext *context, std::size_t *count);
// Installs a private key given as PKCS #8 or PKCS #1 DER, or as a PKCS #5 encrypted key with a
// password; -6988 when it cannot be read or is not an RSA key. reason, when given, receives why in
// words where the code alone does not say: a key type other than RSA, a PKCS #5 iteration count
// below 1 or above the limit, a wrong password, a key that is not PKCS #5 encrypted.
int nzjsapvk(nzjsContext *context, const unsigned char *key, std::size_t length,
             const unsigned char *password, std::size_t passwordLength, std::string *reason = nullptr);
// The words for a refused key type: "EC keys are not supported, only RSA keys".
std::string nzjsKeyTypeRefusal(const std::string &type);
// The seconds a handshake may take: the system property tarvex.security.ssl.handshakeTimeLimit
// (1 to 86400), else 60 (a value out of range is reported and 60 used).
std::uint32_t nzjsHandshakeLimit(JNIEnv *env);
// Runs f(engine) with the socket's monitor held; -6997 when the monitor fails.
template <class F> int nzjsUnderMonitor(JNIEnv *env, nzjsContext *context, F f) {
    if (env->MonitorEnter(context->io.monitor) != JNI_OK)
        return -6997;
    int status = f(&context->engine);
    if (env->MonitorExit(context->io.monitor) != JNI_OK)
        return -6997;
    return status;
}

} // namespace fernssl
