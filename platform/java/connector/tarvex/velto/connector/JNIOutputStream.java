// The engine's output stream into a document of the local store through the native bridge. The
// document is emptied right after it is opened, so a shorter text never keeps an old tail.
package tarvex.velto.connector;

import java.io.IOException;
import java.io.OutputStream;

public class JNIOutputStream extends OutputStream {
    private final String key;

    public JNIOutputStream(String url) throws IOException {
        key = JNIStream.nextKey();
        open(url, key);
        emptyNative(key);
    }

    public String getKey() {
        return key;
    }

    @Override
    public void write(int b) throws IOException {
        writeNative(new byte[] {(byte) b}, key);
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
        writeNativeSection(b, key, off, len);
    }

    @Override
    public void close() throws IOException {
        nativeClose(key);
    }

    public native void open(String url, String key) throws IOException;

    public native int writeNative(byte[] buf, String key) throws IOException;

    public native int writeNativeSection(byte[] buf, String key, int offset, int length) throws IOException;

    public native void emptyNative(String key) throws IOException;

    public native void nativeClose(String key) throws IOException;
}
