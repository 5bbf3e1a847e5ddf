// What every native the Java engine calls shares: no native exception may cross into the virtual
// machine, and a failure reaches Java as java.io.IOException, also before a connector exists.
#pragma once

#include <jni.h>

#include <string>

namespace sarnet {

// Raises java.io.IOException with message in the calling Java code (through the connector when one
// exists). Nothing is raised when an exception is pending already.
void raiseIOException(JNIEnv *env, const char *message);
// Raises a Java exception of the class named (a JDK class) with message.
void raiseJavaException(JNIEnv *env, const char *className, const char *message);
// Logs a native failure that reached a native's boundary, with what is known of it.
void logBoundaryFailure(const char16_t *native, const std::u16string &why);

// Runs body; a native exception that escapes it is logged and answered with fallback, after
// raising java.io.IOException with ioMessage when one is given. A Java exception the body raised
// stays pending for the caller.
template <typename Result, typename Body>
Result nativeBoundary(JNIEnv *env, const char16_t *native, const char *ioMessage, Result fallback,
                      Body &&body) {
    try {
        return body();
    } catch (...) {
        logBoundaryFailure(native, u"");
        if (ioMessage)
            raiseIOException(env, ioMessage);
        return fallback;
    }
}

} // namespace sarnet
