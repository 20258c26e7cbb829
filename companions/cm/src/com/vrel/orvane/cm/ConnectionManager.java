package com.vrel.orvane.cm;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.HashSet;
import java.util.Optional;
import java.util.Set;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The Connection Manager beside an engine: it listens on the local host for the engine and
 * for consoles, tells the engine its ports through the connection file, answers the engine
 * handshake and then exchanges framed messages with the engine. It serves one engine and
 * ends with that engine's connection, with its parent process, or after an idle time
 * without an engine.
 */
public final class ConnectionManager {
    private static final long POLL_MS = 200;
    /** Longest console line taken; a longer one is refused whole. */
    static final int MAX_CONSOLE_LINE = 256;
    private static final Object EXIT_LOCK = new Object();
    private static Transcript transcript;

    private final Options options;
    private final Script script;
    private final DebugLog log;
    private final long idleNanos;
    private final AtomicBoolean engineClaimed = new AtomicBoolean();
    private final AtomicInteger consoleCount = new AtomicInteger();
    private volatile long lastActivity = System.nanoTime();

    // Guarded by this: the engine link, the consoles open, the request queue, and
    // the console answers owed: requests sent to the engine whose "ok" line is not
    // written yet (the engine may end at once, on a stop, and the answer must still
    // reach its console before this process ends).
    private OutputStream engineOut;
    private Socket engineSocket;
    private int consolesOpen;
    private int answersOwed;
    private int nextRequest;
    private final Set<String> eventsSeen = new HashSet<>();

    private ConnectionManager(Options options, Script script, DebugLog log, long idleSeconds) {
        this.options = options;
        this.script = script;
        this.log = log;
        this.idleNanos = idleSeconds * 1_000_000_000L;
    }

    public static void main(String[] args) {
        try {
            transcript = Transcript.open(System.getProperty("orvane.cm.transcript"));
        } catch (IOException e) {
            System.err.println("cm: error: cannot open transcript: " + e.getMessage());
            System.exit(1);
        }
        transcript.record("cm " + ProcessHandle.current().pid());
        for (int i = 0; i < args.length; i++) {
            transcript.record("arg " + (i + 1) + " " + Transcript.escape(args[i]));
        }
        String home = System.getProperty("orvane.home");
        transcript.record(home == null ? "nohome" : "home " + Transcript.escape(home));

        Options options = null;
        Script script = null;
        long idle = 0;
        try {
            options = Options.parse(args);
            script = Script.read(System.getProperty("orvane.cm.script"));
            idle = idleSeconds(System.getProperty("orvane.cm.idle"));
        } catch (UsageException e) {
            fail(1, e.getMessage());
            return;
        }
        for (String line : script.lines) {
            transcript.record("script " + Transcript.escape(line));
        }
        DebugLog log = DebugLog.open(options.debugLevel, options.debugArgs);
        for (String arg : args) {
            log.log("arg " + arg);
        }
        new ConnectionManager(options, script, log, idle).run();
    }

    private static long idleSeconds(String value) throws UsageException {
        if (value == null) {
            return 120;
        }
        if (!value.matches("[0-9]{1,9}")) {
            throw new UsageException("bad orvane.cm.idle value: " + value);
        }
        return Long.parseLong(value);
    }

    /** Records the error, reports it on stderr and ends the process. */
    private static void fail(int status, String message) {
        System.err.println("cm: error: " + message);
        transcript.record("error " + Transcript.escape(message));
        exit(status, "error");
    }

    /** The single way out: the last record, then the end of the process. */
    static void exit(int status, String why) {
        synchronized (EXIT_LOCK) {
            transcript.record("exit " + status + " " + why);
            System.exit(status);
        }
    }

    private void run() {
        InetAddress local = InetAddress.getLoopbackAddress();
        ServerSocket agent = null;
        ServerSocket client = null;
        try {
            agent = new ServerSocket();
            agent.bind(new InetSocketAddress(local, 0));
            client = new ServerSocket();
            client.bind(new InetSocketAddress(local, options.consolePort));
        } catch (IOException e) {
            fail(2, "cannot listen on " + local.getHostAddress() + ": " + e.getMessage());
        }
        transcript.record("listen agent " + agent.getLocalPort());
        transcript.record("listen client " + client.getLocalPort());
        log.log("listening for the engine on port " + agent.getLocalPort()
                + ", for consoles on port " + client.getLocalPort());
        startWatchdog();

        boolean complete = !script.neverComplete && !script.exitEarly;
        try {
            ConnectionFile.write(options.connectionFile,
                    ConnectionFile.contents(agent.getLocalPort(), client.getLocalPort(), complete));
        } catch (IOException e) {
            fail(2, "cannot write connection file " + options.connectionFile + ": " + e);
        }
        transcript.record("file " + (complete ? "complete " : "incomplete ")
                + Transcript.escape(options.connectionFile));
        if (script.exitEarly) {
            exit(3, "exit-early");
        }

        ServerSocket consoles = client;
        Thread consoleAcceptor = new Thread(() -> acceptConsoles(consoles), "cm console acceptor");
        consoleAcceptor.setDaemon(true);
        consoleAcceptor.start();

        while (true) {
            Socket s;
            try {
                s = agent.accept();
            } catch (IOException e) {
                fail(2, "engine port failed: " + e.getMessage());
                return;
            }
            touch();
            Thread t = new Thread(() -> serveEngine(s), "cm engine");
            t.setDaemon(true);
            t.start();
        }
    }

