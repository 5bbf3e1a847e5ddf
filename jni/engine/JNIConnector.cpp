// Starting the virtual machine, binding the engine's classes, and the mapping of failures between
// Java and native code.
#include "jni/engine/JNIConnector.h"

#include "jni/engine/JNIConverter.h"
#include "jni/engine/JavaVMOptions.h"
#include "jni/engine/JavaVMProbe.h"
#include "jni/engine/XMLDocumentConverter.h"
#include "platform/Text.h"
#include "store/base/List.h"
#include "store/base/UniqueName.h"
#include "store/log/Log.h"
#include "store/registry/RegObj.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

namespace {

JNIConnector *published = nullptr;

void log(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

[[noreturn]] void fail(int32_t code, const std::u16string &logLine, const std::u16string &message) {
    log(store::LogLevel::ERROR, logLine);
    throw JNIException(code, message);
}

// The message of a throwable through a getMessage method, "" when it is null or fails itself.
// The probe's output as one log line: its lines joined, printable ASCII only, cut to a length.
std::u16string outputLine(const std::string &output) {
    std::u16string line;
    bool lineStart = true;
    for (char c : output) {
        if (line.size() >= 600)
            break;
        if (c == '\n' || c == '\r') {
            lineStart = true;
            continue;
        }
        if (lineStart && !line.empty())
            line += u" / ";
        lineStart = false;
        line += c >= 0x20 && c < 0x7F ? static_cast<char16_t>(c) : u'?';
    }
    return line;
}

// What the launcher said of why the machine does not start, without its own framing lines: the
// option it refused, the file it could not read.
std::u16string reasonOf(const std::string &output) {
    static const char *const framing[] = {"Picked up ", "Error: Could not create the Java Virtual Machine",
                                          "Error: A fatal exception has occurred",
                                          "Error occurred during initialization of VM", "(no answer within"};
    std::string kept;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        bool framed = line.find_first_not_of(" \r\t") == std::string::npos;
        for (const char *prefix : framing)
            framed = framed || line.rfind(prefix, 0) == 0;
        if (!framed)
            kept += (kept.empty() ? "" : "\n") + line;
    }
    const std::u16string reason = outputLine(kept.empty() ? output : kept);
    return reason.empty() ? u"the Java launcher gave no reason" : reason;
}

// A machine that fails during its own start (too small a heap, the debugger's port in use, an
// option it does not know) ends this whole process or leaves it unable to start one that works:
// the same start is tried in a child process first, and its failure is the connector's 100, with
// the launcher's reason, which a later page may try again.
void tryJavaVMStart(const std::vector<std::string> &options) {
    const std::string launcher = javaLauncher();
    if (launcher.empty()) {
        log(store::LogLevel::DEBUG2,
            u"jniconn:  No Java launcher beside the Java VM: its start is not tried first");
        return;
    }
    auto probe = probeJavaVM(launcher, options, std::chrono::seconds(60));
    if (!probe) {
        log(store::LogLevel::DEBUG2, u"jniconn:  The Java VM's start could not be tried first");
        return;
    }
    if (!probe->started) {
        log(store::LogLevel::ERROR, u"jniconn:  The Java VM does not start: " + outputLine(probe->output));
        fail(JNIException::VM_FAILED, u"jniconn:  Can't create Java VM",
             u"Can't create Java VM: " + reasonOf(probe->output));
    }
}

// Every file the class path names is there: the machine reads its class path once, at its start,
// so a machine started without one of them could never find its classes, however the class path
// is mended later. A missing one is the connector's 100 and no machine is started.
void checkClassPath(const std::u16string &classPath) {
    size_t start = 0;
    while (start <= classPath.size()) {
        size_t end = classPath.find(u':', start);
        if (end == std::u16string::npos)
            end = classPath.size();
        std::u16string entry = classPath.substr(start, end - start);
        start = end + 1;
        // An empty entry is the working folder; "FOLDER/*" names the jar files in FOLDER.
        if (entry.empty())
            continue;
        if (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, u"/*") == 0)
            entry.resize(entry.size() - 2);
        if (entry.empty() || ::access(platform::toUtf8(entry).c_str(), F_OK) == 0)
            continue;
        log(store::LogLevel::ERROR, u"jniconn:  The Java class path names a missing file: " + entry);
        fail(JNIException::VM_FAILED, u"jniconn:  Can't create Java VM",
             u"Can't create Java VM: the class path names a missing file: " + entry);
    }
}

