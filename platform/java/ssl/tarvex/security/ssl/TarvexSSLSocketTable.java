// The plain sockets under the SSL sockets, by socket number: the natives read and write the TLS
// records through the static read and write below (a handshake with a time limit reads through the
// bounded read, which waits at most what is left of the limit). A test can put a fault script in
// front of a socket and have every read asked for recorded.
package tarvex.security.ssl;

import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.net.Socket;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;

public final class TarvexSSLSocketTable {
    // What a fault script does in place of one Java read or write.
    public interface Fault {
        // The count to return (or -1), or throws; null leaves the call to the socket. max is the
        // most the call may give.
        Integer onRead(byte[] buf, int off, int max) throws IOException;

        // Throws to make the write fail; false leaves it to the socket.
        boolean onWrite(byte[] buf, int off, int len) throws IOException;
    }

    private static final class Entry {
        final Socket socket;
        final InputStream in;
        final OutputStream out;
        volatile Fault fault;
        volatile boolean recording;
        final List<Integer> reads = Collections.synchronizedList(new ArrayList<>());

        Entry(Socket socket) throws IOException {
            this.socket = socket;
            // Records are read as a header and a body: a buffer keeps that from being two system
            // calls per record.
            this.in = new BufferedInputStream(socket.getInputStream(), 64 * 1024);
            this.out = socket.getOutputStream();
        }
    }

    private static final Map<Integer, Entry> sockets = Collections.synchronizedMap(new HashMap<>());
    private static final AtomicInteger last = new AtomicInteger();

    private TarvexSSLSocketTable() {}

    static int register(Socket socket) throws IOException {
        int number = last.incrementAndGet();
        sockets.put(number, new Entry(socket));
        return number;
    }

    static void remove(int number) {
        sockets.remove(number);
    }

    // Sets or clears the fault script of a socket.
    public static void setFault(int number, Fault fault) {
        entry(number).fault = fault;
    }

    // Starts or stops recording the lengths reads of the socket ask for.
    public static void record(int number, boolean on) {
        entry(number).recording = on;
    }

    // The lengths asked by every read of the socket recorded so far.
    public static List<Integer> reads(int number) {
        synchronized (entry(number).reads) {
            return new ArrayList<>(entry(number).reads);
        }
    }

    private static Entry entry(int number) {
        Entry entry = sockets.get(number);
        if (entry == null) {
            throw new IllegalArgumentException("no socket " + number);
        }
        return entry;
    }

    static int read(int sock, byte[] buf, int off, int len) throws IOException {
        Entry entry = sockets.get(sock);
        if (entry == null) {
            throw new IOException("socket closed");
        }
        if (entry.recording) {
            entry.reads.add(len);
        }
        Fault fault = entry.fault;
        if (fault != null) {
            Integer count = fault.onRead(buf, off, len);
            if (count != null) {
                return count;
            }
        }
        return entry.in.read(buf, off, len);
    }

    // A read that waits at most millis, or less when the socket's own timeout is shorter; a
    // SocketTimeoutException when nothing came in that time. The socket's timeout is kept.
    static int read(int sock, byte[] buf, int off, int len, int millis) throws IOException {
        Entry entry = sockets.get(sock);
        if (entry == null) {
            throw new IOException("socket closed");
        }
        int own = entry.socket.getSoTimeout();
        if (millis <= 0 || (own > 0 && own <= millis)) {
            return read(sock, buf, off, len);
        }
        entry.socket.setSoTimeout(millis);
        try {
            return read(sock, buf, off, len);
        } finally {
            entry.socket.setSoTimeout(own);
        }
    }

    static void write(int sock, byte[] buf, int off, int len) throws IOException {
        Entry entry = sockets.get(sock);
        if (entry == null) {
            throw new IOException("socket closed");
        }
        Fault fault = entry.fault;
        if (fault != null && fault.onWrite(buf, off, len)) {
            return;
        }
        entry.out.write(buf, off, len);
        entry.out.flush();
    }

    // Reads from the socket itself, for fault scripts that give part of what arrived.
    public static int readThrough(int number, byte[] buf, int off, int len) throws IOException {
        return entry(number).in.read(buf, off, len);
    }

    // An InterruptedIOException with the count of bytes already moved, as a timeout reports.
    public static InterruptedIOException timeout(int transferred) {
        InterruptedIOException e = new InterruptedIOException("timeout");
        e.bytesTransferred = transferred;
        return e;
    }
}