    /**
     * Ends the process when the parent is gone, or when nothing happened for the idle time
     * while no engine is connected.
     */
    private void startWatchdog() {
        Optional<ProcessHandle> parent = ProcessHandle.current().parent();
        long parentPid = parent.map(ProcessHandle::pid).orElse(-1L);
        Thread t = new Thread(() -> {
            while (true) {
                try {
                    Thread.sleep(POLL_MS);
                } catch (InterruptedException e) {
                    return;
                }
                if (parent.isPresent()) {
                    // A dead parent's child is handed to another process: either sign will do.
                    long now = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(-1L);
                    if (!parent.get().isAlive() || now != parentPid) {
                        exit(0, "parent");
                    }
                }
                // The idle time counts only while no engine is connected: a quiet
                // engine's run must keep its link and the console port.
                if (idleNanos > 0 && !engineClaimed.get()
                        && System.nanoTime() - lastActivity > idleNanos) {
                    exit(0, "idle");
                }
            }
        }, "cm watchdog");
        t.setDaemon(true);
        t.start();
    }

    private void touch() {
        lastActivity = System.nanoTime();
    }

    private void serveEngine(Socket s) {
        Handshake hs = new Handshake(script, options.expectedProduct(), transcript, log);
        Handshake.Outcome outcome = hs.serve(s, () -> engineClaimed.compareAndSet(false, true));
        touch();
        switch (outcome) {
            case NOT_ENGINE:
            case SECOND_ENGINE:
                closeGently(s);
                return;
            case ENDED:
                closeGently(s);
                exit(0, "engine");
                return;
            case DONE:
            default:
                break;
        }
        try {
            InputStream in = new java.io.BufferedInputStream(s.getInputStream());
            linkEngine(s, s.getOutputStream());
            while (true) {
                Frames.Frame f = Frames.read(in);
                touch();
                if (f == null) {
                    break;
                }
                if (f.skipped > 0) {
                    transcript.record("resync " + f.skipped);
                    if (script.strict) {
                        strictFail(f.skipped + " bytes before a frame magic");
                    }
                }
                transcript.record("frame " + Frames.describe(f.id, f.payload));
                if (script.strict) {
                    String fault = Frames.fault(f.id, f.payload);
                    if (fault != null) {
                        strictFail(fault);
                    }
                }
                event(Integer.toString(f.id));
            }
        } catch (Frames.TruncatedFrameException e) {
            transcript.record("truncated " + e.got);
        } catch (IOException e) {
            transcript.record("error " + Transcript.escape("engine read: " + e.getMessage()));
        }
        transcript.record("engine closed");
        log.log("engine connection ended");
        awaitAnswers();
        exit(0, "engine");
    }