// Set when the machine's own start failed in this process: the runtime would let it be started
// again, but without its class path, so it is not; the reason stays for the pages that follow.
std::optional<std::u16string> failedInProcess;
// The class path of the machine this process started.
std::optional<std::u16string> startedClassPath;

std::u16string messageOf(JNIEnv *env, jthrowable throwable, jmethodID getMessage) {
    auto message = static_cast<jstring>(env->CallObjectMethod(throwable, getMessage));
    if (jthrowable again = takePendingException(env)) {
        env->DeleteLocalRef(again);
        return u"";
    }
    std::u16string text = message ? jstringToWString(env, message) : u"";
    env->DeleteLocalRef(message);
    return text;
}

} // namespace

JNIConnector *getJNIConnector() {
    return published;
}

JNIConnector::JNIConnector() {
    startJavaVM();
    try {
        bindJavaClasses();
    } catch (const JNIException &e) {
        // The machine reads its class path once: a class path mended since needs a new process.
        if (!keptClassPath_)
            throw;
        throw JNIException(e.getCode(),
                           e.getMessage() + u" (the Java VM keeps the class path it started with, " +
                               *keptClassPath_ + u"; restart the program to use " + classPath_ + u")",
                           e.getHttpErrorCode());
    }
    stamp_ = u"Stamp is " + store::makeUniqueName(u"test");
    log(store::LogLevel::DEBUG5, stamp_);
    published = this;
}

JNIConnector::~JNIConnector() {
    log(store::LogLevel::DEBUG5, u"jniconn: Destroying JNIConnector");
    if (published == this)
        published = nullptr;
    converter_.reset();
    // Every global reference goes before the machine does.
    javaConnector_.reset();
    connectorClass_.reset();
    postResult_.reset();
    jniExceptionInstance_.reset();
    jniExceptionClass_.reset();
    messageInstance_.reset();
    throwableClass_.reset();
    ioExceptionInstance_.reset();
    ioExceptionClass_.reset();
    if (vm_)
        vm_->DestroyJavaVM();
}

void JNIConnector::startJavaVM() {
    const JavaVMSettings settings = readJavaVMSettings();
    JavaVMOptionList list = buildJavaVMOptions(settings);
    for (const auto &[level, line] : list.logLines)
        log(level, line);

    // A process holds one virtual machine for good: after a binding failure the next construction
    // binds again on the machine the first one started.
    JavaVM *existing = nullptr;
    jsize count = 0;
    if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) {
        vm_ = existing;
        if (vm_->GetEnv(reinterpret_cast<void **>(&env_), JNI_VERSION_1_2) != JNI_OK &&
            vm_->AttachCurrentThread(reinterpret_cast<void **>(&env_), nullptr) != JNI_OK)
            fail(JNIException::VM_FAILED, u"jniconn:  Can't create Java VM", u"Can't create Java VM");
        log(store::LogLevel::DEBUG5, u"jniconn:  Using the Java VM started before");
        if (startedClassPath && *startedClassPath != settings.classPath) {
            keptClassPath_ = startedClassPath;
            classPath_ = settings.classPath;
            log(store::LogLevel::ERROR,
                u"jniconn:  The Java VM keeps the class path it started with: " + *startedClassPath);
        }
        return;
    }

    // A machine whose start failed in this process cannot be started again in it.
    if (failedInProcess)
        fail(JNIException::VM_FAILED, u"jniconn:  Can't create Java VM", *failedInProcess);
    checkClassPath(settings.classPath);
    tryJavaVMStart(list.options);
    std::vector<JavaVMOption> options(list.options.size());
    for (size_t i = 0; i < options.size(); ++i) {
        options[i].optionString = list.options[i].data();
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_2;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_TRUE;
    if (const jint result = JNI_CreateJavaVM(&vm_, reinterpret_cast<void **>(&env_), &args); result < 0) {
        vm_ = nullptr;
        env_ = nullptr;
        failedInProcess =
            u"Can't create Java VM: its start failed in this process (JNI error " +
            platform::toUtf16(std::to_string(result)) +
            u", the machine's own output says why); restart the program once the cause is mended";
        fail(JNIException::VM_FAILED, u"jniconn:  Can't create Java VM", *failedInProcess);
    }
    startedClassPath = settings.classPath;
}

