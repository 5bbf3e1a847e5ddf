// Test natives that reach the virtual-machine glue, which no exported native calls on its own yet:
// built only for the tests, into a library of its own beside libfernssl.
#include "jni/ssl/nzjsu.h"

#include "tarvex_security_ssl_GlueTest.h"

#include <cstring>
#include <thread>

using namespace fernssl;

JNIEXPORT jint JNICALL Java_tarvex_security_ssl_GlueTest_checkEnv(JNIEnv *env, jclass) {
    return nzjsuceCheckEnv(env);
}

JNIEXPORT jboolean JNICALL Java_tarvex_security_ssl_GlueTest_memoryRoundTrip(JNIEnv *env, jclass) {
    auto *block = static_cast<unsigned char *>(nzjsual(env, 16, 0));
    bool ok = block && block[0] == 0 && block[15] == 0;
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
    other.join();
    JNIEnv *none = nullptr;
    nzjsuEnvRef empty;
    ok = ok && nzjsuGetEnv(&none, &empty) == -6992 && !none && nzjsuSetEnv(nullptr, &empty) == -6992;
    return ok ? JNI_TRUE : JNI_FALSE;
}
