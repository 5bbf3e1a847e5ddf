// The natives of tarvex.security.ssl.CryptoUtils: password-derived DES, SHA-1 and random bytes.
// They raise no Java exception: every failure gives null (or leaves the fields alone) and prints
// its debug text while debugging is on.
#include "jni/ssl/HandleRegistry.h"
#include "jni/ssl/nzjb.h"
#include "jni/ssl/nzjh.h"

#include "tarvex_security_ssl_CryptoUtils.h"

#include <algorithm>
#include <exception>

using namespace fernssl;

namespace {

// A random object of the kit, destroyed with its last user.
struct RandomObject {
    // Filled through its address by nzjbGRO_Get_Random_Object. The owning shared_ptr exists before
    // that call, so the destructor runs on the failure path as well.
    B_ALGORITHM_OBJ object = nullptr;
    ~RandomObject() { B_DestroyAlgorithmObject(&object); }
};

// The most random bytes made natively at a time.
constexpr std::size_t randomPiece = 64 * 1024;

// One registry serves all natives here. Java keeps only the 4-byte id of an entry, so a native has
// to look the id up, together with its expected HandleType, before it touches an object.
HandleRegistry &handles() {
    return HandleRegistry::instance();
}

// A new Java array holding the result; null, with Java's OutOfMemoryError cleared, when Java cannot
// hold it: these natives answer every failure with null alone.
jbyteArray result(JNIEnv *env, const UB1Bytes &bytes) {
    // An empty result still gives a Java array of length 0, because UB1ToJByteArray takes null
    // data when the length is 0. Null therefore stays reserved for failure.
    jbyteArray out = UB1ToJByteArray(env, bytes.data(), bytes.size());
    if (!out)
        env->ExceptionClear();
    return out;
}

// Runs a native's body; a C++ exception must not unwind into the virtual machine, so it becomes the
// native's documented failure.
template <class R, class F> R guarded(JNIEnv *env, const char *failure, R onFailure, F body) {
    // The body reports the failures it detects itself; only an exception, such as std::bad_alloc
    // from a buffer, reaches the handlers below and is turned into onFailure.
    try {
        return body();
    } catch (const std::exception &) {
        nzjdebug(env, "%s", failure);
    } catch (...) {
        // Catches what is thrown without deriving from std::exception, since that must not cross
        // into Java either.
        nzjdebug(env, "%s", failure);
    }
    return onFailure;
}

// Shared body of the two natives that work on a registered holder. The direction picks the
// HandleType as well as the debug texts, so an encrypting handle is not looked up as a decrypting
// one.
jbyteArray instanceCrypt(JNIEnv *env, jbyteArray handle, jbyteArray in, bool encrypt) {
    const char *noHolder = encrypt ? "Failed to obtain Encryption Algo object C-ptr from Java bytes.\n"
                                   : "Failed to obtain Decryption Algo object C-ptr from Java bytes.\n";
    const char *failure = encrypt ? "failure in encrypt.\n" : "failure in decrypt.\n";
    // The return type is spelled out in both places: nullptr alone would make R std::nullptr_t,
    // and the lambda returns both nullptr and a jbyteArray.
    return guarded<jbyteArray>(env, failure, nullptr, [&]() -> jbyteArray {
        // The local reference keeps the holder alive until this call ends, even if another thread
        // frees the handle meanwhile.
        auto holder = handles().get<nzjbAlgo>(
            JavaToPointer(env, handle), encrypt ? HandleType::EncryptHolder : HandleType::DecryptHolder);
        if (!holder) {
            nzjdebug(env, "%s", noHolder);
            return nullptr;
        }
        if (!in) {
            nzjdebug(env, "%s", encrypt ? "Null input to encrypt.\n" : "Null input to decrypt.\n");
            return nullptr;
        }
        UB1Bytes input = JByteArrayToUB1(env, in), output;
        int status;
        {
            // A holder carries cipher state from one step to the next, so two Java threads using
            // the same handle must take turns. The lock covers the cipher call alone; copying to
            // and from Java happens outside it.
            std::lock_guard<std::mutex> guard(holder->lock);
            status = nzjbC_Crypt(holder.get(), input.data(), input.size(), output);
        }
        if (status) {
            nzjdebug(env, "%s", failure);
            return nullptr;
        }
        return result(env, output);
    });
}

// One-shot form: the holder is built from keyIv, used once and destroyed on return. Nothing is
// registered or shared, so it needs neither a handle nor a lock.
jbyteArray staticCrypt(JNIEnv *env, jbyteArray keyIv, jbyteArray in, bool encrypt) {
    const char *failure =
        encrypt ? "ERROR: failed in encrypt(static)\n" : "ERROR: failed in decrypt(static)\n";
    return guarded<jbyteArray>(env, failure, nullptr, [&]() -> jbyteArray {
        if (!in) {
            nzjdebug(env, "%s", encrypt ? "Null input to encrypt.\n" : "Null input to decrypt.\n");
            return nullptr;
        }
        if (!keyIv) {
            nzjdebug(env, "ERROR: Key and IV are NULL.\n");
            return nullptr;
        }
        UB1Bytes material = JByteArrayToUB1(env, keyIv), input = JByteArrayToUB1(env, in), output;
        nzjbAlgoPtr holder;
        // The length of keyIv is checked by the setup and not here: key material is 16 bytes, and
        // an array of 8, for example, ends in the setup error below.
        if (nzjbSA_Setup_Algo(material.data(), material.size(), holder,
                              encrypt ? nzjbEncrypt : nzjbDecrypt)) {
            nzjdebug(env, "ERROR: Setup algo error\n");
            return nullptr;
        }
        if (nzjbC_Crypt(holder.get(), input.data(), input.size(), output)) {
            nzjdebug(env, "%s", failure);
            return nullptr;
        }
        return result(env, output);
    });
}

// The key material of the text and the common key; not present after a failure (reported).
UB1Bytes deriveMaterial(JNIEnv *env, jbyteArray commonKey, jstring text) {
    // Starts as not present, and each failure returns it in that state, so callers need to test
    // present() alone and print nothing more.
    UB1Bytes material;
    if (!commonKey) {
        nzjdebug(env, "Error: Null Common Key.\n");
        return material;
    }
    // Both copies hold secrets; UB1Bytes wipes them when this function returns.
    UB1Bytes key = JByteArrayToUB1(env, commonKey), chars = JstringToText(env, text);
    // A null string is not present and stops here, before the derivation runs. An empty string is
    // present with size 0 and goes on to it.
    if (!chars.present() ||
        nzjbGSDK_GenStaticDESKey(chars.data(), chars.size(), key.data(), key.size(), material)) {
        nzjdebug(env, "DES key gen failed.\n");
        // A new object is returned instead of material, so nothing a failed derivation may have
        // written there is taken for a key.
        return UB1Bytes();
    }
    return material;
}

} // namespace

