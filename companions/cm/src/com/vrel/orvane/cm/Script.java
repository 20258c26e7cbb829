package com.vrel.orvane.cm;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/** Directives that make the Connection Manager misbehave, and requests it sends. */
final class Script {
    /** The request id that closes the engine link in place of sending a frame. */
    static final int CLOSE = -1;

    /** A frame to send to the engine once its event has happened (or CLOSE). */
    static final class Request {
        final String text;
        final int id;
        final byte[] payload;
        /** "handshake", "console", or a frame id in decimal. */
        final String event;

        Request(String text, int id, byte[] payload, String event) {
            this.text = text;
            this.id = id;
            this.payload = payload;
            this.event = event;
        }
    }

    boolean refuse;
    boolean busy;
    boolean badVersion;
    boolean badProduct;
    boolean neverComplete;
    boolean exitEarly;
    /** Any frame that breaks its layout, or bytes before a magic, fail the run. */
    boolean strict;
    final List<Request> requests = new ArrayList<>();
    /** Each directive as read: line number and its words joined by one space. */
    final List<String> lines = new ArrayList<>();

    static Script read(String path) throws UsageException {
        Script s = new Script();
        if (path == null || path.isEmpty()) {
            return s;
        }
        List<String> text;
        try {
            text = Files.readAllLines(Paths.get(path), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UsageException("cannot read script " + path + ": " + e);
        }
        for (int i = 0; i < text.size(); i++) {
            String line = text.get(i).trim();
            if (line.isEmpty() || line.startsWith("#")) {
                continue;
            }
            String[] words = line.split("[ \t]+");
            try {
                s.add(words);
            } catch (UsageException e) {
                throw new UsageException("script line " + (i + 1) + ": " + e.getMessage()
                        + ": " + line);
            }
            s.lines.add((i + 1) + " " + String.join(" ", words));
        }
        return s;
    }

    private void add(String[] w) throws UsageException {
        switch (w[0]) {
            case "refuse":
                refuse = flag(w);
                return;
            case "busy":
                busy = flag(w);
                return;
            case "bad-version":
                badVersion = flag(w);
                return;
            case "bad-product":
                badProduct = flag(w);
                return;
            case "never-complete":
                neverComplete = flag(w);
                return;
            case "exit-early":
                exitEarly = flag(w);
                return;
            case "strict":
                strict = flag(w);
                return;
            default:
                break;
        }
        requests.add(request(w, true));
    }

    /**
     * A request in its words: a script line, which may end in "after <event>", or a line
     * typed on the console port, which may not.
     */
    static Request request(String[] w, boolean mayWait) throws UsageException {
        int id;
        byte[] payload;
        int next = 1;
        switch (w[0]) {
            case "start":
                id = 304;
                payload = new byte[] {0};
                break;
            case "finish":
                id = 305;
                payload = new byte[] {0};
                break;
            case "snapshot":
                id = 306;
                payload = new byte[] {0};
                break;
            case "clear":
                if (w.length < 2 || !w[1].matches("[0-9]{1,3}") || Integer.parseInt(w[1]) > 255) {
                    throw new UsageException("clear needs a flag from 0 to 255");
                }
                id = 307;
                payload = new byte[] {(byte) Integer.parseInt(w[1])};
                next = 2;
                break;
            case "gc":
                id = 312;
                payload = new byte[0];
                break;
            case "stop":
                id = 308;
                payload = new byte[0];
                break;
            case "close":
                if (!mayWait) {
                    throw new UsageException("unknown request close");
                }
                id = CLOSE;
                payload = new byte[0];
                break;
            case "frame":
                if (!mayWait) {
                    throw new UsageException("unknown request frame");
                }
                if (w.length < 3 || !w[1].matches("[0-9]{1,5}") || Integer.parseInt(w[1]) > 65535
                        || !(w[2].equals("-") || w[2].matches("([0-9a-fA-F]{2}){1,65535}"))) {
                    throw new UsageException("frame needs an id from 0 to 65535 and a hex payload or -");
                }
                id = Integer.parseInt(w[1]);
                payload = w[2].equals("-") ? new byte[0] : hex(w[2]);
                next = 3;
                break;
            default:
                throw new UsageException((mayWait ? "unknown directive " : "unknown request ") + w[0]);
        }
        String event = "handshake";
        if (w.length > next && !mayWait) {
            throw new UsageException(w[0] + " takes " + (next == 1 ? "no arguments" : "one flag"));
        }
        if (w.length > next) {
            if (w.length != next + 2 || !w[next].equals("after")) {
                throw new UsageException("expected 'after <event>'");
            }
            event = w[next + 1];
            if (!event.equals("handshake") && !event.equals("console")
                    && !(event.matches("[0-9]{1,5}") && Integer.parseInt(event) <= 65535)) {
                throw new UsageException("unknown event " + event);
            }
            if (event.matches("[0-9]+")) {
                event = Integer.toString(Integer.parseInt(event));
            }
        }
        return new Request(String.join(" ", w), id, payload, event);
    }

    private static byte[] hex(String text) {
        byte[] b = new byte[text.length() / 2];
        for (int i = 0; i < b.length; i++) {
            b[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
        }
        return b;
    }

    private static boolean flag(String[] w) throws UsageException {
        if (w.length != 1) {
            throw new UsageException(w[0] + " takes no arguments");
        }
        return true;
    }
}
