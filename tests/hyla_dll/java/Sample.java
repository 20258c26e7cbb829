// A small class that the rewrite tests read, extend and hand to a real JVM.
public class Sample implements Runnable {
    static final long LIMIT = 1234567890123L;
    private int count;

    public static String greet() {
        return "hello";
    }

    public void run() {
        try {
            count += Integer.parseInt("7");
        } catch (NumberFormatException e) {
            count = -1;
        }
    }

    public int twice(long a, long b) {
        Runnable r = () -> count++;
        r.run();
        return (int) (a + b) * 2 + count;
    }
}
