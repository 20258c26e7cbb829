import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The Java sides of the frame benchmark.
 *
 * <p>Frames: use-case status frames (id 301; frame f of sending thread t says started = f &amp; 1,
 * time = t &lt;&lt; 40 | f) and coverage hit data frames of 2730 triples (id 603; value k of frame
 * f of thread t is (t &lt;&lt; 40) + f * 8190 + k).
 *
 * <p>{@code sink [echo]}: listens on the local host (prints "port N"), and for each connection
 * reads frames until the end of the stream, validating every one: magic, id, payload length
 * against the id's layout, every value against the pattern, and per sending thread that its
 * frames come whole and in order, none missing; answers "ok &lt;frames&gt; &lt;bytes&gt;
 * &lt;threads&gt;" or "bad &lt;why&gt;". With {@code echo} the sink answers every frame, once it
 * has it whole and checked, with the 8 bytes of System.nanoTime() at that moment (the clock of
 * C++'s steady_clock on Linux as well), so a writer can tell how long the frame took to arrive.
 *
 * <p>{@code write <port> hits|status <frames> <threads>}: the same frames written with
 * DataOutputStream over a BufferedOutputStream into the sink, from that many threads, each
 * writing whole frames under the stream's lock; prints "java &lt;kind&gt; &lt;frames&gt;
 * &lt;bytes&gt; &lt;seconds&gt;" (after an untimed run of a tenth as many).
 *
 * <p>{@code latency <port> <rounds>}: one status frame at a time, flushed, into an echoing
 * sink, waiting for its answer before the next; prints "java latency &lt;rounds&gt;
 * &lt;median ns&gt; &lt;90th percentile ns&gt;" of the time from the write to the sink's having
 * the frame.
 */
public final class CoFramesBench {
    static final int MAGIC = 0x76BA45D3;
    static final int HITS = 603;
    static final int STATUS = 301;
    static final int TRIPLES = 2730;
    static final int THREAD_SHIFT = 40;
    static final long SEQUENCE_MASK = (1L << THREAD_SHIFT) - 1;
    static final int MAX_THREADS = 256;

    private CoFramesBench() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length >= 1 && args.length <= 2 && args[0].equals("sink")) {
            sink(args.length == 2 && args[1].equals("echo"));
        } else if (args.length == 5 && args[0].equals("write")) {
            write(Integer.parseInt(args[1]), args[2].equals("hits"), Long.parseLong(args[3]),
                    Integer.parseInt(args[4]));
        } else if (args.length == 3 && args[0].equals("latency")) {
            latency(Integer.parseInt(args[1]), Integer.parseInt(args[2]));
        } else {
            System.err.println("usage: CoFramesBench sink [echo] | write <port> hits|status <frames> <threads>"
                    + " | latency <port> <rounds>");
            System.exit(2);
        }
    }

    static void sink(boolean echo) throws IOException {
        try (ServerSocket server = new ServerSocket()) {
            server.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0));
            System.out.println("port " + server.getLocalPort());
            System.out.flush();
            while (true) {
                try (Socket s = server.accept()) {
                    s.setTcpNoDelay(true);
                    OutputStream out = s.getOutputStream();
                    String answer;
                    try {
                        answer = validate(s.getInputStream(), echo ? new DataOutputStream(out) : null);
                    } catch (IOException e) {
                        answer = "bad " + e.getMessage();
                    }
                    out.write((answer + "\n").getBytes(StandardCharsets.US_ASCII));
                    out.flush();
                }
            }
        }
    }

    /**
     * Reads and checks frames until the stream ends; "ok <frames> <bytes> <threads>". The bytes
     * are read in large blocks and the frames checked where they lie in the block, so that the
     * sink keeps up with the writers it measures.
     */
    static String validate(InputStream in, DataOutputStream echo) throws IOException {
        long frames = 0;
        long bytes = 0;
        long[] next = new long[MAX_THREADS];
        Block block = new Block(in);
        ByteBuffer view = ByteBuffer.wrap(block.bytes); // big-endian, as the wire
        while (true) {
            if (!block.fill(8)) {
                if (block.available() != 0) {
                    return "bad frame header cut short at frame " + frames;
                }
                int threads = 0;
                for (long n : next) {
                    threads += n > 0 ? 1 : 0;
                }
                return "ok " + frames + " " + bytes + " " + threads;
            }
            int at = block.start;
            int magic = view.getInt(at);
            if (magic != MAGIC) {
                return "bad magic " + Integer.toHexString(magic) + " at frame " + frames;
            }
            int id = view.getShort(at + 4) & 0xffff;
            int length = view.getShort(at + 6) & 0xffff;
            if (!block.fill(8 + length)) {
                return "bad payload cut short at frame " + frames;
            }
            at = block.start + 8;
            String fault = id == HITS ? checkHits(view, at, length, next)
                    : id == STATUS ? checkStatus(view, at, length, next) : "bad id " + id;
            if (fault != null) {
                return fault + " at frame " + frames;
            }
            block.start += 8 + length;
            if (echo != null) {
                echo.writeLong(System.nanoTime());
                echo.flush();
            }
            frames++;
            bytes += 8 + length;
        }
    }

    /** The bytes read and not yet checked: bytes[start, end). */
    static final class Block {
        final InputStream in;
        final byte[] bytes = new byte[1 << 18];
        int start;
        int end;

        Block(InputStream in) {
            this.in = in;
        }

        int available() {
            return end - start;
        }

        /** Reads until at least n bytes wait; false when the stream ends first. */
        boolean fill(int n) throws IOException {
            if (end - start >= n) {
                return true;
            }
            if (bytes.length - start < n) {
                System.arraycopy(bytes, start, bytes, 0, end - start);
                end -= start;
                start = 0;
            }
            while (end - start < n) {
                int got = in.read(bytes, end, bytes.length - end);
                if (got < 0) {
                    return false;
                }
                end += got;
            }
            return true;
        }
    }

    /** The thread a frame names, or -1; and its frame is the next one expected of it. */
    static int inOrder(long mark, long sequence, long[] next) {
        long thread = mark >>> THREAD_SHIFT;
        if (thread >= MAX_THREADS || sequence != next[(int) thread]) {
            return -1;
        }
        next[(int) thread]++;
        return (int) thread;
    }

    static String checkStatus(ByteBuffer view, int at, int length, long[] next) {
        if (length != 9) {
            return "bad status frame: len=" + length;
        }
        int started = view.get(at) & 0xff;
        long time = view.getLong(at + 1);
        long sequence = time & SEQUENCE_MASK;
        if (started != (sequence & 1)) {
            return "bad status values";
        }
        if (inOrder(time, sequence, next) < 0) {
            return "status frame out of order: thread " + (time >>> THREAD_SHIFT) + " frame " + sequence;
        }
        return null;
    }

    static String checkHits(ByteBuffer view, int at, int length, long[] next) {
        int n = view.getShort(at) & 0xffff;
        if (length != 2 + 24 * n || n != TRIPLES) {
            return "bad hit frame: len=" + length + " count=" + n;
        }
        long first = view.getLong(at + 2);
        long rest = first & SEQUENCE_MASK;
        if (rest % (3 * TRIPLES) != 0 || inOrder(first, rest / (3 * TRIPLES), next) < 0) {
            return "hit frame out of order: thread " + (first >>> THREAD_SHIFT) + " value " + rest;
        }
        for (int k = 0; k < 3 * n; k++) {
            if (view.getLong(at + 2 + 8 * k) != first + k) {
                return "bad hit value " + k;
            }
        }
        return null;
    }

    /** A short run first warms this JVM's compiler, so the timed run is not its start-up. */
    static void write(int port, boolean hits, long frames, int threads) throws Exception {
        writeOnce(port, hits, Math.max(threads, frames / 10), threads, false);
        writeOnce(port, hits, frames, threads, true);
    }

    static void writeFrame(DataOutputStream out, boolean hits, long thread, long f) throws IOException {
        out.writeInt(MAGIC);
        if (hits) {
            out.writeShort(HITS);
            out.writeShort(2 + 24 * TRIPLES);
            out.writeShort(TRIPLES);
            long base = (thread << THREAD_SHIFT) + f * 3 * TRIPLES;
            for (int k = 0; k < 3 * TRIPLES; k++) {
                out.writeLong(base + k);
            }
        } else {
            out.writeShort(STATUS);
            out.writeShort(9);
            out.writeByte((int) (f & 1));
            out.writeLong((thread << THREAD_SHIFT) | f);
        }
    }

    static void writeOnce(int port, boolean hits, long frames, int threads, boolean report) throws Exception {
        long each = frames / threads;
        long bytes = each * threads * (hits ? 8 + 2 + 24 * TRIPLES : 8 + 9);
        try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
            DataOutputStream out = new DataOutputStream(new BufferedOutputStream(s.getOutputStream()));
            Thread[] senders = new Thread[threads];
            IOException[] failure = new IOException[1];
            long start = System.nanoTime();
            for (int t = 0; t < threads; t++) {
                final long thread = t;
                senders[t] = new Thread(() -> {
                    try {
                        for (long f = 0; f < each; f++) {
                            synchronized (out) {
                                writeFrame(out, hits, thread, f);
                            }
                        }
                    } catch (IOException e) {
                        synchronized (failure) {
                            failure[0] = e;
                        }
                    }
                });
                senders[t].start();
            }
            for (Thread sender : senders) {
                sender.join();
            }
            if (failure[0] != null) {
                throw failure[0];
            }
            out.flush();
            s.shutdownOutput();
            String answer = readLine(s.getInputStream());
            double seconds = (System.nanoTime() - start) / 1e9;
            String want = "ok " + each * threads + " " + bytes + " " + threads;
            if (!answer.equals(want)) {
                System.err.println("CoFramesBench: the sink answered \"" + answer + "\", not \"" + want + "\"");
                System.exit(1);
            }
            if (report) {
                System.out.printf("java %s %d %d %.6f%n", hits ? "hits" : "status", each * threads, bytes, seconds);
            }
        }
    }

    static void latency(int port, int rounds) throws IOException {
        try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
            DataOutputStream out = new DataOutputStream(new BufferedOutputStream(s.getOutputStream()));
            DataInputStream in = new DataInputStream(s.getInputStream());
            // As many rounds again first, for the compiler.
            long[] times = new long[rounds];
            for (int r = 0; r < 2 * rounds; r++) {
                long sent = System.nanoTime();
                writeFrame(out, false, 0, r);
                out.flush();
                long arrived = in.readLong();
                if (r >= rounds) {
                    times[r - rounds] = arrived - sent;
                }
            }
            s.shutdownOutput();
            String answer = readLine(s.getInputStream());
            if (!answer.startsWith("ok " + 2 * rounds + " ")) {
                System.err.println("CoFramesBench: the sink answered \"" + answer + "\"");
                System.exit(1);
            }
            Arrays.sort(times);
            System.out.printf("java latency %d %d %d%n", rounds, times[rounds / 2], times[rounds * 9 / 10]);
        }
    }

    static String readLine(InputStream in) throws IOException {
        StringBuilder answer = new StringBuilder();
        int c;
        while ((c = in.read()) >= 0 && c != '\n') {
            answer.append((char) c);
        }
        return answer.toString();
    }
}
