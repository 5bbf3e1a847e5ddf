// The base of the converters that turn the Java engine's objects into native ones: it holds one
// Java object with its class and reads the object's state through its no-argument getters by name.
// With it the two string conversions every native of the bridge uses.
#pragma once

#include "jni/engine/JNIException.h"

#include <jni.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

// The UTF-16 code units of a Java string, which must not be null.
std::u16string jstringToWString(JNIEnv *env, jstring string);
// A new Java string (local reference) of the same code units.
jstring wstringToJString(JNIEnv *env, const std::u16string &text);

// The Java names the DOM converters look up.
namespace JNIConverterConstants {
inline constexpr const char *connectorClass = "tarvex/velto/connector/JNIConnector";
inline constexpr const char *documentClass = "tarvex/xml/parser/v2/XMLDocument";
inline constexpr const char *nodeClass = "org/w3c/dom/Node";
inline constexpr const char *getNodeIterator = "getNodeIterator";
inline constexpr const char *documentIteratorSignature =
    "(Ltarvex/xml/parser/v2/XMLDocument;)Lorg/w3c/dom/traversal/NodeIterator;";
inline constexpr const char *subtreeIteratorSignature =
    "(Ltarvex/xml/parser/v2/XMLDocument;Lorg/w3c/dom/Node;)Lorg/w3c/dom/traversal/NodeIterator;";
inline constexpr const char *nextNode = "nextNode";
inline constexpr const char *previousNode = "previousNode";
inline constexpr const char *nodeSignature = "()Lorg/w3c/dom/Node;";
inline constexpr const char *elementSignature = "()Lorg/w3c/dom/Element;";
inline constexpr const char *stringSignature = "()Ljava/lang/String;";
} // namespace JNIConverterConstants

// A converter failure with a code, kept for callers that catch it by name. No converter raises it:
// every converter failure is a JNIException.
class JNIConverterException : public std::exception {
public:
    explicit JNIConverterException(int32_t code) : code_(code) {}
    ~JNIConverterException() override = default;

    int32_t getCode() const { return code_; }

private:
    int32_t code_;
};

class JNIConverter {
public:
    // Throws JNIException 105 for a null environment or an object without a class.
    JNIConverter(JNIEnv *env, jobject object);
    virtual ~JNIConverter();
    JNIConverter(const JNIConverter &) = delete;
    JNIConverter &operator=(const JNIConverter &) = delete;

    // Reads the Java object and builds the native result; each concrete converter runs it from its
    // own constructor.
    virtual void convert() = 0;

    // Drops the class reference; no getter may be called afterwards.
    void releaseClass();

    // Each calls the named no-argument method of the held object; a method the class lacks
    // throws JNIException 105. A Java JNIException thrown by the method becomes the native one;
    // any other throwable is logged and the getter gives 0, false or null.
    int16_t getShortValue(const char *method);
    int32_t getIntValue(const char *method);
    // The low 8 bits of the Java char.
    char getCharValue(const char *method);
    bool getBooleanValue(const char *method);
    // A local reference the caller deletes, or null.
    jstring getStringValue(const char *method);
    // One entry per array element in order, none for a null element; empty for a null array.
    std::vector<std::optional<std::u16string>> getStringArrayValue(const char *method);

    // The string, or none for null (the local reference is deleted).
    std::optional<std::u16string> takeString(jstring string);
    std::u16string toWString(jstring string) { return jstringToWString(env_, string); }

    JNIEnv *getEnv() const { return env_; }
    jobject getObject() const { return object_; }
    jclass getClass() const { return class_; }

protected:
    // A method of the held class, or null (nothing pending) when it lacks one.
    jmethodID findMethod(const char *name, const char *signature);
    // Passes a Java exception left by the last call to the connector's mapping.
    void checkCall();

private:
    jmethodID requireMethod(const char *name, const char *signature, const char16_t *message);

    bool classReleased_ = false;
    JNIEnv *env_;
    jclass class_ = nullptr;
    jobject object_;
};

} // namespace sarnet
