// The registry, log, install folder and browser thread of the bridge's tests.
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "jni/engine/JNIConverter.h"
#include "platform/Text.h"
#include "store/registry/Registry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// The virtual machine uses segmentation faults for its own checks: AddressSanitizer must let it
// handle them.
extern "C" const char *__asan_default_options() {
    return "handle_segv=0:allow_user_segv_handler=1";
}

// The virtual machine and its own native libraries keep their heap, class data, thread structures
// and zip streams until the process ends.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libzip.so\nleak:libz.so.1\n";
}

namespace sarnet::testing {

namespace {

// One thread for the life of the process: the virtual machine's environment belongs to it, so it
// never ends (the process's exit takes it).
class BrowserThread {
public:
    BrowserThread() {
        std::thread([this] { serve(); }).detach();
    }

    void run(const std::function<void()> &work) {
        std::exception_ptr failure;
        bool done = false;
        std::unique_lock<std::mutex> hold(lock_);
        tasks_.push_back([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> finished(lock_);
            done = true;
            changed_.notify_all();
        });
        changed_.notify_all();
        changed_.wait(hold, [&] { return done; });
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
};

BrowserThread &browserThread() {
    static BrowserThread *thread = new BrowserThread;
    return *thread;
}

void setString(const std::u16string &key, const std::u16string &name, const std::string &value) {
    store::Registry(platform::HKEY_LOCAL_MACHINE, key, true).setStringValue(name, platform::toUtf16(value));
}

// The connector lives as long as its virtual machine: for the process.
JNIConnector *theConnector = nullptr;
SarnetTestEnvironment *current = nullptr;

// Made before the first test and removed after the last, with its temporary folder and registry.
class Registration : public ::testing::Environment {
public:
    void SetUp() override { SarnetTestEnvironment::instance(); }
    void TearDown() override {
        delete current;
        current = nullptr;
    }
};

const ::testing::Environment *registration = ::testing::AddGlobalTestEnvironment(new Registration);

} // namespace

SarnetTestEnvironment &SarnetTestEnvironment::instance() {
    if (!current)
        current = new SarnetTestEnvironment;
    return *current;
}

SarnetTestEnvironment::SarnetTestEnvironment() {
    // The install folder as the installer records it, with its closing slash; the store keeps its
    // files in its store folder.
    installDir_ = (dir_.path() / "install").string() + "/";
    std::filesystem::create_directories(std::filesystem::path(installDir_) / "bin");
    std::filesystem::create_directories(std::filesystem::path(installDir_) / "store");
    std::filesystem::create_symlink(SARNET_LIBRARY,
                                    std::filesystem::path(installDir_) / "bin" / "libsarnet.so");
    logFile_ = (dir_.path() / "sarnet.log").string();
    const std::u16string root(store::REGISTRY_ROOT);
    setString(root + u"\\Log", u"filename", logFile_);
    store::Registry(platform::HKEY_LOCAL_MACHINE, root + u"\\Log", true).setLongValue(u"level", 8);
    const std::string classPath = engineClassPath();
    configure(&classPath, true);
    // JNI checking for every test that starts the machine, unless the test run asks otherwise.
    setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni", 0);
}

std::string SarnetTestEnvironment::engineClassPath() {
    return std::string(SARNET_CONNECTOR_JAR) + ":" + SARNET_DRIVER_JAR;
}

void SarnetTestEnvironment::configure(const std::string *classPath, bool withPath) {
    const std::u16string root(store::REGISTRY_ROOT);
    store::Registry connector(platform::HKEY_LOCAL_MACHINE, root + u"\\JNIConnector", true);
    if (classPath)
        connector.setStringValue(u"classpath", platform::toUtf16(*classPath));
    else
        try {
            connector.deleteValue(u"classpath");
        } catch (const store::Exception &) {
            // Already absent: the state asked for.
        }
    store::Registry settings(platform::HKEY_LOCAL_MACHINE, root, true);
    if (withPath)
        settings.setStringValue(u"path", platform::toUtf16(installDir_));
    else
        try {
            settings.deleteValue(u"path");
        } catch (const store::Exception &) {
            // Already absent: the state asked for.
        }
}

void SarnetTestEnvironment::onBrowserThread(const std::function<void()> &work) {
    browserThread().run(work);
}

JNIConnector &SarnetTestEnvironment::connector() {
    if (!theConnector)
        onBrowserThread([] { theConnector = new JNIConnector; });
    return *theConnector;
}

void SarnetTestEnvironment::withJava(const std::function<void(JNIEnv *env)> &work) {
    JNIConnector &java = connector();
    onBrowserThread([&] { work(java.getEnv()); });
}

std::string SarnetTestEnvironment::log() const {
    std::ifstream in(logFile_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    std::u16string text;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        text.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8)));
    // The log writes its texts HTML-escaped; tests compare the texts themselves.
    std::string lines = platform::toUtf8(text);
    for (const auto &[reference, character] : {std::pair<std::string, std::string>{"&#39;", "'"},
                                               {"&quot;", "\""},
                                               {"&lt;", "<"},
                                               {"&gt;", ">"},
                                               {"&amp;", "&"}}) {
        for (size_t at = lines.find(reference); at != std::string::npos; at = lines.find(reference, at + 1))
            lines.replace(at, reference.size(), character);
    }
    return lines;
}

jclass driverClass(JNIEnv *env, const char *name) {
    jclass cls = env->FindClass(name);
    if (!cls) {
        env->ExceptionDescribe();
        ADD_FAILURE() << "no class " << name;
    }
    return cls;
}

namespace {

jobject callStaticV(JNIEnv *env, const char *className, const char *method, const char *signature,
                    va_list args) {
    jclass cls = driverClass(env, className);
    if (!cls)
        return nullptr;
    jmethodID id = env->GetStaticMethodID(cls, method, signature);
    if (!id) {
        env->ExceptionDescribe();
        ADD_FAILURE() << "no method " << method;
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    jobject result = env->CallStaticObjectMethodV(cls, id, args);
    env->DeleteLocalRef(cls);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        ADD_FAILURE() << method << " threw";
    }
    return result;
}

} // namespace

jobject callDriver(JNIEnv *env, const char *method, const char *signature, ...) {
    va_list args;
    va_start(args, signature);
    jobject result = callStaticV(env, "tarvex/sarnet/testing/TestDriver", method, signature, args);
    va_end(args);
    return result;
}

jobject callStatic(JNIEnv *env, const char *className, const char *method, const char *signature, ...) {
    va_list args;
    va_start(args, signature);
    jobject result = callStaticV(env, className, method, signature, args);
    va_end(args);
    return result;
}

std::string utf8(JNIEnv *env, jobject string) {
    if (!string)
        return "null";
    std::string text = platform::toUtf8(jstringToWString(env, static_cast<jstring>(string)));
    env->DeleteLocalRef(string);
    return text;
}

} // namespace sarnet::testing
