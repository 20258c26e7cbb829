import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Paths;

// Loads one rewritten class file through its own class loader (run it with
// -Xverify:all), then reports what reflection sees of it: the value of each
// static no-argument method named on the command line and each static field.
// Usage: RewrittenLoader FILE CLASSNAME METHOD... -- FIELD...
public class RewrittenLoader extends ClassLoader {
    private final byte[] bytes;
    private final String name;

    private RewrittenLoader(byte[] bytes, String name) {
        super(RewrittenLoader.class.getClassLoader());
        this.bytes = bytes;
        this.name = name;
    }

    @Override
    protected Class<?> findClass(String n) throws ClassNotFoundException {
        if (!n.equals(name)) throw new ClassNotFoundException(n);
        return defineClass(n, bytes, 0, bytes.length);
    }

    // The class in the file, defined by a loader of its own.
    static Class<?> load(String file, String name) throws Exception {
        return new RewrittenLoader(Files.readAllBytes(Paths.get(file)), name).loadClass(name);
    }

    public static void main(String[] args) throws Exception {
        Class<?> c = load(args[0], args[1]);
        boolean fields = false;
        for (int i = 2; i < args.length; i++) {
            if (args[i].equals("--")) {
                fields = true;
                continue;
            }
            if (fields) {
                Field f = c.getDeclaredField(args[i]);
                f.setAccessible(true);
                System.out.println(args[i] + "=" + f.get(null));
            } else {
                Method m = c.getDeclaredMethod(args[i]);
                m.setAccessible(true);
                System.out.println(args[i] + "=" + m.invoke(null));
            }
        }
    }
}
