// The glue between an SSL context and the virtual machine: the shared-mode switch, a context's
// memory, and the JNI environment of whichever thread the engine calls back on.
#pragma once

#include <jni.h>

#include <cstddef>
#include <optional>
#include <string>

namespace fernssl {

// System.getProperty(name) as modified UTF-8; none when it is not set or cannot be read.
std::optional<std::string> nzjsuProperty(JNIEnv *env, const char *name);

// 1 (the shared mode) when System.getProperty("tarvex.server.version") gives a string, else 0;
// also 0 for a null environment.
int nzjsuceCheckEnv(JNIEnv *env);

// A context's memory, zero-filled. Both modes take it from the C heap: the allocation entries some
// server virtual machines add past the standard JNI function table are not part of this JDK's
// table and are never called. The mode is kept so callers pass the same one everywhere.
void *nzjsual(JNIEnv *env, std::size_t size, int mode);
// A new block of the new size holding the first min(old, new) bytes; the old block is released.
// On failure the old block is kept and null returned.
void *nzjsureal(JNIEnv *env, void *pointer, std::size_t oldSize, std::size_t newSize, int mode);
// Releases the block the holder points to and clears the holder; nothing for an empty holder.
void nzjsufree(JNIEnv *env, void **holder, int mode);

// A context's reference to the virtual machine. The environment itself is never kept: it belongs
// to the thread that received it.
struct nzjsuEnvRef {
    JavaVM *vm = nullptr;
};

// Stores the virtual machine of env; -6992 when it cannot be had.
int nzjsuSetEnv(JNIEnv *env, nzjsuEnvRef *ref);
// The calling thread's environment: its own when it is a Java thread, else it is attached (and
// detached again when it ends); -6992 on failure.
int nzjsuGetEnv(JNIEnv **env, const nzjsuEnvRef *ref);

} // namespace fernssl
