import com.vrel.orvane.SystemInterface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * Every native of libovnative.so called from Java, in one JVM run under -Xcheck:jni (the
 * test fails on any JNI warning). Children started through execute0 report what they saw
 * (their environment, arguments, directory, process id) in files of a scratch folder.
 * Prints "N passed, M failed" and exits 1 when a check failed.
 */
public final class SystemInterfaceChecks {
    private static final List<String> failures = new ArrayList<>();
    private static int passed;

    // Characters outside ASCII, one of them above U+FFFF (a surrogate pair in Java).
    private static final String WIDE = "h\u00e9llo w\u00f6rld \ud83d\ude00 \u4e2d";

    private static Path folder;

    private static void check(boolean condition, String what) {
        if (condition) {
            passed++;
        } else {
            failures.add(what);
            System.out.println("FAILED: " + what);
        }
    }

    private static void checkEqual(Object expected, Object actual, String what) {
        check(expected == null ? actual == null : expected.equals(actual),
                what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    private static Path script(String name, String body, String mode) throws IOException {
        Path path = folder.resolve(name);
        Files.writeString(path, "#!/bin/sh\n" + body, StandardCharsets.UTF_8);
        Files.setPosixFilePermissions(path, PosixFilePermissions.fromString(mode));
        return path;
    }

    private static String read(Path path) throws IOException {
        return Files.exists(path) ? Files.readString(path, StandardCharsets.UTF_8) : null;
    }

    private static int run(String... command) {
        return SystemInterface.execute0(command, folder.toString(), null, 0, true);
    }

    private static void versionAndDebug() {
        checkEqual("7.0.1", SystemInterface.GetFullVersion(), "GetFullVersion");
        check(!SystemInterface.isDebug(), "isDebug is false");
    }

    private static void environment() throws IOException {
        checkEqual(0, SystemInterface.SetEnv0(null), "SetEnv0(null)");
        check(SystemInterface.SetEnv0("OV_NATIVE_NO_EQUALS") != 0, "SetEnv0 without '=' fails");
        check(SystemInterface.SetEnv0("=value") != 0, "SetEnv0 without a name fails");

        Path report = folder.resolve("variable.txt");
        String show = "if [ -n \"${OV_NATIVE_VAR+set}\" ]; then printf %s \"$OV_NATIVE_VAR\";"
                + " else printf unset; fi > variable.txt";
        for (String value : new String[] {"plain", "a=b=c", WIDE}) {
            checkEqual(0, SystemInterface.SetEnv0("OV_NATIVE_VAR=" + value), "SetEnv0 " + value);
            checkEqual(1, run("/bin/sh", "-c", show), "child of SetEnv0 " + value);
            checkEqual(value, read(report), "the child sees the variable set to " + value);
        }
        checkEqual(0, SystemInterface.SetEnv0("OV_NATIVE_VAR="), "SetEnv0 NAME= unsets");
        checkEqual(1, run("/bin/sh", "-c", show), "child after the unset");
        checkEqual("unset", read(report), "the child does not see the removed variable");
        checkEqual(0, SystemInterface.SetEnv0("OV_NATIVE_NO_EQUALS="),
                "removing a variable that is not set succeeds");
    }

    private static void javaPath() throws IOException {
        String path = System.getenv("PATH");
        Path withJava = Files.createDirectories(folder.resolve("j\u00e4v\u00e4 \ud83d\ude00"));
        script("j\u00e4v\u00e4 \ud83d\ude00/java", "exit 0\n", "rwxr-xr-x");
        Path home = Files.createDirectories(folder.resolve("home\u00e9/bin"));
        script("home\u00e9/bin/java", "exit 0\n", "rwxr-xr-x");
        Path empty = Files.createDirectories(folder.resolve("empty"));

        SystemInterface.SetEnv0("JAVA_HOME=");
        SystemInterface.SetEnv0("PATH=" + empty + ":" + withJava);
        checkEqual(withJava.resolve("java").toString(), SystemInterface.GetJava2Path(),
                "GetJava2Path along PATH (a name above U+FFFF comes back whole)");
        SystemInterface.SetEnv0("PATH=" + empty);
        checkEqual(null, SystemInterface.GetJava2Path(), "GetJava2Path with no java at all");
        SystemInterface.SetEnv0("JAVA_HOME=" + home.getParent());
        checkEqual(home.resolve("java").toString(), SystemInterface.GetJava2Path(),
                "GetJava2Path from JAVA_HOME");
        SystemInterface.SetEnv0("JAVA_HOME=");
        SystemInterface.SetEnv0("PATH=" + path);
        String real = SystemInterface.GetJava2Path();
        check(real != null && real.endsWith("/java"), "GetJava2Path finds the java on PATH: " + real);
    }

    private static void executable() throws IOException {
        Path runnable = script("runnable", "exit 0\n", "rwxr-xr-x");
        Path plain = script("plain", "exit 0\n", "rw-r--r--");
        Path wide = script("r\u00fcn " + WIDE, "exit 0\n", "rwxr-xr-x");
        check(SystemInterface.canExecute(runnable.toString()), "canExecute of a 0755 file");
        check(!SystemInterface.canExecute(plain.toString()), "canExecute of a 0644 file");
        check(SystemInterface.canExecute(wide.toString()), "canExecute of a non-ASCII name");
        check(!SystemInterface.canExecute(folder.toString()), "canExecute of a folder");
        check(!SystemInterface.canExecute(folder.resolve("missing").toString()),
                "canExecute of a missing file");
        check(!SystemInterface.canExecute(null), "canExecute(null)");
    }

    private static void execute() throws IOException, InterruptedException {
        Path args = script("args", "n=0; for a in \"$@\"; do n=$((n+1));"
                + " printf '%s\\n' \"$a\" >> \"$1.out\"; done; printf %s \"$n\" > count.txt;"
                + " pwd > cwd.txt; exit 3\n", "rwxr-xr-x");
        checkEqual(1, run(args.toString(), "first", WIDE, "", "a b"),
                "execute0 with wait returns 1 whatever the exit code");
        checkEqual("first\n" + WIDE + "\n\na b\n", read(folder.resolve("first.out")),
                "the arguments arrive one by one, non-ASCII ones whole");
        checkEqual(folder.toRealPath().toString() + "\n", read(folder.resolve("cwd.txt")),
                "the child runs in the given directory");

        Path sub = Files.createDirectories(folder.resolve("f\u00f6lder \ud83d\ude00"));
        checkEqual(1, SystemInterface.execute0(new String[] {args.toString(), "x"},
                sub.toString(), null, 0, true), "execute0 in a non-ASCII directory");
        checkEqual(sub.toRealPath().toString() + "\n", read(sub.resolve("cwd.txt")),
                "the child runs in the non-ASCII directory");

        checkEqual(1, run(args.toString(), "second", null, "after null"),
                "a null element ends the command");
        checkEqual("1", read(folder.resolve("count.txt")), "no argument after the null element");

        Files.delete(folder.resolve("count.txt"));
        checkEqual(1, SystemInterface.execute0(new String[] {args.toString(), "open"},
                folder.toString(), "open", 1, true), "the verb open starts the program");
        checkEqual("1", read(folder.resolve("count.txt")), "the verb open ran the program");
        Files.delete(folder.resolve("count.txt"));
        checkEqual(0, SystemInterface.execute0(new String[] {args.toString(), "print"},
                folder.toString(), "print", 1, true), "any other verb fails");
        check(!Files.exists(folder.resolve("count.txt")), "the verb print ran nothing");

        checkEqual(0, run(folder.resolve("no-such-program").toString()), "not startable");
        checkEqual(0, run(), "an empty command");
        checkEqual(0, SystemInterface.execute0(null, null, null, 0, true), "a null command");
        checkEqual(0, SystemInterface.execute0(new String[] {null}, null, null, 0, false),
                "a command whose first element is null");
    }

    /** The state letter of a process from /proc, null once the process is gone. */
    private static String state(long pid) throws IOException {
        Path status = Path.of("/proc/" + pid + "/stat");
        try {
            String stat = Files.readString(status);
            return stat.substring(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
        } catch (java.nio.file.NoSuchFileException e) {
            return null;
        } catch (IOException e) {
            // The process can end between the open and the read, which then fails
            // with "No such process"; its folder is gone by then.
            if (Files.exists(Path.of("/proc/" + pid)))
                throw e;
            return null;
        }
    }

    private static void noWait() throws IOException, InterruptedException {
        Path pidFile = folder.resolve("child.pid");
        Path release = folder.resolve("release");
        Path waiter = script("waiter", "echo $$ > child.pid.tmp; mv child.pid.tmp child.pid;"
                + " while [ ! -e release ]; do sleep 0.02; done; exit 5\n", "rwxr-xr-x");
        // The child cannot end before this program creates the release file,
        // so a return here means execute0 did not wait for it.
        checkEqual(1, SystemInterface.execute0(new String[] {waiter.toString()},
                folder.toString(), null, 0, false), "execute0 without wait");
        long deadline = System.nanoTime() + 60_000_000_000L; // hang guard only
        while (!Files.exists(pidFile) && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
        long pid = Long.parseLong(read(pidFile).trim());
        String running = state(pid);
        check(running != null && !running.equals("Z"), "the child runs: " + running);
        Files.createFile(release);
        String last = running;
        while ((last = state(pid)) != null && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
        checkEqual(null, last, "the ended child was reaped, not left as a zombie");
    }

    public static void main(String[] arguments) throws Exception {
        folder = Files.createTempDirectory("ovnative-");
        try {
            versionAndDebug();
            environment();
            javaPath();
            executable();
            execute();
            noWait();
        } finally {
            try (Stream<Path> walk = Files.walk(folder)) {
                walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        System.out.println(passed + " passed, " + failures.size() + " failed");
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}
