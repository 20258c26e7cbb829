import java.io.File;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.util.Arrays;

// Defines, links and initialises every class file of the folders named on the
// command line, each through a class loader of its own (run it with
// -Xverify:all so that every class is verified), and prints one line per file:
//   NAME ok [run=VALUE]      the class loaded; VALUE is what its static run()
//                            returned, when it has one
//   NAME rejected ERROR      the JVM refused the class with ERROR
// The class name is the file name without ".class" (classes of the unnamed package).
public class CraftedLoader extends ClassLoader {
    private final String name;
    private final byte[] bytes;

    private CraftedLoader(String name, byte[] bytes) {
        super(CraftedLoader.class.getClassLoader());
        this.name = name;
        this.bytes = bytes;
    }

    @Override
    protected Class<?> findClass(String n) throws ClassNotFoundException {
        if (!n.equals(name)) throw new ClassNotFoundException(n);
        return defineClass(n, bytes, 0, bytes.length);
    }

    private static String load(File file) throws Exception {
        String n = file.getName().substring(0, file.getName().length() - ".class".length());
        byte[] b = Files.readAllBytes(file.toPath());
        try {
            Class<?> c = Class.forName(n, true, new CraftedLoader(n, b));
            for (Method m : c.getDeclaredMethods()) {
                if (m.getName().equals("run") && m.getParameterCount() == 0
                        && Modifier.isStatic(m.getModifiers())) {
                    m.setAccessible(true);
                    return n + " ok run=" + m.invoke(null);
                }
            }
            return n + " ok";
        } catch (LinkageError | ClassNotFoundException e) {
            return n + " rejected " + e.getClass().getSimpleName();
        }
    }

    public static void main(String[] args) throws Exception {
        for (String dir : args) {
            File[] files = new File(dir).listFiles((d, f) -> f.endsWith(".class"));
            if (files == null) throw new IllegalArgumentException("not a folder: " + dir);
            Arrays.sort(files);
            for (File f : files) System.out.println(load(f));
        }
    }
}
