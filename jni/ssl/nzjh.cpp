// The JNI helpers: handle arrays, array and string copies, exceptions and debug printing.
#include "jni/ssl/nzjh.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fernssl {

namespace {

// A local reference released when the helper returns, so helpers called in loops do not fill
// the caller's local frame.
template <class T> class LocalRef {
public:
    // Takes over a reference the caller has just obtained. Null is accepted, so the result of a
    // failed JNI call can be wrapped before it is tested.
    LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_)
            env_->DeleteLocalRef(ref_);
    }
    // A copy would release the same local reference twice.
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    T get() const { return ref_; }

private:
    JNIEnv *env_;
    T ref_;
};

// Handles hold the id in the machine's byte order, as the Java side has always kept them.
jbyteArray handleArray(JNIEnv *env, std::uint32_t id) {
    // Four bytes match the size of the id. On a little-endian machine id 1 is stored as 01 00 00
    // 00, and JavaToPointer reads it back in the same order.
    jbyteArray array = env->NewByteArray(4);
    if (array)
        env->SetByteArrayRegion(array, 0, 4, reinterpret_cast<const jbyte *>(&id));
    return array;
}

} // namespace

// The source is left empty and not present, so it then reads like a null Java array and not like
// an empty one.
UB1Bytes::UB1Bytes(UB1Bytes &&other) noexcept : bytes_(std::move(other.bytes_)), present_(other.present_) {
    other.bytes_.clear();
    other.present_ = false;
}

UB1Bytes &UB1Bytes::operator=(UB1Bytes &&other) noexcept {
    if (this != &other) {
        // The old bytes must be wiped before the move, which may free their buffer without
        // clearing it. The self-check above keeps an object assigned to itself from wiping its own
        // content.
        wipe();
        bytes_ = std::move(other.bytes_);
        present_ = other.present_;
        other.bytes_.clear();
        other.present_ = false;
    }
    return *this;
}

void UB1Bytes::resize(std::size_t n) {
    // Shrinking a vector leaves the dropped bytes in its memory, beyond the reach of a later
    // wipe(), so they are cleared while still part of it.
    if (n < bytes_.size())
        OPENSSL_cleanse(bytes_.data() + n, bytes_.size() - n);
    bytes_.resize(n);
    // Even resize(0) marks the object present, which is how an empty Java array is told from a
    // null one.
    present_ = true;
}

void UB1Bytes::wipe() {
    // OPENSSL_cleanse is used because a plain memset before a release may be optimised away. The
    // size and present() stay as they were.
    if (!bytes_.empty())
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

// Stores a handle array for id (null for 0) into a field through store.
template <class Store> int storeHandle(JNIEnv *env, jfieldID field, std::uint32_t id, Store store) {
    // A failed field lookup leaves a Java exception pending; it is cleared so that -1 is the only
    // sign of the failure.
    if (!field) {
        env->ExceptionClear();
        return -1;
    }
    if (!id)
        nzjdebug(env, "WARNING: Handling a NULL ptr, May indicate error situation.\n");
    LocalRef<jbyteArray> array(env, id ? handleArray(env, id) : nullptr);
    // A null array is intended for id 0 but means a failed allocation for any other id; the field
    // then keeps its old value.
    if (id && !array.get())
        return -1;
    store(array.get());
    return 0;
}

int PointerToJava(JNIEnv *env, jobject object, std::uint32_t id, const char *fieldName) {
    LocalRef<jclass> cls(env, env->GetObjectClass(object));
    jfieldID field = cls.get() ? env->GetFieldID(cls.get(), fieldName, "[B") : nullptr;
    return storeHandle(env, field, id, [&](jbyteArray array) { env->SetObjectField(object, field, array); });
}

int PointerToJavaStatic(JNIEnv *env, jclass cls, std::uint32_t id, const char *fieldName) {
    jfieldID field = env->GetStaticFieldID(cls, fieldName, "[B");
    return storeHandle(env, field, id,
                       [&](jbyteArray array) { env->SetStaticObjectField(cls, field, array); });
}

std::uint32_t JavaToPointer(JNIEnv *env, jbyteArray array) {
    if (!array) {
        nzjdebug(
            env,
            "WARNING: handling a NULL ptr conversion from Java,              Possible error condition.\n");
        return 0;
    }
    // Reading four bytes from a shorter array would raise a Java exception. Of a longer array only
    // the first four bytes count.
    if (env->GetArrayLength(array) < 4)
        return 0;
    std::uint32_t id = 0;
    env->GetByteArrayRegion(array, 0, 4, reinterpret_cast<jbyte *>(&id));
    return id;
}

std::uint32_t JavaFieldToPointer(JNIEnv *env, jobject object, const char *fieldName) {
    LocalRef<jclass> cls(env, env->GetObjectClass(object));
    jfieldID field = cls.get() ? env->GetFieldID(cls.get(), fieldName, "[B") : nullptr;
    if (!field) {
        env->ExceptionClear();
        return 0;
    }
    LocalRef<jbyteArray> array(env, static_cast<jbyteArray>(env->GetObjectField(object, field)));
    // A null field gives 0 without calling JavaToPointer, which would print its warning for a
    // field that simply has not been set yet.
    return array.get() ? JavaToPointer(env, array.get()) : 0;
}

std::uint32_t JavaStaticFieldToPointer(JNIEnv *env, jclass cls, const char *fieldName) {
    jfieldID field = env->GetStaticFieldID(cls, fieldName, "[B");
    if (!field) {
        env->ExceptionClear();
        return 0;
    }
    LocalRef<jbyteArray> array(env, static_cast<jbyteArray>(env->GetStaticObjectField(cls, field)));
    return array.get() ? JavaToPointer(env, array.get()) : 0;
}

jbyteArray PointerToJByteArray(JNIEnv *env, std::uint32_t id) {
    return id ? handleArray(env, id) : nullptr;
}

UB1Bytes JByteArrayToUB1(JNIEnv *env, jbyteArray array) {
    UB1Bytes out;
    if (!array)
        return out;
    // A zero-length array still passes through resize, so the result is present with size 0.
    out.resize(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte *>(out.data()));
    return out;
}

jbyteArray UB1ToJByteArray(JNIEnv *env, const unsigned char *data, std::size_t len) {
    // Null data is refused only with a length above 0; with length 0 it gives an empty array, as
    // an empty vector may have a null data pointer.
    if (!data && len)
        return nullptr;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(len));
    if (array && len)
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(len), reinterpret_cast<const jbyte *>(data));
    return array;
}

