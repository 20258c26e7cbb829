import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

// Drives the agent from Java threads through the natives of libagentprobe.so.
// The analysis client calls inClient(id) for every trigger event it receives,
// on the dispatching thread, so a thread can be held inside the client.
public class AgentProbe {
    static final int GC_FINISH = 3, GC_START = 4, TRIGGER = 6;

    static native int dispatch(int type, int payload);
    static native void empty();
    static native void suspend();
    static native void resume();
    static native void prevent();
    static native void allow();
    static native int depth();
    static native long mallocInUse();
    static native long freeMemory();
    static native long totalMemory();
    static native int runGC();
    static native int version();
    static native int nullSlots();
    static native String hylaClass();
    static native boolean createSystemThread(String name, int priority);
    static native String systemThreadName();
    static native long cpuTime();
    static native long storedCpuTime();
    static native void monitorWait();
    static native void monitorWaitOnce();
    static native boolean monitorWaiting();
    static native void monitorNotify();
    static native void nullMonitor();
    static native int lockTwice();
    static native String socketValue();
    static native int cmPort();
    static native int function();
    static native int useObjAllocBCI();
    static native String snapshotDir();
    static native String outputFile();

    static final List<String> order = Collections.synchronizedList(new ArrayList<>());
    static final AtomicLong clientCalls = new AtomicLong();
    static final CountDownLatch inside1 = new CountDownLatch(1);
    static final CountDownLatch release1 = new CountDownLatch(1);
    static final CountDownLatch inside9 = new CountDownLatch(1);
    static final CountDownLatch release9 = new CountDownLatch(1);

    static int failures = 0;

