// The negotiated state of an SSL socket, read from its native context.
package tarvex.security.ssl;

import java.io.IOException;

public class TarvexSSLSession {
    private final TarvexSSLSocketImpl socket;

    TarvexSSLSession(TarvexSSLSocketImpl socket) {
        this.socket = socket;
    }

    public String getCipherSuite() throws IOException {
        return getNegotiatedCipherSuite(socket.ssl_context);
    }

    public String getProtocol() throws IOException {
        return getNegotiatedVer(socket.ssl_context);
    }

    public native String getNegotiatedCipherSuite(byte[] ctx) throws IOException;

    public native String getNegotiatedVer(byte[] ctx) throws IOException;

    public native int getNumOfPeerCerts(byte[] ctx) throws IOException;

    // The DER of the peer chain's certificate at a 1-based place: 1 is the top of the chain, the
    // last the peer's own certificate.
    public native byte[] getPeerCertChain(byte[] ctx, int index) throws IOException;
}