GlobalRef JNIConnector::findClass(JNIEnv *env, const char *name) {
    jclass local = env->FindClass(name);
    if (!local) {
        clearLookupFailure(env);
        return {};
    }
    GlobalRef global(env, local);
    env->DeleteLocalRef(local);
    return global;
}

bool JNIConnector::proveClass(JNIEnv *env, const char *name, GlobalRef &cls, GlobalRef &instance) {
    cls = findClass(env, name);
    if (!cls)
        return false;
    jmethodID constructor = env->GetMethodID(cls.asClass(), "<init>", "()V");
    if (!constructor) {
        clearLookupFailure(env);
        return false;
    }
    jobject object = env->NewObject(cls.asClass(), constructor);
    if (jthrowable thrown = takePendingException(env)) {
        env->DeleteLocalRef(thrown);
        env->DeleteLocalRef(object);
        return false;
    }
    instance = GlobalRef(env, object);
    env->DeleteLocalRef(object);
    return static_cast<bool>(instance);
}

void JNIConnector::bindJavaClasses() {
    JNIEnv *env = env_;
    if (!initThrowableMessage(env))
        fail(JNIException::MISSING_CLASS, u"jniconn:  Can't initialize tarvex.velto.connector.JNIException!",
             u"Can't initialize tarvex.velto.connector.JNIException!");

    jclass connectorClass = env->FindClass("tarvex/velto/connector/JNIConnector");
    if (!connectorClass) {
        // Finding the class also initialises it, which loads this library: say why it failed.
        jthrowable thrown = takePendingException(env);
        log(store::LogLevel::ERROR, u"jniconn:  Failed to find JNIConnector");
        if (thrown) {
            log(store::LogLevel::ERROR, u"JAVA: Throwable: " + messageOf(env, thrown, throwableGetMessage_));
            env->DeleteLocalRef(thrown);
        }
        throw JNIException(JNIException::MISSING_CLASS, u"Missing Java class:  JNIConnector");
    }
    connectorClass_ = GlobalRef(env, connectorClass);
    env->DeleteLocalRef(connectorClass);
    jmethodID constructor = env->GetMethodID(connectorClass_.asClass(), "<init>", "()V");
    jobject peer = constructor ? env->NewObject(connectorClass_.asClass(), constructor) : nullptr;
    if (jthrowable thrown = takePendingException(env)) {
        log(store::LogLevel::ERROR, u"jniconn: Couldn't create JNIConnector object");
        // The connector is not published yet, so the message is written through this object.
        log(store::LogLevel::ERROR, u"JAVA: Throwable: " + messageOf(env, thrown, throwableGetMessage_));
        env->DeleteLocalRef(thrown);
        env->DeleteLocalRef(peer);
        throw JNIException(JNIException::CREATE_FAILED, u"Couldn't create JNIConnector object");
    }
    if (!peer)
        fail(JNIException::CREATE_FAILED, u"jniconn: Couldn't create JNIConnector object",
             u"Couldn't create JNIConnector object");
    javaConnector_ = GlobalRef(env, peer);
    env->DeleteLocalRef(peer);

    loadDocument_ =
        env->GetMethodID(connectorClass_.asClass(), "loadDocument",
                         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)Lorg/w3c/dom/Document;");
    if (!loadDocument_) {
        clearLookupFailure(env);
        fail(JNIException::MISSING_METHOD, u"jniconn:  Can't find loadDocument method!",
             u"Could not find loadDocument method");
    }
    handleEvent_ = env->GetMethodID(
        connectorClass_.asClass(), "handleEvent",
        "(ILjava/lang/String;Ljava/lang/String;I)[Ltarvex/velto/connector/BrowserInstruction;");
    if (!handleEvent_) {
        clearLookupFailure(env);
        fail(JNIException::MISSING_METHOD, u"jniconn:  Can't find handleEvent method!",
             u"Could not find handleEvent method");
    }
    if (!initJNIException(env) || !initIOException(env))
        fail(JNIException::MISSING_METHOD, u"jniconn:  Can't find or load JNIException class!",
             u"Can't find or load JNIException class");

    GlobalRef postResultClass = findClass(env, "tarvex/velto/connector/PostResult");
    if (!postResultClass)
        fail(JNIException::MISSING_CLASS, u"jniconn:  Failed to find PostResult",
             u"Missing Java class:  PostResult");
    jmethodID postResultConstructor = env->GetMethodID(postResultClass.asClass(), "<init>", "()V");
    jobject result =
        postResultConstructor ? env->NewObject(postResultClass.asClass(), postResultConstructor) : nullptr;
    if (jthrowable thrown = takePendingException(env)) {
        log(store::LogLevel::ERROR, u"jniconn: Couldn't create PostResult object");
        log(store::LogLevel::ERROR, u"JAVA: Throwable: " + messageOf(env, thrown, throwableGetMessage_));
        env->DeleteLocalRef(thrown);
        env->DeleteLocalRef(result);
        throw JNIException(JNIException::MISSING_CLASS, u"Couldn't create PostResult object");
    }
    if (!result)
        fail(JNIException::MISSING_CLASS, u"jniconn: Couldn't create PostResult object",
             u"Couldn't create PostResult object");
    postResult_ = GlobalRef(env, result);
    env->DeleteLocalRef(result);

    // A field the class lacks would make every later submission write through a null field id.
    const struct {
        jfieldID *id;
        const char *name;
        const char *signature;
    } fields[] = {{&fileurl_, "fileurl", "Ljava/lang/String;"},
                  {&success_, "success", "Z"},
                  {&failureCode_, "failureCode", "I"},
                  {&httpCode_, "httpCode", "I"}};
    for (const auto &field : fields) {
        *field.id = env->GetFieldID(postResultClass.asClass(), field.name, field.signature);
        if (!*field.id) {
            clearLookupFailure(env);
            fail(JNIException::MISSING_CLASS, u"jniconn:  Failed to find PostResult",
                 u"Missing Java class:  PostResult");
        }
    }
}

