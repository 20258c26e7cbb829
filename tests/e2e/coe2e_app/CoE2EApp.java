import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * The analysed program of the controller's end-to-end runs. It does what the test
 * types on its standard input, one command a line, and answers each with "did <line>":
 * "cmsg" issues a console message with a parameter of every type ("cmsg unknown": one with
 * a parameter type above 4), "gc" runs the
 * collector, "end <n>" ends with status n (0: main returns); end of input ends as 0.
 */
public final class CoE2EApp {
    private CoE2EApp() {
    }

    static native void issue(String text, int i, long l, long pointed);
    static native void issueUnknownType();

    public static void main(String[] args) throws IOException {
        System.loadLibrary("coe2e_natives");
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        System.out.println("ready");
        System.out.flush();
        String line;
        while ((line = in.readLine()) != null) {
            String[] w = line.trim().split(" ");
            switch (w[0]) {
                case "cmsg":
                    if (w.length > 1 && w[1].equals("unknown"))
                        issueUnknownType();
                    else
                        issue("caf\u00e9 \"quoted\"", -7, 1L << 40, Long.MIN_VALUE);
                    break;
                case "gc":
                    System.gc();
                    break;
                case "end":
                    System.out.println("did " + line);
                    System.out.flush();
                    int status = Integer.parseInt(w[1]);
                    if (status != 0) {
                        System.exit(status);
                    }
                    return;
                default:
                    System.out.println("unknown " + line);
                    continue;
            }
            System.out.println("did " + line);
            System.out.flush();
        }
    }
}
