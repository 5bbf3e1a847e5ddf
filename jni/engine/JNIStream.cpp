// The native stream class and the natives of the engine's JNIStream and JNIOutputStream: a table of
// open streams by the keys the Java side chose, used by the browser thread only.
#include "jni/engine/JNIStream.h"

#include "jni/engine/JNIConverter.h"
#include "jni/engine/NativeBoundary.h"
#include "platform/Text.h"
#include "store/log/Log.h"

#include "tarvex_velto_connector_JNIOutputStream.h"
#include "tarvex_velto_connector_JNIStream.h"

#include <map>
#include <vector>

namespace sarnet {

namespace {

// A line longer than the log's composing buffer of 256 characters is left out.
void log(store::LogLevel level, const std::u16string &text) {
    // A line that is too long is dropped whole, not cut, and the stream operation goes on
    // regardless. The opening message has 36 characters before the key, so a key of 219 is still
    // logged (255 in all) and one of 220 is not.
    if (text.size() < 256)
        store::Log::instance().write(level, text);
}

std::u16string decimal(int64_t n) {
    return platform::toUtf16(std::to_string(n));
}

// The open streams by key. Never destroyed: a stream left open at the end stays with the process.
std::map<std::u16string, std::unique_ptr<JNIStream>> &openStreams() {
    // Made on the first call. There is no lock, so the lookups, openStream and closeStream all
    // depend on running on the same thread.
    static auto *table = new std::map<std::u16string, std::unique_ptr<JNIStream>>;
    return *table;
}

// The pointer is borrowed from the table and is good until closeStream erases the entry. The
// natives look the key up afresh on each call instead of keeping it.
JNIStream *findStream(const std::u16string &key) {
    auto found = openStreams().find(key);
    return found == openStreams().end() ? nullptr : found->second.get();
}

// The key as text; null (an empty optional) for a null key.
std::optional<std::u16string> keyOf(JNIEnv *env, jstring key) {
    if (!key)
        return std::nullopt;
    return jstringToWString(env, key);
}

// Shared by the open natives of both Java classes. The stream enters the table only once it has
// been built and opened, so a failure leaves the key free for another try. Raising a Java
// exception does not leave the native function, hence the return after each raise.
void openStream(JNIEnv *env, jstring url, jstring javaKey) {
    const auto key = keyOf(env, javaKey);
    if (!key || !url) {
        raiseIOException(env, "Could not create native stream");
        return;
    }
    log(store::LogLevel::DEBUG5, u"jnistream: Trying to open JNIStream " + *key);
    if (findStream(*key)) {
        // The first stream keeps the key; a second is refused before anything is opened.
        log(store::LogLevel::DEBUG5, u"jnistream: JNIStream " + *key + u" is open already");
        raiseIOException(env, "Could not create native stream - key in use");
        return;
    }
    std::unique_ptr<JNIStream> stream;
    try {
        stream = std::make_unique<JNIStream>(jstringToWString(env, url));
    } catch (const store::TransportException &e) {
        log(store::LogLevel::DEBUG5, u"Could not create native stream");
        const std::string message =
            "Could not create native stream - HTTP Error Code " + std::to_string(e.getCode());
        raiseIOException(env, message.c_str());
        return;
    } catch (...) {
        log(store::LogLevel::DEBUG5, u"Could not create native stream");
        raiseIOException(env, "Could not create native stream");
        return;
    }
    openStreams().emplace(*key, std::move(stream));
    log(store::LogLevel::DEBUG5, u"jnistream: Successfully opened JNIStream " + *key);
}

// Shared by both nativeClose natives. A key can be closed once: a second close no longer finds it
// and raises an IOException, as a null key does.
void closeStream(JNIEnv *env, jstring javaKey) {
    const auto key = keyOf(env, javaKey);
    // A null key skips the lookup and is treated like an unknown one, which is why the log line
    // below needs value_or.
    auto found = key ? openStreams().find(*key) : openStreams().end();
    if (found == openStreams().end()) {
        log(store::LogLevel::DEBUG5,
            u"jnistream: Couldn't find JNIStream " + key.value_or(u"") + u" to close");
        raiseIOException(env, "Exception closing stream");
        return;
    }
    // The stream is taken out of the table before it is closed, so the key is free again even if
    // close throws. The local owner then destroys the stream on either path.
    std::unique_ptr<JNIStream> stream = std::move(found->second);
    openStreams().erase(found);
    try {
        stream->close();
    } catch (...) {
        log(store::LogLevel::DEBUG5, u"jnistream: Exception closing JNIStream " + *key);
        raiseIOException(env, "Exception closing stream");
        return;
    }
    log(store::LogLevel::DEBUG5, u"jnistream: Successfully closed JNIStream " + *key);
}

// The elements of a Java byte array, released on every path: copied back only when kept.
class ByteElements {
public:
    ByteElements(JNIEnv *env, jbyteArray array) : env_(env), array_(array) {
        length_ = env->GetArrayLength(array);
        // May be null when the VM cannot provide the elements, so callers check data() before
        // using it; the destructor then has nothing to release.
        data_ = env->GetByteArrayElements(array, nullptr);
    }
    ~ByteElements() {
        // Mode 0 copies the elements back into the Java array and frees them, whereas JNI_ABORT
        // frees them without copying. The default suits writing, where the Java buffer is only
        // read.
        if (data_)
            env_->ReleaseByteArrayElements(array_, data_, keep_ ? 0 : JNI_ABORT);
    }
    // A copy would release the same elements twice.
    ByteElements(const ByteElements &) = delete;
    ByteElements &operator=(const ByteElements &) = delete;