std::vector<std::uint32_t> JIntArrayToSizeTArray(JNIEnv *env, jintArray array) {
    std::vector<std::uint32_t> out;
    if (!array)
        return out;
    std::vector<jint> values(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    // The conversion keeps the bit pattern: a Java value of -1 becomes 4294967295.
    out.assign(values.begin(), values.end());
    return out;
}

UB1Bytes JstringToText(JNIEnv *env, jstring text) {
    UB1Bytes out;
    if (!text)
        return out;
    const char *chars = env->GetStringUTFChars(text, nullptr);
    if (!chars)
        return out;
    // strlen finds the true end, because modified UTF-8 writes a zero character as two non-zero
    // bytes. The copy is made before the release below, after which chars is no longer valid.
    out = UB1Bytes(reinterpret_cast<const unsigned char *>(chars), std::strlen(chars));
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

void ThrowException(JNIEnv *env, const char *className, const char *message) {
    // Looking up a class is not allowed while an exception is pending, so the earlier one has to
    // go first.
    env->ExceptionClear();
    LocalRef<jclass> cls(env, env->FindClass(className));
    if (!cls.get()) {
        env->ExceptionClear();
        return;
    }
    // This only marks the exception as pending; native code runs on, and Java sees it once the
    // native returns.
    env->ThrowNew(cls.get(), message);
}

void nzjwarn(JNIEnv *env, const char *line) {
    bool written = false;
    // With an exception already pending these JNI calls are not allowed, so the line goes to the C
    // standard error and the exception is left for Java.
    if (env && !env->ExceptionCheck()) {
        LocalRef<jclass> system(env, env->FindClass("java/lang/System"));
        jfieldID err =
            system.get() ? env->GetStaticFieldID(system.get(), "err", "Ljava/io/PrintStream;") : nullptr;
        LocalRef<jobject> stream(env, err ? env->GetStaticObjectField(system.get(), err) : nullptr);
        LocalRef<jclass> streamClass(env, stream.get() ? env->GetObjectClass(stream.get()) : nullptr);
        jmethodID println = streamClass.get()
                                ? env->GetMethodID(streamClass.get(), "println", "(Ljava/lang/String;)V")
                                : nullptr;
        // Each lookup above passes null on to the next when it fails, so testing text alone covers
        // the whole chain.
        LocalRef<jstring> text(env, println ? env->NewStringUTF(line) : nullptr);
        if (text.get()) {
            env->CallVoidMethod(stream.get(), println, text.get());
            written = !env->ExceptionCheck();
        }
        // Nothing was pending on entry, so this drops only what the lookups or println raised.
        env->ExceptionClear();
    }
    if (!written)
        std::fprintf(stderr, "%s\n", line);
}

void nzjdebug(JNIEnv *env, const char *format, ...) {
    // A pending exception is left untouched, so callers that want their text printed must clear it
    // first.
    if (!env || env->ExceptionCheck())
        return;
    LocalRef<jclass> cls(env, env->FindClass("tarvex/security/ssl/TarvexSSLDebug"));
    jfieldID field = cls.get() ? env->GetStaticFieldID(cls.get(), "m_Debug", "Z") : nullptr;
    if (!field) {
        env->ExceptionClear();
        return;
    }
    // The switch is read anew on each call, so a change in Java takes effect with the next
    // message.
    if (!env->GetStaticBooleanField(cls.get(), field))
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Java's System.out has a buffer of its own; flushing keeps the two streams in order.
    std::fflush(stdout);
}

} // namespace fernssl
