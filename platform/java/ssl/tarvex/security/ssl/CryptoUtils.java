// Password-derived DES encryption, SHA-1 digests and random bytes through libfernssl's natives.
// The natives keep their objects behind opaque handles held in the byte[] fields below.
package tarvex.security.ssl;

public class CryptoUtils {
    static {
        System.loadLibrary("fernssl");
    }

    private byte[] encAlgObjPtr;
    private byte[] decAlgObjPtr;
    private static byte[] randomAlgoObjPtr;

    // A key and IV derived from the text and the common key, held by an encryption and a
    // decryption object of the natives.
    public CryptoUtils(byte[] commonKey, String text) {
        doNativeInitialization();
        doNativeGenDESKey(commonKey, text);
    }

    // A receiver for the natives that need no key.
    private CryptoUtils() {}

    // One message in DES-CBC with padding; null on failure. Each message starts at the derived IV.
    public byte[] encrypt(byte[] in) {
        return doNativeEncryption(encAlgObjPtr, in);
    }

    public byte[] decrypt(byte[] in) {
        return doNativeDecryption(decAlgObjPtr, in);
    }

    // Releases the native objects; the handles are dropped, so later calls give null.
    public void free() {
        doNativefreeAlgObjects(encAlgObjPtr, decAlgObjPtr);
        encAlgObjPtr = null;
        decAlgObjPtr = null;
    }

    byte[] encryptionHandle() {
        return encAlgObjPtr;
    }

    byte[] decryptionHandle() {
        return decAlgObjPtr;
    }

    // The 16 bytes of key material (DES key, then IV) the constructor derives.
    public static byte[] deriveKey(byte[] commonKey, String text) {
        return new CryptoUtils().doNativeGenDESKeyStatic(commonKey, text);
    }

    public static byte[] encrypt(byte[] keyIv16, byte[] in) {
        return new CryptoUtils().doNativeEncryptionStatic(keyIv16, in);
    }

    public static byte[] decrypt(byte[] keyIv16, byte[] in) {
        return new CryptoUtils().doNativeDecryptionStatic(keyIv16, in);
    }

    public static byte[] sha1(byte[] in) {
        return new CryptoUtils().doNativeMessageDigest(in);
    }

    public static synchronized byte[] randomBytes(int count) {
        if (randomAlgoObjPtr == null)
            doNativeGenRandomAlgo();
        return new CryptoUtils().doNativeGetRandomBytes(randomAlgoObjPtr, count);
    }

    static byte[] randomHandle() {
        return randomAlgoObjPtr;
    }

    native void doNativeInitialization();

    native void doNativeGenDESKey(byte[] commonKey, String text);

    native byte[] doNativeEncryption(byte[] encHandle, byte[] in);

    native byte[] doNativeDecryption(byte[] decHandle, byte[] in);

    native void doNativefreeAlgObjects(byte[] enc, byte[] dec);

    native byte[] doNativeGenDESKeyStatic(byte[] commonKey, String text);

    native byte[] doNativeEncryptionStatic(byte[] keyIv16, byte[] in);

    native byte[] doNativeDecryptionStatic(byte[] keyIv16, byte[] in);

    native byte[] doNativeMessageDigest(byte[] in);

    static native void doNativeGenRandomAlgo();

    native byte[] doNativeGetRandomBytes(byte[] randomHandle, int count);
}