    jbyte *data() const { return data_; }
    jsize length() const { return length_; }
    // Called by readNative after a successful read, the one case where the Java array must receive
    // the bytes.
    void keep() { keep_ = true; }

private:
    JNIEnv *env_;
    jbyteArray array_;
    jbyte *data_ = nullptr;
    jsize length_ = 0;
    bool keep_ = false;
};

// Serves both write natives: with whole set, the offset and length passed in are ignored and the
// entire array is written. An unknown or null key gives 0 with no exception, unlike readNative,
// which raises one.
jint writeSection(JNIEnv *env, jbyteArray buffer, jstring javaKey, jint offset, jint length, bool whole) {
    const auto key = keyOf(env, javaKey);
    JNIStream *stream = key ? findStream(*key) : nullptr;
    if (!stream)
        return 0;
    if (!buffer) {
        raiseJavaException(env, "java/lang/NullPointerException", "no buffer to write");
        return 0;
    }
    ByteElements elements(env, buffer);
    if (!elements.data()) {
        raiseIOException(env, "Failed to read from stream");
        return 0;
    }
    if (whole) {
        offset = 0;
        // Subtracting instead of adding offset and length avoids an int overflow, and the earlier
        // tests have already ruled out negative values. With 10 elements and a length of 6, offset
        // 4 passes (4 > 4 is false) and offset 5 is refused.
        length = elements.length();
    } else if (offset < 0 || length < 0 || offset > elements.length() - length) {
        raiseJavaException(env, "java/lang/ArrayIndexOutOfBoundsException", "section outside the buffer");
        return 0;
    }
    int32_t written = 0;
    try {
        written = stream->write(elements.data() + offset, length);
    } catch (...) {
        log(store::LogLevel::DEBUG1, u"jnistream:  Failed to write to JNIStream " + *key);
        raiseIOException(env, "Failed to read from stream");
        return 0;
    }
    log(store::LogLevel::DEBUG5, u"jnistream:  Wrote " + decimal(written) + u" bytes to JNIStream " + *key);
    return written;
}

} // namespace

// Delegates to the other constructor, so opening and the document type check are written once.
JNIStream::JNIStream(const std::u16string &url) : JNIStream(std::make_unique<store::DocumentStream>(url)) {}

JNIStream::JNIStream(std::unique_ptr<store::DocumentStream> stream) : dstream_(std::move(stream)) {
    // If open throws, the object never comes into being: its destructor does not run, dstream_ is
    // freed as a member, and openStream reports the failure.
    dstream_->open();
    // The type is asked for after open. A 2 is replaced by 0, so from here on oneTimeRead_ is the
    // only record of it, used by close and reported by nativeIsOneTimeRead.
    if (dstream_->getDocType() == 2) {
        dstream_->setDocType(0);
        oneTimeRead_ = true;
    }
}

JNIStream::~JNIStream() {
    try {
        // An exception must not leave a destructor, since that would end the process. After an
        // explicit close this call returns at once.
        close();
    } catch (...) {
        // A stream dropped without nativeClose has nobody left to tell.
    }
}

void JNIStream::close() {
    if (closed_)
        return;
    // Set before the work so that close is attempted once only. If dstream_->close() throws in
    // closeStream, the destructor that follows does not try again.
    closed_ = true;
    // The TTL is set to 0 while the stream is still open; streams not marked as one-time keep the
    // TTL they have.
    if (oneTimeRead_)
        dstream_->setTtl(0);
    dstream_->close();
    log(store::LogLevel::DEBUG5, u"jnistream:  trying to delete dstream");
}

// Returns the number of bytes read, -1 when no more data comes, or 0 for an empty buffer. These
// are the answers Java's InputStream.read gives, so a read loop can stop on -1.
int32_t JNIStream::read(int8_t *buffer, int32_t length) {
    if (length <= 0)
        return 0;
    // Reading goes through a separate chunk so that the caller's buffer stays untouched if the
    // stream throws partway.
    std::vector<int8_t> chunk(static_cast<size_t>(length));
    // Goes in as the room available and comes back as the bytes delivered. With room for 4096 and
    // 100 delivered, 100 bytes are copied, 100 is returned and the rest of the buffer keeps its
    // old content.
    uint32_t count = static_cast<uint32_t>(length);
    dstream_->read(chunk.data(), count);
    if (count == 0)
        return -1;
    std::copy(chunk.begin(), chunk.begin() + count, buffer);
    return static_cast<int32_t>(count);
}

int32_t JNIStream::write(const int8_t *buffer, int32_t length) {
    // The length must not be negative, as the cast would turn -1 into 4294967295. writeSection
    // ensures this, passing either the array's own length or one it has checked.
    uint32_t count = static_cast<uint32_t>(length);
    dstream_->write(buffer, count);
    return static_cast<int32_t>(count);
}

// Truncates the content but leaves the stream open and its key in the table, so writing can go on
// afterwards.
void JNIStream::empty() {
    dstream_->truncate();
}

std::u16string JNIStream::getModifiedUrl() {
    return dstream_->getEntryName();
}

} // namespace sarnet

