// Reads and writes through TarvexSSLSocketTable. The read callback waits for every byte it is asked
// (the engine asks for exactly one record's header or body); a Java timeout gives would-block with
// the bytes that did arrive, so nothing read is lost. A Java exception from write becomes an I/O
// error and is cleared, so no JNI call runs with it pending. Under a handshake with a time limit no
// Java read waits past the limit, and a handshake past it stops waiting for the rest of a record.
#include "jni/ssl/nzjscb.h"

#include "jni/ssl/nzjssi.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace fernssl {

namespace {

struct TableMethods {
    jclass table = nullptr;
    jclass interrupted = nullptr;
    jmethodID read = nullptr;
    jmethodID readWithin = nullptr; // read(sock, buf, off, len, millis), when the class has it
    jmethodID write = nullptr;
};

TableMethods methods;
std::once_flag lookedUp;

// The monitor is released for exactly the Java call; false when it cannot be left or taken back.
bool leave(JNIEnv *env, jobject monitor) {
    return env->MonitorExit(monitor) == JNI_OK;
}
bool retake(JNIEnv *env, jobject monitor) {
    return env->MonitorEnter(monitor) == JNI_OK;
}

// The record's kept array when it holds n bytes (made on first use), else a new local one; null
// when Java has no memory.
constexpr jsize keptArraySize = 64 * 1024 + 4096;

jbyteArray arrayFor(JNIEnv *env, jbyteArray *kept, std::size_t n) {
    if (n > static_cast<std::size_t>(keptArraySize))
        return env->NewByteArray(static_cast<jsize>(n));
    if (!*kept) {
        jbyteArray local = env->NewByteArray(keptArraySize);
        if (!local)
            return nullptr;
        *kept = static_cast<jbyteArray>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    }
    return *kept;
}

void release(JNIEnv *env, jbyteArray kept, jbyteArray array) {
    if (array != kept)
        env->DeleteLocalRef(array);
}

int environment(void *ioRecord, JNIEnv **env) {
    auto *io = static_cast<nzjsIORecord *>(ioRecord);
    if (!io || !io->context)
        return SSLIOErr;
    if (int status = nzjsuGetEnv(env, &io->context->env))
        return status;
    return methods.read && methods.write ? 0 : SSLIOErr;
}

} // namespace

int nzjscbLookUp(JNIEnv *env) {
    std::call_once(lookedUp, [env] {
        jclass table = env->FindClass("tarvex/security/ssl/TarvexSSLSocketTable");
        jclass interrupted = table ? env->FindClass("java/io/InterruptedIOException") : nullptr;
        jmethodID read = table ? env->GetStaticMethodID(table, "read", "(I[BII)I") : nullptr;
        jmethodID write = read ? env->GetStaticMethodID(table, "write", "(I[BII)V") : nullptr;
        if (env->ExceptionCheck())
            env->ExceptionClear();
        // A table without the bounded read leaves the handshake's limit to be checked between reads.
        jmethodID readWithin = write ? env->GetStaticMethodID(table, "read", "(I[BIII)I") : nullptr;
        if (env->ExceptionCheck())
            env->ExceptionClear();
        if (interrupted && write) {
            methods.table = static_cast<jclass>(env->NewGlobalRef(table));
            methods.interrupted = static_cast<jclass>(env->NewGlobalRef(interrupted));
            methods.read = read;
            methods.readWithin = readWithin;
            methods.write = write;
        }
        for (jobject ref : {static_cast<jobject>(table), static_cast<jobject>(interrupted)})
            if (ref)
                env->DeleteLocalRef(ref);
    });
    return methods.read ? 0 : SSLIOErr;
}

