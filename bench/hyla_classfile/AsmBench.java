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
// (three rounds each, for the JIT), prints "ready", then for each line
// "copy K OF" or "rebuild K OF" it reads runs slice K of OF (the classes from
// K*N/OF up to (K+1)*N/OF, in the order of their paths) and prints its time as
// "slice <nanoseconds>", so that the driver can take turns with it slice by
// slice.
// Usage: AsmBench TREE
public class AsmBench {
    public static void main(String[] args) throws IOException {
        List<Path> files = new ArrayList<>();
        try (Stream<Path> s = Files.walk(Paths.get(args[0]))) {
            for (Path p : (Iterable<Path>) s::iterator) {
                if (p.toString().endsWith(".class")) files.add(p);
            }
        }
        files.sort(null);
        List<byte[]> classes = new ArrayList<>();
        for (Path p : files) classes.add(Files.readAllBytes(p));
        long total = 0;
        for (byte[] b : classes) total += b.length;
        System.out.printf("asm classes: %d bytes: %d%n", classes.size(), total);
        for (int r = 0; r < 3; r++) {
            slice(classes, 0, classes.size(), true);
            slice(classes, 0, classes.size(), false);
        }
        System.out.println("ready");
        System.out.flush();
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null; ) {
            String[] w = line.split(" ");
            if (w.length != 3 || !(w[0].equals("copy") || w[0].equals("rebuild"))) {
                throw new IllegalArgumentException("AsmBench: unknown request " + line);
            }
            int k = Integer.parseInt(w[1]), of = Integer.parseInt(w[2]);
            if (of <= 0 || k < 0 || k >= of) {
                throw new IllegalArgumentException("AsmBench: no such slice " + line);
            }
            int n = classes.size();
            int from = (int) ((long) k * n / of), to = (int) ((long) (k + 1) * n / of);
            System.out.printf("slice %d%n", slice(classes, from, to, w[0].equals("copy")));
            System.out.flush();
        }
    }

    // The classes from index from up to to, each read and written; the time taken
    // in nanoseconds.
    static long slice(List<byte[]> classes, int from, int to, boolean share) {
        long sink = 0;
        long t0 = System.nanoTime();
        for (byte[] b : classes.subList(from, to)) {
            ClassReader cr = new ClassReader(b);
            ClassWriter cw = share ? new ClassWriter(cr, 0) : new ClassWriter(0);
            cr.accept(cw, 0);
            sink += cw.toByteArray().length;
        }
        long t = System.nanoTime() - t0;
        if (sink == 0 && to > from) throw new IllegalStateException();
        return t;
    }
}
