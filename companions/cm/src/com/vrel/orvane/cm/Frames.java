package com.vrel.orvane.cm;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.util.Map;

/**
 * Framed messages after the handshake: the magic 76 BA 45 D3, a U2 id, a U2 payload
 * length and the payload, every number big-endian.
 */
final class Frames {
    static final byte[] MAGIC = {0x76, (byte) 0xba, 0x45, (byte) 0xd3};

    static final Map<Integer, String> NAMES = Map.ofEntries(
            Map.entry(256, "EngineDisconnect"), Map.entry(257, "ConsoleDisconnect"),
            Map.entry(258, "ConsoleConnect"), Map.entry(260, "SnapshotAvailable"),
            Map.entry(300, "ProgramInfo"), Map.entry(301, "UseCaseStatus"),
            Map.entry(304, "StartUseCase"), Map.entry(305, "FinishUseCase"),
            Map.entry(306, "TakeSnapshot"), Map.entry(307, "ClearData"),
            Map.entry(308, "StopProgram"), Map.entry(309, "Cmsg"),
            Map.entry(310, "BasicRuntimeMetrics"), Map.entry(311, "GCStart"),
            Map.entry(312, "RequestGC"), Map.entry(600, "CovState"),
            Map.entry(601, "CovClassInfo"), Map.entry(602, "CovMethodInfo"),
            Map.entry(603, "CovHitData"));

    /** One frame as read, with the count of bytes skipped before its magic. */
    static final class Frame {
        final int id;
        final byte[] payload;
        final long skipped;

        Frame(int id, byte[] payload, long skipped) {
            this.id = id;
            this.payload = payload;
            this.skipped = skipped;
        }
    }

    /** The stream ended inside a frame; {@code got} bytes of it had arrived. */
    static final class TruncatedFrameException extends EOFException {
        private static final long serialVersionUID = 1L;
        final int got;

        TruncatedFrameException(int got) {
            super("stream ended inside a frame after " + got + " bytes");
            this.got = got;
        }
    }

    private Frames() {
    }

    static byte[] encode(int id, byte[] payload) {
        byte[] b = new byte[8 + payload.length];
        System.arraycopy(MAGIC, 0, b, 0, 4);
        b[4] = (byte) (id >> 8);
        b[5] = (byte) id;
        b[6] = (byte) (payload.length >> 8);
        b[7] = (byte) payload.length;
        System.arraycopy(payload, 0, b, 8, payload.length);
        return b;
    }

    /**
     * Reads the next frame; null when the stream ends before any byte of one. Bytes before
     * a magic are skipped; a byte that breaks a partial magic may itself begin the next one.
     */
    static Frame read(InputStream in) throws IOException {
        long skipped = 0;
        int matched = 0;
        while (matched < 4) {
            int b = in.read();
            if (b < 0) {
                if (matched == 0 && skipped == 0) {
                    return null;
                }
                throw new TruncatedFrameException((int) Math.min(Integer.MAX_VALUE, skipped + matched));
            }
            if (b == (MAGIC[matched] & 0xff)) {
                matched++;
            } else {
                skipped += matched;
                if (b == (MAGIC[0] & 0xff)) {
                    matched = 1;
                } else {
                    skipped++;
                    matched = 0;
                }
            }
        }
        byte[] header = new byte[4];
        readFully(in, header, 4);
        int id = ((header[0] & 0xff) << 8) | (header[1] & 0xff);
        int length = ((header[2] & 0xff) << 8) | (header[3] & 0xff);
        byte[] payload = new byte[length];
        readFully(in, payload, 8);
        return new Frame(id, payload, skipped);
    }

    private static void readFully(InputStream in, byte[] buf, int before) throws IOException {
        int got = 0;
        while (got < buf.length) {
            int n = in.read(buf, got, buf.length - got);
            if (n < 0) {
                throw new TruncatedFrameException(before + got);
            }
            got += n;
        }
    }

    /**
     * Why a frame breaks the wire rules (an id no engine sends, or a payload whose length
     * disagrees with the id's layout); null for a well-formed frame.
     */
    static String fault(int id, byte[] payload) {
        String name = NAMES.get(id);
        if (name == null) {
            return "unknown frame id " + id + " (len=" + payload.length + ")";
        }
        try {
            Fields f = new Fields(payload);
            decode(id, f, new StringBuilder());
            f.end();
        } catch (IndexOutOfBoundsException e) {
            return "frame " + id + " " + name + ": len=" + payload.length
                    + " does not match its layout (" + e.getMessage() + ")";
        }
        return null;
    }

    /** "<id> <Name> <fields>" for the transcript. */
    static String describe(int id, byte[] payload) {
        String name = NAMES.get(id);
        if (name == null) {
            return id + " unknown len=" + payload.length + " " + Transcript.hex(payload, 0, payload.length);
        }
        Fields f = new Fields(payload);
        StringBuilder sb = new StringBuilder().append(id).append(' ').append(name);
        try {
            decode(id, f, sb);
            f.end();
        } catch (IndexOutOfBoundsException e) {
            return id + " " + name + " bad len=" + payload.length + " "
                    + Transcript.hex(payload, 0, payload.length);
        }
        return sb.toString();
    }

