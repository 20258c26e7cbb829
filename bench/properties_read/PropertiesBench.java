import java.io.FileInputStream;
import java.io.InputStream;
import java.util.Properties;

// java.util.Properties.load over each file given, best of several rounds after
// warm-up; prints "java N entries: T ns per entry" for each.
public final class PropertiesBench {
    public static void main(String[] args) throws Exception {
        for (String path : args) {
            int entries = 0;
            long best = Long.MAX_VALUE;
            for (int round = 0; round < 13; round++) {
                long start = System.nanoTime();
                Properties properties = new Properties();
                try (InputStream in = new FileInputStream(path)) {
                    properties.load(in);
                }
                long time = System.nanoTime() - start;
                entries = properties.size();
                // The first rounds warm the JIT up.
                if (round >= 3 && time < best) best = time;
            }
            System.out.printf("java %d entries: %.1f ns per entry%n", entries - 2,
                              (double) best / entries);
        }
    }
}
