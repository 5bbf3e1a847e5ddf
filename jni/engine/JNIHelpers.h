// Small owners for JNI state that must not outlive its scope: a frame of local references, a global
// reference, and taking a pending Java exception out of the environment.
#pragma once

#include "jni/engine/JNIException.h"

#include <jni.h>

namespace sarnet {

// Every local reference made while the frame lives is released when it ends, so a walk over a
// large page never runs out of local slots and leaves nothing behind.
class LocalFrame {
public:
    LocalFrame(JNIEnv *env, jint capacity) : env_(env) {
        if (env_->PushLocalFrame(capacity) != 0) {
            env_->ExceptionClear();
            throw JNIException(JNIException::CONVERSION_FAILED, u"JNIConverter: out of local references.");
        }
    }
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame &) = delete;
    LocalFrame &operator=(const LocalFrame &) = delete;

private:
    JNIEnv *env_;
};

// One global reference, deleted with its owner.
class GlobalRef {
public:
    GlobalRef() = default;
    GlobalRef(JNIEnv *env, jobject object) : env_(env), ref_(object ? env->NewGlobalRef(object) : nullptr) {}
    ~GlobalRef() { reset(); }
    GlobalRef(GlobalRef &&other) noexcept : env_(other.env_), ref_(other.ref_) { other.ref_ = nullptr; }
    GlobalRef &operator=(GlobalRef &&other) noexcept {
        if (this != &other) {
            reset();
            env_ = other.env_;
            ref_ = other.ref_;
            other.ref_ = nullptr;
        }
        return *this;
    }
    GlobalRef(const GlobalRef &) = delete;
    GlobalRef &operator=(const GlobalRef &) = delete;

    jobject get() const { return ref_; }
    jclass asClass() const { return static_cast<jclass>(ref_); }
    explicit operator bool() const { return ref_ != nullptr; }
    void reset() {
        if (ref_)
            env_->DeleteGlobalRef(ref_);
        ref_ = nullptr;
    }

private:
    JNIEnv *env_ = nullptr;
    jobject ref_ = nullptr;
};

// The pending Java exception, taken out and cleared (a local reference the caller releases), or
// null when none is pending.
inline jthrowable takePendingException(JNIEnv *env) {
    if (!env->ExceptionCheck())
        return nullptr;
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    return thrown;
}

// Drops a pending exception that only says a lookup failed (NoSuchMethodError and the like): the
// caller reports the failure in its own terms.
inline void clearLookupFailure(JNIEnv *env) {
    if (env->ExceptionCheck())
        env->ExceptionClear();
}

} // namespace sarnet
