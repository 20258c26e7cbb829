import com.orvane.engine.bci.Default;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;

/**
 * The cost of the instrumentation natives on a hot path: a loop that calls
 * methodEntry0 and methodExit0 around a tiny body, against the same loop
 * calling an empty static native twice, and against the same loop calling a
 * plain Java method under the JVM's own method entry and exit events. Prints
 * nanoseconds per loop round, best of five, for each given thread count: the
 * wall time of a round of every thread at once, and the processor time of a
 * round on each thread (their mean), which waiting for a processor does not
 * change, so that a machine busy with other work still shows what a round costs.
 */
public class NativesBench {
    static native void empty(long method);

    static volatile long sink;

    static long body(long i) {
        return i * 31 + 7;
    }

    static long loop(String mode, long rounds) {
        long acc = 0;
        switch (mode) {
            case "natives":
                for (long i = 0; i < rounds; i++) {
                    Default.methodEntry0(0L);
                    acc += body(i);
                    Default.methodExit0(0L);
                }
                break;
            case "empty":
                for (long i = 0; i < rounds; i++) {
                    empty(0L);
                    acc += body(i);
                    empty(0L);
                }
                break;
            case "jvmti":
                // body() itself raises the JVM's method entry and exit events.
                for (long i = 0; i < rounds; i++)
                    acc += body(i);
                break;
            default:
                throw new IllegalArgumentException(mode);
        }
        return acc;
    }

    // One run of every thread at once: its wall time and the mean of the threads'
    // processor times, per loop round.
    static double[] run(ThreadMXBean mx, String mode, int threads, long rounds) throws Exception {
        Thread[] workers = new Thread[threads];
        long[] cpu = new long[threads];
        long start = System.nanoTime();
        for (int t = 0; t < threads; t++) {
            int slot = t;
            workers[t] = new Thread(() -> {
                long before = mx.getCurrentThreadCpuTime();
                sink += loop(mode, rounds);
                cpu[slot] = mx.getCurrentThreadCpuTime() - before;
            });
            workers[t].start();
        }
        for (Thread w : workers)
            w.join();
        double wall = (System.nanoTime() - start) / (double) rounds;
        long cpuSum = 0;
        for (long c : cpu)
            cpuSum += c;
        return new double[] {wall, cpuSum / (double) threads / rounds};
    }

    // args: mode, thread counts (comma-separated), loop rounds per thread. The
    // counts take turns round by round, so that what else the machine does
    // weighs on each of them alike, in one JVM with the same compiled code.
    public static void main(String[] args) throws Exception {
        System.loadLibrary("nativesbench");
        String mode = args[0];
        String[] counts = args[1].split(",");
        long rounds = Long.parseLong(args[2]);
        ThreadMXBean mx = ManagementFactory.getThreadMXBean();
        loop(mode, rounds / 10);
        double[][] best = new double[counts.length][];
        for (int round = 0; round < 5; round++) {
            for (int c = 0; c < counts.length; c++) {
                double[] r = run(mx, mode, Integer.parseInt(counts[c]), rounds);
                if (best[c] == null)
                    best[c] = r;
                best[c] = new double[] {Math.min(best[c][0], r[0]), Math.min(best[c][1], r[1])};
            }
        }
        for (int c = 0; c < counts.length; c++)
            System.out.printf("%s threads %s ns/round %.2f cpu ns/round %.2f%n", mode, counts[c], best[c][0],
                              best[c][1]);
    }
}