    private static void decode(int id, Fields f, StringBuilder sb) {
        switch (id) {
            case 256:
                f.u1(sb, "code");
                break;
            case 257:
            case 304:
            case 305:
            case 306:
            case 307:
                f.u1(sb, "flag");
                break;
            case 258:
            case 308:
            case 312:
                break;
            case 260:
                f.u2(sb, "number");
                f.str(sb, "path");
                f.str(sb, "name");
                break;
            case 300:
                f.i8(sb, "start");
                f.str(sb, "name");
                break;
            case 301:
                f.u1(sb, "started");
                f.i8(sb, "time");
                break;
            case 309:
                decodeCmsg(f, sb);
                break;
            case 310:
                f.i8(sb, "a");
                f.u1(sb, "b");
                for (String n : new String[] {"c", "d", "e", "f", "g"}) {
                    f.i8(sb, n);
                }
                break;
            case 311:
                f.i8(sb, "value");
                break;
            case 600:
                f.u1(sb, "a");
                f.u1(sb, "b");
                break;
            case 601:
                f.i8(sb, "id");
                f.str(sb, "name");
                f.str(sb, "source");
                f.i4(sb, "count");
                break;
            case 602:
                f.i8(sb, "a");
                f.i8(sb, "b");
                f.str(sb, "name");
                f.str(sb, "sig");
                f.u1(sb, "flags");
                for (String n : new String[] {"c", "d", "e", "f"}) {
                    f.i4(sb, n);
                }
                break;
            case 603: {
                int n = f.u2(sb, "count");
                sb.append(" hits=[");
                for (int i = 0; i < n; i++) {
                    sb.append(i == 0 ? "" : ",").append(f.long8()).append(':')
                            .append(f.long8()).append(':').append(f.long8());
                }
                sb.append(']');
                break;
            }
            default:
                throw new IllegalStateException("no layout for id " + id);
        }
    }

    /**
     * Console message: category, severity, key, parameter count, parameter data size, then
     * per parameter a type byte (1 string, 2 int, 3 or 4 long) and its value. A parameter of
     * a type above 4 counts in the count but nothing is sent for it, so the data may hold
     * fewer parameters than the count: they are read until the data size is used up.
     */
    private static void decodeCmsg(Fields f, StringBuilder sb) {
        f.u1(sb, "category");
        f.u1(sb, "severity");
        f.str(sb, "key");
        int count = f.u1(sb, "count");
        int size = f.u2(sb, "size");
        int start = f.pos;
        sb.append(" params=[");
        for (int i = 0; i < count && f.pos - start < size; i++) {
            if (i > 0) {
                sb.append(',');
            }
            int type = f.byte1();
            switch (type) {
                case 1:
                    sb.append("s:").append(f.string());
                    break;
                case 2:
                    sb.append("i:").append(f.int4());
                    break;
                case 3:
                case 4:
                    sb.append("l:").append(f.long8());
                    break;
                default:
                    throw new IndexOutOfBoundsException("bad parameter type " + type);
            }
        }
        sb.append(']');
        if (f.pos - start != size) {
            throw new IndexOutOfBoundsException("parameter data size " + size + " does not match");
        }
    }

    /** A cursor over a payload; running past its end is an IndexOutOfBoundsException. */
    private static final class Fields {
        final byte[] p;
        int pos;

        Fields(byte[] p) {
            this.p = p;
        }

        private void need(int n) {
            if (p.length - pos < n) {
                throw new IndexOutOfBoundsException("payload too short");
            }
        }

        void end() {
            if (pos != p.length) {
                throw new IndexOutOfBoundsException("bytes left over");
            }
        }

        int byte1() {
            need(1);
            return p[pos++] & 0xff;
        }

        int short2() {
            need(2);
            int v = ((p[pos] & 0xff) << 8) | (p[pos + 1] & 0xff);
            pos += 2;
            return v;
        }

        int int4() {
            need(4);
            int v = 0;
            for (int i = 0; i < 4; i++) {
                v = (v << 8) | (p[pos++] & 0xff);
            }
            return v;
        }

        long long8() {
            need(8);
            long v = 0;
            for (int i = 0; i < 8; i++) {
                v = (v << 8) | (p[pos++] & 0xff);
            }
            return v;
        }

        /** A U2 byte count and the bytes; a count of 0 stands for no text. */
        String string() {
            int n = short2();
            need(n);
            String s = n == 0 ? "null" : Transcript.quote(p, pos, n);
            pos += n;
            return s;
        }

        int u1(StringBuilder sb, String name) {
            int v = byte1();
            sb.append(' ').append(name).append('=').append(v);
            return v;
        }

        int u2(StringBuilder sb, String name) {
            int v = short2();
            sb.append(' ').append(name).append('=').append(v);
            return v;
        }

        void i4(StringBuilder sb, String name) {
            sb.append(' ').append(name).append('=').append(int4());
        }

        void i8(StringBuilder sb, String name) {
            sb.append(' ').append(name).append('=').append(long8());
        }

        void str(StringBuilder sb, String name) {
            sb.append(' ').append(name).append('=').append(string());
        }
    }
}
