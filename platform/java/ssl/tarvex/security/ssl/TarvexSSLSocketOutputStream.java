// Bytes written to an SSL socket become records at once; nothing is buffered here.
package tarvex.security.ssl;

import java.io.IOException;
import java.io.OutputStream;

public class TarvexSSLSocketOutputStream extends OutputStream {
    private final TarvexSSLSocketImpl socket;

    TarvexSSLSocketOutputStream(TarvexSSLSocketImpl socket) {
        this.socket = socket;
    }

    @Override
    public void write(byte[] src, int off, int len) throws IOException {
        while (len > 0) {
            int taken = sslOutputStreamWrite(src, off, len, socket.ssl_context);
            if (taken <= 0) {
                throw new IOException("nothing written");
            }
            off += taken;
            len -= taken;
        }
    }

    @Override
    public void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
    }

    public native int sslOutputStreamWrite(byte[] src, int off, int len, byte[] ctx) throws IOException;
}
