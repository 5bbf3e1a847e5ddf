// Decrypted bytes of an SSL socket. A read gives what one record holds without waiting for more;
// the end of the connection reads as -1.
package tarvex.security.ssl;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;

public class TarvexSSLSocketInputStream extends InputStream {
    private final TarvexSSLSocketImpl socket;

    TarvexSSLSocketInputStream(TarvexSSLSocketImpl socket) {
        this.socket = socket;
    }

    @Override
    public int read(byte[] dst, int off, int len) throws IOException {
        try {
            return len == 0 ? 0 : sslInputStreamRead(dst, off, len, socket.ssl_context, socket);
        } catch (EOFException e) {
            return -1;
        }
    }

    @Override
    public int read() throws IOException {
        byte[] one = new byte[1];
        int n;
        do {
            n = read(one, 0, 1);
        } while (n == 0);
        return n < 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int available() throws IOException {
        return socket.sslDataAvailable(socket.ssl_context);
    }

    public native int sslInputStreamRead(byte[] dst, int off, int len, byte[] ctx, Object socket)
            throws IOException;
}
