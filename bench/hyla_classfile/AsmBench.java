import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;

import jdk.internal.org.objectweb.asm.ClassReader;
import jdk.internal.org.objectweb.asm.ClassWriter;

// ClassReader to ClassWriter over every class file of a tree, in memory, in two
// ways of writing: with the reader handed to the writer (unchanged methods are
// copied, as the class-file library keeps code as read) and with a fresh writer
// (every method rebuilt). Prints "asm classes: N bytes: B", warms both ways up
// (three rounds each, for the JIT), prints "ready", then runs one round for each
// line "copy" or "rebuild" it reads and prints its rate as "round <MB/s>", so that
// the driver can take turns with it round by round.
// Usage: AsmBench TREE
public class AsmBench {
    public static void main(String[] args) throws IOException {
        List<byte[]> classes = new ArrayList<>();
        try (Stream<Path> s = Files.walk(Paths.get(args[0]))) {
            for (Path p : (Iterable<Path>) s::iterator) {
                if (p.toString().endsWith(".class")) classes.add(Files.readAllBytes(p));
            }
        }
        long total = 0;
        for (byte[] b : classes) total += b.length;
        System.out.printf("asm classes: %d bytes: %d%n", classes.size(), total);
        for (int r = 0; r < 3; r++) {
            round(classes, total, true);
            round(classes, total, false);
        }
        System.out.println("ready");
        System.out.flush();
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null; ) {
            if (!line.equals("copy") && !line.equals("rebuild")) {
                throw new IllegalArgumentException("AsmBench: unknown request " + line);
            }
            System.out.printf("round %.3f%n", round(classes, total, line.equals("copy")));
            System.out.flush();
        }
    }

    // One pass over every class; its rate in MB/s.
    static double round(List<byte[]> classes, long total, boolean share) {
        long sink = 0;
        long t0 = System.nanoTime();
        for (byte[] b : classes) {
            ClassReader cr = new ClassReader(b);
            ClassWriter cw = share ? new ClassWriter(cr, 0) : new ClassWriter(0);
            cr.accept(cw, 0);
            sink += cw.toByteArray().length;
        }
        double mbs = total / 1e6 / ((System.nanoTime() - t0) / 1e9);
        if (sink == 0) throw new IllegalStateException();
        return mbs;
    }
}
