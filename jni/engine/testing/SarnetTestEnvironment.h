// The setting every test of the Java engine bridge runs in: a private registry that names the
// engine's class path and an install folder whose bin holds this build's libsarnet.so, a log at
// level 8, and one "browser thread" that starts the virtual machine and makes every JNI call.
#pragma once

#include "jni/engine/JNIConnector.h"

#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <jni.h>

#include <functional>
#include <memory>
#include <string>

namespace sarnet::testing {

class SarnetTestEnvironment {
public:
    // The process's environment, set up before the first test (before anything opens the log).
    static SarnetTestEnvironment &instance();

    // Writes the connector's settings: classpath (none: removed), the install folder when
    // withPath is set, and vmDebug.
    void configure(const std::string *classPath, bool withPath);
    // The class path of the stand-in engine with the test driver.
    static std::string engineClassPath();

    // Runs work on the browser thread and waits for it; an exception of work is rethrown here.
    void onBrowserThread(const std::function<void()> &work);
    // Runs work with the connector's environment on the browser thread, constructing the
    // connector first when there is none.
    void withJava(const std::function<void(JNIEnv *env)> &work);
    JNIConnector &connector();

    // The log's lines so far as UTF-8; mark() and since() give the part written after a point.
    std::string log() const;
    size_t mark() const { return log().size(); }
    std::string since(size_t mark) const { return log().substr(mark); }

    const std::string &installDir() const { return installDir_; }

private:
    SarnetTestEnvironment();

    testsupport::TempRegistry registry_;
    testsupport::TempDir dir_;
    std::string installDir_;
    std::string logFile_;
};

// A Java class of the test driver (local reference), found through the system class loader.
jclass driverClass(JNIEnv *env, const char *name = "tarvex/sarnet/testing/TestDriver");
// Calls a static method of the test driver that returns an object; fails the test on a Java
// exception.
jobject callDriver(JNIEnv *env, const char *method, const char *signature, ...);
// The same for a static method of any class of the driver's or the engine's jar.
jobject callStatic(JNIEnv *env, const char *className, const char *method, const char *signature, ...);
// A Java string's text as UTF-8; "null" for null (the local reference is released).
std::string utf8(JNIEnv *env, jobject string);

} // namespace sarnet::testing
