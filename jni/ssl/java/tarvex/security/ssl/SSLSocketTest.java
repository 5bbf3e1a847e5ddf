// SSL sockets of the natives against the JDK's own SSL server sockets on 127.0.0.1 and against
// each other: echo in TLS 1.3 and 1.2, the negotiated names, the peer chain, refused servers, keys
// with and without a password, the callback table with a fault-injecting socket, timeouts, full
// duplex, the cipher lists, freed contexts and hostile peers. Prints its pass and fail counts and
// exits non-zero on any failure.
package tarvex.security.ssl;

import static tarvex.security.ssl.Checks.check;

import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import javax.net.ssl.SSLException;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;

public final class SSLSocketTest {
    private static final ExecutorService pool = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r);
        t.setDaemon(true);
        return t;
    });

    private SSLSocketTest() {}

    static <T> Future<T> background(Callable<T> task) {
        return pool.submit(task);
    }

    static byte[] readFully(InputStream in, int n) throws IOException {
        byte[] out = new byte[n];
        int got = 0;
        while (got < n) {
            int r = in.read(out, got, n - got);
            if (r < 0) {
                throw new EOFException("short");
            }
            got += r;
        }
        return out;
    }

    // A JDK server that echoes n bytes on one connection, then closes it (sending close_notify).
    static Future<String> jdkEcho(SSLServerSocket server, int n) {
        return background(() -> {
            try (SSLSocket s = (SSLSocket) server.accept()) {
                s.setSoTimeout(20000);
                byte[] data = readFully(s.getInputStream(), n);
                s.getOutputStream().write(data);
                s.getOutputStream().flush();
                return s.getSession().getCipherSuite();
            }
        });
    }

    // Waits for a JDK server whose handshake the client refused: it fails, seeing the alert or the
    // connection end.
    static void refusedByPeer(Future<?> served) throws Exception {
        try {
            served.get(20, TimeUnit.SECONDS);
        } catch (java.util.concurrent.ExecutionException expected) {
            // the refusal, as the server saw it
        }
    }

    // The client's handshake with a JDK server fails with the expected text; the socket is closed
    // and the server's side waited for.
    static void expectRefused(TarvexSSLSocketImpl ssl, Future<?> served, String expected, String what)
            throws Exception {
        try {
            ssl.startHandshake();
            check(false, what + " is refused");
        } catch (SSLException e) {
            check(expected.equals(e.getMessage()), message(what, e));
        }
        ssl.close();
        refusedByPeer(served);
    }

    static String message(String what, Throwable t) {
        return what + " (got " + t + ")";
    }

    private static void echoWithJdk() throws Exception {
        for (String protocol : new String[] {"TLSv1.3", "TLSv1.2"}) {
            try (SSLServerSocket server = TestPeers.jdkServer(protocol)) {
                Future<String> served = jdkEcho(server, 5);
                TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "localhost", "root.der");
                ssl.startHandshake();
                ssl.getOutputStream().write("hello".getBytes(StandardCharsets.US_ASCII));
                byte[] back = readFully(ssl.getInputStream(), 5);
                check("hello".equals(new String(back, StandardCharsets.US_ASCII)), protocol + ": echo");
                TarvexSSLSession session = ssl.getSession();
                String ours = session.getCipherSuite();
                String version = protocol.equals("TLSv1.3") ? "TLS_Version_1_3" : "TLS_Version_1_2";
                check(version.equals(session.getProtocol()), protocol + ": version name " + session.getProtocol());
                byte[] ctx = ssl.context();
                check(session.getNumOfPeerCerts(ctx) == 3, protocol + ": three peer certificates");
                check(Arrays.equals(TestPeers.read("root.der"), session.getPeerCertChain(ctx, 1)),
                      protocol + ": 1 is the top of the chain");
                check(Arrays.equals(session.getPeerCertChain(ctx, 0), session.getPeerCertChain(ctx, 1)),
                      protocol + ": 0 counts as 1");
                check(Arrays.equals(TestPeers.read("leaf.der"), session.getPeerCertChain(ctx, 3)),
                      protocol + ": the last is the server's own");
                try {
                    session.getPeerCertChain(ctx, 4);
                    check(false, protocol + ": past the chain's end is refused");
                } catch (SSLException e) {
                    check("Peer certificate chain not available".equals(e.getMessage()),
                          message("past the chain's end", e));
                }
                // The server closed with close_notify.
                try {
                    ssl.getInputStream().sslInputStreamRead(new byte[10], 0, 10, ctx, ssl);
                    check(false, protocol + ": close_notify ends the stream");
                } catch (EOFException e) {
                    check("connection closed in stream read".equals(e.getMessage()), message("close_notify", e));
                }
                check(ssl.getInputStream().read() == -1, protocol + ": the stream reads -1 at its end");
                ssl.close(); // answers the server's close_notify
                String suite = served.get(20, TimeUnit.SECONDS);
                check(suite.equals(ours), protocol + ": the suite is the server's " + suite + " (got " + ours + ")");
            }
        }
    }

    // A server with the leaf's chain whose own certificate has a signature that does not verify.
    static javax.net.ssl.SSLContext badSignature() throws Exception {
        byte[] leaf = TestPeers.read("leaf.der").clone();
        leaf[leaf.length - 1] ^= 0x01; // the signature's last byte
        return TestPeers.jdkContext("RSA", "leaf-pkcs8.der", new byte[][] {leaf, TestPeers.read("inter.der")}, null);
    }

    // Servers the client refuses, each with the error that names why. A client told no host name
    // cannot check the server's name at all, so it refuses every server.
    private static void refusedServers() throws Exception {
        javax.net.ssl.SSLContext leaf = TestPeers.jdkContext(null);
        Object[][] cases = {
            {"untrusted server", "localhost", null, "SSL handshake failed: X509CertChainInvalidErr", leaf},
            {"another root", "localhost", "long.der", "SSL handshake failed: X509CertChainInvalidErr", leaf},
            {"host-name mismatch", "other.example", "root.der", "SSL handshake failed: X509NamesNotEqualErr", leaf},
            {"no host name", null, "root.der", "SSL handshake failed: X509NamesNotEqualErr", leaf},
            {"an empty host name", "", "root.der", "SSL handshake failed: X509NamesNotEqualErr", leaf},
            {"a signature that does not verify", "localhost", "root.der",
             "SSL handshake failed: X509CertSignatureInvalidErr", badSignature()},
            {"a 1024-bit server key", "localhost", "root.der",
             "SSL handshake failed: X509CertChainInvalidErr: key too small: the server's certificate has a "
                     + "1024-bit RSA key",
             TestPeers.jdkContext("RSA", "small-pkcs8.der",
                                  new byte[][] {TestPeers.read("small.der"), TestPeers.read("inter.der")}, null)},
            {"a SHA-1 signed server certificate", "localhost", "root.der",
             "SSL handshake failed: X509CertChainInvalidErr: weak signature: the server's certificate is signed "
                     + "with sha1WithRSAEncryption",
             TestPeers.jdkContext("RSA", "leaf-pkcs8.der",
                                  new byte[][] {TestPeers.read("sha1leaf.der"), TestPeers.read("inter.der")}, null,
                                  "SunX509")},
        };
        for (Object[] c : cases) {
            String what = (String) c[0];
            try (SSLServerSocket server = TestPeers.jdkServer((javax.net.ssl.SSLContext) c[4])) {
                Future<String> served = jdkEcho(server, 1);
                TarvexSSLSocketImpl ssl = c[2] == null
                                                  ? TestPeers.client(server.getLocalPort(), (String) c[1])
                                                  : TestPeers.client(server.getLocalPort(), (String) c[1], (String) c[2]);
                expectRefused(ssl, served, (String) c[3], what);
            }
        }
    }

    // Without trust-point checks the server is still verified: an untrusted one is still refused.
    private static void trustChecksStayOn() throws Exception {
        try (SSLServerSocket server = TestPeers.jdkServer()) {
            Future<String> served = jdkEcho(server, 1);
            TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "localhost", "long.der");
            ssl.setCheckTrustPoints(ssl.context(), false);
            expectRefused(ssl, served, "SSL handshake failed: X509CertChainInvalidErr",
                          "without trust-point checks an untrusted server");
        }
    }

    // A native server that asks for a client certificate: a client with one is let in and its
    // chain read; a client without one is refused, and both ends say why. In TLS 1.3 the client's
    // handshake ends before the server's verdict, which its first read then meets; in TLS 1.2 the
    // client's handshake meets it.
    private static void clientAuthentication() throws Exception {
        String refused = "SSL handshake failed: SSLProtocolErr: no client certificate: the server asks for one and "
                + "the client sent none";
        String unsent = "no client certificate: the server asks for one and the client sent none; the peer sent the "
                + "alert ";
        // what, the client's suite (null: any), whether it has a certificate, what the server and the
        // client end with (null: no error)
        String[][] cases = {
            {"TLS 1.3 with a client certificate", null, "yes", "3 peer certificates", null},
            {"TLS 1.3 without one", null, "no", refused,
             "Read error in stream read: " + unsent + "\"certificate required\""},
            {"TLS 1.2 without one", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "no", refused,
             "SSL handshake failed: SSLFatalAlert: " + unsent + "\"handshake failure\""},
        };
        for (String[] c : cases) {
            boolean withCertificate = c[2].equals("yes");
            try (ServerSocket listener = TestPeers.plainServer()) {
                Future<String> served = background(() -> {
                    TarvexSSLSocketImpl ssl = TestPeers.server(listener.accept(), "leaf-pkcs8.der", null);
                    ssl.setNeedClientAuth(ssl.context(), true);
                    ssl.setTrustpoints(ssl.context(), new byte[][] {TestPeers.read("root.der")});
                    try {
                        ssl.startHandshake();
                        return ssl.getSession().getNumOfPeerCerts(ssl.context()) + " peer certificates";
                    } catch (SSLException e) {
                        return e.getMessage();
                    } finally {
                        ssl.close();
                    }
                });
                TarvexSSLSocketImpl client = TestPeers.client(listener.getLocalPort(), "localhost", "root.der");
                if (c[1] != null) {
                    client.setCipherList(client.context(), new byte[][] {c[1].getBytes(StandardCharsets.US_ASCII)});
                }
                if (withCertificate) {
                    client.setCertificate(client.context(),
                                          new byte[][] {TestPeers.read("client.der"), TestPeers.read("inter.der")},
                                          null, 0);
                    client.setPrivateKey(client.context(), TestPeers.read("client-pkcs8.der"), null);
                }
                String clientSaw = null;
                try {
                    client.startHandshake();
                    client.getInputStream().read(new byte[1], 0, 1);
                } catch (IOException e) {
                    clientSaw = e.getMessage();
                }
                String got = served.get(20, TimeUnit.SECONDS);
                check(c[3].equals(got), c[0] + ": the server ends with " + c[3] + " (" + got + ")");
                if (c[4] != null) {
                    check(c[4].equals(clientSaw), c[0] + ": the client ends with " + c[4] + " (" + clientSaw + ")");
                }
                client.close();
            }
        }
    }

    // Both ends through the natives: the server with the leaf's key as PKCS #8 and as a PKCS #5
    // encrypted key with its password.
    private static void bothEndsNative() throws Exception {
        String[][] keys = {{"leaf-pkcs8.der", null}, {"leaf-pbe.der", "secret"}, {"leaf-pkcs1.der", null}};
        for (String[] key : keys) {
            try (ServerSocket listener = TestPeers.plainServer()) {
                Future<String> served = background(() -> {
                    TarvexSSLSocketImpl ssl = TestPeers.server(listener.accept(), key[0], key[1]);
                    ssl.startHandshake();
                    byte[] got = readFully(ssl.getInputStream(), 4);
                    ssl.getOutputStream().write(got);
                    String suite = ssl.getSession().getCipherSuite();
                    ssl.close();
                    return suite;
                });
                TarvexSSLSocketImpl client = TestPeers.client(listener.getLocalPort(), "localhost", "root.der");
                client.startHandshake();
                client.getOutputStream().write("ping".getBytes(StandardCharsets.US_ASCII));
                check("ping".equals(new String(readFully(client.getInputStream(), 4), StandardCharsets.US_ASCII)),
                      key[0] + ": echo between two native ends");
                check(served.get(20, TimeUnit.SECONDS).equals(client.getSession().getCipherSuite()),
                      key[0] + ": both ends name the same suite");
                client.close();
            }
        }
        try (ServerSocket listener = TestPeers.plainServer()) {
            Future<Boolean> refused = background(() -> {
                try {
                    TestPeers.server(listener.accept(), "leaf-pbe.der", "wrong");
                    return false;
                } catch (SSLException e) {
                    return ("Private key set to ssl context failed: wrong password: the key does not decrypt "
                            + "with it").equals(e.getMessage());
                }
            });
            Socket s = new Socket(listener.getInetAddress(), listener.getLocalPort());
            check(refused.get(20, TimeUnit.SECONDS), "a wrong password is refused");
            s.close();
        }
    }

    // A JDK server that sends what it is given on request and stays until told.
    static final class Scripted implements AutoCloseable {
        final SSLServerSocket server;
        final Future<SSLSocket> accepted;
        final TarvexSSLSocketImpl client;
        final SSLSocket peer;

        Scripted() throws Exception {
            server = TestPeers.jdkServer();
            accepted = background(() -> {
                SSLSocket s = (SSLSocket) server.accept();
                s.setSoTimeout(20000);
                s.startHandshake();
                return s;
            });
            client = TestPeers.client(server.getLocalPort(), "localhost", "root.der");
            client.startHandshake();
            peer = accepted.get(20, TimeUnit.SECONDS);
            TarvexSSLSocketTable.record(client.socketNumber(), true);
        }

        void send(byte[] data) throws IOException {
            peer.getOutputStream().write(data);
            peer.getOutputStream().flush();
        }

        int number() {
            return client.socketNumber();
        }

        @Override
        public void close() throws IOException {
            client.close();
            peer.close();
            server.close();
        }
    }

    // Gives each read of the socket the count the script names (a value past the bytes asked is
    // cut to them), 0 meaning "throw a timeout", then passes through.
    static TarvexSSLSocketTable.Fault script(int number, int... counts) {
        int[] next = {0};
        return new TarvexSSLSocketTable.Fault() {
            @Override
            public Integer onRead(byte[] buf, int off, int max) throws IOException {
                if (next[0] >= counts.length) {
                    return null;
                }
                int c = counts[next[0]++];
                if (c == 0) {
                    throw TarvexSSLSocketTable.timeout(0);
                }
                if (c < 0) {
                    return -1;
                }
                return TarvexSSLSocketTable.readThrough(number, buf, off, Math.min(c, max));
            }

            @Override
            public boolean onWrite(byte[] buf, int off, int len) {
                return false;
            }
        };
    }

    private static void callbackTable() throws Exception {
        byte[] hello = "hello".getBytes(StandardCharsets.US_ASCII);
        try (Scripted s = new Scripted()) {
            // 5 bytes asked, given as 2 then 3.
            s.send(hello);
            List<Integer> before = TarvexSSLSocketTable.reads(s.number());
            TarvexSSLSocketTable.setFault(s.number(), script(s.number(), 2));
            byte[] got = readFully(s.client.getInputStream(), 5);
            List<Integer> asked = TarvexSSLSocketTable.reads(s.number()).subList(before.size(),
                    TarvexSSLSocketTable.reads(s.number()).size());
            check(Arrays.equals(hello, got), "a header given as 2 then 3 bytes still reads");
            int at = asked.indexOf(5);
            check(at >= 0 && asked.size() > at + 1 && asked.get(at + 1) == 3,
                  "the rest of the header is asked for after 2 bytes " + asked);
            TarvexSSLSocketTable.setFault(s.number(), null);

            // Only whole records are asked: each header read of 5 is followed by its body's length.
            int[] lengths = {1, 100, 1000, 20000};
            for (int n : lengths) {
                s.send(new byte[n]);
            }
            int total = 0;
            for (int n : lengths) {
                total += n;
            }
            int mark = TarvexSSLSocketTable.reads(s.number()).size();
            readFully(s.client.getInputStream(), total);
            List<Integer> all = TarvexSSLSocketTable.reads(s.number());
            boolean exact = true;
            for (int i = mark; i < all.size(); i += 2) {
                exact &= all.get(i) == 5 && i + 1 < all.size() && all.get(i + 1) <= 16384 + 2048;
            }
            check(exact, "reads ask for a header, then one record's body " + all.subList(mark, all.size()));

            // A read of n with 100 bytes buffered gives them at once.
            s.send(new byte[100]);
            byte[] buf = new byte[1000];
            int first = s.client.getInputStream().read(buf, 0, 1);
            int rest = s.client.getInputStream().read(buf, 0, 1000);
            check(first == 1 && rest == 99, "100 buffered bytes come at once: " + first + " then " + rest);
            check(s.client.getInputStream().available() == 0, "nothing is left buffered");
            check(s.client.getInputStream().read(buf, 0, 0) == 0, "a 0-length read gives 0");
            check(s.client.getInputStream().sslInputStreamRead(buf, 0, 0, s.client.context(), s.client) == 0,
                  "the native's 0-length read gives 0");

            // A timeout before any byte, and one after 2 bytes of a header: nothing is lost.
            for (int[] counts : new int[][] {{0}, {2, 0}}) {
                s.send(hello);
                TarvexSSLSocketTable.setFault(s.number(), script(s.number(), counts));
                try {
                    s.client.getInputStream().read(buf, 0, 5);
                    check(false, "a timeout interrupts the read " + Arrays.toString(counts));
                } catch (InterruptedIOException e) {
                    check("timeout in stream read".equals(e.getMessage()), message("timeout", e));
                }
                TarvexSSLSocketTable.setFault(s.number(), null);
                check(Arrays.equals(hello, readFully(s.client.getInputStream(), 5)),
                      "no byte is lost by a timeout " + Arrays.toString(counts));
            }

            // A real socket timeout, then the data.
            s.client.socket().setSoTimeout(200);
            try {
                s.client.getInputStream().read(buf, 0, 10);
                check(false, "the socket's timeout ends a read");
            } catch (InterruptedIOException e) {
                check("timeout in stream read".equals(e.getMessage()), message("socket timeout", e));
            }
            s.client.socket().setSoTimeout(20000);
            s.send(hello);
            check(Arrays.equals(hello, readFully(s.client.getInputStream(), 5)), "data after a timeout arrives");

            // A write that throws ends the write with an error.
            TarvexSSLSocketTable.setFault(s.number(), new TarvexSSLSocketTable.Fault() {
                @Override
                public Integer onRead(byte[] b, int off, int max) {
                    return null;
                }

                @Override
                public boolean onWrite(byte[] b, int off, int len) throws IOException {
                    throw new IOException("broken pipe");
                }
            });
            try {
                s.client.getOutputStream().write(hello);
                check(false, "a throwing write fails");
            } catch (SSLException e) {
                check("Write error in stream write".equals(e.getMessage()), message("throwing write", e));
            }
            TarvexSSLSocketTable.setFault(s.number(), null);
        }
        // -1 at once: the read fails as a closed socket, not as close_notify.
        try (Scripted s = new Scripted()) {
            TarvexSSLSocketTable.setFault(s.number(), script(s.number(), -1));
            try {
                s.client.getInputStream().read(new byte[5], 0, 5);
                check(false, "-1 first fails the read");
            } catch (SSLException e) {
                check("Read error in stream read".equals(e.getMessage()), message("-1 first", e));
            }
        }
    }

    private static void timeoutsAndDuplex() throws Exception {
        // A server that accepts and never answers: the handshake ends with the socket's timeout.
        try (ServerSocket silent = TestPeers.plainServer()) {
            Future<Socket> held = background(silent::accept);
            TarvexSSLSocketImpl ssl = TestPeers.client(silent.getLocalPort(), "localhost", "root.der");
            ssl.socket().setSoTimeout(300);
            long start = System.nanoTime();
            try {
                ssl.startHandshake();
                check(false, "a stalled handshake ends");
            } catch (InterruptedIOException e) {
                check("timeout in ssl handshake".equals(e.getMessage()), message("stalled handshake", e));
            }
            check(System.nanoTime() - start < TimeUnit.SECONDS.toNanos(15), "the stall ends by the timeout");
            ssl.close();
            held.get(20, TimeUnit.SECONDS).close();
        }
        // A reader and a writer thread on one socket, against an echoing JDK server.
        int n = 4 << 20;
        try (SSLServerSocket server = TestPeers.jdkServer()) {
            Future<Void> echo = background(() -> {
                try (SSLSocket s = (SSLSocket) server.accept()) {
                    InputStream in = s.getInputStream();
                    OutputStream out = s.getOutputStream();
                    byte[] buf = new byte[65536];
                    int left = n;
                    while (left > 0) {
                        int r = in.read(buf, 0, Math.min(buf.length, left));
                        if (r < 0) {
                            break;
                        }
                        out.write(buf, 0, r);
                        left -= r;
                    }
                    out.flush();
                }
                return null;
            });
            TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "localhost", "root.der");
            ssl.startHandshake();
            byte[] data = new byte[n];
            new java.util.Random(7).nextBytes(data);
            Future<Void> writer = background(() -> {
                for (int off = 0; off < n; off += 100000) {
                    ssl.getOutputStream().write(data, off, Math.min(100000, n - off));
                }
                return null;
            });
            byte[] back = readFully(ssl.getInputStream(), n);
            writer.get(60, TimeUnit.SECONDS);
            echo.get(60, TimeUnit.SECONDS);
            check(Arrays.equals(data, back), "full duplex: 4 MB written and read at once come back whole");
            ssl.close();
        }
    }

    private static void lists() throws Exception {
        try (ServerSocket listener = TestPeers.plainServer()) {
            Socket plain = new Socket(listener.getInetAddress(), listener.getLocalPort());
            TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(plain, "localhost");
            byte[] ctx = ssl.context();
            byte[] rc4 = "SSL_RSA_WITH_RC4_128_MD5".getBytes(StandardCharsets.US_ASCII);
            byte[] gcm = "TLS_AES_128_GCM_SHA256".getBytes(StandardCharsets.US_ASCII);
            check(ssl.getEnabledCipherSuites(ctx).length == 24, "all known suites are enabled at first");
            check(ssl.setCipherList(ctx, new byte[][] {"SSL_RSA_WITH_RC4_128".getBytes(StandardCharsets.US_ASCII),
                                                       "SSL_RSA_WITH_RC4_128_MD5X".getBytes(StandardCharsets.US_ASCII)})
                          == 2
                      && ssl.getEnabledCipherSuites(ctx).length == 0,
                  "a prefix, or a name with more after it, is unknown");
            check(Arrays.equals(new String[] {"SSL_RSA_WITH_RC4_128_MD5", "SSL_RSA_WITH_RC4_128_MD5"},
                                (ssl.setCipherList(ctx, new byte[][] {rc4, rc4}) == 2 ? ssl.getEnabledCipherSuites(ctx)
                                                                                     : null)),
                  "a repeated name gives two entries");
            ssl.setCipherList(ctx, new byte[][] {gcm});
            check(Arrays.equals(new String[] {"TLS_AES_128_GCM_SHA256"}, ssl.getEnabledCipherSuites(ctx)),
                  "a second list replaces the first");
            Object e = "e";
            check(Arrays.equals(new Object[] {e}, ssl.addCertList(ctx, null, e)), "addCertList(null, e) gives [e]");
            check(Arrays.equals(new Object[] {"a", e}, ssl.addCertList(ctx, new Object[] {"a"}, e)),
                  "addCertList appends");
            check(ssl.nativeIsDomesticLib(), "the library says it is domestic");
            ssl.setDHParam(ctx); // the built-in group installs without a word
            try {
                ssl.setSSLProtocolVersion(ctx, 0x300);
                check(false, "SSL 3.0 is refused");
            } catch (NullPointerException ex) {
                check("SSL protocol version set fail".equals(ex.getMessage()), message("SSL 3.0", ex));
            }
            try {
                ssl.setCipherList(ctx, null);
                check(false, "a null list is refused");
            } catch (NullPointerException ex) {
                check("SSL cipher list null".equals(ex.getMessage()), message("null list", ex));
            }
            ssl.close();
            check(ssl.context() == null, "close drops the handle");
            String[] failures = new String[5];
            try {
                ssl.startHandshake(ctx);
            } catch (NullPointerException ex) {
                failures[0] = ex.getMessage();
            }
            try {
                ssl.setCipherList(ctx, new byte[][] {gcm});
            } catch (NullPointerException ex) {
                failures[1] = ex.getMessage();
            }
            try {
                ssl.addCertList(ctx, null, e);
            } catch (NullPointerException ex) {
                failures[2] = ex.getMessage();
            }
            try {
                ssl.getInputStream().sslInputStreamRead(new byte[1], 0, 1, ctx, ssl);
            } catch (NullPointerException ex) {
                failures[3] = ex.getMessage();
            }
            try {
                ssl.getOutputStream().sslOutputStreamWrite(new byte[1], 0, 1, ctx);
            } catch (NullPointerException ex) {
                failures[4] = ex.getMessage();
            }
            check(Arrays.equals(new String[] {"SSL context null in ssl handshake",
                                              "SSL context null in setting cipher list",
                                              "SSL context null in adding cert list", "SSL context null in stream read",
                                              "SSL context null in output stream write"},
                                failures),
                  "a freed context is refused " + Arrays.toString(failures));
            try {
                ssl.setDHParam(ctx);
                check(false, "a freed context takes no group");
            } catch (NullPointerException ex) {
                check("Set DH param failed for null ssl context".equals(ex.getMessage()), message("setDHParam", ex));
            }
            ssl.freeSSLContext(ctx); // a second free does nothing
            byte[] forged = {1, 2, 3, 4};
            try {
                ssl.startHandshake(forged);
                check(false, "a forged handle is refused");
            } catch (NullPointerException ex) {
                check(true, "a forged handle is refused");
            }
        }
        // Old names alone make the handshake fail visibly.
        try (SSLServerSocket server = TestPeers.jdkServer()) {
            Future<String> served = jdkEcho(server, 1);
            TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "localhost", "root.der");
            byte[] rc4 = "SSL_RSA_WITH_RC4_128_MD5".getBytes(StandardCharsets.US_ASCII);
            ssl.setCipherList(ssl.context(), new byte[][] {rc4});
            try {
                ssl.startHandshake();
                check(false, "old suites alone are not negotiated");
            } catch (SSLException ex) {
                check("SSL handshake failed: SSLNegotiationErr".equals(ex.getMessage()), message("old suites", ex));
            }
            ssl.close();
            refusedByPeer(served);
        }
    }

    // Peers that send garbage, a truncated record, or 100,000 tiny records.
    private static void hostilePeers() throws Exception {
        Object[][] cases = {
            {"garbage", new byte[] {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}},
            {"truncated record", new byte[] {0x16, 0x03, 0x03, 0x00, 0x64, 0x01, 0x02}},
        };
        for (Object[] c : cases) {
            try (ServerSocket listener = TestPeers.plainServer()) {
                Future<Void> peer = background(() -> {
                    try (Socket s = listener.accept()) {
                        s.getOutputStream().write((byte[]) c[1]);
                        s.shutdownOutput();
                        s.setSoTimeout(20000);
                        while (s.getInputStream().read() >= 0) {
                            // drain the client hello
                        }
                    }
                    return null;
                });
                TarvexSSLSocketImpl ssl = TestPeers.client(listener.getLocalPort(), "localhost", "root.der");
                try {
                    ssl.startHandshake();
                    check(false, c[0] + " fails the handshake");
                } catch (SSLException ex) {
                    check(ex.getMessage().startsWith("SSL handshake failed"), message((String) c[0], ex));
                }
                ssl.close();
                peer.get(20, TimeUnit.SECONDS);
            }
        }
        try (Scripted s = new Scripted()) {
            int n = 100000;
            Future<Void> sender = background(() -> {
                OutputStream out = s.peer.getOutputStream();
                for (int i = 0; i < n; i++) {
                    out.write(i & 0x7F);
                }
                out.flush();
                return null;
            });
            byte[] got = readFully(s.client.getInputStream(), n);
            sender.get(60, TimeUnit.SECONDS);
            boolean ok = true;
            for (int i = 0; i < n; i++) {
                ok &= got[i] == (byte) (i & 0x7F);
            }
            check(ok, "100,000 one-byte records arrive in order");
        }
    }

    // A peer that speaks HTTP in plain text where TLS is expected, on either side: a client of the
    // natives that reaches a plain-text HTTP server (which answers its hello with a 400), and a server
    // of the natives that a plain-text HTTP client asks for a page. Each end says why it failed.
    private static void plainHttpPeers() throws Exception {
        String expected = "SSL handshake failed: SSLProtocolErr: the peer does not speak TLS: it sent HTTP text";
        try (ServerSocket listener = TestPeers.plainServer()) {
            Future<Void> httpServer = background(() -> {
                try (Socket s = listener.accept()) {
                    s.setSoTimeout(20000);
                    s.getInputStream().read(); // the client's hello has come
                    s.getOutputStream().write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                                      .getBytes(StandardCharsets.US_ASCII));
                    s.shutdownOutput();
                    while (s.getInputStream().read() >= 0) {
                        // drain the rest of the hello
                    }
                }
                return null;
            });
            TarvexSSLSocketImpl ssl = TestPeers.client(listener.getLocalPort(), "localhost", "root.der");
            try {
                ssl.startHandshake();
                check(false, "a client at a plain-text HTTP server fails its handshake");
            } catch (SSLException e) {
                check(expected.equals(e.getMessage()), message("a client at a plain-text HTTP server", e));
            }
            ssl.close();
            httpServer.get(20, TimeUnit.SECONDS);
        }
        try (ServerSocket listener = TestPeers.plainServer()) {
            Future<String> served = background(() -> {
                TarvexSSLSocketImpl ssl = TestPeers.server(listener.accept(), "leaf-pkcs8.der", null);
                try {
                    ssl.startHandshake();
                    return "no failure";
                } catch (SSLException e) {
                    return e.getMessage();
                } finally {
                    ssl.close();
                }
            });
            try (Socket browser = new Socket(listener.getInetAddress(), listener.getLocalPort())) {
                browser.setSoTimeout(20000);
                browser.getOutputStream().write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
                String got = served.get(20, TimeUnit.SECONDS);
                check(expected.equals(got), "a server asked for a page in plain-text HTTP (got " + got + ")");
            }
        }
    }

    // With the name check switched off, a client without a host name connects and says on
    // System.err that it did not check the name; a host name given is still checked.
    private static void peerNameCheckOff() throws Exception {
        PrintStream err = System.err;
        ByteArrayOutputStream said = new ByteArrayOutputStream();
        System.setProperty("tarvex.security.ssl.peerNameCheck", "off");
        System.setErr(new PrintStream(said, true, StandardCharsets.UTF_8));
        try {
            try (SSLServerSocket server = TestPeers.jdkServer()) {
                Future<String> served = jdkEcho(server, 4);
                TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), null, "root.der");
                ssl.startHandshake();
                ssl.getOutputStream().write("ping".getBytes(StandardCharsets.US_ASCII));
                check("ping".equals(new String(readFully(ssl.getInputStream(), 4), StandardCharsets.US_ASCII)),
                      "without a host name and the name check off, the client connects");
                ssl.close();
                served.get(20, TimeUnit.SECONDS);
            }
            try (SSLServerSocket server = TestPeers.jdkServer()) {
                Future<String> served = jdkEcho(server, 1);
                TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "other.example", "root.der");
                expectRefused(ssl, served, "SSL handshake failed: X509NamesNotEqualErr",
                              "with the name check off, a wrong host name given");
            }
        } finally {
            System.setErr(err);
            System.clearProperty("tarvex.security.ssl.peerNameCheck");
        }
        String log = said.toString(StandardCharsets.UTF_8);
        check(log.contains("the server's certificate is not checked against a host name"),
              "the skipped name check is logged: " + log);
        check(log.indexOf("not checked against a host name") == log.lastIndexOf("not checked against a host name"),
              "it is logged once, for the socket without a host name: " + log);
    }

    interface Call {
        void run() throws Exception;
    }

    // Keys are RSA keys: an ECDSA or DSA trust point, an ECDSA certificate or private key of its own
    // is refused with its key type named. A server elsewhere with an ECDSA key is spoken to in TLS
    // 1.3 and 1.2 alike.
    private static void keyTypes() throws Exception {
        String only = " keys are not supported, only RSA keys";
        try (ServerSocket listener = TestPeers.plainServer()) {
            Socket plain = new Socket(listener.getInetAddress(), listener.getLocalPort());
            TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(plain, null);
            byte[] ctx = ssl.context();
            ssl.setUseServerMode(ctx);
            Object[][] cases = {
                {"an ECDSA trust point", (Call) () -> ssl.setTrustpoints(ctx, new byte[][] {TestPeers.read("ecroot.der")}),
                 "Failed set trust point in ssl context: EC" + only},
                {"a DSA trust point", (Call) () -> ssl.setTrustpoints(ctx, new byte[][] {TestPeers.read("dsa.der")}),
                 "Failed set trust point in ssl context: DSA" + only},
                {"an ECDSA certificate of its own",
                 (Call) () -> ssl.setCertificate(ctx, new byte[][] {TestPeers.read("ecleaf.der")}, null, 0),
                 "Certificate chain set to ssl context failed: EC" + only},
                {"an ECDSA private key", (Call) () -> ssl.setPrivateKey(ctx, TestPeers.read("ecleaf-pkcs8.der"), null),
                 "Private key set to ssl context failed: EC" + only},
            };
            for (Object[] c : cases) {
                try {
                    ((Call) c[1]).run();
                    check(false, c[0] + " is refused");
                } catch (SSLException e) {
                    check(c[2].equals(e.getMessage()), message((String) c[0], e));
                }
            }
            ssl.close();
        }
        javax.net.ssl.SSLContext ecdsa = TestPeers.jdkContext(
                "EC", "ecleaf-pkcs8.der", new byte[][] {TestPeers.read("ecleaf.der"), TestPeers.read("inter.der")}, null);
        for (String protocol : new String[] {"TLSv1.3", "TLSv1.2"}) {
            try (SSLServerSocket server = TestPeers.jdkServer(ecdsa, protocol)) {
                Future<String> served = jdkEcho(server, 5);
                TarvexSSLSocketImpl ssl = TestPeers.client(server.getLocalPort(), "localhost", "root.der");
                try {
                    ssl.startHandshake();
                    ssl.getOutputStream().write("hello".getBytes(StandardCharsets.US_ASCII));
                    check("hello".equals(new String(readFully(ssl.getInputStream(), 5), StandardCharsets.US_ASCII)),
                          protocol + ": echo with an ECDSA server");
                    check(Arrays.equals(TestPeers.read("ecleaf.der"), ssl.getSession().getPeerCertChain(ssl.context(), 3)),
                          protocol + ": the ECDSA server's own certificate ends its chain");
                    String suite = ssl.getSession().getCipherSuite();
                    check(protocol.equals("TLSv1.3") || suite.contains("ECDSA"), protocol + ": an ECDSA suite: " + suite);
                } catch (IOException e) {
                    check(false, message(protocol + ": an ECDSA server", e));
                }
                ssl.close();
                try {
                    served.get(20, TimeUnit.SECONDS);
                } catch (java.util.concurrent.ExecutionException e) {
                    check(false, message(protocol + ": the ECDSA server's side", e));
                }
            }
        }
    }

    // A DER element: the tag, a short length and the parts' bytes.
    static byte[] der(int tag, byte[]... parts) {
        ByteArrayOutputStream contents = new ByteArrayOutputStream();
        for (byte[] part : parts) {
            contents.writeBytes(part);
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(tag);
        out.write(contents.size());
        out.writeBytes(contents.toByteArray());
        return out.toByteArray();
    }

    // A PKCS #5 key whose iteration count is not a count from 1 to the limit is refused at once,
    // with the count's fault named (2^32-1 rounds would otherwise take about 20 minutes).
    private static void iterationLimit() throws Exception {
        byte[] pbeWithMD5AndDES = {0x06, 0x09, 0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x05, 0x03};
        String above = "PKCS #5 iteration count above the limit of 10000000";
        Object[][] cases = {
            {"2^32-1", new byte[] {0x00, (byte) 0xFF, (byte) 0xFF, (byte) 0xFF, (byte) 0xFF}, above},
            {"2^32", new byte[] {0x01, 0x00, 0x00, 0x00, 0x00}, above},
            {"2^64", new byte[] {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, above},
            {"0", new byte[] {0x00}, "PKCS #5 iteration count 0 is below 1"},
            {"-1", new byte[] {(byte) 0xFF}, "PKCS #5 iteration count -1 is below 1"},
        };
        try (ServerSocket listener = TestPeers.plainServer()) {
            Socket plain = new Socket(listener.getInetAddress(), listener.getLocalPort());
            TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(plain, null);
            ssl.setUseServerMode(ssl.context());
            for (Object[] c : cases) {
                byte[] count = der(0x02, (byte[]) c[1]);
                byte[] key = der(0x30, der(0x30, pbeWithMD5AndDES, der(0x30, der(0x04, new byte[8]), count)),
                                 der(0x04, new byte[64]));
                String what = "an iteration count of " + c[0];
                try {
                    ssl.setPrivateKey(ssl.context(), key, "secret");
                    check(false, what + " is refused");
                } catch (SSLException e) {
                    check(("Private key set to ssl context failed: " + c[2]).equals(e.getMessage()), message(what, e));
                }
            }
            ssl.close();
        }
    }

    // A peer that sends a byte every 2 s never lets the socket's 5 s timeout fire: the handshake's
    // own limit (4 s here) ends it, for good.
    private static void handshakeLimit() throws Exception {
        int body = 64;
        try (ServerSocket listener = TestPeers.plainServer()) {
            Future<Integer> trickle = background(() -> {
                try (Socket s = listener.accept()) {
                    OutputStream out = s.getOutputStream();
                    out.write(new byte[] {0x16, 0x03, 0x03, 0x00, (byte) body}); // a handshake record's header
                    out.flush();
                    int sent = 0;
                    try {
                        for (; sent < body; sent++) {
                            Thread.sleep(2000);
                            out.write(0);
                            out.flush();
                        }
                    } catch (IOException closed) {
                        // the client gave up
                    }
                    return sent;
                }
            });
            System.setProperty("tarvex.security.ssl.handshakeTimeLimit", "4");
            TarvexSSLSocketImpl ssl;
            try {
                ssl = TestPeers.client(listener.getLocalPort(), "localhost", "root.der");
            } finally {
                System.clearProperty("tarvex.security.ssl.handshakeTimeLimit");
            }
            ssl.socket().setSoTimeout(5000);
            String expected = "timeout in ssl handshake: it took longer than its limit of 4 s";
            for (String attempt : new String[] {"the first call", "a second call"}) {
                try {
                    ssl.startHandshake();
                    check(false, "a trickling peer's handshake ends: " + attempt);
                } catch (InterruptedIOException e) {
                    check(expected.equals(e.getMessage()), message("a trickling peer, " + attempt, e));
                }
            }
            ssl.close();
            int sent = trickle.get(200, TimeUnit.SECONDS);
            check(sent < body, "the handshake ended while the peer still sent (" + sent + " of " + body + " bytes)");
        }
    }

    // A socket of the natives made while tarvex.security.ssl.handshakeTimeLimit has the value.
    static TarvexSSLSocketImpl withLimit(String seconds, Callable<TarvexSSLSocketImpl> make) throws Exception {
        System.setProperty("tarvex.security.ssl.handshakeTimeLimit", seconds);
        try {
            return make.call();
        } finally {
            System.clearProperty("tarvex.security.ssl.handshakeTimeLimit");
        }
    }

    // A peer that connects and sends nothing holds neither a client nor a server past the
    // handshake's limit (1 s here), whether the socket has no timeout of its own (Java's default)
    // or a longer one than the limit.
    private static void silentPeers() throws Exception {
        String expected = "timeout in ssl handshake: it took longer than its limit of 1 s";
        for (boolean server : new boolean[] {false, true}) {
            for (int soTimeout : new int[] {0, 30000}) {
                String what = (server ? "a server" : "a client") + " with a socket timeout of " + soTimeout
                              + " ms before a silent peer";
                try (ServerSocket listener = TestPeers.plainServer()) {
                    Socket silent; // the silent peer's end, open until the case is over
                    TarvexSSLSocketImpl ssl;
                    if (server) {
                        silent = new Socket(listener.getInetAddress(), listener.getLocalPort());
                        Socket accepted = listener.accept();
                        ssl = withLimit("1", () -> TestPeers.server(accepted, "leaf-pkcs8.der", null));
                    } else {
                        Future<Socket> held = background(listener::accept);
                        ssl = withLimit("1", () -> TestPeers.client(listener.getLocalPort(), "localhost", "root.der"));
                        silent = held.get(20, TimeUnit.SECONDS);
                    }
                    ssl.socket().setSoTimeout(soTimeout);
                    long start = System.nanoTime();
                    Future<String> shaken = background(() -> {
                        try {
                            ssl.startHandshake();
                            return "no failure";
                        } catch (IOException e) {
                            return e.getMessage();
                        }
                    });
                    String got;
                    try {
                        got = shaken.get(20, TimeUnit.SECONDS);
                    } catch (java.util.concurrent.TimeoutException e) {
                        got = "still in the handshake after 20 s";
                        ssl.socket().close(); // ends the read it waits in
                        shaken.get(20, TimeUnit.SECONDS);
                    }
                    long took = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
                    check(expected.equals(got), what + ": " + got);
                    check(took < 15000, what + ": the handshake ends well before the socket's timeout (" + took
                                                + " ms)");
                    ssl.close();
                    silent.close();
                }
            }
        }
    }

    public static void main(String[] args) throws Exception {
        java.util.Map<String, Call> groups = new java.util.LinkedHashMap<>();
        groups.put("echo", SSLSocketTest::echoWithJdk);
        groups.put("refused", () -> {
            refusedServers();
            trustChecksStayOn();
            peerNameCheckOff();
        });
        groups.put("keys", () -> {
            bothEndsNative();
            clientAuthentication();
            keyTypes();
            iterationLimit();
        });
        groups.put("callbacks", SSLSocketTest::callbackTable);
        groups.put("timeouts", () -> {
            timeoutsAndDuplex();
            handshakeLimit();
            silentPeers();
        });
        groups.put("lists", SSLSocketTest::lists);
        groups.put("hostile", () -> {
            hostilePeers();
            plainHttpPeers();
        });
        // The groups named on the command line, else all of them.
        for (String name : args.length > 0 ? Arrays.asList(args) : List.copyOf(groups.keySet())) {
            Call group = groups.get(name);
            if (group == null) {
                check(false, "no test group " + name);
                continue;
            }
            group.run();
        }
        Checks.finish();
    }
}
