// The natives of the SSL socket, its session and its two streams. Each checks its arguments, finds
// its context by handle, calls the context wrapper and turns failures into Java exceptions; a C++
// exception never unwinds into the virtual machine.
#include "jni/ssl/HandleRegistry.h"
#include "jni/ssl/nzjh.h"
#include "jni/ssl/nzjsc.h"
#include "jni/ssl/nzjssi.h"
#include "jni/ssl/nzjsu.h"

#include "ssl/certs/asn1.h"
#include "ssl/engine/sslciph.h"

#include "tarvex_security_ssl_TarvexSSLSession.h"
#include "tarvex_security_ssl_TarvexSSLSocketImpl.h"
#include "tarvex_security_ssl_TarvexSSLSocketInputStream.h"
#include "tarvex_security_ssl_TarvexSSLSocketOutputStream.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace fernssl;

namespace {

// Class names in the slash form that JNI lookups take, not the dotted form of Java source.
constexpr const char *NPE = "java/lang/NullPointerException";
constexpr const char *SSLEx = "javax/net/ssl/SSLException";
constexpr const char *AIOOBE = "java/lang/ArrayIndexOutOfBoundsException";
// The most one stream read copies at a time: a few records' worth.
constexpr std::size_t readChunk = 64 * 1024;

// Finds the context behind a Java handle; a null handle gives null without asking the registry.
// The caller must keep the returned shared pointer for as long as it uses the context: it holds
// the object alive even if another thread frees the handle in the middle of the call.
std::shared_ptr<nzjsContext> contextOf(JNIEnv *env, jbyteArray handle) {
    if (!handle)
        return nullptr;
    return HandleRegistry::instance().get<nzjsContext>(JavaToPointer(env, handle), HandleType::SSLContext);
}

// Runs a native's body and catches whatever C++ throws, a failed allocation included, because
// unwinding through a JNI frame into the virtual machine is undefined. The Java caller then gets
// an SSLException and the native returns onFailure, a value Java ignores while an exception is
// pending.
template <class R, class F> R guarded(JNIEnv *env, R onFailure, F body) {
    try {
        return body();
    } catch (...) {
        ThrowException(env, SSLEx, "internal error in the SSL natives");
    }
    return onFailure;
}

// The table follows the numeric order of the codes from -7000 upwards, so a code's index is code +
// 7000: -6992 gives index 8, SSLIOErr, and -6980 gives index 20, the last entry. Adding, removing
// or moving a name shifts the others, and the range test below must change with the table's size.
const char *codeName(int code) {
    static const char *names[] = {
        "SSLMemoryErr",
        "SSLUnsupportedErr",
        "SSLOverflowErr",
        "SSLUnknownErr",
        "SSLProtocolErr",
        "SSLNegotiationErr",
        "SSLFatalAlert",
        "SSLWouldBlockErr",
        "SSLIOErr",
        "SSLSessionNotFoundErr",
        "SSLConnectionClosedGraceful",
        "SSLConnectionClosedError",
        "ASNBadEncodingErr",
        "ASNIntegerTooBigErr",
        "X509CertChainInvalidErr",
        "X509CertExpiredErr",
        "X509NamesNotEqualErr",
        "X509CertChainIncompleteErr",
        "X509DataNotFoundErr",
        "SSLBadParameterErr",
        "SSLIOClosedOverrideGoodbyeKiss",
    };
    // Both bounds are checked before indexing. Zero, positive numbers and codes of other ranges
    // give null, which nzjstesx turns into a message without a name.
    return code >= -7000 && code <= -6980 ? names[code + 7000] : nullptr;
}

// A message's documented text, with the reason after it when there is one.
std::string withReason(const std::string &text, const std::string &reason) {
    return reason.empty() ? text : text + ": " + reason;
}

// The handshake error map: "SSL handshake failed: " and the code's name, then the reason where the
// code alone does not say why. The codec's signature failure is named as well: a certificate whose
// signature does not verify is reported as plainly as an expired or untrusted one.
void nzjstesx(JNIEnv *env, int code, const std::string &reason = {}) {
    // Success raises nothing, so startHandshake can pass its status here without testing it first.
    if (!code)
        return;
    // ASN_ERR_BAD_SIGNATURE is tested before the table is asked, because it is named here and not
    // in codeName's table.
    const char *name = code == ASN_ERR_BAD_SIGNATURE ? "X509CertSignatureInvalidErr" : codeName(code);
    ThrowException(
        env, SSLEx,
        withReason(name ? std::string("SSL handshake failed: ") + name : "SSL handshake failed", reason)
            .c_str());
}

// The elements of a Java array of byte[]; a null element gives an empty entry.
std::vector<std::vector<unsigned char>> byteArrays(JNIEnv *env, jobjectArray array) {
    std::vector<std::vector<unsigned char>> out;
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        // The reference is null for a null element and may be so in the middle of a list; the
        // entry is still added, so positions in the result match those in the Java array.
        auto element = static_cast<jbyteArray>(env->GetObjectArrayElement(array, i));
        UB1Bytes bytes = JByteArrayToUB1(env, element);
        out.emplace_back(bytes.data(), bytes.data() + bytes.size());
        // Local references otherwise last until the native returns, so a long array would pile up
        // one for each element.
        if (element)
            env->DeleteLocalRef(element);
    }
    return out;
}

