// The engine's log lines, written into the client's native log.
package tarvex.velto.connector;

public final class JNICLogger {
    private JNICLogger() {}

    public static native void logMessageWrapper(int level, String message);
}
