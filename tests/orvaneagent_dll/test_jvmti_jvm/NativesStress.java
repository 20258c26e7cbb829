import com.orvane.engine.bci.Default;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Many threads call the instrumentation natives (method entry, a trigger the
 * client hands to StressChecker, method exit) while two controller threads
 * suspend and resume in a loop, a thread exempted from suspension dispatches
 * too, and another suspends from inside the client. The run is bounded by its
 * counts; it prints what was sent and what the checker saw.
 */
public class NativesStress {
    static native void suspend();
    static native void resume();
    static native void prevent();
    static native void allow();

    static final AtomicLong[] sent = new AtomicLong[StressChecker.KINDS];

    static void send(int kind) {
        Default.executeTrigger0(kind);
        sent[kind].incrementAndGet();
    }

    public static void run(int workers, int each, int leastSuspensions) throws Exception {
        for (int i = 0; i < StressChecker.KINDS; i++)
            sent[i] = new AtomicLong();
        StressChecker.suspend = NativesStress::suspend;
        StressChecker.resume = NativesStress::resume;
        AtomicInteger working = new AtomicInteger(workers + 2);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < workers; t++)
            threads.add(new Thread(() -> {
                for (int i = 0; i < each; i++) {
                    Default.methodEntry0(0L);
                    send(StressChecker.WORKER);
                    Default.methodExit0(0L);
                }
                working.decrementAndGet();
            }, "Stress Worker " + t));
        threads.add(new Thread(() -> {
            prevent();
            for (int i = 0; i < each; i++)
                send(StressChecker.PREVENTED);
            allow();
            working.decrementAndGet();
        }, "Stress Exempt"));
        threads.add(new Thread(() -> {
            for (int i = 0; i < each / 20; i++)
                send(StressChecker.INNER_SUSPENDER);
            working.decrementAndGet();
        }, "Stress Inner Suspender"));
        for (int c = 0; c < 2; c++)
            threads.add(new Thread(() -> {
                for (int n = 0; n < leastSuspensions || working.get() > 0; n++) {
                    suspend();
                    StressChecker.holdBegins();
                    send(StressChecker.HOLDER); // the holder itself passes
                    StressChecker.holdEnds();
                    resume();
                }
            }, "Stress Controller " + c));
        for (Thread t : threads)
            t.start();
        for (Thread t : threads)
            t.join();
        for (int kind = 1; kind < StressChecker.KINDS; kind++) {
            long expected = kind == StressChecker.NESTED ? StressChecker.nestedSent.get() : sent[kind].get();
            System.out.println("stress kind " + kind + " sent " + expected + " received "
                               + StressChecker.received[kind].get());
        }
        System.out.println("stress entered while held " + StressChecker.enteredWhileHeld.get());
        System.out.println("stress suspender did not wait " + StressChecker.suspenderDidNotWait.get());
        System.out.println("stress two holders " + StressChecker.twoHolders.get());
        System.out.println("stress done");
    }
}
