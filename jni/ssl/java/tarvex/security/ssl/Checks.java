// The pass and fail counts of a Java test program: failures are printed as they happen, the counts
// at the end, and the exit status says whether all passed.
package tarvex.security.ssl;

final class Checks {
    private static int passed = 0;
    private static int failed = 0;

    private Checks() {}

    static void check(boolean ok, String what) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAIL: " + what);
        }
    }

    static void finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