    /** Waits, for at most two seconds, until every console answer owed is written. */
    private synchronized void awaitAnswers() {
        long until = System.nanoTime() + 2_000_000_000L;
        try {
            for (long left; answersOwed > 0 && (left = until - System.nanoTime()) > 0; ) {
                wait(Math.max(1, left / 1_000_000));
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** Under the strict directive a broken frame ends the run: the test that asked sees it. */
    private static void strictFail(String why) {
        System.err.println("cm: error: strict: " + why);
        transcript.record("error " + Transcript.escape("strict: " + why));
        exit(4, "strict");
    }

    /**
     * Sends the last byte and waits for the peer to close first, so that closing with
     * unread input does not reset the connection and lose the reply the peer still reads.
     */
    private static void closeGently(Socket s) {
        try {
            s.shutdownOutput();
            s.setSoTimeout(2000);
            InputStream in = s.getInputStream();
            byte[] buf = new byte[256];
            while (in.read(buf) >= 0) {
                // Drained and dropped.
            }
        } catch (IOException e) {
            // The peer is gone or silent; close anyway.
        }
        try {
            s.close();
        } catch (IOException e) {
            // Nothing left to do with it.
        }
    }

    private synchronized void linkEngine(Socket s, OutputStream out) {
        engineSocket = s;
        engineOut = out;
        eventsSeen.clear();
        if (consolesOpen > 0) {
            send(258, new byte[0]);
            eventsSeen.add("console");
        }
        pump();
    }

    /** Something happened that a scripted request may wait for. */
    private synchronized void event(String name) {
        if (engineOut == null) {
            return;
        }
        eventsSeen.add(name);
        pump();
    }

    /** Sends every request in turn whose event has happened since the one before it. */
    private void pump() {
        while (nextRequest < script.requests.size()) {
            Script.Request r = script.requests.get(nextRequest);
            if (!r.event.equals("handshake") && !eventsSeen.contains(r.event)) {
                return;
            }
            nextRequest++;
            eventsSeen.clear();
            if (r.id == Script.CLOSE) {
                closeEngine();
                return;
            }
            send(r.id, r.payload);
        }
    }

    /**
     * The scripted break of the link: both directions are shut, so the engine reads the
     * end of the stream and this side's reader ends as on an engine that closed.
     */
    private void closeEngine() {
        transcript.record("close engine");
        try {
            engineSocket.shutdownOutput();
            engineSocket.shutdownInput();
        } catch (IOException e) {
            transcript.record("error " + Transcript.escape("close: " + e.getMessage()));
        }
    }

    /**
     * The record comes first: the engine may answer before the write returns, and the
     * transcript must show the request before its answer.
     */
    private boolean send(int id, byte[] payload) {
        try {
            transcript.record("send " + Frames.describe(id, payload));
            engineOut.write(Frames.encode(id, payload));
            engineOut.flush();
            touch();
            return true;
        } catch (IOException e) {
            transcript.record("error " + Transcript.escape("send " + id + ": " + e.getMessage()));
            return false;
        }
    }

    private void acceptConsoles(ServerSocket server) {
        while (true) {
            Socket s;
            try {
                s = server.accept();
            } catch (IOException e) {
                transcript.record("error " + Transcript.escape("console port failed: " + e.getMessage()));
                return;
            }
            int n = consoleCount.incrementAndGet();
            Thread t = new Thread(() -> serveConsole(s, n), "cm console " + n);
            t.setDaemon(true);
            t.start();
        }
    }

    /**
     * A console's arrival and departure are told to the engine; each line it types that
     * names a request (start, finish, snapshot, clear <flag>, gc, stop) is sent to the
     * engine at once and answered with one line: "ok <id> <Name> ..." or "error: <why>".
     */
    private void serveConsole(Socket s, int n) {
        touch();
        transcript.record("console connect " + n);
        synchronized (this) {
            consolesOpen++;
            if (engineOut != null) {
                send(258, new byte[0]);
            }
            event("console");
        }
        try (Socket c = s) {
            InputStream in = new BufferedInputStream(c.getInputStream());
            OutputStream out = c.getOutputStream();
            ByteArrayOutputStream line = new ByteArrayOutputStream();
            boolean tooLong = false;
            int b;
            while ((b = in.read()) >= 0) {
                touch();
                if (b == '\n') {
                    consoleLine(n, line.toByteArray(), tooLong, out);
                    line.reset();
                    tooLong = false;
                } else if (line.size() < MAX_CONSOLE_LINE) {
                    line.write(b);
                } else {
                    tooLong = true;
                }
            }
            if (line.size() > 0) {
                consoleLine(n, line.toByteArray(), tooLong, out);
            }
        } catch (IOException e) {
            // A console that breaks off counts as gone.
        }
        transcript.record("console disconnect " + n);
        synchronized (this) {
            consolesOpen--;
            if (engineOut != null) {
                send(257, new byte[] {0});
            }
        }
    }

    private void consoleLine(int n, byte[] bytes, boolean tooLong, OutputStream out) {
        int end = bytes.length;
        if (end > 0 && bytes[end - 1] == '\r') {
            end--;
        }
        String text = new String(bytes, 0, end, StandardCharsets.ISO_8859_1).trim();
        if (text.isEmpty() && !tooLong) {
            return;
        }
        byte[] shown = java.util.Arrays.copyOf(bytes, end);
        transcript.record("console " + n + " line " + Transcript.escape(shown)
                + (tooLong ? "..." : ""));
        String reply;
        boolean owed = false;
        if (tooLong) {
            reply = "error: line longer than " + MAX_CONSOLE_LINE + " bytes";
        } else {
            try {
                Script.Request r = Script.request(text.split("[ \t]+"), false);
                synchronized (this) {
                    if (engineOut == null) {
                        reply = "error: no engine connected";
                    } else if (!send(r.id, r.payload)) {
                        reply = "error: the engine link failed";
                    } else {
                        reply = "ok " + Frames.describe(r.id, r.payload);
                        owed = true;
                        answersOwed++;
                    }
                }
            } catch (UsageException e) {
                reply = "error: " + e.getMessage();
            }
        }
        if (reply.startsWith("error: ")) {
            transcript.record("console " + n + " refused " + Transcript.escape(reply.substring(7)));
        }
        try {
            out.write((reply + "\n").getBytes(StandardCharsets.UTF_8));
            out.flush();
        } catch (IOException e) {
            // The console left before its answer; the request stands.
        } finally {
            if (owed) {
                synchronized (this) {
                    answersOwed--;
                    notifyAll();
                }
            }
        }
    }
}