// Why a certificate was refused, where its code alone does not say: its key type.
std::string certificateReason(int status, const std::vector<unsigned char> &der) {
    // The key type is looked up only for SSLUnsupportedErr. For other codes the empty string makes
    // withReason leave the documented text as it is.
    return status == SSLUnsupportedErr ? nzjsKeyTypeRefusal(SSLCertificateKeyType(der.data(), der.size()))
                                       : std::string();
}

// Sets the object's ssl_context field to null, so that Java code reading it afterwards passes a
// null handle, for which contextOf finds no context.
void clearHandle(JNIEnv *env, jobject self) {
    jclass cls = env->GetObjectClass(self);
    jfieldID field = env->GetFieldID(cls, "ssl_context", "[B");
    if (field)
        env->SetObjectField(self, field, nullptr);
    else
        env->ExceptionClear();
    env->DeleteLocalRef(cls);
}

// Runs a configuration step on the context, or raises the NPE for a null one.
template <class F> void configure(JNIEnv *env, jbyteArray handle, const char *nullText, F step) {
    // The int is only there to give guarded a value to return; the steps themselves return
    // nothing. The shared pointer lives in this body, so the raw pointer handed to the step is
    // valid during the step and must not be kept after it. A step reports failure by raising a
    // Java exception.
    guarded<int>(env, 0, [&] {
        auto context = contextOf(env, handle);
        if (!context) {
            ThrowException(env, NPE, nullText);
            return 0;
        }
        step(context.get());
        return 0;
    });
}

} // namespace

