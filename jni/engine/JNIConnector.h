// The native end of the Java XForms engine: one object per process that starts the Java virtual
// machine and binds the engine's peer, runs pages and page events through the engine (keeping the
// one current page), and maps failures between the two sides (JNIException, java.io.IOException).
#pragma once

#include "jni/engine/BrowserInstruction.h"
#include "jni/engine/JNIHelpers.h"

#include "quillxml/lpxcpp.h"

#include <jni.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace store {
class List;
class Stream;
} // namespace store

namespace sarnet {

class ControllableNode;
class XMLDocumentConverter;

class JNIConnector {
public:
    // Starts (or, after an earlier failed binding, reuses) the virtual machine, binds the Java side
    // and publishes the connector. Throws store::Exception -1 without a class path, JNIException
    // 100, 101, 102 or 114 when the machine or the binding fails.
    JNIConnector();
    // Releases the peer and destroys the virtual machine; the system never calls it.
    ~JNIConnector();
    JNIConnector(const JNIConnector &) = delete;
    JNIConnector &operator=(const JNIConnector &) = delete;

    // Each prepares one cached set of Java classes and methods with env on first use; true when
    // the set is complete.
    bool initJNIException(JNIEnv *env);
    bool initThrowableMessage(JNIEnv *env);
    bool initIOException(JNIEnv *env);

    // Takes a throwable the caller already cleared from env: a Java JNIException becomes a native
    // one (thrown); anything else is logged. The throwable's local reference is released.
    static void checkJavaException(JNIEnv *env, jthrowable throwable);
    // Logs the throwable's message ("JAVA: Throwable: ..."); nothing while no connector exists.
    static void describeThrowable(JNIEnv *env, jthrowable throwable);

    // Raises java.io.IOException with message in the Java code that called the current native;
    // the native must return afterwards. ThrowNew's result, or 0 when the class is unavailable.
    int throwIOException(JNIEnv *env, const char *message);
    // Writes the shared Java PostResult (fileurl null when none) and returns it.
    jobject fillPostResult(JNIEnv *env, bool success, const std::u16string *fileurl, int32_t failureCode,
                           int16_t httpCode);

    // The page road: the engine loads the page, the bridge converts it and the browser controller
    // renders it into out. parseDocument in rewrite mode only lets the engine rewrite the page's
    // links (out is not touched, the current page stays); parseDocumentInstance shows a queued
    // post's instance in its form. Throw JNIException (103, 104 or the engine's code) or what the
    // conversion and the controller throw.
    void parseDocument(const std::u16string &url, const std::u16string &applicationName, store::Stream *out,
                       bool rewriteLinks);
    void parseDocumentInstance(const std::u16string &url, const std::u16string &instanceName,
                               const std::u16string &applicationName, store::Stream *out);
    void loadAndRender(const std::u16string &url, const std::u16string &applicationName,
                       const std::u16string *instanceName, store::Stream *out, bool rewriteLinks);
    // Replaces the current page by the conversion of a Java document; its converted document.
    Document *convertDocument(jobject javaDocument);
    // One page event for the engine; its instructions are appended to instructions. A Java
    // JNIException leaves as the native one; another throwable gives no instructions.
    void handleEvent(int32_t browserId, int32_t eventMask, InstructionList &instructions,
                     ControllableNode &node);
    // The current page's converter, or null.
    XMLDocumentConverter *getConverter() const { return converter_.get(); }

    int32_t getBrowserId() const { return browserId_; }
    // The entry name of the first post whose value property equals text exactly, or none. Posts
    // without that value are passed over.
    static std::optional<std::u16string>
    findPostByProperty(store::List &posts, const std::u16string &property, const std::u16string &text);
    JNIEnv *getEnv() const { return env_; }
    JavaVM *getVM() const { return vm_; }
    jobject getJavaConnector() const { return javaConnector_.get(); }
    const std::u16string &getStamp() const { return stamp_; }

private:
    void startJavaVM();
    // Deletes the current page and tells the browser controller its mirrors are gone.
    void dropPage();
    // A pending Java exception after a peer call: logged and mapped (a Java JNIException is thrown).
    void checkPeerCall(JNIEnv *env);
    void bindJavaClasses();
    // The class by name as a global reference (null, with nothing pending, when it is missing).
    GlobalRef findClass(JNIEnv *env, const char *name);
    // The class and one instance made with its "()V" constructor, both kept globally; false when
    // the class is missing or its constructor throws.
    bool proveClass(JNIEnv *env, const char *name, GlobalRef &cls, GlobalRef &instance);

    JNIEnv *env_ = nullptr;
    JavaVM *vm_ = nullptr;
    GlobalRef javaConnector_;
    GlobalRef connectorClass_;
    jmethodID handleEvent_ = nullptr;
    jmethodID loadDocument_ = nullptr;
    GlobalRef postResult_;
    jfieldID success_ = nullptr;
    jfieldID fileurl_ = nullptr;
    jfieldID failureCode_ = nullptr;
    jfieldID httpCode_ = nullptr;
    int32_t browserId_ = 0;
    std::unique_ptr<XMLDocumentConverter> converter_;

    bool jniExceptionReady_ = false;
    GlobalRef jniExceptionInstance_;
    GlobalRef jniExceptionClass_;
    jmethodID getMessage_ = nullptr;
    jmethodID getExceptionCode_ = nullptr;
    jmethodID getHttpErrorCode_ = nullptr;

    // The message of any throwable: getMessage resolved on java.lang.Throwable and called
    // virtually, so that every subclass answers with its own.
    bool messageReady_ = false;
    GlobalRef messageInstance_;
    GlobalRef throwableClass_;
    jmethodID throwableGetMessage_ = nullptr;

    std::u16string stamp_;
    // Set when the machine reused was started on another class path than the registry names now.
    std::optional<std::u16string> keptClassPath_;
    std::u16string classPath_;
    GlobalRef ioExceptionInstance_;
    GlobalRef ioExceptionClass_;
};

// The process-wide connector: null until a constructor has completed.
JNIConnector *getJNIConnector();

// The render callback: the mirror of an element of the current page, or null.
ControllableNode *getControllableNodeForElement(Element *element);
// A control mirror's event for the engine; nothing without a connector or for a page other than
// the current one (its mirrors are gone).
void dispatchEventToJava(int32_t browserId, int32_t eventMask, InstructionList &instructions,
                         ControllableNode &node);

} // namespace sarnet
