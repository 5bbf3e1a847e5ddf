// The JNI helpers every native of libfernssl shares: handles in Java byte arrays, copies between
// Java arrays or strings and native bytes, Java exceptions and debug printing.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fernssl {

// Native bytes copied from or for Java, wiped when released: they often hold keys or plain text.
class UB1Bytes {
public:
    UB1Bytes() = default;
    UB1Bytes(const unsigned char *data, std::size_t len) : bytes_(data, data + len), present_(true) {}
    UB1Bytes(UB1Bytes &&other) noexcept;
    UB1Bytes &operator=(UB1Bytes &&other) noexcept;
    UB1Bytes(const UB1Bytes &) = delete;
    UB1Bytes &operator=(const UB1Bytes &) = delete;
    ~UB1Bytes() { wipe(); }

    // False for what stands for a null Java array.
    bool present() const { return present_; }
    unsigned char *data() { return bytes_.data(); }
    const unsigned char *data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void resize(std::size_t n);
    void wipe();

private:
    std::vector<unsigned char> bytes_;
    bool present_ = false;
};

// Stores a new 4-byte handle array holding id in the object's field of type [B, or null for id 0
// (with a debug warning). 0, or -1 when the field is missing.
int PointerToJava(JNIEnv *env, jobject object, std::uint32_t id, const char *fieldName);
// The same for a static field of the class.
int PointerToJavaStatic(JNIEnv *env, jclass cls, std::uint32_t id, const char *fieldName);
// The id a handle array holds; 0 for a null array (with a debug warning) or one shorter than 4.
std::uint32_t JavaToPointer(JNIEnv *env, jbyteArray array);
// The id of an object field of type [B.
std::uint32_t JavaFieldToPointer(JNIEnv *env, jobject object, const char *fieldName);
// The id of a static field of type [B.
std::uint32_t JavaStaticFieldToPointer(JNIEnv *env, jclass cls, const char *fieldName);
// A new 4-byte handle array, or null for id 0.
jbyteArray PointerToJByteArray(JNIEnv *env, std::uint32_t id);

// A native copy of the whole array; not present for a null array.
UB1Bytes JByteArrayToUB1(JNIEnv *env, jbyteArray array);
// A new Java array holding a copy; null for null data or when Java has no memory.
jbyteArray UB1ToJByteArray(JNIEnv *env, const unsigned char *data, std::size_t len);
// A native copy of a Java int[] as 32-bit values.
std::vector<std::uint32_t> JIntArrayToSizeTArray(JNIEnv *env, jintArray array);
// The string's modified UTF-8 bytes; not present for a null string.
UB1Bytes JstringToText(JNIEnv *env, jstring text);

// Clears any pending exception, then throws a new exception of the class with the message;
// nothing when the class is not found.
void ThrowException(JNIEnv *env, const char *className, const char *message);

// Writes a warning line to Java's System.err (the C standard error when that cannot be had),
// whatever the debug switch says: it reports a check a setting has switched off.
void nzjwarn(JNIEnv *env, const char *line);

// Prints the format with up to four values to standard output while TarvexSSLDebug.m_Debug is
// true; nothing when the class or field is missing or a Java exception is pending.
void nzjdebug(JNIEnv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace fernssl
