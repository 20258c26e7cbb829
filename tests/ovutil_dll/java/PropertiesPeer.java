import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Properties;
import java.util.TreeMap;

/**
 * The JVM's own properties reader and writer, as a peer for the native one.
 *
 *   read FILE             loads FILE with Properties.load(InputStream) and prints
 *                         one line "hex(key) hex(value)" per entry, sorted by key,
 *                         the texts as UTF-8 bytes in hexadecimal
 *   write FILE K V ...    stores the entries (each text given as the hexadecimal
 *                         of its UTF-8 bytes) with Properties.store(OutputStream)
 *   readmany FILE ...     for each FILE a line "== FILE", then its entries as
 *                         read prints them, or the line "refused" when the load
 *                         throws (one JVM for many files)
 *
 * Hexadecimal keeps every byte out of reach of the command line's encoding.
 */
public final class PropertiesPeer {
    private static String hex(String text) {
        StringBuilder out = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            out.append(String.format("%02x", b & 0xff));
        }
        return out.toString();
    }

    private static String unhex(String digits) {
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        }
        return new String(bytes, StandardCharsets.UTF_8);
    }

    private static Properties load(String path) throws Exception {
        Properties properties = new Properties();
        try (InputStream in = new FileInputStream(path)) {
            properties.load(in);
        }
        return properties;
    }

    private static void print(PrintStream out, Properties properties) {
        TreeMap<String, String> sorted = new TreeMap<>();
        for (String key : properties.stringPropertyNames()) {
            sorted.put(key, properties.getProperty(key));
        }
        for (var entry : sorted.entrySet()) {
            out.println(hex(entry.getKey()) + " " + hex(entry.getValue()));
        }
    }

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(System.out, true, "US-ASCII");
        if (args.length >= 2 && args[0].equals("read")) {
            print(out, load(args[1]));
        } else if (args.length >= 1 && args[0].equals("readmany")) {
            for (int i = 1; i < args.length; i++) {
                out.println("== " + args[i]);
                Properties properties;
                try {
                    properties = load(args[i]);
                } catch (IllegalArgumentException e) {
                    out.println("refused");
                    continue;
                }
                print(out, properties);
            }
        } else if (args.length >= 2 && args[0].equals("write") && args.length % 2 == 0) {
            Properties properties = new Properties();
            for (int i = 2; i < args.length; i += 2) {
                properties.setProperty(unhex(args[i]), unhex(args[i + 1]));
            }
            try (OutputStream file = new FileOutputStream(args[1])) {
                properties.store(file, "written by the JVM");
            }
        } else {
            System.err.println(
                "usage: PropertiesPeer read FILE | readmany FILE... | write FILE [KEY VALUE]...");
            System.exit(2);
        }
    }
}
