import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;

import jdk.internal.org.objectweb.asm.ClassReader;
import jdk.internal.org.objectweb.asm.ClassWriter;

// ClassReader to ClassWriter over every class file of a tree, in memory; prints
// the best rate of several rounds for two ways of writing: with the reader handed
// to the writer (unchanged methods are copied, as the class-file library keeps
// code as read) and with a fresh writer (every method rebuilt).
// Usage: AsmBench TREE ROUNDS
public class AsmBench {
    public static void main(String[] args) throws IOException {
        List<byte[]> classes = new ArrayList<>();
        try (Stream<Path> s = Files.walk(Paths.get(args[0]))) {
            for (Path p : (Iterable<Path>) s::iterator) {
                if (p.toString().endsWith(".class")) classes.add(Files.readAllBytes(p));
            }
        }
        int rounds = Integer.parseInt(args[1]);
        long total = 0;
        for (byte[] b : classes) total += b.length;
        System.out.printf("asm classes: %d bytes: %d%n", classes.size(), total);
        double copy = rate(classes, total, rounds, true);
        System.out.printf("asm copy: %.0f classes/s, %.1f MB/s%n", copy * 1e6 / total * classes.size(), copy);
        double rebuild = rate(classes, total, rounds, false);
        System.out.printf("asm rebuild: %.0f classes/s, %.1f MB/s%n", rebuild * 1e6 / total * classes.size(), rebuild);
    }

    static double rate(List<byte[]> classes, long total, int rounds, boolean share) {
        double best = 0;
        long sink = 0;
        // The first rounds only warm the JIT up.
        for (int r = 0; r < rounds + 3; r++) {
            long t0 = System.nanoTime();
            for (byte[] b : classes) {
                ClassReader cr = new ClassReader(b);
                ClassWriter cw = share ? new ClassWriter(cr, 0) : new ClassWriter(0);
                cr.accept(cw, 0);
                sink += cw.toByteArray().length;
            }
            double mbs = total / 1e6 / ((System.nanoTime() - t0) / 1e9);
            if (r >= 3 && mbs > best) best = mbs;
        }
        if (sink == 0) throw new IllegalStateException();
        return best;
    }
}
