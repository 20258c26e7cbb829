import com.orvane.engine.bci.Default;

import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The checker inside the analysis client for the natives' stress run: the
 * companion client calls inClient(kind) on the dispatching thread for every
 * trigger event. It lies on the boot class path beside the instrumentation
 * class, whose natives dispatch, so the client's class look-up from inside
 * those natives finds it.
 */
public final class StressChecker {
    public static final int WORKER = 1;
    public static final int NESTED = 2;
    public static final int HOLDER = 3;
    public static final int PREVENTED = 4;
    public static final int INNER_SUSPENDER = 5;
    public static final int KINDS = 6;

    /** Threads from outside inside the client now (a thread that waits in the
     * agent's suspension for another one to end does not count). */
    static final AtomicInteger outside = new AtomicInteger();
    /** Suspensions held now. */
    static final AtomicInteger holding = new AtomicInteger();

    public static final AtomicLong[] received = new AtomicLong[KINDS];
    public static final AtomicLong nestedSent = new AtomicLong();
    /** A thread from outside entered the client while a suspension held. */
    public static final AtomicLong enteredWhileHeld = new AtomicLong();
    /** A suspender went on while another thread was inside the client. */
    public static final AtomicLong suspenderDidNotWait = new AtomicLong();
    /** Two suspensions held at once. */
    public static final AtomicLong twoHolders = new AtomicLong();

    /** The suspension, set by the program (its natives are not the boot loader's). */
    public static volatile Runnable suspend;
    public static volatile Runnable resume;

    static final ThreadLocal<int[]> workerCalls = ThreadLocal.withInitial(() -> new int[1]);

    static {
        for (int i = 0; i < KINDS; i++)
            received[i] = new AtomicLong();
    }

    private StressChecker() {}

    public static void inClient(int kind) {
        received[kind].incrementAndGet();
        switch (kind) {
        case WORKER:
            comeIn();
            // Every seventh call of a worker sends a nested event from inside
            // the client, which passes a suspension.
            if (++workerCalls.get()[0] % 7 == 0) {
                nestedSent.incrementAndGet();
                Default.executeTrigger0(NESTED);
            }
            goOut();
            break;
        case INNER_SUSPENDER:
            // Suspends from inside the client: while it waits for another
            // suspension to end, its own dispatch holds nobody up.
            comeIn();
            goOut();
            suspend.run();
            holdBegins();
            holdEnds();
            resume.run();
            comeIn();
            goOut();
            break;
        default:
            break;
        }
    }

    static void comeIn() {
        outside.incrementAndGet();
        if (holding.get() != 0)
            enteredWhileHeld.incrementAndGet();
    }

    static void goOut() {
        outside.decrementAndGet();
    }

    /** A suspension begins: nobody from outside may be inside the client. */
    public static void holdBegins() {
        if (holding.incrementAndGet() != 1)
            twoHolders.incrementAndGet();
        if (outside.get() != 0)
            suspenderDidNotWait.incrementAndGet();
    }

    public static void holdEnds() {
        if (outside.get() != 0)
            enteredWhileHeld.incrementAndGet();
        holding.decrementAndGet();
    }
}
