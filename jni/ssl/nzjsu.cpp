// The shared-mode switch, context memory and per-thread environments.
#include "jni/ssl/nzjsu.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace fernssl {

namespace {

// Supplies JNI environments, system properties and zero-filled heap blocks. A JavaVM pointer can
// be shared between threads but a JNIEnv cannot, so nzjsuSetEnv stores the machine once and
// nzjsuGetEnv asks it for the calling thread's environment at each use. A thread attached on the
// way is noted in a thread-local object that detaches it at its end.
constexpr int SSLIOErr = -6992;

// Detaches, when its thread ends, a thread that nzjsuGetEnv attached: an attached thread that
// ends without detaching leaves its Java thread object behind.
class AttachedThread {
public:
    void attached(JavaVM *vm) { vm_ = vm; }
    ~AttachedThread() {
        if (vm_)
            vm_->DetachCurrentThread();
    }

private:
    JavaVM *vm_ = nullptr;
};

thread_local AttachedThread attachedThread;

} // namespace

std::optional<std::string> nzjsuProperty(JNIEnv *env, const char *name) {
    if (!env)
        return std::nullopt;
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty =
        system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
               : nullptr;
    jstring key = getProperty ? env->NewStringUTF(name) : nullptr;
    // Each lookup runs only if the one before it succeeded, so a failure falls through to the
    // clearing below with value null.
    auto value = static_cast<jstring>(key ? env->CallStaticObjectMethod(system, getProperty, key) : nullptr);
    // A security manager may refuse the property: that reads as not set.
    if (env->ExceptionCheck())
        env->ExceptionClear();
    std::optional<std::string> text;
    if (value) {
        if (const char *chars = env->GetStringUTFChars(value, nullptr)) {
            text = chars;
            env->ReleaseStringUTFChars(value, chars);
        } else {
            env->ExceptionClear();
        }
    }
    // Released by hand because an attached native thread has no Java frame whose return would free
    // them.
    for (jobject ref : {static_cast<jobject>(value), static_cast<jobject>(key), static_cast<jobject>(system)})
        if (ref)
            env->DeleteLocalRef(ref);
    return text;
}

int nzjsuceCheckEnv(JNIEnv *env) {
    // Only presence counts: a property set to "false" or to nothing still gives 1.
    return nzjsuProperty(env, "tarvex.server.version") ? 1 : 0;
}

void *nzjsual(JNIEnv *, std::size_t size, int) {
    // A size of 0 still allocates one byte, so null can only mean failure.
    return std::calloc(1, size ? size : 1);
}

void *nzjsureal(JNIEnv *env, void *pointer, std::size_t oldSize, std::size_t newSize, int mode) {
    void *block = nzjsual(env, newSize, mode);
    if (!block)
        return nullptr;
    if (pointer)
        std::memcpy(block, pointer, oldSize < newSize ? oldSize : newSize);
    // This clears only the local copy of the pointer; the caller must replace its own with the
    // returned block.
    nzjsufree(env, &pointer, mode);
    return block;
}

void nzjsufree(JNIEnv *, void **holder, int) {
    if (!holder || !*holder)
        return;
    std::free(*holder);
    *holder = nullptr;
}

int nzjsuSetEnv(JNIEnv *env, nzjsuEnvRef *ref) {
    if (!env || !ref || env->GetJavaVM(&ref->vm) != JNI_OK || !ref->vm)
        return SSLIOErr; // "Error Getting VM"
    return 0;
}

int nzjsuGetEnv(JNIEnv **env, const nzjsuEnvRef *ref) {
    if (!env)
        return SSLIOErr;
    *env = nullptr;
    if (!ref || !ref->vm)
        return SSLIOErr;
    void *found = nullptr;
    jint status = ref->vm->GetEnv(&found, JNI_VERSION_1_6);
    if (status == JNI_EDETACHED) {
        if (ref->vm->AttachCurrentThreadAsDaemon(&found, nullptr) != JNI_OK)
            return SSLIOErr; // "Error attaching to VM!"
        // Recorded only for threads attached here; a thread that Java started must not be detached
        // by this code.
        attachedThread.attached(ref->vm);
    } else if (status != JNI_OK) {
        return SSLIOErr;
    }
    *env = static_cast<JNIEnv *>(found);
    return 0;
}

} // namespace fernssl
