// The engine's input stream over a document of the local store: every byte comes through the native
// bridge, which serves the cached copy or fetches it. Each open stream has a key of its own.
package tarvex.velto.connector;

import java.io.IOException;
import java.io.InputStream;

public class JNIStream extends InputStream {
    private static int opened;

    private final String key;
    private boolean closed;

    public JNIStream(String url) throws IOException {
        key = nextKey();
        open(url, key);
    }

    static synchronized String nextKey() {
        return "s" + ++opened;
    }

    public String getKey() {
        return key;
    }

    @Override
    public int read() throws IOException {
        byte[] one = new byte[1];
        int count = read(one, 0, 1);
        return count < 0 ? -1 : one[0] & 0xff;
    }

    @Override
    public int read(byte[] b, int off, int len) throws IOException {
        if (len == 0)
            return 0;
        byte[] buffer = new byte[len];
        int count = readNative(buffer, key);
        if (count <= 0)
            return -1;
        System.arraycopy(buffer, 0, b, off, count);
        return count;
    }

    // Closing twice has no further effect, as InputStream asks (the XML parser closes what it read).
    @Override
    public void close() throws IOException {
        if (closed)
            return;
        closed = true;
        nativeClose(key);
    }

    public int getErrorCode() {
        return nativeGetErrorCode(key);
    }

    public String getURL() {
        return getNativeURL(key);
    }

    public boolean isOneTimeRead() {
        return nativeIsOneTimeRead(key);
    }

    public native void open(String url, String key) throws IOException;

    public native int readNative(byte[] buf, String key) throws IOException;

    public native void nativeClose(String key) throws IOException;

    public native int nativeGetErrorCode(String key);

    public native String getNativeURL(String key);

    public native boolean nativeIsOneTimeRead(String key);
}
