import com.orvane.engine.bci.Default;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;

/** The Java side of the JVMTI event-source tests: each scenario prints what the
 * JVM itself says, for comparison with what the analysis client recorded. */
public class JvmtiProgram {
    static native int envTag();
    static native int requestMonitorDump();
    static native int loadedClassCount();
    static native long methodRecord();
    static native int requestFromUnattachedThread();
    static native boolean interruptThread(String name);
    static native int clearNativesMask();

    /** Its constant is what a class-rewriting client changes. */
    static class Hooked {
        static String text() {
            return "Agent2 original";
        }
    }

    /** What a client rewrites with -ov_client_bci: the program counts its own
     * calls and loop rounds, for comparison with the events of the calls the
     * client inserted. */
    static final class Rewritten {
        static int calls;
        static int thrown;

        static int fib(int n) {
            calls++;
            if (n < 2) {
                return n;
            }
            return fib(n - 1) + fib(n - 2);
        }

        static void fail(int i) {
            thrown++;
            throw new IllegalStateException("fail " + i);
        }

        static int loop(int n) {
            int s = 0;
            for (int i = 0; i < n; i++) {
                s += i; // the loop's line
            }
            return s;
        }
    }

    /** Loaded only when the events scenario asks for it. */
    static class Late {
        static int value = 7;
    }

    /** Holds the same constant as Hooked; loaded only after the mask is cleared. */
    static class HookedLater {
        static String text() {
            return "Agent2 original";
        }
    }

    /** Defined over and over by loaders of its own, which are then dropped. */
    public static class Unloadable {
        public static int value() {
            return 1;
        }
    }

    /** A loader that defines Unloadable from the class path's bytes. */
    static final class OneClassLoader extends ClassLoader {
        OneClassLoader() {
            super(null);
        }

        Class<?> define(byte[] bytes) {
            return defineClass("JvmtiProgram$Unloadable", bytes, 0, bytes.length);
        }
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("jvmtiprobe");
        switch (args[0]) {
            case "events": events(Path.of(args[1])); break;
            case "deadlock": deadlock(); break;
            case "unattached": System.out.println("unattached " + requestFromUnattachedThread()); break;
            case "plain": System.out.println("plain ran"); break;
            case "sequential": sequential(Integer.parseInt(args[1])); break;
            case "hooked": System.out.println("hooked " + Hooked.text()); break;
            case "stress":
                NativesStress.run(Integer.parseInt(args[1]), Integer.parseInt(args[2]), Integer.parseInt(args[3]));
                break;
            case "gate":
                // Hooked is loaded and rewritten first; once the natives' bits
                // are cleared from the mask, the client sees no more classes.
                System.out.println("hooked " + Hooked.text());
                System.out.println("mask " + clearNativesMask());
                System.out.println("later " + HookedLater.text());
                break;
            case "unload": unload(Integer.parseInt(args[1])); break;
            case "rewritten": rewritten(); break;
            default: throw new IllegalArgumentException(args[0]);
        }
    }

    // Classes defined after VMInit raise the loaded-class count, and their
    // unloading lowers it again.
    static void unload(int count) throws Exception {
        byte[] bytes;
        try (var in = JvmtiProgram.class.getResourceAsStream("JvmtiProgram$Unloadable.class")) {
            bytes = in.readAllBytes();
        }
        int before = loadedClassCount();
        java.util.Set<Class<?>> defined = new java.util.HashSet<>();
        for (int i = 0; i < count; i++)
            defined.add(new OneClassLoader().define(bytes));
        // Printed without string concatenation, which would load classes of
        // its own into the counts.
        System.out.print("defined ");
        System.out.println(defined.size());
        int loaded = loadedClassCount();
        defined.clear();
        // The JVM reports the freed classes after a collection, from a thread of
        // its own: collect until the count has come down, or give up.
        int after = loadedClassCount();
        for (int i = 0; i < 400 && after > loaded - count; i++) {
            System.gc();
            Thread.sleep(25);
            after = loadedClassCount();
        }
        System.out.print("classes ");
        System.out.print(before);
        System.out.print(' ');
        System.out.print(loaded);
        System.out.print(' ');
        System.out.println(after);
    }

    static void rewritten() {
        int f = Rewritten.fib(10);
        int caught = 0;
        for (int i = 0; i < 3; i++) {
            try {
                Rewritten.fail(i);
            } catch (IllegalStateException e) {
                caught++;
            }
        }
        int rounds = 7;
        int s = Rewritten.loop(rounds);
        System.out.println("rewritten fib=" + f + " calls=" + Rewritten.calls + " thrown="
                + Rewritten.thrown + " caught=" + caught + " rounds=" + rounds + " sum=" + s);
    }