extern "C" {

// Creates the context and fills it in completely before it enters the registry, so no other native
// can find it half set up. The handle goes into the Java object's ssl_context field, and the later
// natives receive it back as their ctx argument.
JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_initSSLContextNative(
    JNIEnv *env, jobject self, jbyteArray peerHost, jint port, jobject monitor, jint socketNumber) {
    guarded<int>(env, 0, [&] {
        std::shared_ptr<nzjsContext> context;
        // A missing monitor is refused before anything is created: the I/O callbacks leave and
        // retake it around each Java read or write and cannot work without one.
        if (!monitor || nzjssi_ssl_init(env, &context)) {
            ThrowException(env, SSLEx, "SSL init context failed");
            return 0;
        }
        context->io.socket = socketNumber;
        // The jobject passed in is valid only until this native returns, while the callbacks use
        // the monitor in later calls, so a global reference is kept.
        context->io.monitor = env->NewGlobalRef(monitor);
        UB1Bytes host = JByteArrayToUB1(env, peerHost);
        // The peer ID is the host's bytes followed by the port, high byte first: port 443 is
        // 0x01BB and adds the bytes 1 and 187. Two ports on one host therefore give different IDs.
        // Without a host or with port 0 no ID is set, though a host alone is still recorded below
        // for the name check.
        if (host.present() && port) {
            std::vector<unsigned char> id(host.data(), host.data() + host.size());
            id.push_back(static_cast<unsigned char>(port >> 8));
            id.push_back(static_cast<unsigned char>(port));
            SSLSetPeerID(&context->engine, id.data(), id.size());
        }
        if (host.present())
            SSLSetPeerHost(&context->engine,
                           std::string(reinterpret_cast<const char *>(host.data()), host.size()));
        // A client made without a host name is refused every server unless the name check is
        // switched off explicitly; it says so when it connects (servers are never name-checked).
        if (nzjsuProperty(env, "tarvex.security.ssl.peerNameCheck") == "off")
            SSLSetPeerNameCheck(&context->engine, false);
        // Set before the handle is published, so the first handshake already runs under the limit.
        SSLSetHandshakeLimit(&context->engine, nzjsHandshakeLimit(env));
        // From here the registry shares ownership, and the context outlives this call.
        std::uint32_t id = HandleRegistry::instance().add(context, HandleType::SSLContext);
        if (PointerToJava(env, self, id, "ssl_context")) {
            // If the handle cannot be stored, Java would have no means of freeing the context. It
            // is taken out of the registry again, and the last reference then goes with this body.
            HandleRegistry::instance().remove(id, HandleType::SSLContext);
            ThrowException(env, SSLEx, "Peer information settings to ssl context failed");
        }
        return 0;
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_freeSSLContext(JNIEnv *env, jobject self,
                                                                                   jbyteArray ctx) {
    // Takes the context out of the registry before closing it, so that calls which start during
    // the close no longer find it. A call already running has its own shared pointer, and the
    // memory stays until that call ends too. A null handle skips the close, and the Java field is
    // cleared in either case.
    guarded<int>(env, 0, [&] {
        if (ctx)
            if (auto context = HandleRegistry::instance().take<nzjsContext>(JavaToPointer(env, ctx),
                                                                            HandleType::SSLContext))
                nzjsClose(context.get()); // a peer waiting for close_notify gets it
        clearHandle(env, self);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setSSLProtocolVersion(JNIEnv *env,
                                                                                          jobject,
                                                                                          jbyteArray ctx,
                                                                                          jint version) {
    // A version refused by the engine raises the same exception class as a null context, so only
    // the message tells the two apart.
    configure(env, ctx, "SSL context null in ssl protocol version set", [&](nzjsContext *context) {
        if (SSLSetProtocolVersion(&context->engine, version))
            ThrowException(env, NPE, "SSL protocol version set fail");
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setUseServerMode(JNIEnv *env, jobject,
                                                                                     jbyteArray ctx) {
    // Side 1 is the server. The native takes no flag, so it switches a context in this one
    // direction only.
    configure(env, ctx, "SSL context null in setting server mode",
              [](nzjsContext *context) { SSLSetProtocolSide(&context->engine, 1); });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setNeedClientAuth(JNIEnv *env, jobject,
                                                                                      jbyteArray ctx,
                                                                                      jboolean need) {
    // The comparison reduces the Java boolean to a C++ one; passing false withdraws an earlier
    // request.
    configure(env, ctx, "SSL context null in setting client auth",
              [&](nzjsContext *context) { SSLSetRequestClientCert(&context->engine, need == JNI_TRUE); });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setAuthOption(JNIEnv *, jobject) {}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setCheckTrustPoints(JNIEnv *env, jobject,
                                                                                        jbyteArray ctx,
                                                                                        jboolean check) {
    configure(env, ctx, "SSL context null in nzjssctp", [&](nzjsContext *context) {
        // Without trust-point checks the peer is still verified against the trusted certificates
        // and its name: only the hook's own refusal of a chain without a trust point goes.
        if (!check)
            nzjdebug(env, "trust-point checks off: the peer's chain and name are still verified\n");
        // These are the set numbers nzjscbinit knows. With 11 the chain hook refuses a chain whose
        // trust mark is 0; with 10 it hands back the engine's result for any chain that is
        // present. Both sets read and write through the same functions.
        if (nzjssconfsession(context, check ? 11 : 10))
            ThrowException(env, SSLEx, "Failed in nzjssconfsession");
    });
}

// Returns how many names were passed, not how many suites were selected. Since nzjscsc skips
// unknown names, a list of three with one unknown returns 3 while two suites are selected. Java
// code that needs the real selection must ask getEnabledCipherSuites.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setCipherList(JNIEnv *env, jobject,
                                                                                  jbyteArray ctx,
                                                                                  jobjectArray names) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in setting cipher list");
            return 0;
        }
        // Tested before byteArrays, which takes the array's length at once and needs a real array.
        // An empty array passes this test and is handed on as an empty list.
        if (!names) {
            ThrowException(env, NPE, "SSL cipher list null");
            return 0;
        }
        auto list = byteArrays(env, names);
        if (nzjscsc(&context->engine, list)) {
            ThrowException(env, SSLEx, "Setting cipher list failed");
            return 0;
        }
        return static_cast<jint>(list.size());
    });
}

// Lists the suites in the engine's order, repeats included. The Java array is sized from the count
// first and then filled by index.
JNIEXPORT jobjectArray JNICALL
Java_tarvex_security_ssl_TarvexSSLSocketImpl_getEnabledCipherSuites(JNIEnv *env, jobject, jbyteArray ctx) {
    return guarded<jobjectArray>(env, nullptr, [&]() -> jobjectArray {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in getting enabled ciphers");
            return nullptr;
        }
        std::uint32_t count = 0;
        getEnabledCipherCount(&context->engine, &count);
        jclass string = env->FindClass("java/lang/String");
        // A null from FindClass, and from the array and string creation below, means that Java has
        // already raised its own exception. The native returns at once and adds none.
        if (!string)
            return nullptr;
        jobjectArray out = env->NewObjectArray(static_cast<jsize>(count), string, nullptr);
        env->DeleteLocalRef(string);
        if (!out)
            return nullptr;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t suite = 0;
            if (getEnabledCipher(&context->engine, i, &suite)) {
                ThrowException(env, SSLEx, "Failed to get enabled ciphers");
                return nullptr;
            }
            // The lookup gives a name even for a number it does not know, so the string is never
            // made from a null pointer.
            jstring name = env->NewStringUTF(nzjscmc2s(suite));
            if (!name)
                return nullptr;
            env->SetObjectArrayElement(out, static_cast<jsize>(i), name);
            // Dropped on each turn, so the number of live local references does not grow with the
            // list.
            env->DeleteLocalRef(name);
        }
        return out;
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setDHParam(JNIEnv *env, jobject,
                                                                               jbyteArray ctx) {
    // nzjscsdhp installs the built-in group and prints its own line on failure; Java then also
    // gets an exception, of the same class as for a null handle.
    configure(env, ctx, "Set DH param failed for null ssl context", [&](nzjsContext *context) {
        if (nzjscsdhp(&context->engine))
            ThrowException(env, NPE, "Set DH param failed");
    });
}

// Adds the certificates one by one and stops at the first refusal. Those before it are not taken
// back here, so after an exception the context may hold part of the list. On success the result is
// the number of entries in the array.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setTrustpoints(JNIEnv *env, jobject,
                                                                                   jbyteArray ctx,
                                                                                   jobjectArray certs) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in setting trust point");
            return 0;
        }
        if (!certs) {
            ThrowException(env, NPE, "No trusted certificate available ");
            return 0;
        }
        auto list = byteArrays(env, certs);
        // Each certificate is given its position counted from 1, so the first has 1 and the third
        // has 3. Zero stays out of use: nzjscbchkcert reads a trust mark of 0 as a chain without a
        // trusted certificate.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (int status = SSLAddTrustedCertificate(&context->engine, list[i].data(), list[i].size(),
                                                      static_cast<std::uint32_t>(i + 1))) {
                // The reason is worked out from the very entry that failed, and adds its key type
                // only when the status is SSLUnsupportedErr.
                ThrowException(
                    env, SSLEx,
                    withReason("Failed set trust point in ssl context", certificateReason(status, list[i]))
                        .c_str());
                return 0;
            }
        return static_cast<jint>(list.size());
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setCertificate(JNIEnv *env, jobject,
                                                                                   jbyteArray ctx,
                                                                                   jobjectArray chain,
                                                                                   jobject, jint verify) {
    // Adds the chain in the order of the Java array and stops at the first certificate refused,
    // without removing the ones already added. The unnamed object argument is not used. Any
    // non-zero verify value counts as true.
    configure(env, ctx, "SSL context null in setting certificate", [&](nzjsContext *context) {
        if (!chain) {
            ThrowException(env, NPE, "Certificate chain null in setting certificate");
            return;
        }
        // The list returned by byteArrays is a temporary, but the range loop keeps it alive until
        // the loop ends, so the references into it stay valid.
        for (const auto &der : byteArrays(env, chain))
            if (int status =
                    SSLAddCertificate(&context->engine, der.data(), der.size(), false, verify != 0)) {
                ThrowException(
                    env, SSLEx,
                    withReason("Certificate chain set to ssl context failed", certificateReason(status, der))
                        .c_str());
                return;
            }
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_setPrivateKey(JNIEnv *env, jobject,
                                                                                  jbyteArray ctx,
                                                                                  jbyteArray key,
                                                                                  jstring password) {
    // Hands the key bytes, and a password if there is one, to nzjsapvk, and puts the reason it
    // gives into the Java message.
    configure(env, ctx, "SSL context null in setting private key", [&](nzjsContext *context) {
        // No key is not an error: the context keeps what it had, and Java sees no exception.
        if (!key)
            return;
        UB1Bytes bytes = JByteArrayToUB1(env, key);
        UB1Bytes secret = JstringToText(env, password); // wiped when it goes
        std::string reason;
        // A null password is passed as a null pointer, which keeps having no password distinct
        // from having an empty one.
        if (nzjsapvk(context, bytes.data(), bytes.size(), secret.present() ? secret.data() : nullptr,
                     secret.size(), &reason))
            ThrowException(env, SSLEx, withReason("Private key set to ssl context failed", reason).c_str());
    });
}

// Returns a new Java array that holds the old elements and then the new one; neither the given
// list nor the context is changed, and the handle is only checked. A list of two gives an array of
// three, with the new element at index 2. A null list counts as empty and gives an array of one.
JNIEXPORT jobjectArray JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_addCertList(JNIEnv *env, jobject,
                                                                                        jbyteArray ctx,
                                                                                        jobjectArray list,
                                                                                        jobject element) {
    return guarded<jobjectArray>(env, nullptr, [&]() -> jobjectArray {
        if (!contextOf(env, ctx)) {
            ThrowException(env, NPE, "SSL context null in adding cert list");
            return nullptr;
        }
        jsize n = list ? env->GetArrayLength(list) : 0;
        jclass object = env->FindClass("java/lang/Object");
        if (!object)
            return nullptr;
        // The array is made of plain Object, so it accepts elements of whatever class the list
        // holds.
        jobjectArray out = env->NewObjectArray(n + 1, object, nullptr);
        env->DeleteLocalRef(object);
        if (!out)
            return nullptr;
        for (jsize i = 0; i < n; ++i) {
            jobject item = env->GetObjectArrayElement(list, i);
            env->SetObjectArrayElement(out, i, item);
            // One reference is released for each element copied; the new array keeps the objects
            // themselves alive.
            if (item)
                env->DeleteLocalRef(item);
        }
        env->SetObjectArrayElement(out, n, element);
        return out;
    });
}

JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_sslDataAvailable(JNIEnv *env, jobject,
                                                                                     jbyteArray ctx) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in setting cipher list");
            return 0;
        }
        // Starts at zero and is returned only when nzjsaccrb succeeds, so a failed query never
        // passes for a number of bytes.
        std::size_t count = 0;
        if (nzjsaccrb(context.get(), &count)) {
            ThrowException(env, SSLEx, "error in stream available");
            return 0;
        }
        return static_cast<jint>(count);
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_startHandshake(JNIEnv *env, jobject,
                                                                                   jbyteArray ctx) {
    // Runs the handshake and sorts its outcome into three: past the limit, a timeout that can be
    // resumed, and everything else, where nzjstesx stays silent for success. Both timeouts raise
    // the same class, so only the longer text tells that a further call is of no use.
    configure(env, ctx, "SSL context null in ssl handshake", [&](nzjsContext *context) {
        bool timeUp = false;
        std::string reason;
        int status = nzjshdsk(context, &timeUp, &reason);
        // A Java timeout ends the step; the handshake carries on from there when called again. Past
        // the handshake's own limit it is over for good.
        if (timeUp)
            ThrowException(env, "java/io/InterruptedIOException",
                           ("timeout in ssl handshake: it took longer than its limit of " +
                            std::to_string(context->engine.handshakeLimit) + " s")
                               .c_str());
        else if (status == SSLWouldBlockErr)
            ThrowException(env, "java/io/InterruptedIOException", "timeout in ssl handshake");
        else
            nzjstesx(env, status, reason);
    });
}

JNIEXPORT jboolean JNICALL Java_tarvex_security_ssl_TarvexSSLSocketImpl_nativeIsDomesticLib(JNIEnv *,
                                                                                            jobject) {
    return JNI_TRUE;
}

// Before a suite has been agreed the engine's call fails, and that gives the same exception as an
// unknown handle.
JNIEXPORT jstring JNICALL Java_tarvex_security_ssl_TarvexSSLSession_getNegotiatedCipherSuite(JNIEnv *env,
                                                                                             jobject,
                                                                                             jbyteArray ctx) {
    return guarded<jstring>(env, nullptr, [&]() -> jstring {
        auto context = contextOf(env, ctx);
        std::uint32_t suite = 0;
        // The null test must come first: the engine's address is taken from the context only when
        // there is one. The same order is kept in the other session natives.
        if (!context || SSLGetNegotiatedCipher(&context->engine, &suite)) {
            ThrowException(env, SSLEx, "Failed to get negotiated cipher");
            return nullptr;
        }
        return env->NewStringUTF(nzjscmc2s(suite));
    });
}

// Gives the negotiated version's name. A number without a name of its own comes back as
// "SSL_Version_Undetermined" and not as an exception.
JNIEXPORT jstring JNICALL Java_tarvex_security_ssl_TarvexSSLSession_getNegotiatedVer(JNIEnv *env, jobject,
                                                                                     jbyteArray ctx) {
    return guarded<jstring>(env, nullptr, [&]() -> jstring {
        auto context = contextOf(env, ctx);
        int version = 0;
        if (!context || SSLGetProtocolVersion(&context->engine, &version)) {
            ThrowException(env, SSLEx, "Failed to get negotiated ssl protocol version");
            return nullptr;
        }
        return env->NewStringUTF(nzjsnsv2s(version));
    });
}

// Gives the chain's length, so that Java can size its array and then fetch the certificates singly
// with getPeerCertChain.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSession_getNumOfPeerCerts(JNIEnv *env, jobject,
                                                                                   jbyteArray ctx) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        std::uint32_t count = 0;
        if (!context || SSLGetPeerCertificateChainLength(&context->engine, &count)) {
            ThrowException(env, SSLEx, "Peer certificate count not available");
            return 0;
        }
        return static_cast<jint>(count);
    });
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_TarvexSSLSession_getPeerCertChain(JNIEnv *env, jobject,
                                                                                        jbyteArray ctx,
                                                                                        jint index) {
    return guarded<jbyteArray>(env, nullptr, [&]() -> jbyteArray {
        auto context = contextOf(env, ctx);
        std::vector<unsigned char> der;
        // A negative index is refused before the cast to unsigned, which would turn -1 into
        // 4294967295. An index the engine does not accept ends in the same exception.
        if (!context || index < 0 ||
            SSLGetPeerCertificate(&context->engine, static_cast<std::uint32_t>(index), &der)) {
            ThrowException(env, SSLEx, "Peer certificate chain not available");
            return nullptr;
        }
        return UB1ToJByteArray(env, der.data(), der.size());
    });
}

// Reads once from the connection and may return fewer bytes than asked, so the caller has to loop
// for more. A timeout, a graceful close and a failure each raise an exception, and they do so only
// when no bytes were read. The end of the stream is thus an EOFException and not a return value.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSocketInputStream_sslInputStreamRead(
    JNIEnv *env, jobject, jbyteArray dst, jint off, jint len, jbyteArray ctx, jobject) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in stream read");
            return -1;
        }
        if (!dst) {
            ThrowException(env, NPE, "Input data array null");
            return 0;
        }
        // Written as a subtraction because off + len could overflow a jint, while the array's
        // length minus a non-negative len cannot. For an array of 10 and len 4, off 6 passes and
        // off 7 is refused; a len of 12 gives -2, which refuses every offset.
        if (off < 0 || len < 0 || off > env->GetArrayLength(dst) - len) {
            ThrowException(env, AIOOBE, "Array index out of range in stream read");
            return 0;
        }
        // A read of nothing returns before the engine is called, so it neither waits on the socket
        // nor reports a closed connection.
        if (!len)
            return 0;
        // Bounds the native buffer whatever Java asks for: a len of 100000 becomes 65536, and the
        // rest is left for the next call.
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(len), readChunk);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[count]); // not zeroed: reads are often tiny
        std::string reason;
        // The count goes in as the room available and comes back as the bytes read. Both it and
        // the status are needed, since bytes can arrive together with an error.
        int status = nzjsRead(context.get(), buffer.get(), &count, &reason);
        if (count) {
            // Bytes read are delivered; an error after them comes back with the next read.
            env->SetByteArrayRegion(dst, off, static_cast<jsize>(count),
                                    reinterpret_cast<jbyte *>(buffer.get()));
            return static_cast<jint>(count);
        }
        if (status == SSLWouldBlockErr)
            ThrowException(env, "java/io/InterruptedIOException", "timeout in stream read");
        else if (status == SSLConnectionClosedGraceful)
            ThrowException(env, "java/io/EOFException", "connection closed in stream read");
        else if (status)
            ThrowException(env, SSLEx, withReason("Read error in stream read", reason).c_str());
        return 0;
    });
}

