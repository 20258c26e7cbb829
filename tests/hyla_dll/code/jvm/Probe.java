import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;

// What the instrumented fixtures call: at a method's entry, before each of its
// returns, and before the first instruction of each line. Each call writes one
// event line to the trace (-Dfx.trace), naming the method by the id the
// instrumenting test gave it (-Dfx.ids: one "id name" line each).
public final class Probe {
    private static final String[] NAMES = names();
    private static final PrintStream TRACE = open();

    private Probe() {
    }

    private static String[] names() {
        try {
            List<String> lines = Files.readAllLines(Paths.get(System.getProperty("fx.ids")));
            String[] names = new String[lines.size()];
            for (String line : lines) {
                int blank = line.indexOf(' ');
                names[Integer.parseInt(line.substring(0, blank))] = line.substring(blank + 1);
            }
            return names;
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }

    private static PrintStream open() {
        try {
            return new PrintStream(new FileOutputStream(System.getProperty("fx.trace")), true,
                    "UTF-8");
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }

    public static void enter(int id) {
        TRACE.println("enter " + NAMES[id]);
    }

    public static void exit(int id) {
        TRACE.println("exit " + NAMES[id]);
    }

    public static void line(int id, int line) {
        TRACE.println("line " + NAMES[id] + " " + line);
    }

    static void mark(String text) {
        TRACE.println(text);
    }
}