// Needs no preparation: each native registers what it creates when it is called.
JNIEXPORT void JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeInitialization(JNIEnv *, jobject) {}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeGenDESKey(JNIEnv *env, jobject self,
                                                                              jbyteArray commonKey,
                                                                              jstring text) {
    // The int is only there because guarded must return something; Java sees the outcome solely in
    // the two handle fields.
    guarded<int>(env, "DES key gen failed.\n", 0, [&] {
        UB1Bytes material = deriveMaterial(env, commonKey, text);
        if (!material.present())
            return 0;
        nzjbAlgoPtr encrypt, decrypt;
        // Both holders are built before the registry or the fields are touched, so a failure up to
        // this point leaves an earlier pair registered and usable.
        if (nzjbSA_Setup_Algo(material.data(), material.size(), encrypt, nzjbEncrypt) ||
            nzjbSA_Setup_Algo(material.data(), material.size(), decrypt, nzjbDecrypt)) {
            nzjdebug(env, "DES key gen failed.\n");
            return 0;
        }
        // A pair made by an earlier call is released, not left behind unreachable.
        handles().remove(JavaFieldToPointer(env, self, "encAlgObjPtr"), HandleType::EncryptHolder);
        handles().remove(JavaFieldToPointer(env, self, "decAlgObjPtr"), HandleType::DecryptHolder);
        // Ownership moves from the local pointer to the registry, which hands back the id. An id
        // of 0 means nothing was registered.
        std::uint32_t encId =
            handles().add(std::shared_ptr<nzjbAlgo>(std::move(encrypt)), HandleType::EncryptHolder);
        std::uint32_t decId =
            handles().add(std::shared_ptr<nzjbAlgo>(std::move(decrypt)), HandleType::DecryptHolder);
        // The ids are tested first because PointerToJava accepts 0: it would store null in the
        // field and report success. The || chain also stops at the first failure, so the second
        // field is not written after the first one failed.
        if (!encId || !decId || PointerToJava(env, self, encId, "encAlgObjPtr") ||
            PointerToJava(env, self, decId, "decAlgObjPtr")) {
            // Both entries are taken out whichever step failed, so half a pair does not stay
            // registered.
            handles().remove(encId, HandleType::EncryptHolder);
            handles().remove(decId, HandleType::DecryptHolder);
            nzjdebug(env, "DES key gen failed.\n");
        }
        return 0;
    });
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeEncryption(JNIEnv *env, jobject,
                                                                                     jbyteArray handle,
                                                                                     jbyteArray in) {
    return instanceCrypt(env, handle, in, true);
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeDecryption(JNIEnv *env, jobject,
                                                                                     jbyteArray handle,
                                                                                     jbyteArray in) {
    return instanceCrypt(env, handle, in, false);
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativefreeAlgObjects(JNIEnv *env, jobject,
                                                                                   jbyteArray enc,
                                                                                   jbyteArray dec) {
    guarded<int>(env, "Failed to obtain Encryption Algo object C-ptr from Java bytes.\n", 0, [&] {
        std::uint32_t encId = JavaToPointer(env, enc), decId = JavaToPointer(env, dec);
        // Both handles are looked up before either is removed, which makes the release all or
        // nothing: a valid enc with a null dec prints a message and frees neither.
        bool haveEnc = handles().find(encId, HandleType::EncryptHolder) != nullptr;
        bool haveDec = handles().find(decId, HandleType::DecryptHolder) != nullptr;
        if (!haveEnc)
            nzjdebug(env, "Failed to obtain Encryption Algo object C-ptr from Java bytes.\n");
        if (!haveDec)
            nzjdebug(env, "Failed to obtain Decryption Algo object C-ptr from Java bytes.\n");
        if (!haveEnc || !haveDec)
            return 0;
        // Removal drops the registry's reference only; a call that already obtained the holder
        // keeps it until it finishes. The message depends on the result, as another thread may
        // have removed the entry since the lookup.
        if (handles().remove(encId, HandleType::EncryptHolder))
            nzjdebug(env, " Freed Enc Algo Object.\n");
        if (handles().remove(decId, HandleType::DecryptHolder))
            nzjdebug(env, " Freed Dec Algo Object.\n");
        return 0;
    });
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeGenDESKeyStatic(
    JNIEnv *env, jobject, jbyteArray commonKey, jstring text) {
    return guarded<jbyteArray>(env, "DES key gen failed.\n", nullptr, [&]() -> jbyteArray {
        UB1Bytes material = deriveMaterial(env, commonKey, text);
        // The array returned is the material itself, in the form the static encryption and
        // decryption natives take as keyIv. An absent material has already been reported by
        // deriveMaterial.
        return material.present() ? result(env, material) : nullptr;
    });
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeEncryptionStatic(JNIEnv *env,
                                                                                           jobject,
                                                                                           jbyteArray keyIv,
                                                                                           jbyteArray in) {
    return staticCrypt(env, keyIv, in, true);
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeDecryptionStatic(JNIEnv *env,
                                                                                           jobject,
                                                                                           jbyteArray keyIv,
                                                                                           jbyteArray in) {
    return staticCrypt(env, keyIv, in, false);
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeMessageDigest(JNIEnv *env, jobject,
                                                                                        jbyteArray in) {
    return guarded<jbyteArray>(env, "Error in Generating Message digest.\n", nullptr, [&]() -> jbyteArray {
        // Only null is refused here; an empty array is passed on with size 0.
        if (!in) {
            nzjdebug(env, "Error: NULL hash input buffer .\n");
            return nullptr;
        }
        UB1Bytes input = JByteArrayToUB1(env, in), digest;
        if (nzjbSHA1(input.data(), input.size(), digest)) {
            nzjdebug(env, "Error in Generating Message digest.\n");
            return nullptr;
        }
        return result(env, digest);
    });
}

JNIEXPORT void JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeGenRandomAlgo(JNIEnv *env, jclass cls) {
    guarded<int>(env, "Cannot create Random Algo Object\n", 0, [&] {
        // Held by a shared_ptr from the start, so each early return below destroys the object
        // without a separate cleanup step.
        auto random = std::make_shared<RandomObject>();
        if (nzjbGRO_Get_Random_Object(&random->object)) {
            nzjdebug(env, "Error: Get random algo error\n");
            return 0;
        }
        // The old id has to be read before PointerToJavaStatic overwrites the field, or the object
        // it names could no longer be found and released.
        std::uint32_t earlier = JavaStaticFieldToPointer(env, cls, "randomAlgoObjPtr");
        std::uint32_t id = handles().add(random, HandleType::RandomObject);
        // On failure the new object is withdrawn. PointerToJavaStatic fails before it stores
        // anything, so the field still names the earlier object, which has not been removed yet.
        if (!id || PointerToJavaStatic(env, cls, id, "randomAlgoObjPtr")) {
            handles().remove(id, HandleType::RandomObject);
            nzjdebug(env, "Cannot create Random Algo Object\n");
            return 0;
        }
        // The object it replaces is released; callers still using it finish first.
        handles().remove(earlier, HandleType::RandomObject);
        return 0;
    });
}

JNIEXPORT jbyteArray JNICALL Java_tarvex_security_ssl_CryptoUtils_doNativeGetRandomBytes(JNIEnv *env, jobject,
                                                                                         jbyteArray handle,
                                                                                         jint count) {
    return guarded<jbyteArray>(env, "Error: Get random bytes error\n", nullptr, [&]() -> jbyteArray {
        // The reference is held through the whole loop, so replacing the random object on another
        // thread cannot destroy it between two pieces.
        auto random = handles().get<RandomObject>(JavaToPointer(env, handle), HandleType::RandomObject);
        // A count of 0 is valid: the buffer is empty, the loop does not run and Java gets an empty
        // array.
        if (!random || count < 0) {
            nzjdebug(env, "Error: Get random bytes error\n");
            return nullptr;
        }
        // The Java array comes first: a count Java cannot hold costs nothing natively, and its
        // OutOfMemoryError is cleared, since these natives answer a failure with null alone.
        jbyteArray out = env->NewByteArray(count);
        if (!out) {
            // Clearing comes before the debug call, because nzjdebug prints nothing while an
            // exception is pending.
            env->ExceptionClear();
            nzjdebug(env, "Error: Get random bytes error\n");
            return nullptr;
        }
        // Filled a piece at a time, so no native copy of the whole count is ever made.
        UB1Bytes piece;
        // Sized to the smaller of the count and randomPiece: 20 bytes for a count of 20, 65536 for
        // a count of 100000.
        piece.resize(std::min<std::size_t>(static_cast<std::size_t>(count), randomPiece));
        for (jint done = 0; done < count;) {
            // The last piece may be shorter. For a count of 100000 the passes take 65536 and then
            // 34464 bytes, so done ends exactly at count and the copy below stays inside the
            // array.
            jint n = std::min<jint>(count - done, static_cast<jint>(piece.size()));
            if (nzjbrandom(piece.data(), static_cast<std::size_t>(n), random->object)) {
                // A partly filled array is dropped rather than returned, since its remaining zeros
                // would pass for random bytes.
                env->DeleteLocalRef(out);
                nzjdebug(env, "Error: Get random bytes error\n");
                return nullptr;
            }
            // Copies the piece into the Java array, so the same native buffer can be refilled on
            // the next pass; UB1Bytes wipes it at the end.
            env->SetByteArrayRegion(out, done, n, reinterpret_cast<const jbyte *>(piece.data()));
            done += n;
        }
        return out;
    });
}
