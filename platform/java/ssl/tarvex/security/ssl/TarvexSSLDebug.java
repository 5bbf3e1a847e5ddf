// The switch of libfernssl's debug printing: natives print their debug texts to standard output
// only while m_Debug is true.
package tarvex.security.ssl;

public final class TarvexSSLDebug {
    public static boolean m_Debug = false;

    private TarvexSSLDebug() {}
}
