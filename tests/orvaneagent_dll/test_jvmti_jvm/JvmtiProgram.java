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

    /** Its constant is what a class-rewriting client changes. */
    static class Hooked {
        static String text() {
            return "Agent2 original";
        }
    }

    /** Loaded only when the events scenario asks for it. */
    static class Late {
        static int value = 7;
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
            default: throw new IllegalArgumentException(args[0]);
        }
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

    static void deadlock() throws Exception {
        final Object first = new Object();
        final Object second = new Object();
        CountDownLatch holding = new CountDownLatch(2);
        int[] tags = new int[2];
        Thread a = locker("Agent2 Lock A", first, second, holding, tags, 0);
        Thread b = locker("Agent2 Lock B", second, first, holding, tags, 1);
        a.start();
        b.start();
        ThreadMXBean bean = ManagementFactory.getThreadMXBean();
        long[] ids = null;
        for (int i = 0; i < 400 && ids == null; i++) {
            ids = bean.findDeadlockedThreads();
            if (ids == null)
                Thread.sleep(25);
        }
        if (ids == null)
            throw new IllegalStateException("no deadlock");
        for (long id : ids) {
            Thread t = id == a.getId() ? a : id == b.getId() ? b : null;
            System.out.println("deadlocked " + (t == a ? "A" : t == b ? "B" : "?"));
        }
        System.out.println("thread A tag=" + tags[0] + " owns=" + System.identityHashCode(first) +
                           " waits=" + System.identityHashCode(second));
        System.out.println("thread B tag=" + tags[1] + " owns=" + System.identityHashCode(second) +
                           " waits=" + System.identityHashCode(first));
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
