// The virtual-machine glue and the JNI helpers through test natives: the shared-mode switch follows
// the system property, context memory keeps its bytes across resizes, another thread gets an
// environment of its own, strings, int arrays and handles convert, exceptions are raised by name.
// Prints its pass and fail counts and exits non-zero on any failure.
package tarvex.security.ssl;

import static tarvex.security.ssl.Checks.check;

public final class GlueTest {
    static {
        System.loadLibrary("fernssl_probe");
    }

    static native int checkEnv();

    static native boolean memoryRoundTrip();

    static native boolean envOnAnotherThread();

    static native int textLength(String text);

    static native byte[] textBytes(String text);

    static native int[] intsCopied(int[] values);

    static native byte[] handleOf(int id);

    static native void throwNamed(String className, String message);

    private static void helpers() {
        check(textLength("") == 0, "an empty string has length 0");
        check(textLength(null) == -1, "a null string gives nothing");
        check(java.util.Arrays.equals(new byte[] {(byte) 0xC3, (byte) 0xA9, (byte) 0xC0, (byte) 0x80},
                                      textBytes("\u00e9\u0000")),
              "strings convert to modified UTF-8");
        int[] values = {1, -1, Integer.MAX_VALUE, 0};
        check(java.util.Arrays.equals(values, intsCopied(values)), "int arrays copy as 32-bit values");
        check(intsCopied(null).length == 0, "a null int array copies as none");
        check(handleOf(0) == null, "id 0 is a null handle");
        check(handleOf(7) != null && handleOf(7).length == 4, "a handle is 4 bytes");
        try {
            throwNamed("java/lang/IllegalStateException", "the message");
            check(false, "the named exception is thrown");
        } catch (IllegalStateException e) {
            check("the message".equals(e.getMessage()), "the exception carries the message");
        }
        try {
            throwNamed("no/such/Exception", "x");
            check(true, "an unknown class throws nothing");
        } catch (RuntimeException e) {
            check(false, "an unknown class throws nothing (got " + e + ")");
        }
    }


    public static void main(String[] args) {
        check(checkEnv() == 0, "normal mode without the property");
        System.setProperty("tarvex.server.version", "1");
        check(checkEnv() == 1, "shared mode with the property");
        System.clearProperty("tarvex.server.version");
        check(checkEnv() == 0, "normal mode once the property is cleared");
        check(memoryRoundTrip(), "context memory is zero-filled and keeps its bytes across resizes");
        check(envOnAnotherThread(), "another thread gets its own environment from the kept virtual machine");
        helpers();
        Checks.finish();
    }
}