bool JNIConnector::initJNIException(JNIEnv *env) {
    if (jniExceptionReady_)
        return true;
    GlobalRef cls;
    GlobalRef instance;
    if (!proveClass(env, "tarvex/velto/connector/JNIException", cls, instance))
        return false;
    jmethodID code = env->GetMethodID(cls.asClass(), "getExceptionCode", "()I");
    jmethodID http = code ? env->GetMethodID(cls.asClass(), "getHttpErrorCode", "()I") : nullptr;
    jmethodID message =
        http ? env->GetMethodID(cls.asClass(), "getMessage", "()Ljava/lang/String;") : nullptr;
    if (!message) {
        clearLookupFailure(env);
        return false;
    }
    jniExceptionClass_ = std::move(cls);
    jniExceptionInstance_ = std::move(instance);
    getExceptionCode_ = code;
    getHttpErrorCode_ = http;
    getMessage_ = message;
    jniExceptionReady_ = true;
    return true;
}

bool JNIConnector::initThrowableMessage(JNIEnv *env) {
    if (messageReady_)
        return true;
    GlobalRef cls;
    GlobalRef instance;
    if (!proveClass(env, "tarvex/velto/connector/JNIException", cls, instance))
        return false;
    GlobalRef throwable = findClass(env, "java/lang/Throwable");
    jmethodID message =
        throwable ? env->GetMethodID(throwable.asClass(), "getMessage", "()Ljava/lang/String;") : nullptr;
    if (!message) {
        clearLookupFailure(env);
        return false;
    }
    messageInstance_ = std::move(instance);
    throwableClass_ = std::move(throwable);
    throwableGetMessage_ = message;
    messageReady_ = true;
    return true;
}

