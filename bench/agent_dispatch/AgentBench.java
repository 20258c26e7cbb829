import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

// The cost of one agent dispatch of an event with a listener (line_changed,
// which the client only counts), against an empty static native call in the
// same JVM, with 1, 8 and 16 Java threads calling at once, and the cost with
// many threads against the cost with one.
public class AgentBench {
    static final int LINE_CHANGED = 10;
    static final int CLASS_LOAD = 0; // never listened to: the dispatcher returns at once

    interface Call { void run(int i); }

    static double nsPerCall(int threads, int calls, Call call) throws Exception {
        // The clock is read by the last thread to reach each barrier, before any
        // thread passes it: from the moment the callers start to the moment the
        // last one is done, whoever the scheduler runs meanwhile.
        long[] clock = new long[2];
        CyclicBarrier start = new CyclicBarrier(threads + 1, () -> clock[0] = System.nanoTime());
        CyclicBarrier end = new CyclicBarrier(threads + 1, () -> clock[1] = System.nanoTime());
        List<Thread> list = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            Thread th = new Thread(() -> {
                try {
                    start.await();
                    for (int i = 0; i < calls; i++) call.run(i);
                    end.await();
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            });
            list.add(th);
            th.start();
        }
        start.await();
        end.await();
        for (Thread th : list) th.join();
        long elapsed = clock[1] - clock[0];
        // Wall time per call of one thread: what a caller waits for each call.
        return (double) elapsed / calls;
    }

    // Best of five rounds, after a warm-up round that lets the JIT compile the loop.
    static double best(int threads, int calls, Call call) throws Exception {
        nsPerCall(threads, calls / 10, call);
        double best = Double.MAX_VALUE;
        for (int round = 0; round < 5; round++)
            best = Math.min(best, nsPerCall(threads, calls, call));
        return best;
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("agentprobe");
        int calls = args.length > 0 ? Integer.parseInt(args[0]) : 2_000_000;
        if (AgentProbe.dispatch(LINE_CHANGED, 0) != 0)
            throw new IllegalStateException("line_changed has no listener");
        System.out.printf("%8s %14s %14s %14s %8s %8s%n", "threads", "dispatch ns", "no-listener ns", "empty ns",
                          "ratio", "scaling");
        double single = 0;
        for (int threads : new int[] {1, 8, 16}) {
            double dispatch = best(threads, calls, i -> AgentProbe.dispatch(LINE_CHANGED, i));
            double unheard = best(threads, calls, i -> AgentProbe.dispatch(CLASS_LOAD, i));
            double empty = best(threads, calls, i -> AgentProbe.empty());
            if (threads == 1)
                single = dispatch;
            // ratio: a dispatch against an empty native call; scaling: a dispatch with
            // this many threads against one with a single thread.
            System.out.printf("%8d %14.1f %14.1f %14.1f %8.2f %8.2f%n", threads, dispatch, unheard, empty,
                              dispatch / empty, dispatch / single);
        }
    }
}
