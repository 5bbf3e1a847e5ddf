// CryptoUtils through libfernssl in a real virtual machine: round trips, the ciphertext format
// against openssl, the handles' checks, digests and random bytes. Prints its pass and fail counts and
// exits non-zero on any failure.
package tarvex.security.ssl;

import static tarvex.security.ssl.Checks.check;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

public final class CryptoUtilsTest {

    private static final byte[] COMMON_KEY = "common-key-0123".getBytes(StandardCharsets.US_ASCII);
    private static final String TEXT = "a user's pass phrase";

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    private static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (byte b : bytes)
            out.append(String.format("%02x", b & 0xff));
        return out.toString();
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] out = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, out, a.length, b.length);
        return out;
    }

    // Runs a program with the given standard input; its standard output.
    private static byte[] run(byte[] input, String... command) throws IOException, InterruptedException {
        File in = File.createTempFile("fernssl", ".in");
        try {
            Files.write(in.toPath(), input);
            Process process = new ProcessBuilder(command).redirectInput(in)
                                  .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            byte[] out = process.getInputStream().readAllBytes();
            check(process.waitFor() == 0, String.join(" ", command) + " exits 0");
            return out;
        } finally {
            in.delete();
        }
    }

    private static void roundTrips() {
        CryptoUtils pair = new CryptoUtils(COMMON_KEY, TEXT);
        byte[] plain = ascii("the stored secret");
        byte[] cipher = pair.encrypt(plain);
        check(cipher != null && cipher.length == 24, "17 bytes encrypt to 24");
        check(Arrays.equals(plain, pair.decrypt(cipher)), "instance round trip");

        byte[] material = CryptoUtils.deriveKey(COMMON_KEY, TEXT);
        check(material != null && material.length == 16, "key material is 16 bytes");
        check(Arrays.equals(cipher, CryptoUtils.encrypt(material, plain)),
              "static encryption equals a fresh pair's for the same text and common key");
        check(Arrays.equals(plain, CryptoUtils.decrypt(material, cipher)), "static round trip");

        byte[] empty = CryptoUtils.encrypt(material, new byte[0]);
        check(empty != null && empty.length == 8, "0 bytes give one 8-byte block");
        byte[] back = CryptoUtils.decrypt(material, empty);
        check(back != null && back.length == 0, "that block decrypts to empty");
        check(CryptoUtils.encrypt(material, new byte[8]).length == 16, "8 bytes give 16");

        // Every message starts at the derived IV, so separately made holders stay in step.
        byte[] second = pair.encrypt(plain);
        check(Arrays.equals(cipher, second), "a second message on one holder starts afresh");
        CryptoUtils other = new CryptoUtils(COMMON_KEY, TEXT);
        check(Arrays.equals(plain, other.decrypt(second)), "another holder decrypts the second message");

        // A damaged message fails and leaves the holder usable.
        byte[] damaged = cipher.clone();
        damaged[damaged.length - 1] ^= 0x01;
        byte[] bad = other.decrypt(damaged);
        check(bad == null || !Arrays.equals(plain, bad), "a damaged message does not decrypt to the text");
        check(Arrays.equals(plain, other.decrypt(cipher)), "the holder decrypts the next message");
        check(!Arrays.equals(cipher, new CryptoUtils(COMMON_KEY, TEXT + "!").encrypt(plain)),
              "another text gives another key");
        pair.free();
        other.free();
    }

    private static void matchesOpenssl() throws Exception {
        byte[] material = CryptoUtils.deriveKey(COMMON_KEY, TEXT);
        byte[] sha1 = run(concat(ascii(TEXT), COMMON_KEY), "openssl", "dgst", "-sha1", "-binary");
        byte[] md5 = run(sha1, "openssl", "dgst", "-md5", "-binary");
        check(Arrays.equals(md5, material), "key material is MD5(SHA-1(text || common key)) as openssl dgst");

        byte[] plain = ascii("Sixteen byte msg and then some");
        byte[] expected = run(plain, "openssl", "enc", "-des-cbc", "-provider", "legacy", "-provider", "default",
                              "-K", hex(Arrays.copyOfRange(material, 0, 8)), "-iv",
                              hex(Arrays.copyOfRange(material, 8, 16)));
        check(Arrays.equals(expected, CryptoUtils.encrypt(material, plain)),
              "DES-CBC with padding equals openssl enc -des-cbc");
        check(Arrays.equals(expected, new CryptoUtils(COMMON_KEY, TEXT).encrypt(plain)),
              "the instance cipher equals openssl enc -des-cbc");
    }

    private static void handles() {
        CryptoUtils pair = new CryptoUtils(COMMON_KEY, TEXT);
        byte[] enc = pair.encryptionHandle();
        byte[] dec = pair.decryptionHandle();
        byte[] plain = ascii("x");
        check(enc != null && enc.length == 4 && dec != null, "handles are 4-byte arrays");
        check(pair.doNativeEncryption(null, plain) == null, "a null handle gives null");
        check(pair.doNativeEncryption(new byte[] {1, 2}, plain) == null, "a short handle gives null");
        check(pair.doNativeEncryption(new byte[] {0x7f, 0x7f, 0x7f, 0x7f}, plain) == null,
              "a forged handle gives null");
        check(pair.doNativeEncryption(dec, plain) == null, "a decryption handle does not encrypt");
        check(pair.doNativeDecryption(enc, plain) == null, "an encryption handle does not decrypt");
        check(pair.doNativeEncryption(CryptoUtils.randomHandle(), plain) == null,
              "a random object's handle does not encrypt");
        check(pair.doNativeEncryption(enc, null) == null, "null input gives null");

        // A second key replaces the first pair, whose handles then find nothing.
        pair.doNativeGenDESKey(COMMON_KEY, "another text");
        check(pair.doNativeEncryption(enc, plain) == null, "the replaced pair is released");
        check(pair.encrypt(plain) != null, "the new pair works");
        byte[] current = pair.encryptionHandle();
        pair.free();
        check(pair.doNativeEncryption(current, plain) == null, "a freed handle gives null");
        pair.doNativefreeAlgObjects(current, null); // twice: nothing left to free, no crash
        check(CryptoUtils.encrypt(null, plain) == null && CryptoUtils.encrypt(new byte[15], plain) == null,
              "missing or short key material gives null");
        check(CryptoUtils.deriveKey(null, TEXT) == null, "a null common key gives null");
    }

    private static void digestsAndRandom() throws Exception {
        byte[] in = ascii("digest me");
        check(Arrays.equals(MessageDigest.getInstance("SHA-1").digest(in), CryptoUtils.sha1(in)),
              "doNativeMessageDigest equals MessageDigest SHA-1");
        check(Arrays.equals(MessageDigest.getInstance("SHA-1").digest(new byte[0]), CryptoUtils.sha1(new byte[0])),
              "digest of nothing");
        check(CryptoUtils.sha1(null) == null, "a null digest input gives null");

        byte[] a = CryptoUtils.randomBytes(32);
        byte[] b = CryptoUtils.randomBytes(32);
        check(a != null && a.length == 32 && !Arrays.equals(a, b), "random bytes of the asked length differ");
        check(CryptoUtils.randomBytes(0).length == 0, "0 random bytes give an empty array");
        check(CryptoUtils.randomBytes(-1) == null, "a negative count gives null");
        // Made a piece at a time: every piece of a count over several pieces is filled.
        int spanning = (3 << 16) + 5;
        byte[] many = CryptoUtils.randomBytes(spanning);
        check(many != null && many.length == spanning, "a count over several pieces gives that many bytes");
        if (many != null) {
            byte[] tail = Arrays.copyOfRange(many, spanning - 64, spanning);
            check(!Arrays.equals(tail, new byte[64]), "the last piece is filled too");
        }
        // A count no Java array can hold gives null and leaves no exception for the caller.
        for (int count : new int[] {Integer.MAX_VALUE, Integer.MAX_VALUE - 1}) {
            try {
                check(CryptoUtils.randomBytes(count) == null, count + " random bytes give null");
            } catch (Throwable t) {
                check(false, count + " random bytes raise nothing (got " + t + ")");
            }
        }
        CryptoUtils any = new CryptoUtils(COMMON_KEY, TEXT);
        check(any.doNativeGetRandomBytes(any.encryptionHandle(), 4) == null,
              "a cipher handle gives no random bytes");
        byte[] before = CryptoUtils.randomHandle();
        CryptoUtils.doNativeGenRandomAlgo();
        check(any.doNativeGetRandomBytes(before, 4) == null, "a replaced random object is released");
        check(CryptoUtils.randomBytes(4).length == 4, "its successor gives bytes");
        any.free();
    }

    // The debug texts appear on standard output only with m_Debug on: a child virtual machine runs
    // the failing calls and this one reads what it printed.
    private static void debugTexts() throws Exception {
        List<String> command = new ArrayList<>();
        command.add(new File(System.getProperty("java.home"), "bin/java").getPath());
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(DebugProbe.class.getName());
        Process process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        String out;
        try (InputStream stdout = process.getInputStream()) {
            ByteArrayOutputStream buffer = new ByteArrayOutputStream();
            stdout.transferTo(buffer);
            out = buffer.toString(StandardCharsets.US_ASCII);
        }
        check(process.waitFor() == 0, "the debug probe exits 0");
        String quiet = "quiet\n", loud = "loud\n";
        int start = out.indexOf(quiet);
        int mark = out.indexOf(loud);
        check(start >= 0 && mark > start, "the probe ran both halves: " + out);
        String before = out.substring(start + quiet.length(), Math.max(mark, start + quiet.length()));
        String after = mark >= 0 ? out.substring(mark + loud.length()) : "";
        check(before.isEmpty(), "nothing printed with m_Debug off: " + before);
        check(after.contains("WARNING: handling a NULL ptr conversion from Java,              Possible error condition.\n"
                             + "Failed to obtain Encryption Algo object C-ptr from Java bytes.\n"),
              "a null handle prints the warning and the failure");
        check(after.contains("Error: Get random bytes error\n"), "a negative count prints its failure");
        check(after.contains("Error: Null Common Key.\n"), "a null common key prints its failure");
        check(after.contains(" Freed Enc Algo Object.\n Freed Dec Algo Object.\n"), "freeing prints both lines");
    }

    public static void main(String[] args) throws Exception {
        roundTrips();
        matchesOpenssl();
        handles();
        digestsAndRandom();
        debugTexts();
        Checks.finish();
    }
}

// The failing calls of debugTexts, first quiet, then with m_Debug on.
final class DebugProbe {
    private static void failingCalls() {
        CryptoUtils pair = new CryptoUtils("k".getBytes(StandardCharsets.US_ASCII), "t");
        pair.doNativeEncryption(null, new byte[1]);
        pair.doNativeGetRandomBytes(null, -1);
        pair.doNativeGenDESKeyStatic(null, "t");
        pair.free();
    }

    public static void main(String[] args) {
        System.out.print("quiet\n");
        System.out.flush();
        failingCalls();
        TarvexSSLDebug.m_Debug = true;
        System.out.print("loud\n");
        System.out.flush();
        failingCalls();
        System.out.flush();
    }
}
