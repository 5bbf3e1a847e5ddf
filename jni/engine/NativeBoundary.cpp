// Raising Java exceptions from natives and logging what a native's boundary caught.
#include "jni/engine/NativeBoundary.h"

#include "jni/engine/JNIConnector.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"

#include <exception>
#include <new>

namespace sarnet {

void raiseJavaException(JNIEnv *env, const char *className, const char *message) {
    if (env->ExceptionCheck())
        return;
    jclass cls = env->FindClass(className);
    if (!cls) {
        // Only a JDK class is named here; its lookup failing leaves its own error pending.
        return;
    }
    env->ThrowNew(cls, message);
    env->DeleteLocalRef(cls);
}

void raiseIOException(JNIEnv *env, const char *message) {
    if (env->ExceptionCheck())
        return;
    if (JNIConnector *connector = getJNIConnector())
        if (connector->throwIOException(env, message) == 0 && env->ExceptionCheck())
            return;
    raiseJavaException(env, "java/io/IOException", message);
}

void logBoundaryFailure(const char16_t *native, const std::u16string &why) {
    std::u16string detail = why;
    if (detail.empty()) {
        try {
            throw;
        } catch (const store::Exception &e) {
            detail = e.getMessage();
        } catch (const std::bad_alloc &) {
            detail = u"out of memory";
        } catch (...) {
            detail = u"unknown failure";
        }
    }
    store::Log::instance().write(store::LogLevel::ERROR, std::u16string(native) + u": failed: " + detail);
}

} // namespace sarnet
