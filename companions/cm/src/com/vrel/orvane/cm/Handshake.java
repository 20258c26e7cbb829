package com.vrel.orvane.cm;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.util.Arrays;
import java.util.function.BooleanSupplier;

/**
 * The server side of the engine handshake: the engine sends the magic CA BE 6D FE and
 * waits for one reply byte, waits for the availability byte, sends the version byte 7 and
 * waits for a reply, sends its product byte (the analysis-function code) and waits for a
 * reply. A reply 0 refuses; the engine then ends. The engine waits 5 seconds for each
 * byte, and so does this side. Each step is recorded before its reply goes out, so a
 * peer that has read a reply finds the step in the transcript, before anything that
 * another connection records afterwards.
 */
final class Handshake {
    static final byte[] MAGIC = {(byte) 0xca, (byte) 0xbe, 0x6d, (byte) 0xfe};
    static final int VERSION = 7;
    static final int STEP_TIMEOUT_MS = 5000;

    enum Outcome {
        /** The first bytes were not the magic: not an engine. */
        NOT_ENGINE,
        /** Another engine is being served; this one was told so. */
        SECOND_ENGINE,
        /** The engine was refused, or the exchange broke off. */
        ENDED,
        /** All four steps passed. */
        DONE
    }

    /** Fewer bytes than a step needs arrived. */
    private static final class StepFailure extends Exception {
        private static final long serialVersionUID = 1L;

        StepFailure(String why) {
            super(why);
        }
    }

    private final Script script;
    private final int expectedProduct;
    private final Transcript transcript;
    private final DebugLog log;

    Handshake(Script script, int expectedProduct, Transcript transcript, DebugLog log) {
        this.script = script;
        this.expectedProduct = expectedProduct;
        this.transcript = transcript;
        this.log = log;
    }

    /**
     * Runs the handshake on a fresh connection. {@code claim} is asked once the magic
     * arrived and tells whether this connection becomes the one engine served.
     */
    Outcome serve(Socket socket, BooleanSupplier claim) {
        try {
            socket.setSoTimeout(STEP_TIMEOUT_MS);
            InputStream in = socket.getInputStream();
            OutputStream out = socket.getOutputStream();

            byte[] magic = new byte[4];
            int got = readUpTo(in, magic);
            if (got < 4 || !Arrays.equals(magic, MAGIC)) {
                transcript.record("reject " + (got == 0 ? "none" : Transcript.hex(magic, 0, got)));
                log.log("rejected a connection that did not send the magic");
                if (got == 4) {
                    reply(out, 0);
                }
                return Outcome.NOT_ENGINE;
            }
            boolean first = claim.getAsBoolean();
            transcript.record("engine connect");
            if (first && script.refuse) {
                transcript.record("handshake magic refused");
                reply(out, 0);
                return Outcome.ENDED;
            }
            transcript.record("handshake magic ok");
            reply(out, 1);

            boolean available = first && !script.busy;
            transcript.record("handshake available " + (available ? 1 : 0));
            if (!first) {
                transcript.record("busy-engine");
            }
            reply(out, available ? 1 : 0);
            if (!first) {
                return Outcome.SECOND_ENGINE;
            }
            if (!available) {
                return Outcome.ENDED;
            }

            int version = readByte(in);
            boolean versionOk = version == VERSION && !script.badVersion;
            transcript.record("handshake version " + version + (versionOk ? " ok" : " refused"));
            reply(out, versionOk ? 1 : 0);
            if (!versionOk) {
                return Outcome.ENDED;
            }

            int product = readByte(in);
            boolean productOk = !script.badProduct
                    && (expectedProduct < 0 ? product == 1 || product == 2 : product == expectedProduct);
            transcript.record("handshake product " + product + (productOk ? " ok" : " refused"));
            if (!productOk) {
                reply(out, 0);
                return Outcome.ENDED;
            }
            socket.setSoTimeout(0);
            transcript.record("handshake done");
            reply(out, 1);
            log.log("engine connected");
            return Outcome.DONE;
        } catch (StepFailure e) {
            transcript.record("handshake failed " + e.getMessage());
            return Outcome.ENDED;
        } catch (IOException e) {
            transcript.record("handshake failed io " + Transcript.escape(String.valueOf(e.getMessage())));
            return Outcome.ENDED;
        }
    }

    private static void reply(OutputStream out, int b) throws IOException {
        out.write(b);
        out.flush();
    }

    /** Reads until the buffer is full, the peer closes or a read times out. */
    private static int readUpTo(InputStream in, byte[] buf) throws IOException {
        int got = 0;
        try {
            while (got < buf.length) {
                int n = in.read(buf, got, buf.length - got);
                if (n < 0) {
                    break;
                }
                got += n;
            }
        } catch (SocketTimeoutException e) {
            // What arrived so far is reported with the rejection.
        }
        return got;
    }

    private static int readByte(InputStream in) throws IOException, StepFailure {
        int b;
        try {
            b = in.read();
        } catch (SocketTimeoutException e) {
            throw new StepFailure("timeout");
        }
        if (b < 0) {
            throw new StepFailure("closed");
        }
        return b;
    }
}
