package com.vrel.orvane.cm;

import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;

/**
 * The record of what this process saw: one line per record, appended with a single write
 * so that several processes may share one file. Without a file name nothing is recorded.
 */
final class Transcript {
    private static final char[] HEX = "0123456789abcdef".toCharArray();

    private final FileOutputStream out;

    private Transcript(FileOutputStream out) {
        this.out = out;
    }

    static Transcript open(String path) throws IOException {
        if (path == null || path.isEmpty()) {
            return new Transcript(null);
        }
        return new Transcript(new FileOutputStream(path, true));
    }

    /** Writes one record; a failing transcript never stops the Connection Manager. */
    synchronized void record(String line) {
        if (out == null) {
            return;
        }
        try {
            out.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            // The transcript is a test aid; losing a line must not change behaviour.
        }
    }

    /** Printable ASCII as it is, a backslash doubled, every other byte as \xHH. */
    static String escape(byte[] bytes) {
        return escape(bytes, 0, bytes.length, false);
    }

    static String escape(String text) {
        return escape(text.getBytes(StandardCharsets.UTF_8));
    }

    /** The bytes in double quotes, escaped as by {@link #escape(byte[])} and with \" too. */
    static String quote(byte[] bytes, int offset, int length) {
        return "\"" + escape(bytes, offset, length, true) + "\"";
    }

    private static String escape(byte[] bytes, int offset, int length, boolean quoted) {
        StringBuilder sb = new StringBuilder(length);
        for (int i = offset; i < offset + length; i++) {
            int b = bytes[i] & 0xff;
            if (b == '\\') {
                sb.append("\\\\");
            } else if (quoted && b == '"') {
                sb.append("\\\"");
            } else if (b >= 0x20 && b < 0x7f) {
                sb.append((char) b);
            } else {
                sb.append("\\x").append(HEX[b >> 4]).append(HEX[b & 0xf]);
            }
        }
        return sb.toString();
    }

    static String hex(byte[] bytes, int offset, int length) {
        StringBuilder sb = new StringBuilder(length * 2);
        for (int i = offset; i < offset + length; i++) {
            int b = bytes[i] & 0xff;
            sb.append(HEX[b >> 4]).append(HEX[b & 0xf]);
        }
        return sb.toString();
    }
}
