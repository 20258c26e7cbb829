import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

// Defines each listed class from a folder of original classes and from a
// folder of rewritten ones, each in a class loader of its own (run it with
// -Xverify:all), and links it (getDeclaredMethods verifies the class). A class
// whose original links must link rewritten too; one whose original cannot be
// defined here (a package-private supertype in another loader, for example)
// is counted and left out.
//   VerifyLoader LIST ORIGINALS REWRITTEN   (LIST: binary names, one a line)
public final class VerifyLoader extends ClassLoader {
    private final Path dir;
    private final String name;

    private VerifyLoader(Path dir, String name) {
        super(VerifyLoader.class.getClassLoader());
        this.dir = dir;
        this.name = name;
    }

    @Override
    protected Class<?> loadClass(String n, boolean resolve) throws ClassNotFoundException {
        if (!n.equals(name)) {
            return super.loadClass(n, resolve);
        }
        synchronized (getClassLoadingLock(n)) {
            Class<?> c = findLoadedClass(n);
            if (c == null) {
                try {
                    byte[] b = Files.readAllBytes(dir.resolve(n.replace('.', '/') + ".class"));
                    c = defineClass(n, b, 0, b.length);
                } catch (java.io.IOException e) {
                    throw new ClassNotFoundException(n, e);
                }
            }
            return c;
        }
    }

    static String link(Path dir, String name) {
        try {
            Class<?> c = new VerifyLoader(dir, name).loadClass(name);
            c.getDeclaredMethods();
            return null;
        } catch (Throwable t) {
            return t.toString();
        }
    }

    public static void main(String[] args) throws Exception {
        List<String> names = Files.readAllLines(Paths.get(args[0]));
        int linked = 0, skipped = 0, failed = 0;
        for (String n : names) {
            if (link(Paths.get(args[1]), n) != null) {
                skipped++;
                continue;
            }
            String problem = link(Paths.get(args[2]), n);
            if (problem != null) {
                failed++;
                System.out.println("FAILED " + n + ": " + problem);
            } else {
                linked++;
            }
        }
        System.out.println("linked " + linked + " skipped " + skipped + " failed " + failed);
    }
}