int nzjscbread(SSLBuffer buffer, std::size_t *processed, void *ioRecord) {
    *processed = 0;
    JNIEnv *env = nullptr;
    if (int status = environment(ioRecord, &env))
        return status;
    auto *io = static_cast<nzjsIORecord *>(ioRecord);
    jbyteArray array = arrayFor(env, &io->readArray, buffer.length);
    if (!array) {
        env->ExceptionClear();
        return SSLMemoryErr;
    }
    if (!leave(env, io->monitor)) {
        release(env, io->readArray, array);
        return SSLUnknownErr;
    }
    int status = 0;
    std::size_t count = 0;
    while (count < buffer.length) {
        // Under a handshake with a limit the Java read waits at most what is left of it, whatever
        // the socket's own timeout (none at all by default).
        std::uint32_t left = methods.readWithin ? SSLHandshakeMillisLeft(&io->context->engine) : 0;
        auto wanted = static_cast<jint>(buffer.length - count);
        jint got =
            left ? env->CallStaticIntMethod(methods.table, methods.readWithin, io->socket, array, 0, wanted,
                                            static_cast<jint>(std::min<std::uint32_t>(left, INT32_MAX)))
                 : env->CallStaticIntMethod(methods.table, methods.read, io->socket, array, 0, wanted);
        if (jthrowable thrown = env->ExceptionOccurred()) {
            env->ExceptionClear();
            status = env->IsInstanceOf(thrown, methods.interrupted) ? SSLWouldBlockErr : SSLIOErr;
            env->DeleteLocalRef(thrown);
            got = 0;
        }
        if (got < 1) {
            // A timeout with nothing read is would-block; the end of the socket is a closed peer.
            if (!count && !status)
                status = SSLIOClosedOverrideGoodbyeKiss;
            break;
        }
        got = std::min<jint>(got, static_cast<jint>(buffer.length - count));
        env->GetByteArrayRegion(array, 0, got, reinterpret_cast<jbyte *>(buffer.data + count));
        count += static_cast<std::size_t>(got);
        // A peer that sends a byte at a time never lets a socket timeout fire: the handshake's own
        // limit ends the wait for the rest of a record.
        if (count < buffer.length && SSLHandshakeTimeUp(&io->context->engine)) {
            status = SSLIOErr;
            break;
        }
    }
    release(env, io->readArray, array);
    *processed = count;
    return retake(env, io->monitor) ? status : SSLUnknownErr;
}

int nzjscbwrite(SSLBuffer buffer, std::size_t *processed, void *ioRecord) {
    *processed = 0;
    JNIEnv *env = nullptr;
    if (int status = environment(ioRecord, &env))
        return status;
    auto *io = static_cast<nzjsIORecord *>(ioRecord);
    // The bytes are copied while the monitor is still held: another thread may add to the engine's
    // queue as soon as it is released.
    jbyteArray array = arrayFor(env, &io->writeArray, buffer.length);
    if (!array) {
        env->ExceptionClear();
        return SSLMemoryErr;
    }
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(buffer.length),
                            reinterpret_cast<jbyte *>(buffer.data));
    if (!leave(env, io->monitor)) {
        release(env, io->writeArray, array);
        return SSLUnknownErr;
    }
    env->CallStaticVoidMethod(methods.table, methods.write, io->socket, array, 0,
                              static_cast<jint>(buffer.length));
    int status = 0;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        status = SSLIOErr;
    }
    release(env, io->writeArray, array);
    if (!status)
        *processed = buffer.length;
    return retake(env, io->monitor) ? status : SSLUnknownErr;
}

int nzjscbchkcertntp(const SSLCertRecord *records, std::uint32_t, int engineResult, void *) {
    return records ? engineResult : X509CertChainInvalidErr;
}

int nzjscbchkcert(const SSLCertRecord *records, std::uint32_t trustMark, int engineResult, void *) {
    if (!records || !trustMark)
        return X509CertChainInvalidErr;
    return engineResult;
}

const nzjscbSet *nzjscbinit(int set) {
    static const nzjscbSet set10{nzjscbread, nzjscbwrite, nzjscbchkcertntp};
    static const nzjscbSet set11{nzjscbread, nzjscbwrite, nzjscbchkcert};
    return set == 10 ? &set10 : set == 11 ? &set11 : nullptr;
}

} // namespace fernssl
