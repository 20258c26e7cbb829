import java.util.ArrayList;
import java.util.List;

/**
 * The program the main job analyses: a few rounds of work (primes counted by trial
 * division, a little garbage for the collector) spread over about two seconds, so the
 * Connection Manager's requests land while it runs.
 */
public final class DemoApp {
    private DemoApp() {
    }

    static int primesBelow(int limit) {
        int count = 0;
        for (int n = 2; n < limit; n++) {
            boolean prime = true;
            for (int d = 2; d * d <= n; d++) {
                if (n % d == 0) {
                    prime = false;
                    break;
                }
            }
            if (prime) {
                count++;
            }
        }
        return count;
    }

    public static void main(String[] args) throws InterruptedException {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 20;
        long total = 0;
        for (int round = 1; round <= rounds; round++) {
            total += primesBelow(20_000 + 1_000 * round);
            List<int[]> garbage = new ArrayList<>();
            for (int i = 0; i < 500; i++) {
                garbage.add(new int[2_000]);
            }
            total += garbage.size();
            if (round % 5 == 0) {
                System.gc();
            }
            Thread.sleep(100);
        }
        System.out.println("DemoApp: " + rounds + " rounds, checksum " + total);
    }
}