// Writes the range piece by piece until all of it is taken, an error occurs or the socket makes no
// progress. The return value is the number of bytes taken, and it can be below len without an
// exception.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_TarvexSSLSocketOutputStream_sslOutputStreamWrite(
    JNIEnv *env, jobject, jbyteArray src, jint off, jint len, jbyteArray ctx) {
    return guarded<jint>(env, 0, [&]() -> jint {
        auto context = contextOf(env, ctx);
        if (!context) {
            ThrowException(env, NPE, "SSL context null in output stream write");
            return 0;
        }
        if (!src) {
            ThrowException(env, NPE, "data null in output stream write");
            return 0;
        }
        // The same overflow-proof range test as in the stream read. It has to come before the
        // copy, because GetByteArrayRegion would raise its own exception for a bad range.
        if (off < 0 || len < 0 || off > env->GetArrayLength(src) - len) {
            ThrowException(env, AIOOBE, "array index out of range in output stream write");
            return 0;
        }
        std::size_t size = static_cast<std::size_t>(len);
        std::unique_ptr<unsigned char[]> data(new unsigned char[size ? size : 1]); // filled at once
        // The bytes are copied once, ahead of the loop. The write callback releases the socket's
        // monitor during its Java call, and a change made to the Java array meanwhile cannot alter
        // what is still to be sent.
        env->GetByteArrayRegion(src, off, len, reinterpret_cast<jbyte *>(data.get()));
        std::size_t total = 0;
        while (total < size) {
            // Carries the bytes left into nzjsWrite and the bytes taken out of it. If a call takes
            // 16384 of 50000, the next one is offered the 33616 after them.
            std::size_t n = size - total;
            std::string reason;
            int status = nzjsWrite(context.get(), data.get() + total, &n, &reason);
            // Added before the status is looked at, so bytes taken by a call that then failed or
            // would block are counted and are not sent twice.
            total += n;
            if (status && status != SSLWouldBlockErr) {
                ThrowException(env, SSLEx, withReason("Write error in stream write", reason).c_str());
                return static_cast<jint>(total);
            }
            // Would-block with some bytes taken is progress, and the loop tries again. With none
            // taken it stops, and the caller learns from the short count where to carry on.
            if (!n && status == SSLWouldBlockErr)
                break;
        }
        return static_cast<jint>(total);
    });
}

} // extern "C"
