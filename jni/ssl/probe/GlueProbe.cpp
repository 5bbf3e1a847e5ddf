// Test natives that reach the virtual-machine glue and the JNI helpers that no exported native
// calls yet: built only for the tests, into a library of its own beside libfernssl.
#include "jni/ssl/nzjh.h"
#include "jni/ssl/nzjsu.h"

#include "tarvex_security_ssl_GlueTest.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace fernssl;

// Gives the Java class GlueTest a way into the glue, with results simple enough to assert on from
// Java. Some natives do their checks in C++ and return one boolean; others pass a helper's result
// back for Java to compare, and throwNamed leaves its result as a pending exception.
JNIEXPORT jint JNICALL Java_tarvex_security_ssl_GlueTest_checkEnv(JNIEnv *env, jclass) {
    return nzjsuceCheckEnv(env);
}

JNIEXPORT jboolean JNICALL Java_tarvex_security_ssl_GlueTest_memoryRoundTrip(JNIEnv *env, jclass) {
    auto *block = static_cast<unsigned char *>(nzjsual(env, 16, 0));
    bool ok = block && block[0] == 0 && block[15] == 0;
    // A nonzero pattern, so that copied bytes can be told from fresh zeroed ones: after growing
    // from 16 to 32, byte 15 must be 0x5A and bytes 16 and 31 must be 0.
    if (block)
        std::memset(block, 0x5A, 16);
    auto *grown = static_cast<unsigned char *>(nzjsureal(env, block, 16, 32, 0));
    ok = ok && grown && grown[15] == 0x5A && grown[16] == 0 && grown[31] == 0;
    auto *shrunk = static_cast<unsigned char *>(nzjsureal(env, grown, 32, 8, 0));
    ok = ok && shrunk && shrunk[7] == 0x5A;
    void *holder = shrunk;
    nzjsufree(env, &holder, 0);
    ok = ok && holder == nullptr;
    nzjsufree(env, &holder, 0); // an empty holder is left alone
    return ok ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_tarvex_security_ssl_GlueTest_envOnAnotherThread(JNIEnv *env, jclass) {
    nzjsuEnvRef ref;
    if (nzjsuSetEnv(env, &ref))
        return JNI_FALSE;
    JNIEnv *same = nullptr;
    bool ok = nzjsuGetEnv(&same, &ref) == 0 && same == env;
    // A plain std::thread is unknown to the virtual machine, so the first nzjsuGetEnv has to
    // attach it and the second must find the same environment. The thread detaches as it ends.
    std::thread other([&] {
        JNIEnv *mine = nullptr;
        JNIEnv *again = nullptr;
        bool usable = nzjsuGetEnv(&mine, &ref) == 0 && mine && mine != env &&
                      nzjsuGetEnv(&again, &ref) == 0 && again == mine;
        jclass string = usable ? mine->FindClass("java/lang/String") : nullptr;
        ok = ok && usable && string;
        if (string)
            mine->DeleteLocalRef(string);
    });
    // The join also makes it sound to read ok here, since the other thread wrote it.
    other.join();
    JNIEnv *none = nullptr;
    nzjsuEnvRef empty;
    ok = ok && nzjsuGetEnv(&none, &empty) == -6992 && !none && nzjsuSetEnv(nullptr, &empty) == -6992;
    return ok ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_tarvex_security_ssl_GlueTest_textLength(JNIEnv *env, jclass, jstring text) {
    UB1Bytes bytes = JstringToText(env, text);
    // -1 marks absent text, which keeps it apart from an empty string's 0.
    return bytes.present() ? static_cast<jint>(bytes.size()) : -1;
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_GlueTest_textBytes(JNIEnv *env, jclass, jstring text) {
    UB1Bytes bytes = JstringToText(env, text);
    return UB1ToJByteArray(env, bytes.data(), bytes.size());
}

JNIEXPORT jintArray JNICALL Java_tarvex_security_ssl_GlueTest_intsCopied(JNIEnv *env, jclass,
                                                                         jintArray values) {
    std::vector<std::uint32_t> copied = JIntArrayToSizeTArray(env, values);
    jintArray out = env->NewIntArray(static_cast<jsize>(copied.size()));
    // If the array could not be made, out is null, the loop is skipped and Java sees the pending
    // error. Values pass through unsigned and back unchanged: -1 becomes 4294967295 and then -1
    // again.
    for (jsize i = 0; out && i < static_cast<jsize>(copied.size()); ++i) {
        jint value = static_cast<jint>(copied[static_cast<std::size_t>(i)]);
        env->SetIntArrayRegion(out, i, 1, &value);
    }
    return out;
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_GlueTest_handleOf(JNIEnv *env, jclass, jint id) {
    return PointerToJByteArray(env, static_cast<std::uint32_t>(id));
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_GlueTest_throwNamed(JNIEnv *env, jclass, jstring cls,
                                                                    jstring message) {
    // Both strings are converted before an exception is made pending, because JNI allows very few
    // calls while one is.
    UB1Bytes name = JstringToText(env, cls), text = JstringToText(env, message);
    name.resize(name.size() + 1); // NUL-terminated for JNI
    text.resize(text.size() + 1);
    env->ThrowNew(env->FindClass("java/lang/RuntimeException"), "pending before"); // cleared by the helper
    ThrowException(env, reinterpret_cast<const char *>(name.data()),
                   reinterpret_cast<const char *>(text.data()));
}
