// Typed getters over a Java object, and the string conversions between Java and native text.
#include "jni/engine/JNIConverter.h"

#include "jni/engine/JNIConnector.h"
#include "jni/engine/JNIHelpers.h"
#include "store/log/Log.h"

namespace sarnet {

// Reads state out of a Java object by getter name. The constructor resolves the object's class; a
// getter then looks up a no-argument method with a fixed return type, calls it and checks for a
// Java exception before its result is used. A failed lookup becomes a JNIException in
// requireMethod, while checkCall deals with what the Java method itself threw. Strings cross as
// UTF-16 code units with an explicit length, so embedded zeros and surrogate pairs survive. The
// getters need the class reference, which lasts until releaseClass or the destructor.
std::u16string jstringToWString(JNIEnv *env, jstring string) {
    const jsize length = env->GetStringLength(string);
    const jchar *chars = env->GetStringChars(string, nullptr);
    if (!chars) {
        clearLookupFailure(env);
        throw JNIException(JNIException::CONVERSION_FAILED, u"JNIConverter: cannot read a Java string.");
    }
    // The copy has to be made before ReleaseStringChars, which ends the life of chars. The length
    // is passed because GetStringChars does not promise a terminating zero.
    std::u16string text(reinterpret_cast<const char16_t *>(chars), static_cast<size_t>(length));
    env->ReleaseStringChars(string, chars);
    return text;
}

jstring wstringToJString(JNIEnv *env, const std::u16string &text) {
    // The length counts code units, not characters: an a, one surrogate pair and a b make 4.
    return env->NewString(reinterpret_cast<const jchar *>(text.data()), static_cast<jsize>(text.size()));
}

JNIConverter::JNIConverter(JNIEnv *env, jobject object) : env_(env), object_(object) {
    if (!env_)
        throw JNIException(JNIException::CONVERSION_FAILED, u"JNIConverter: JNI Environment not defined.");
    class_ = object_ ? env_->GetObjectClass(object_) : nullptr;
    if (!class_)
        throw JNIException(JNIException::CONVERSION_FAILED,
                           u"JNIConverter: No Java Class reference can be found.");
}

JNIConverter::~JNIConverter() {
    store::Log::instance().write(store::LogLevel::DEBUG5, u"jniconv: Destroying JNIConverter");
    releaseClass();
}

void JNIConverter::releaseClass() {
    // The flag makes a second call do nothing, so the destructor may follow an early release.
    if (classReleased_)
        return;
    env_->DeleteLocalRef(class_);
    class_ = nullptr;
    classReleased_ = true;
}

jmethodID JNIConverter::findMethod(const char *name, const char *signature) {
    jmethodID method = class_ ? env_->GetMethodID(class_, name, signature) : nullptr;
    // A failed GetMethodID leaves an error such as NoSuchMethodError pending, and it must go
    // before further JNI calls are made.
    if (!method)
        clearLookupFailure(env_);
    return method;
}

jmethodID JNIConverter::requireMethod(const char *name, const char *signature, const char16_t *message) {
    jmethodID method = findMethod(name, signature);
    if (!method)
        throw JNIException(JNIException::CONVERSION_FAILED, message);
    return method;
}

// Has to run straight after the Java call, because few JNI functions may be used while an
// exception is pending; it is therefore cleared before the mapping starts.
void JNIConverter::checkCall() {
    if (jthrowable thrown = takePendingException(env_))
        JNIConnector::checkJavaException(env_, thrown);
}

int16_t JNIConverter::getShortValue(const char *method) {
    jmethodID id = requireMethod(method, "()S", u"Cannot locate short method");
    const jshort value = env_->CallShortMethod(object_, id);
    checkCall();
    return value;
}

int32_t JNIConverter::getIntValue(const char *method) {
    jmethodID id = requireMethod(method, "()I", u"Cannot locate integer method");
    const jint value = env_->CallIntMethod(object_, id);
    checkCall();
    return value;
}

char JNIConverter::getCharValue(const char *method) {
    jmethodID id = requireMethod(method, "()C", u"Cannot locate char method");
    const jchar value = env_->CallCharMethod(object_, id);
    checkCall();
    // Only the low byte is kept: 0x0141 & 0xFF gives 0x41, so different Java chars can give the
    // same result.
    return static_cast<char>(value & 0xFF);
}

bool JNIConverter::getBooleanValue(const char *method) {
    jmethodID id = requireMethod(method, "()Z", u"Cannot locate boolean method");
    const jboolean value = env_->CallBooleanMethod(object_, id);
    checkCall();
    return value != JNI_FALSE;
}

jstring JNIConverter::getStringValue(const char *method) {
    jmethodID id = requireMethod(method, "()Ljava/lang/String;", u"Cannot locate string method");
    auto value = static_cast<jstring>(env_->CallObjectMethod(object_, id));
    checkCall();
    return value;
}

std::vector<std::optional<std::u16string>> JNIConverter::getStringArrayValue(const char *method) {
    std::vector<std::optional<std::u16string>> strings;
    jmethodID id = requireMethod(method, "()[Ljava/lang/String;", u"Cannot locate string method");
    auto array = static_cast<jobjectArray>(env_->CallObjectMethod(object_, id));
    checkCall();
    if (!array)
        return strings;
    const jsize length = env_->GetArrayLength(array);
    strings.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        auto element = static_cast<jstring>(env_->GetObjectArrayElement(array, i));
        // takeString deletes the element's local reference, so the loop holds one at a time
        // however long the array is.
        strings.push_back(takeString(element));
    }
    env_->DeleteLocalRef(array);
    return strings;
}

std::optional<std::u16string> JNIConverter::takeString(jstring string) {
    if (!string)
        return std::nullopt;
    std::u16string text = jstringToWString(env_, string);
    env_->DeleteLocalRef(string);
    return text;
}

} // namespace sarnet