bool JNIConnector::initIOException(JNIEnv *env) {
    if (ioExceptionInstance_)
        return true;
    GlobalRef cls;
    GlobalRef instance;
    if (!proveClass(env, "java/io/IOException", cls, instance))
        return false;
    ioExceptionClass_ = std::move(cls);
    ioExceptionInstance_ = std::move(instance);
    return true;
}

void JNIConnector::checkJavaException(JNIEnv *env, jthrowable throwable) {
    log(store::LogLevel::DEBUG3, u"jnic: checking java exception");
    if (!throwable)
        return;
    JNIConnector *connector = getJNIConnector();
    if (connector && connector->initJNIException(env) &&
        env->IsInstanceOf(throwable, connector->jniExceptionClass_.asClass())) {
        const jint code = env->CallIntMethod(throwable, connector->getExceptionCode_);
        clearLookupFailure(env);
        const jint http = env->CallIntMethod(throwable, connector->getHttpErrorCode_);
        clearLookupFailure(env);
        log(store::LogLevel::DEBUG3, u"jnic: about to throw native jniexception");
        std::u16string message = messageOf(env, throwable, connector->getMessage_);
        env->DeleteLocalRef(throwable);
        throw JNIException(code, std::move(message), http);
    }
    log(store::LogLevel::DEBUG3, u"jnic: non-jniexceptiofn java-side error");
    describeThrowable(env, throwable);
    env->DeleteLocalRef(throwable);
}

void JNIConnector::describeThrowable(JNIEnv *env, jthrowable throwable) {
    JNIConnector *connector = getJNIConnector();
    if (!connector || !throwable || !connector->initThrowableMessage(env))
        return;
    log(store::LogLevel::ERROR,
        u"JAVA: Throwable: " + messageOf(env, throwable, connector->throwableGetMessage_));
}

int JNIConnector::throwIOException(JNIEnv *env, const char *message) {
    if (!initIOException(env))
        return 0;
    return env->ThrowNew(ioExceptionClass_.asClass(), message);
}

jobject JNIConnector::fillPostResult(JNIEnv *env, bool success, const std::u16string *fileurl,
                                     int32_t failureCode, int16_t httpCode) {
    jobject result = postResult_.get();
    env->SetBooleanField(result, success_, success ? JNI_TRUE : JNI_FALSE);
    jstring url = fileurl ? wstringToJString(env, *fileurl) : nullptr;
    if (jthrowable thrown = takePendingException(env)) {
        env->DeleteLocalRef(thrown);
        url = nullptr;
    }
    env->SetObjectField(result, fileurl_, url);
    env->SetIntField(result, failureCode_, failureCode);
    env->DeleteLocalRef(url);
    env->SetIntField(result, httpCode_, static_cast<jint>(httpCode));
    return result;
}

std::optional<std::u16string> JNIConnector::findPostByProperty(store::List &posts,
                                                               const std::u16string &property,
                                                               const std::u16string &text) {
    posts.reset();
    while (posts.hasNext()) {
        std::unique_ptr<store::RegObj> post(posts.next());
        // A post without that value is not the one asked for.
        if (post->findStringValue(property) == text)
            if (auto name = post->findName())
                return name;
    }
    return std::nullopt;
}

} // namespace sarnet