    static void events(Path record) throws Exception {
        Thread worker = new Thread(() -> System.out.println("worker ran"), "Agent2 Worker");
        worker.start();
        worker.join();

        int before = loadedClassCount();
        int value = Late.value;
        int after = loadedClassCount();
        System.out.println("classes " + before + " " + after + " " + value);

        Object[] array = new Object[3];
        Object[] copy = array.clone();
        System.out.println("flags " + Default.send_events + " " + Default.send_allocs + " " + copy.length);

        Default.methodEntry0(0L);
        Default.methodExit0(0L);
        Default.methodExitException0(0L);
        Default.methodEntryEncapsulated0(0L);
        Default.methodExitEncapsulated0(0L);
        Default.catchException0(0L);
        Default.lineExecute0(70000);
        Default.executeCondition0(5, true);
        Default.executeSwitch0(6, 42);
        Default.executeTrigger0(9);
        Default.methodEntry0(methodRecord());
        Default.newObject0(array);
        Default.newArray0(copy);

        // An interrupt of the GC data thread ends only its wait, not its reporting.
        boolean interrupted = interruptThread("Orvane Thread: Garbage Collection Data");
        System.out.println("gc data thread interrupted " + interrupted);
        Thread.sleep(20);
        System.gc();
        // gc_data comes from the agent's own thread; wait until it is recorded.
        for (int i = 0; i < 200 && !Files.readString(record).contains("event gc_data"); i++)
            Thread.sleep(50);
        System.out.println("events done");
    }

    // Threads started one after another, each ended before the next begins: the
    // JVM hands a new thread the memory (and so the JNIEnv address) of one that ended.
    static void sequential(int count) throws Exception {
        for (int i = 0; i < count; i++) {
            Thread t = new Thread(() -> { }, "Sequential " + i);
            t.start();
            t.join();
        }
        System.out.println("sequential done");
    }

    // Three threads in a cycle, each holding its monitor and blocked entering the
    // next one's, and a thread in Object.wait() on a monitor of its own: it waits
    // to be notified, not to enter, so it gives no wait-for edge.
    static void deadlock() throws Exception {
        Object[] monitors = {new Object(), new Object(), new Object()};
        CountDownLatch holding = new CountDownLatch(monitors.length);
        int[] tags = new int[monitors.length + 1];
        Thread[] cycle = new Thread[monitors.length];
        for (int i = 0; i < cycle.length; i++)
            cycle[i] = locker("Agent2 Lock " + (char)('A' + i), monitors[i],
                              monitors[(i + 1) % monitors.length], holding, tags, i);
        Object waitedOn = new Object();
        Thread waiter = new Thread(() -> {
            tags[monitors.length] = envTag();
            synchronized (waitedOn) {
                try {
                    waitedOn.wait();
                } catch (InterruptedException e) {
                    return;
                }
            }
        }, "Agent2 Waiter");
        waiter.setDaemon(true);
        waiter.start();
        for (Thread t : cycle)
            t.start();
        ThreadMXBean bean = ManagementFactory.getThreadMXBean();
        long[] ids = null;
        for (int i = 0; i < 400 && (ids == null || waiter.getState() != Thread.State.WAITING); i++) {
            ids = bean.findDeadlockedThreads();
            Thread.sleep(25);
        }
        if (ids == null || waiter.getState() != Thread.State.WAITING)
            throw new IllegalStateException("no deadlock or no waiter");
        for (long id : ids)
            for (int i = 0; i < cycle.length; i++)
                if (cycle[i].getId() == id)
                    System.out.println("deadlocked " + (char)('A' + i));
        for (int i = 0; i < cycle.length; i++)
            System.out.println("thread " + (char)('A' + i) + " tag=" + tags[i] + " owns=" +
                               System.identityHashCode(monitors[i]) + " waits=" +
                               System.identityHashCode(monitors[(i + 1) % monitors.length]));
        System.out.println("waiter tag=" + tags[monitors.length] + " on=" + System.identityHashCode(waitedOn));
        System.out.println("request " + requestMonitorDump());
        System.out.flush();
        Runtime.getRuntime().halt(0);
    }

    static Thread locker(String name, Object mine, Object theirs, CountDownLatch holding, int[] tags, int slot) {
        Thread t = new Thread(() -> {
            tags[slot] = envTag();
            synchronized (mine) {
                holding.countDown();
                try {
                    holding.await();
                } catch (InterruptedException e) {
                    return;
                }
                synchronized (theirs) {
                    System.out.println("unreachable");
                }
            }
        }, name);
        t.setDaemon(true);
        return t;
    }
}