    static void check(boolean ok, String what) {
        System.out.println((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failures++;
    }

    // The stress run's checker: threads inside the client now, whether the
    // controller thread holds the suspension, and what broke its exclusivity.
    static final java.util.concurrent.atomic.AtomicInteger insideNow =
        new java.util.concurrent.atomic.AtomicInteger();
    static volatile boolean suspendedNow;
    static final AtomicLong violations = new AtomicLong();

    // Called by the client inside its dispatch function.
    public static void inClient(int id) {
        clientCalls.incrementAndGet();
        int inside = insideNow.incrementAndGet();
        try {
            inClientCase(id, inside);
        } finally {
            insideNow.decrementAndGet();
        }
    }

    static void inClientCase(int id, int inside) {
        switch (id) {
        case 100: // a worker: never inside while the suspension is held
            if (suspendedNow) violations.incrementAndGet();
            break;
        case 101: // the holder: alone inside the client
            if (inside != 1) violations.incrementAndGet();
            break;
        case 1:
            order.add("A in");
            inside1.countDown();
            await(release1);
            // Nested dispatch while a suspension is pending or held: passes.
            dispatch(TRIGGER, 8);
            order.add("A out");
            break;
        case 2: order.add("B in"); break;
        case 5: order.add("S own"); break;
        case 6: order.add("P in"); break;
        case 8: order.add("A nested"); break;
        case 9:
            inside9.countDown();
            await(release9);
            break;
        default: break;
        }
    }

    static void await(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
    }

    static void pause() throws InterruptedException {
        // Gives a thread that should block the chance to (wrongly) get through;
        // the checks below hold however long this takes.
        Thread.sleep(300);
    }

    static void joined(Thread t, String what) throws InterruptedException {
        t.join(20000);
        check(!t.isAlive(), what);
    }

    static void dispatchScenario() throws Exception {
        check(dispatch(TRIGGER, 0) == 0, "a trigger with a listener reaches the client");
        check(dispatch(21, 0) == 1, "an event without a listener returns 1");

        Thread a = new Thread(() -> dispatch(TRIGGER, 1), "A");
        a.start();
        await(inside1);

        CountDownLatch granted = new CountDownLatch(1);
        CountDownLatch resumeNow = new CountDownLatch(1);
        Thread s = new Thread(() -> {
            suspend();
            order.add("granted");
            granted.countDown();
            dispatch(TRIGGER, 5); // the holder's own dispatch passes
            await(resumeNow);
            resume();
        }, "S");
        s.start();
        pause();
        check(granted.getCount() == 1, "no suspension while a thread is inside the client");
        release1.countDown();
        await(granted);
        joined(a, "the thread inside the client finished");
        check(order.indexOf("A out") >= 0 && order.indexOf("A out") < order.indexOf("granted"),
              "the call inside the client returned before the suspension was granted");
        check(order.indexOf("A nested") >= 0 && order.indexOf("A nested") < order.indexOf("A out"),
              "a nested dispatch passed while the suspension was pending");

        Thread b = new Thread(() -> dispatch(TRIGGER, 2), "B");
        b.start();
        Thread p = new Thread(() -> {
            prevent();
            dispatch(TRIGGER, 6);
            allow();
        }, "P");
        p.start();
        AtomicBoolean gcPassed = new AtomicBoolean();
        Thread g = new Thread(() -> gcPassed.set(dispatch(GC_START, 0) == 0 && dispatch(GC_FINISH, 0) == 0), "G");
        g.start();
        joined(p, "a thread that prevented its suspension dispatched during the suspension");
        joined(g, "gc_start and gc_finish passed during the suspension");
        check(gcPassed.get(), "gc_start and gc_finish reached the client");
        pause();
        check(!order.contains("B in"), "a thread at depth 0 blocks while the program is suspended");
        check(order.contains("S own"), "the holder dispatched while suspended");

        resumeNow.countDown();
        joined(s, "the holder resumed");
        joined(b, "the blocked thread went on after the resume");
        check(order.indexOf("B in") > order.indexOf("granted"), "the blocked thread entered after the resume");
        check(depth() == 0, "the main thread's depth is 0 again");
        System.out.println("order " + order);
    }

    // A thread that takes the suspension, counts granted down, and resumes once
    // resumeNow is counted down.
    static Thread holder(CountDownLatch granted, CountDownLatch resumeNow) {
        Thread s = new Thread(() -> {
            suspend();
            granted.countDown();
            await(resumeNow);
            resume();
        }, "holder");
        s.start();
        await(granted);
        return s;
    }

    // A thread that calls suspend() once started is counted down, records
    // whether it still has its interrupt when the suspension is granted, and
    // resumes.
    static Thread suspender(CountDownLatch calling, AtomicBoolean kept) {
        Thread t = new Thread(() -> {
            calling.countDown();
            suspend();
            kept.set(Thread.currentThread().isInterrupted());
            resume();
        }, "suspender");
        t.start();
        await(calling);
        return t;
    }

    // Every wait of the suspension protocol and the service table's wait keep an
    // interrupt that reaches the thread while it waits (the JVM clears it when it
    // reports it). Each interrupt below lands while the thread cannot yet have
    // passed its wait, wherever exactly it is.
    static void interruptScenario() throws Exception {
        // A pool worker blocked at its dispatch during a suspension: shutdownNow().
        CountDownLatch granted = new CountDownLatch(1), resumeNow = new CountDownLatch(1);
        Thread s = holder(granted, resumeNow);
        ExecutorService pool = Executors.newSingleThreadExecutor();
        CountDownLatch dispatching = new CountDownLatch(1);
        AtomicBoolean workerSaw = new AtomicBoolean();
        pool.submit(() -> {
            for (;;) {
                dispatching.countDown();
                dispatch(TRIGGER, 100);
                try {
                    if (Thread.currentThread().isInterrupted()) throw new InterruptedException();
                    Thread.sleep(5);
                } catch (InterruptedException e) {
                    workerSaw.set(true);
                    return;
                }
            }
        });
        await(dispatching);
        pool.shutdownNow();
        resumeNow.countDown();
        joined(s, "the holder resumed");
        check(pool.awaitTermination(20, TimeUnit.SECONDS) && workerSaw.get(),
              "shutdownNow() ends a worker that waited at its dispatch during a suspension");

        // A second suspender waits for the first one's resume.
        granted = new CountDownLatch(1);
        resumeNow = new CountDownLatch(1);
        s = holder(granted, resumeNow);
        AtomicBoolean kept = new AtomicBoolean();
        Thread t = suspender(new CountDownLatch(1), kept);
        t.interrupt();
        resumeNow.countDown();
        joined(s, "the first holder resumed");
        joined(t, "the second suspender got the suspension and resumed");
        check(kept.get(), "a thread waiting for another thread's suspension keeps its interrupt");

        // A suspender waits for a thread inside the client to leave it.
        Thread inside = new Thread(() -> dispatch(TRIGGER, 9), "inside");
        inside.start();
        await(inside9);
        kept.set(false);
        t = suspender(new CountDownLatch(1), kept);
        t.interrupt();
        release9.countDown();
        joined(inside, "the thread inside the client left it");
        joined(t, "the suspender got the suspension and resumed");
        check(kept.get(), "a thread waiting for the client to drain keeps its interrupt");

        // The service table's wait of 0 ms that an interrupt ends leaves the
        // interrupt set (the notify only ends the wait should it come first).
        AtomicBoolean waited = new AtomicBoolean();
        Thread w = new Thread(() -> {
            monitorWaitOnce();
            waited.set(Thread.currentThread().isInterrupted());
        }, "waiter");
        w.start();
        while (!monitorWaiting()) Thread.sleep(5);
        w.interrupt();
        monitorNotify();
        joined(w, "the waiter's wait ended");
        check(waited.get(), "RawMonitorWait keeps the interrupt that ended it");
        check(depth() == 0, "the main thread's depth is 0 again");
    }

    // The heap in use once two quiet points have passed (granted suspensions of
    // a thread outside any dispatch): whatever ended before is given back by
    // then, however busy the threads kept the client meanwhile.
    static long heapAfterQuietPoints() {
        for (int i = 0; i < 2; i++) {
            suspend();
            resume();
        }
        return mallocInUse();
    }

    // Threads that start, dispatch once and end, many times over: the agent's
    // records of ended threads are given back, so the heap stays flat once the
    // warm-up threads have run (the JVM's own tables grow during the first few
    // thousand threads).
    static void churnScenario(int total, int warmUp, int bound) throws Exception {
        final int batch = 16;
        long warm = 0;
        for (int n = 0; n < total; n += batch) {
            Thread[] threads = new Thread[batch];
            for (int i = 0; i < batch; i++) {
                threads[i] = new Thread(() -> dispatch(TRIGGER, 100));
                threads[i].start();
            }
            for (Thread t : threads)
                t.join();
            if (n + batch == warmUp)
                warm = heapAfterQuietPoints();
        }
        long end = heapAfterQuietPoints();
        long perThread = (end - warm) / (total - warmUp);
        System.out.println("churn heap " + warm + " -> " + end + ": " + perThread + " bytes a thread");
        // Records kept for good come to some 250 to 400 bytes a thread; the
        // JVM's own heap moves by some tens of bytes a thread.
        check(perThread < bound, "the heap stays flat while threads come and go: " + perThread
              + " bytes a thread (bound " + bound + ")");
    }

    static void stressScenario(int seconds) throws Exception {
        int threads = 8;
        AtomicBoolean stop = new AtomicBoolean();
        AtomicLong dispatched = new AtomicLong();
        AtomicLong suspensions = new AtomicLong();
        List<Thread> workers = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            Thread t = new Thread(() -> {
                while (!stop.get()) {
                    dispatch(TRIGGER, 100);
                    dispatched.incrementAndGet();
                }
            }, "worker-" + i);
            workers.add(t);
            t.start();
        }
        Thread controller = new Thread(() -> {
            while (!stop.get()) {
                suspend();
                suspendedNow = true;
                suspensions.incrementAndGet();
                dispatch(TRIGGER, 101);
                suspendedNow = false;
                resume();
            }
        }, "controller");
        controller.start();
        Thread.sleep(seconds * 1000L);
        stop.set(true);
        for (Thread t : workers) joined(t, "worker ended");
        joined(controller, "controller ended");
        System.out.println("dispatched " + dispatched.get() + " suspensions " + suspensions.get());
        check(clientCalls.get() == dispatched.get() + suspensions.get(), "every dispatch reached the client once");
        check(suspensions.get() > 0 && dispatched.get() > 0, "both sides made progress");
        check(violations.get() == 0, "no worker was inside the client while the suspension was held, "
              + "and the holder was alone there: " + violations.get() + " violations");
    }

    static long gcCount() {
        long n = 0;
        for (GarbageCollectorMXBean b : ManagementFactory.getGarbageCollectorMXBeans())
            n += Math.max(0, b.getCollectionCount());
        return n;
    }

    static void servicesScenario(String[] args) throws Exception {
        int gcs = Integer.parseInt(args[1]);
        int scale = Integer.parseInt(args[2]);
        check(version() == 1, "service table version 1");
        int expectNull = (1 << 3) | (1 << 4) | (1 << 7) | (1 << 8) | (1 << 18);
        check(nullSlots() == expectNull, "JVMTI leaves EnableGC, DisableGC, SuspendThread, ResumeThread "
              + "and ProfilerExit NULL, and fills RequestEvent: " + Integer.toBinaryString(nullSlots()));
        long free = freeMemory(), total = totalMemory();
        check(free > 0 && free <= total, "free memory " + free + " within total " + total);
        long maxTotal = Runtime.getRuntime().maxMemory();
        check(total <= maxTotal, "total memory within the heap's maximum");

        long before = gcCount();
        check(runGC() == gcs, "RunGC returns the collections per request");
        check(gcCount() - before >= gcs, "RunGC collected " + (gcCount() - before) + " times");

        check(createSystemThread("Probe System Thread", 5), "CreateSystemThread succeeds");
        String name = null;
        for (int i = 0; i < 2000 && name == null; i++) {
            name = systemThreadName();
            if (name == null) Thread.sleep(10);
        }
        check("Probe System Thread".equals(name), "the system thread ran as a Java thread named " + name);

        ThreadMXBean mx = ManagementFactory.getThreadMXBean();
        long spin = 0;
        for (int i = 0; i < 20_000_000; i++) spin += i ^ (spin >>> 3);
        long mxBefore = mx.getCurrentThreadCpuTime();
        long slot = cpuTime();
        long mxAfter = mx.getCurrentThreadCpuTime();
        check(slot >= scale * mxBefore && slot <= scale * mxAfter,
              "CPU time " + slot + " is the scale " + scale + " times the JVM's [" + mxBefore + ", " + mxAfter + "] " + (spin & 1));
        check(storedCpuTime() == slot, "GetThreadCpuTime returns the time last stored");

        Thread w = new Thread(AgentProbe::monitorWait, "waiter");
        w.start();
        while (!monitorWaiting()) Thread.sleep(5);
        monitorNotify();
        joined(w, "a wait of 0 ms ends on notify");

        check(lockTwice() == 122, "agent lock 0 twice gives 1 then 2, and AG_Locked 2");
        check(function() == 1 && useObjAllocBCI() == 1, "performance under JVMTI uses bytecode allocation reports");
        System.out.println("hylaClass " + hylaClass());
        System.out.println("snapshotDir " + snapshotDir());
        System.out.println("outputFile " + outputFile());
        System.out.println("socket " + socketValue() + " cmPort " + cmPort());
        nullMonitor();
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("agentprobe");
        switch (args[0]) {
        case "dispatch": dispatchScenario(); break;
        case "interrupts": interruptScenario(); break;
        case "churn":
            churnScenario(Integer.parseInt(args[1]), Integer.parseInt(args[2]), Integer.parseInt(args[3]));
            break;
        case "stress": stressScenario(Integer.parseInt(args[1])); break;
        case "services": servicesScenario(args); break;
        case "values":
            System.out.println("hylaClass " + hylaClass());
            System.out.println("snapshotDir " + snapshotDir());
            System.out.println("outputFile " + outputFile());
            System.out.println("socket " + socketValue() + " cmPort " + cmPort());
            break;
        default: break;
        }
        System.out.println("main ran");
        System.exit(failures == 0 ? 0 : 1);
    }
}
