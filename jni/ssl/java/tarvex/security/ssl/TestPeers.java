// What the SSL socket tests share: the test keys and certificates, JDK SSL server sockets on
// 127.0.0.1, and SSL sockets of the natives connected to a port.
package tarvex.security.ssl;

import java.io.File;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.security.KeyFactory;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.spec.PKCS8EncodedKeySpec;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLServerSocket;
import javax.net.ssl.TrustManagerFactory;

final class TestPeers {
    private static Path pki;

    private TestPeers() {}

    // The folder of test keys and certificates: the build tree's, made once for all the test
    // programs of the tree (C++ ones too) under a file lock, or one made for this run.
    static synchronized Path pki() throws IOException, InterruptedException {
        if (pki != null) {
            return pki;
        }
        Path script = Path.of(System.getProperty("tvx.pkiScript"));
        String build = System.getenv("TVX_BUILD_DIR");
        if (build == null) {
            Path fresh = Files.createTempDirectory("fernssl-pki");
            Runtime.getRuntime().addShutdownHook(new Thread(() -> removeTree(fresh)));
            makePki(script, fresh);
            pki = fresh;
            return pki;
        }
        Path base = Path.of(build);
        Path dir = base.resolve("test-pki");
        if (!upToDate(dir, script)) {
            try (FileChannel file = FileChannel.open(base.resolve("test-pki.lock"), StandardOpenOption.CREATE,
                                                     StandardOpenOption.WRITE)) {
                file.lock(); // held until the channel closes
                if (!upToDate(dir, script)) {
                    Path fresh = base.resolve("test-pki.new");
                    removeTree(fresh);
                    removeTree(dir);
                    Files.createDirectories(fresh);
                    makePki(script, fresh);
                    Files.writeString(fresh.resolve("done"), "made by make-test-pki.sh\n");
                    Files.move(fresh, dir);
                }
            }
        }
        pki = dir;
        return pki;
    }

    private static boolean upToDate(Path dir, Path script) throws IOException {
        Path done = dir.resolve("done");
        return Files.exists(done)
                && Files.getLastModifiedTime(done).compareTo(Files.getLastModifiedTime(script)) >= 0;
    }

    private static void makePki(Path script, Path into) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(script.toString(), into.toString()).redirectErrorStream(true)
                            .redirectOutput(new File("/dev/null")).start();
        if (p.waitFor() != 0) {
            throw new IOException("make-test-pki.sh failed");
        }
    }

    private static void removeTree(Path dir) {
        if (!Files.exists(dir)) {
            return;
        }
        try (java.util.stream.Stream<Path> paths = Files.walk(dir)) {
            paths.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            System.out.println("cannot remove " + dir + ": " + e);
        }
    }

    static byte[] read(String name) throws Exception {
        return Files.readAllBytes(pki().resolve(name));
    }

    static Certificate cert(String name) throws Exception {
        return CertificateFactory.getInstance("X.509")
                .generateCertificate(new java.io.ByteArrayInputStream(read(name)));
    }

    // A JDK context serving the leaf's chain and, when trust is given, trusting that root.
    static SSLContext jdkContext(String trust) throws Exception {
        return jdkContext("RSA", "leaf-pkcs8.der", new byte[][] {read("leaf.der"), read("inter.der")}, trust);
    }

    // A JDK context serving a chain (own certificate first) with its key of that algorithm, as
    // PKCS #8 in the named file.
    static SSLContext jdkContext(String algorithm, String keyName, byte[][] chain, String trust) throws Exception {
        return jdkContext(algorithm, keyName, chain, trust, "PKIX");
    }

    // The same with the key manager of that name: "SunX509" serves its chain whatever the client
    // says it accepts, so the client's own checks judge it.
    static SSLContext jdkContext(String algorithm, String keyName, byte[][] chain, String trust, String keyManager)
            throws Exception {
        PrivateKey key = KeyFactory.getInstance(algorithm).generatePrivate(new PKCS8EncodedKeySpec(read(keyName)));
        Certificate[] certificates = new Certificate[chain.length];
        for (int i = 0; i < chain.length; i++) {
            certificates[i] = CertificateFactory.getInstance("X.509")
                    .generateCertificate(new java.io.ByteArrayInputStream(chain[i]));
        }
        KeyStore keys = KeyStore.getInstance("PKCS12");
        keys.load(null, null);
        keys.setKeyEntry("leaf", key, "pw".toCharArray(), certificates);
        KeyManagerFactory kmf = KeyManagerFactory.getInstance(keyManager);
        kmf.init(keys, "pw".toCharArray());
        KeyStore trusted = KeyStore.getInstance("PKCS12");
        trusted.load(null, null);
        trusted.setCertificateEntry("root", cert(trust == null ? "root.der" : trust));
        TrustManagerFactory tmf = TrustManagerFactory.getInstance("PKIX");
        tmf.init(trusted);
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(kmf.getKeyManagers(), tmf.getTrustManagers(), null);
        return context;
    }

    static SSLServerSocket jdkServer(String... protocols) throws Exception {
        return jdkServer(jdkContext(null), protocols);
    }

    static SSLServerSocket jdkServer(SSLContext context, String... protocols) throws Exception {
        SSLServerSocket server = (SSLServerSocket) context.getServerSocketFactory()
                .createServerSocket(0, 50, InetAddress.getLoopbackAddress());
        if (protocols.length > 0) {
            server.setEnabledProtocols(protocols);
        }
        return server;
    }

    static ServerSocket plainServer() throws IOException {
        return new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
    }

    // A client SSL socket of the natives to the port, trusting the root, expecting the host name;
    // not yet shaken hands. The roots are read before connecting: the first read may make the test
    // keys, which takes a while, and a peer waiting on the connection must not wait for that.
    static TarvexSSLSocketImpl client(int port, String host, String... trusted) throws Exception {
        byte[][] roots = new byte[trusted.length][];
        for (int i = 0; i < trusted.length; i++) {
            roots[i] = read(trusted[i]);
        }
        Socket socket = new Socket(InetAddress.getLoopbackAddress(), port);
        socket.setSoTimeout(20000);
        TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(socket, host);
        if (trusted.length > 0) {
            ssl.setTrustpoints(ssl.context(), roots);
        }
        return ssl;
    }

    // A server SSL socket of the natives on an accepted socket, with the leaf's chain and key.
    static TarvexSSLSocketImpl server(Socket accepted, String keyName, String password) throws Exception {
        accepted.setSoTimeout(20000);
        TarvexSSLSocketImpl ssl = new TarvexSSLSocketImpl(accepted, null);
        ssl.setUseServerMode(ssl.context());
        ssl.setCertificate(ssl.context(), new byte[][] {read("leaf.der"), read("inter.der")}, null, 0);
        ssl.setPrivateKey(ssl.context(), read(keyName), password);
        return ssl;
    }
}
