import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/** The Java side of the trace layers' tests: calls through the service table
 * and dispatched events whose numbers the test knows, a rewritten class in a
 * package, and classes whose names cannot be used for a dump file. */
public class TraceProgram {
    static final int TRIGGER = 6;
    static final int[] CONTROL_EVENTS = {24, 25, 26, 29};

    /** Defines classes from bytes the JVM refuses; the class-load hook sees them first. */
    static class Definer extends ClassLoader {
        Definer() {
            super(TraceProgram.class.getClassLoader());
        }

        String define(byte[] bytes) {
            try {
                defineClass(null, bytes, 0, bytes.length);
                return "defined";
            } catch (LinkageError e) {
                return e.getClass().getSimpleName();
            }
        }
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("agentprobe");
        switch (args[0]) {
            case "calls": calls(Integer.parseInt(args[1])); break;
            case "load": load(args[1], args[2]); break;
            case "collections": collections(Integer.parseInt(args[1]), Integer.parseInt(args[2])); break;
            default: throw new IllegalArgumentException(args[0]);
        }
    }

    /** n calls of each of four service-table functions the agent never calls
     * itself, n triggers with the ids 0..n-1 and one of each control event. */
    static void calls(int n) throws Exception {
        for (int i = 0; i < n; i++) {
            AgentProbe.freeMemory();
            AgentProbe.totalMemory();
            AgentProbe.runGC();
            AgentProbe.dispatch(TRIGGER, i);
        }
        for (int type : CONTROL_EVENTS)
            AgentProbe.dispatch(type, 5);
        Thread worker = new Thread(() -> System.out.println("worker ran"), "Trace Worker");
        worker.start();
        worker.join();
        System.out.println("calls done");
    }

    /** n collections through the service table while the given number of
     * threads keep starting and joining threads of their own, so traced
     * callbacks and functions write lines on Java threads throughout. */
    static void collections(int n, int writers) throws Exception {
        java.util.concurrent.atomic.AtomicBoolean done = new java.util.concurrent.atomic.AtomicBoolean();
        Thread[] busy = new Thread[writers];
        for (int i = 0; i < writers; i++) {
            busy[i] = new Thread(() -> {
                while (!done.get()) {
                    Thread t = new Thread(() -> { });
                    t.start();
                    try {
                        t.join();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }, "Trace Writer " + i);
            busy[i].start();
        }
        for (int i = 0; i < n; i++)
            AgentProbe.runGC();
        done.set(true);
        for (Thread t : busy)
            t.join();
        System.out.println("collections done");
    }

    /** The rewritten class, then the two crafted ones in the order given
     * ("junk": bytes that are no class; "escaping": a class whose name leads
     * out of a folder). */
    static void load(String first, String second) throws Exception {
        System.out.println("rewritten " + trace.pkg.Rewritten.text());
        Definer definer = new Definer();
        for (String which : new String[] {first, second})
            System.out.println(which + " " + definer.define(which.equals("junk") ? junk() : escaping()));
        System.gc();
        System.out.println("load done");
    }

    static byte[] junk() {
        return "not a class file".getBytes(StandardCharsets.US_ASCII);
    }

    static byte[] escaping() throws Exception {
        byte[] bytes;
        try (InputStream in = TraceProgram.class.getResourceAsStream("/trace/pkg/Escaping.class")) {
            bytes = in.readAllBytes();
        }
        String name = "trace/pkg/Escaping";
        String escape = "../" + "x".repeat(name.length() - 3);
        replace(bytes, name.getBytes(StandardCharsets.US_ASCII), escape.getBytes(StandardCharsets.US_ASCII));
        return bytes;
    }

    static void replace(byte[] bytes, byte[] from, byte[] to) {
        outer:
        for (int i = 0; i + from.length <= bytes.length; i++) {
            for (int j = 0; j < from.length; j++)
                if (bytes[i + j] != from[j])
                    continue outer;
            System.arraycopy(to, 0, bytes, i, to.length);
            return;
        }
        throw new IllegalStateException("name not found");
    }
}
