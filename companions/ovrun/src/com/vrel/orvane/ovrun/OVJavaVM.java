package com.vrel.orvane.ovrun;

import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * The launcher's agent probe: reports system properties of the JVM it runs in.
 *
 * <pre>
 * OVJavaVM &lt;token&gt; &lt;result file&gt; &lt;analysis kind&gt; &lt;Orvane directory&gt;
 * </pre>
 *
 * The result file holds the names of the properties to report, one a line. It is
 * replaced, in one rename, by a file of UTF-8 lines, each ended by a line feed: the
 * token, then for each name asked for whose property is set, the name and the value.
 * In names and values a backslash is written as two backslashes and a line feed as a
 * backslash and 'n', so a line feed inside a value cannot break the pairing; a
 * carriage return stays as it is. A property that is not set is left out.
 *
 * The probe prints nothing. It ends with 0 once the file is replaced, 2 for a bad
 * command line and 3 when the file cannot be read or replaced (the file is then
 * left as it was). It never ends with 51, the launcher's own mark of a java that is
 * itself a launcher.
 */
public final class OVJavaVM {
    private OVJavaVM() {
    }

    /** The escaped form of a name or value. */
    static String escape(String text) {
        StringBuilder out = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '\\') {
                out.append("\\\\");
            } else if (c == '\n') {
                out.append("\\n");
            } else {
                out.append(c);
            }
        }
        return out.toString();
    }

    /** The names asked for: every line of the file, without its line end. */
    static List<String> readNames(Path file) throws IOException {
        List<String> names = new ArrayList<>();
        String text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        int start = 0;
        while (start < text.length()) {
            int end = text.indexOf('\n', start);
            if (end < 0) {
                end = text.length();
            }
            String name = text.substring(start, end);
            if (!name.isEmpty()) {
                names.add(name);
            }
            start = end + 1;
        }
        return names;
    }

    static void report(String token, Path file) throws IOException {
        List<String> names = readNames(file);
        Path dir = file.toAbsolutePath().getParent();
        Path next = Files.createTempFile(dir, "ovrun_info_", ".tmp");
        boolean moved = false;
        try {
            try (Writer out = Files.newBufferedWriter(next, StandardCharsets.UTF_8)) {
                out.write(escape(token));
                out.write('\n');
                for (String name : names) {
                    String value = System.getProperty(name);
                    if (value == null) {
                        continue;
                    }
                    out.write(escape(name));
                    out.write('\n');
                    out.write(escape(value));
                    out.write('\n');
                }
            }
            try {
                Files.move(next, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(next, file, StandardCopyOption.REPLACE_EXISTING);
            }
            moved = true;
        } finally {
            if (!moved) {
                Files.deleteIfExists(next);
            }
        }
    }

    public static void main(String[] args) {
        if (args.length != 4 || args[0].isEmpty() || args[1].isEmpty()) {
            System.exit(2);
        }
        try {
            report(args[0], Paths.get(args[1]));
        } catch (IOException | RuntimeException e) {
            System.exit(3);
        }
    }
}
