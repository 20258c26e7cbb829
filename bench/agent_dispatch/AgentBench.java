import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

// The cost of one agent dispatch of an event with a listener (line_changed,
// whose client does nothing), against an empty static native call in the same
// JVM, with 1, 4 and 16 Java threads calling at once.
public class AgentBench {
    static final int LINE_CHANGED = 10;
    static final int CLASS_LOAD = 0; // never listened to: the dispatcher returns at once

    interface Call { void run(int i); }

    static double nsPerCall(int threads, int calls, Call call) throws Exception {
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        CyclicBarrier end = new CyclicBarrier(threads + 1);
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
        long t0 = System.nanoTime();
        end.await();
        long elapsed = System.nanoTime() - t0;
        for (Thread th : list) th.join();
        // Wall time per call of one thread: what a caller waits for each call.
        return (double) elapsed / calls;
    }

    public static void main(String[] args) throws Exception {
        System.loadLibrary("agentprobe");
        int calls = args.length > 0 ? Integer.parseInt(args[0]) : 2_000_000;
        if (AgentProbe.dispatch(LINE_CHANGED, 0) != 0)
            throw new IllegalStateException("line_changed has no listener");
        System.out.printf("%8s %14s %14s %14s %8s%n", "threads", "dispatch ns", "no-listener ns", "empty ns",
                          "ratio");
        for (int threads : new int[] {1, 4, 16}) {
            // Warm both paths up first so the JIT has compiled the loops.
            nsPerCall(threads, calls / 10, i -> AgentProbe.dispatch(LINE_CHANGED, i));
            nsPerCall(threads, calls / 10, i -> AgentProbe.empty());
            double dispatch = nsPerCall(threads, calls, i -> AgentProbe.dispatch(LINE_CHANGED, i));
            double unheard = nsPerCall(threads, calls, i -> AgentProbe.dispatch(CLASS_LOAD, i));
            double empty = nsPerCall(threads, calls, i -> AgentProbe.empty());
            System.out.printf("%8d %14.1f %14.1f %14.1f %8.1f%n", threads, dispatch, unheard, empty,
                              dispatch / empty);
        }
    }
}
