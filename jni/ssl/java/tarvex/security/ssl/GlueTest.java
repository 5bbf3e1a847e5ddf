// The virtual-machine glue through test natives: the shared-mode switch follows the system
// property, context memory keeps its bytes across resizes, and another thread gets an environment
// of its own. Prints its pass and fail counts and exits non-zero on any failure.
package tarvex.security.ssl;

import static tarvex.security.ssl.Checks.check;

public final class GlueTest {
    static {
        System.loadLibrary("fernssl_probe");
    }

    static native int checkEnv();

    static native boolean memoryRoundTrip();

    static native boolean envOnAnotherThread();


    public static void main(String[] args) {
        check(checkEnv() == 0, "normal mode without the property");
        System.setProperty("tarvex.server.version", "1");
        check(checkEnv() == 1, "shared mode with the property");
        System.clearProperty("tarvex.server.version");
        check(checkEnv() == 0, "normal mode once the property is cleared");
        check(memoryRoundTrip(), "context memory is zero-filled and keeps its bytes across resizes");
        check(envOnAnotherThread(), "another thread gets its own environment from the kept virtual machine");
        Checks.finish();
    }
}
