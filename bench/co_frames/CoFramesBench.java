import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;

/**
 * The two Java sides of the frame benchmark.
 *
 * <p>{@code sink}: listens on the local host (prints "port N"), and for each connection
 * reads frames until the end of the stream, validating every one (magic, id, payload
 * length against the id's layout, every value against the pattern the senders use);
 * answers "ok <frames> <bytes>" or "bad <why>".
 *
 * <p>{@code write <port> hits|status <frames>}: the same frames written with
 * DataOutputStream over a BufferedOutputStream into the sink, timed the same way;
 * prints "java <kind> <frames> <bytes> <seconds>" (after an untimed run of a tenth as many).
 */
public final class CoFramesBench {
    static final int MAGIC = 0x76BA45D3;
    static final int HITS = 603;
    static final int STATUS = 301;
    static final int TRIPLES = 2730;

    private CoFramesBench() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length == 1 && args[0].equals("sink")) {
            sink();
        } else if (args.length == 4 && args[0].equals("write")) {
            write(Integer.parseInt(args[1]), args[2].equals("hits"), Long.parseLong(args[3]));
        } else {
            System.err.println("usage: CoFramesBench sink | write <port> hits|status <frames>");
            System.exit(2);
        }
    }

    static void sink() throws IOException {
        try (ServerSocket server = new ServerSocket()) {
            server.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0));
            System.out.println("port " + server.getLocalPort());
            System.out.flush();
            while (true) {
                try (Socket s = server.accept()) {
                    String answer;
                    try {
                        answer = validate(new DataInputStream(new BufferedInputStream(s.getInputStream(), 1 << 16)));
                    } catch (IOException e) {
                        answer = "bad " + e.getMessage();
                    }
                    OutputStream out = s.getOutputStream();
                    out.write((answer + "\n").getBytes(StandardCharsets.US_ASCII));
                    out.flush();
                }
            }
        }
    }

    /** Reads and checks frames until the stream ends; "ok <frames> <bytes>". */
    static String validate(DataInputStream in) throws IOException {
        long frames = 0;
        long bytes = 0;
        while (true) {
            int magic;
            try {
                magic = in.readInt();
            } catch (EOFException e) {
                return "ok " + frames + " " + bytes;
            }
            if (magic != MAGIC) {
                return "bad magic " + Integer.toHexString(magic) + " at frame " + frames;
            }
            int id = in.readUnsignedShort();
            int length = in.readUnsignedShort();
            if (id == HITS) {
                int n = in.readUnsignedShort();
                if (length != 2 + 24 * n || n != TRIPLES) {
                    return "bad hit frame " + frames + ": len=" + length + " count=" + n;
                }
                long base = frames * 3 * TRIPLES;
                for (int k = 0; k < 3 * n; k++) {
                    if (in.readLong() != base + k) {
                        return "bad hit value " + k + " in frame " + frames;
                    }
                }
            } else if (id == STATUS) {
                if (length != 9) {
                    return "bad status frame " + frames + ": len=" + length;
                }
                int started = in.readUnsignedByte();
                long time = in.readLong();
                if (started != (frames & 1) || time != frames) {
                    return "bad status values in frame " + frames;
                }
            } else {
                return "bad id " + id + " at frame " + frames;
            }
            frames++;
            bytes += 8 + length;
        }
    }

    /** A short run first warms this JVM's compiler, so the timed run is not its start-up. */
    static void write(int port, boolean hits, long frames) throws IOException {
        writeOnce(port, hits, Math.max(1, frames / 10), false);
        writeOnce(port, hits, frames, true);
    }

    static void writeOnce(int port, boolean hits, long frames, boolean report) throws IOException {
        try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
            DataOutputStream out = new DataOutputStream(new BufferedOutputStream(s.getOutputStream()));
            long bytes = 0;
            long start = System.nanoTime();
            for (long f = 0; f < frames; f++) {
                out.writeInt(MAGIC);
                if (hits) {
                    out.writeShort(HITS);
                    out.writeShort(2 + 24 * TRIPLES);
                    out.writeShort(TRIPLES);
                    long base = f * 3 * TRIPLES;
                    for (int k = 0; k < 3 * TRIPLES; k++) {
                        out.writeLong(base + k);
                    }
                    bytes += 8 + 2 + 24 * TRIPLES;
                } else {
                    out.writeShort(STATUS);
                    out.writeShort(9);
                    out.writeByte((int) (f & 1));
                    out.writeLong(f);
                    bytes += 8 + 9;
                }
            }
            out.flush();
            s.shutdownOutput();
            InputStream in = s.getInputStream();
            StringBuilder answer = new StringBuilder();
            int c;
            while ((c = in.read()) >= 0 && c != '\n') {
                answer.append((char) c);
            }
            double seconds = (System.nanoTime() - start) / 1e9;
            String want = "ok " + frames + " " + bytes;
            if (!answer.toString().equals(want)) {
                System.err.println("CoFramesBench: the sink answered \"" + answer + "\", not \"" + want + "\"");
                System.exit(1);
            }
            if (report) {
                System.out.printf("java %s %d %d %.6f%n", hits ? "hits" : "status", frames, bytes, seconds);
            }
        }
    }
}
