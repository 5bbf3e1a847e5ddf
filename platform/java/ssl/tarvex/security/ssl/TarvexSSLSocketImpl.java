// An SSL socket whose protocol state lives in libfernssl: a plain socket under it, registered in
// TarvexSSLSocketTable, and the natives that make, configure, run and free the native context.
package tarvex.security.ssl;

import java.io.IOException;
import java.net.Socket;
import java.nio.charset.StandardCharsets;

public class TarvexSSLSocketImpl {
    static {
        System.loadLibrary("fernssl");
    }

    byte[] ssl_context;
    private final Socket socket;
    private final int number;
    private final Object monitor = new Object();

    // Wraps a connected socket. peerHost names the server a client expects (and is checked against
    // its certificate); the server side passes null.
    public TarvexSSLSocketImpl(Socket socket, String peerHost) throws IOException {
        this.socket = socket;
        this.number = TarvexSSLSocketTable.register(socket);
        try {
            initSSLContextNative(peerHost == null ? null : peerHost.getBytes(StandardCharsets.US_ASCII),
                                 socket.getPort(), monitor, number);
        } catch (RuntimeException | IOException e) {
            TarvexSSLSocketTable.remove(number);
            throw e;
        }
    }

    public int socketNumber() {
        return number;
    }

    public Socket socket() {
        return socket;
    }

    public byte[] context() {
        return ssl_context;
    }

    public void startHandshake() throws IOException {
        startHandshake(ssl_context);
    }

    public TarvexSSLSocketInputStream getInputStream() {
        return new TarvexSSLSocketInputStream(this);
    }

    public TarvexSSLSocketOutputStream getOutputStream() {
        return new TarvexSSLSocketOutputStream(this);
    }

    public TarvexSSLSession getSession() {
        return new TarvexSSLSession(this);
    }

    // Frees the native context and closes the socket; the handle is dropped.
    public void close() throws IOException {
        freeSSLContext(ssl_context);
        ssl_context = null;
        TarvexSSLSocketTable.remove(number);
        socket.close();
    }

    native void initSSLContextNative(byte[] peerHost, int port, Object monitor, int socketNumber)
            throws IOException;

    public native void freeSSLContext(byte[] ctx);

    public native void setSSLProtocolVersion(byte[] ctx, int version);

    public native void setUseServerMode(byte[] ctx) throws IOException;

    public native void setNeedClientAuth(byte[] ctx, boolean need) throws IOException;

    public native void setAuthOption();

    public native void setCheckTrustPoints(byte[] ctx, boolean check) throws IOException;

    public native int setCipherList(byte[] ctx, byte[][] names) throws IOException;

    public native String[] getEnabledCipherSuites(byte[] ctx) throws IOException;

    public native void setDHParam(byte[] ctx);

    public native int setTrustpoints(byte[] ctx, byte[][] derCerts) throws IOException;

    public native void setCertificate(byte[] ctx, byte[][] derChain, Object unused, int verify)
            throws IOException;

    public native void setPrivateKey(byte[] ctx, byte[] key, String password) throws IOException;

    public native Object[] addCertList(byte[] ctx, Object[] list, Object element);

    public native int sslDataAvailable(byte[] ctx) throws IOException;

    public native void startHandshake(byte[] ctx) throws IOException;

    public native boolean nativeIsDomesticLib();
}
