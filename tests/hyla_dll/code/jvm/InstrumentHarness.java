import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

// Runs the fixtures' run(int) on a set of inputs, each class loaded from a
// folder by a class loader of its own (start the JVM with -Xverify:all), and
// writes for each call its result, or its exception with the fixture frames of
// its stack trace (class, method, line).
//   InstrumentHarness DIR MODE RESULTS FIXTURE...
// MODE "probe": the classes call Probe, which writes the events; "jvmti": the
// trace agent (-agentpath, and its path again in -Dfx.agent for the mark
// native) writes the events of the original classes.
public final class InstrumentHarness {
    static final int[] INPUTS = {0, 1, 2, 3, 5, 8, 13};

    static native void mark(String text);

    static final class DirLoader extends ClassLoader {
        private final Path dir;

        DirLoader(Path dir) {
            super(InstrumentHarness.class.getClassLoader());
            this.dir = dir;
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            synchronized (getClassLoadingLock(name)) {
                Class<?> c = findLoadedClass(name);
                if (c == null) {
                    Path file = dir.resolve(name + ".class");
                    if (Files.exists(file)) {
                        try {
                            byte[] b = Files.readAllBytes(file);
                            c = defineClass(name, b, 0, b.length);
                        } catch (IOException e) {
                            throw new ClassNotFoundException(name, e);
                        }
                    } else {
                        return super.loadClass(name, resolve);
                    }
                }
                if (resolve) {
                    resolveClass(c);
                }
                return c;
            }
        }
    }

    static String describe(Throwable t) {
        StringBuilder sb = new StringBuilder(t.getClass().getName() + ": " + t.getMessage());
        for (StackTraceElement e : t.getStackTrace()) {
            if (e.getClassName().startsWith("Fx")) {
                sb.append(" at ").append(e.getClassName()).append('.').append(e.getMethodName())
                        .append(':').append(e.getLineNumber());
            }
        }
        if (t.getCause() != null) {
            sb.append(" caused by ").append(describe(t.getCause()));
        }
        return sb.toString();
    }

    public static void main(String[] args) throws Exception {
        Path dir = Paths.get(args[0]);
        boolean jvmti = args[1].equals("jvmti");
        if (jvmti) {
            System.load(System.getProperty("fx.agent"));
        }
        ClassLoader loader = new DirLoader(dir);
        try (PrintStream out = new PrintStream(args[2], "UTF-8")) {
            for (int k = 3; k < args.length; k++) {
                Class<?> c = Class.forName(args[k], false, loader);
                Method run = c.getMethod("run", int.class);
                for (int x : INPUTS) {
                    String label = "run " + args[k] + " " + x;
                    if (jvmti) {
                        mark(label);
                    } else {
                        Probe.mark(label);
                    }
                    String result;
                    try {
                        result = "= " + run.invoke(null, x);
                    } catch (InvocationTargetException e) {
                        result = "! " + describe(e.getCause());
                    } catch (ExceptionInInitializerError e) {
                        result = "! " + describe(e);
                    }
                    out.println(label + " " + result);
                }
            }
        }
    }
}
