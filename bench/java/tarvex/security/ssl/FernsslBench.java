// The SSL sockets of libfernssl against the JDK's own, both ends of each kind on 127.0.0.1 in this
// one virtual machine: the throughput of a 100 MB transfer and handshakes per second. Prints one
// "name value" line per measurement for bench_fernssl.
package tarvex.security.ssl;

import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManagerFactory;

public final class FernsslBench {
    private static final long BULK = 100L << 20;
    private static final int CHUNK = 64 << 10;
    private static final ExecutorService pool = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r);
        t.setDaemon(true);
        return t;
    });
    private static Path pki;

    private FernsslBench() {}

    static byte[] read(String name) throws Exception {
        return Files.readAllBytes(pki.resolve(name));
    }

    static Certificate cert(String name) throws Exception {
        return CertificateFactory.getInstance("X.509")
                .generateCertificate(new java.io.ByteArrayInputStream(read(name)));
    }

    static SSLContext jdkContext() throws Exception {
        KeyStore keys = KeyStore.getInstance("PKCS12");
        keys.load(null, null);
        PrivateKey key = KeyFactory.getInstance("RSA").generatePrivate(new PKCS8EncodedKeySpec(read("leaf-pkcs8.der")));
        keys.setKeyEntry("leaf", key, "pw".toCharArray(), new Certificate[] {cert("leaf.der"), cert("inter.der")});
        KeyManagerFactory kmf = KeyManagerFactory.getInstance("PKIX");
        kmf.init(keys, "pw".toCharArray());
        KeyStore trusted = KeyStore.getInstance("PKCS12");
        trusted.load(null, null);
        trusted.setCertificateEntry("root", cert("root.der"));
        TrustManagerFactory tmf = TrustManagerFactory.getInstance("PKIX");
        tmf.init(trusted);
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(kmf.getKeyManagers(), tmf.getTrustManagers(), null);
        return context;
    }

    // One kind of SSL socket: a client to the port, and the server side of an accepted socket.
    interface Kind {
        // Readies what n clients need that is not part of a handshake.
        default void prepare(int n) throws Exception {}

        Ends client(int port) throws Exception;

        Ends server(ServerSocket listener) throws Exception;
    }

    // The streams of one connected, shaken-hands SSL socket.
    interface Ends extends AutoCloseable {
        InputStream in() throws Exception;

        OutputStream out() throws Exception;

        @Override
        void close() throws Exception;
    }

    static Ends ends(TarvexSSLSocketImpl ssl) {
        return new Ends() {
            public InputStream in() {
                return ssl.getInputStream();
            }

            public OutputStream out() {
                return ssl.getOutputStream();
            }

            public void close() throws Exception {
                ssl.close();
            }
        };
    }

    static Ends ends(SSLSocket ssl) {
        return new Ends() {
            public InputStream in() throws Exception {
                return ssl.getInputStream();
            }

            public OutputStream out() throws Exception {
                return ssl.getOutputStream();
            }

            public void close() throws Exception {
                ssl.close();
            }
        };
    }

    // Plain sockets without Nagle's delay for both kinds: handshakes are many small writes.
    static Socket connect(int port) throws Exception {
        Socket s = new Socket(InetAddress.getLoopbackAddress(), port);
        s.setTcpNoDelay(true);
        return s;
    }

    static Socket accept(ServerSocket listener) throws Exception {
        Socket s = listener.accept();
        s.setTcpNoDelay(true);
        return s;
    }

    static final Kind NATIVE = new Kind() {
        public Ends client(int port) throws Exception {
            TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(connect(port), "localhost");
            ssl.setTrustpoints(ssl.context(), new byte[][] {read("root.der")});
            ssl.startHandshake();
            return ends(ssl);
        }

        public Ends server(ServerSocket listener) throws Exception {
            TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(accept(listener), null);
            ssl.setUseServerMode(ssl.context());
            ssl.setCertificate(ssl.context(), new byte[][] {read("leaf.der"), read("inter.der")}, null, 0);
            ssl.setPrivateKey(ssl.context(), read("leaf-pkcs8.der"), null);
            ssl.startHandshake();
            return ends(ssl);
        }
    };

    static Kind jdk(SSLContext context) {
        return new Kind() {
            private final java.util.ArrayDeque<SSLContext> fresh = new java.util.ArrayDeque<>();

            // A fresh client context for each connection, so no handshake is a resumption.
            @Override
            public void prepare(int n) throws Exception {
                for (int i = 0; i < n; i++) {
                    fresh.add(jdkContext());
                }
            }

            public Ends client(int port) throws Exception {
                SSLContext next = fresh.isEmpty() ? jdkContext() : fresh.poll();
                SSLSocket s = (SSLSocket) next.getSocketFactory().createSocket(connect(port), "localhost", port, true);
                javax.net.ssl.SSLParameters p = s.getSSLParameters();
                p.setEndpointIdentificationAlgorithm("HTTPS");
                s.setSSLParameters(p);
                s.startHandshake();
                return ends(s);
            }

            public Ends server(ServerSocket listener) throws Exception {
                SSLSocket s = (SSLSocket) context.getSocketFactory().createSocket(accept(listener), null, true);
                s.setUseClientMode(false);
                s.startHandshake();
                return ends(s);
            }
        };
    }

    static <T> Future<T> background(Callable<T> task) {
        return pool.submit(task);
    }

    // Seconds to send BULK bytes and have the server confirm them all.
    static double bulk(Kind kind) throws Exception {
        try (ServerSocket listener = new ServerSocket(0, 50, InetAddress.getLoopbackAddress())) {
            Future<Void> server = background(() -> {
                try (Ends s = kind.server(listener)) {
                    InputStream in = s.in();
                    byte[] buf = new byte[CHUNK];
                    long left = BULK;
                    while (left > 0) {
                        int r = in.read(buf, 0, (int) Math.min(buf.length, left));
                        if (r < 0) {
                            throw new java.io.EOFException();
                        }
                        left -= r;
                    }
                    s.out().write(1);
                    s.out().flush();
                }
                return null;
            });
            kind.prepare(1);
            try (Ends c = kind.client(listener.getLocalPort())) {
                byte[] data = new byte[CHUNK];
                new java.util.Random(1).nextBytes(data);
                long start = System.nanoTime();
                OutputStream out = c.out();
                for (long sent = 0; sent < BULK; sent += CHUNK) {
                    out.write(data, 0, CHUNK);
                }
                out.flush();
                if (c.in().read() != 1) {
                    throw new IllegalStateException("no confirmation");
                }
                double seconds = (System.nanoTime() - start) / 1e9;
                server.get();
                return seconds;
            }
        }
    }

    // Handshakes per second over n connections, one after another.
    static double handshakes(Kind kind, int n) throws Exception {
        kind.prepare(n);
        try (ServerSocket listener = new ServerSocket(0, 50, InetAddress.getLoopbackAddress())) {
            Future<Void> server = background(() -> {
                for (int i = 0; i < n; i++) {
                    try (Ends s = kind.server(listener)) {
                        s.out().write(1);
                        s.out().flush();
                        s.in().read();
                    }
                }
                return null;
            });
            long start = System.nanoTime();
            for (int i = 0; i < n; i++) {
                try (Ends c = kind.client(listener.getLocalPort())) {
                    c.in().read();
                    c.out().write(1);
                    c.out().flush();
                }
            }
            double seconds = (System.nanoTime() - start) / 1e9;
            server.get();
            return n / seconds;
        }
    }

    public static void main(String[] args) throws Exception {
        pki = Path.of(args[0]);
        Kind jdk = jdk(jdkContext());
        // Warm both up, then take the best of three runs.
        bulk(NATIVE);
        bulk(jdk);
        handshakes(NATIVE, 50);
        handshakes(jdk, 50);
        double nativeBulk = Double.MAX_VALUE, jdkBulk = Double.MAX_VALUE, nativeHs = 0, jdkHs = 0;
        for (int round = 0; round < 3; round++) {
            nativeBulk = Math.min(nativeBulk, bulk(NATIVE));
            jdkBulk = Math.min(jdkBulk, bulk(jdk));
            nativeHs = Math.max(nativeHs, handshakes(NATIVE, 200));
            jdkHs = Math.max(jdkHs, handshakes(jdk, 200));
        }
        double mb = BULK / (double) (1 << 20);
        System.out.printf("bulk_native_MBps %.1f%n", mb / nativeBulk);
        System.out.printf("bulk_jdk_MBps %.1f%n", mb / jdkBulk);
        System.out.printf("handshakes_native_per_s %.1f%n", nativeHs);
        System.out.printf("handshakes_jdk_per_s %.1f%n", jdkHs);
    }
}