using namespace sarnet;

extern "C" {

// Uses the same table as JNIOutputStream.open, so a key held by an output stream is refused here
// too, and the other way round.
JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNIStream_open(JNIEnv *env, jobject, jstring url,
                                                                  jstring key) {
    nativeBoundary(env, u"JNIStream.open", "Could not create native stream", 0, [&] {
        openStream(env, url, key);
        return 0;
    });
}

JNIEXPORT jint JNICALL Java_tarvex_velto_connector_JNIStream_readNative(JNIEnv *env, jobject,
                                                                        jbyteArray buffer, jstring javaKey) {
    return nativeBoundary(env, u"JNIStream.readNative", "Failed to read from stream", jint{0}, [&]() -> jint {
        const auto key = keyOf(env, javaKey);
        JNIStream *stream = key ? findStream(*key) : nullptr;
        if (!stream) {
            // Answering 0 would leave a Java read loop spinning.
            log(store::LogLevel::DEBUG1, u"jnistream:  Failed to read from JNIStream " + key.value_or(u""));
            raiseIOException(env, "Failed to read from stream");
            return 0;
        }
        if (!buffer) {
            raiseJavaException(env, "java/lang/NullPointerException", "no buffer to read into");
            return 0;
        }
        ByteElements elements(env, buffer);
        if (!elements.data()) {
            raiseIOException(env, "Failed to read from stream");
            return 0;
        }
        int32_t count = 0;
        try {
            // Asks for as much as the Java array holds. An array of length 0 gives 0, not the -1
            // that marks the end.
            count = stream->read(elements.data(), elements.length());
        } catch (const store::TransportException &e) {
            // Remembered on the stream because the IOException raised below carries only a fixed
            // text; Java can fetch the code through nativeGetErrorCode.
            stream->setErrorCode(e.getCode());
            log(store::LogLevel::DEBUG1,
                u"jnistream:  Transport reported exception, error code  " + decimal(e.getCode()));
            raiseIOException(env, "Failed to read from stream");
            return 0;
        } catch (...) {
            log(store::LogLevel::DEBUG1, u"jnistream:  Failed to read from JNIStream " + *key);
            raiseIOException(env, "Failed to read from stream");
            return 0;
        }
        // At the end of the data count is -1, and the line is logged with that number.
        log(store::LogLevel::DEBUG5,
            u"jnistream:  Read " + decimal(count) + u" bytes from JNIStream " + *key);
        // Without this the destructor of elements would discard the bytes. The copy back happens
        // as the lambda returns, before Java sees the count.
        elements.keep();
        return count;
    });
}

JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNIStream_nativeClose(JNIEnv *env, jobject, jstring key) {
    nativeBoundary(env, u"JNIStream.nativeClose", "Exception closing stream", 0, [&] {
        closeStream(env, key);
        return 0;
    });
}

JNIEXPORT jint JNICALL Java_tarvex_velto_connector_JNIStream_nativeGetErrorCode(JNIEnv *env, jobject,
                                                                                jstring javaKey) {
    return nativeBoundary(env, u"JNIStream.nativeGetErrorCode", nullptr, jint{-1}, [&]() -> jint {
        const auto key = keyOf(env, javaKey);
        JNIStream *stream = key ? findStream(*key) : nullptr;
        // An unknown key gives -1. Since nativeClose erases the entry, the code has to be fetched
        // before the stream is closed.
        return stream ? stream->getErrorCode() : -1;
    });
}

JNIEXPORT jstring JNICALL Java_tarvex_velto_connector_JNIStream_getNativeURL(JNIEnv *env, jobject,
                                                                             jstring javaKey) {
    return nativeBoundary(env, u"JNIStream.getNativeURL", nullptr, jstring{nullptr}, [&]() -> jstring {
        const auto key = keyOf(env, javaKey);
        JNIStream *stream = key ? findStream(*key) : nullptr;
        // Gives the stream's entry name, which need not be the URL passed to open, as a new local
        // reference. An unknown key gives null without an exception.
        return stream ? wstringToJString(env, stream->getModifiedUrl()) : nullptr;
    });
}

JNIEXPORT jboolean JNICALL Java_tarvex_velto_connector_JNIStream_nativeIsOneTimeRead(JNIEnv *env, jobject,
                                                                                     jstring javaKey) {
    // The return type is spelled out because JNI_TRUE and JNI_FALSE are plain int constants, from
    // which the lambda would otherwise deduce int.
    return nativeBoundary(env, u"JNIStream.nativeIsOneTimeRead", nullptr, jboolean{JNI_FALSE},
                          [&]() -> jboolean {
                              const auto key = keyOf(env, javaKey);
                              JNIStream *stream = key ? findStream(*key) : nullptr;
                              // False can mean either a stream that is not one-time or a key that
                              // is not open.
                              return stream && stream->isOneTimeRead() ? JNI_TRUE : JNI_FALSE;
                          });
}

JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNIOutputStream_open(JNIEnv *env, jobject, jstring url,
                                                                        jstring key) {
    nativeBoundary(env, u"JNIOutputStream.open", "Could not create native stream", 0, [&] {
        openStream(env, url, key);
        return 0;
    });
}

// The zeros for offset and length are placeholders: with whole set to true, writeSection replaces
// them with 0 and the array's length.
JNIEXPORT jint JNICALL Java_tarvex_velto_connector_JNIOutputStream_writeNative(JNIEnv *env, jobject,
                                                                               jbyteArray buffer,
                                                                               jstring key) {
    return nativeBoundary(env, u"JNIOutputStream.writeNative", "Failed to read from stream", jint{0},
                          [&] { return writeSection(env, buffer, key, 0, 0, true); });
}

// Offset and length come straight from Java and are checked in writeSection; a section outside the
// array raises ArrayIndexOutOfBoundsException and nothing is written.
JNIEXPORT jint JNICALL Java_tarvex_velto_connector_JNIOutputStream_writeNativeSection(
    JNIEnv *env, jobject, jbyteArray buffer, jstring key, jint offset, jint length) {
    return nativeBoundary(env, u"JNIOutputStream.writeNativeSection", "Failed to read from stream", jint{0},
                          [&] { return writeSection(env, buffer, key, offset, length, false); });
}

JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNIOutputStream_emptyNative(JNIEnv *env, jobject,
                                                                               jstring javaKey) {
    nativeBoundary(env, u"JNIOutputStream.emptyNative", "Failed to read from stream", 0, [&] {
        const auto key = keyOf(env, javaKey);
        JNIStream *stream = key ? findStream(*key) : nullptr;
        // An unknown or null key is passed over silently, as in writeSection.
        if (!stream)
            return 0;
        try {
            stream->empty();
        } catch (...) {
            log(store::LogLevel::DEBUG1, u"jnistream:  Failed to empty JNIStream " + *key);
            raiseIOException(env, "Failed to read from stream");
            return 0;
        }
        log(store::LogLevel::DEBUG5, u"jnistream:  Emptied JNIStream " + *key);
        return 0;
    });
}

// Same path as JNIStream.nativeClose. As the table does not record which Java class opened a
// stream, the key alone decides what is closed.
JNIEXPORT void JNICALL Java_tarvex_velto_connector_JNIOutputStream_nativeClose(JNIEnv *env, jobject,
                                                                               jstring key) {
    nativeBoundary(env, u"JNIOutputStream.nativeClose", "Exception closing stream", 0, [&] {
        closeStream(env, key);
        return 0;
    });
}

} // extern "C"
