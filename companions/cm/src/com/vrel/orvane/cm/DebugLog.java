package com.vrel.orvane.cm;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/**
 * The Connection Manager's own log, set by the engine's cm log category: off at level 0,
 * else "cm: ..." lines to the file its logfile(...) argument names, or to stderr.
 */
final class DebugLog {
    private final OutputStream out;

    private DebugLog(OutputStream out) {
        this.out = out;
    }

    static DebugLog open(long level, String args) {
        if (level <= 0) {
            return new DebugLog(null);
        }
        String name = fileName(args);
        if (name == null) {
            return new DebugLog(System.err);
        }
        try {
            return new DebugLog(new FileOutputStream(substitute(name), true));
        } catch (IOException e) {
            System.err.println("cm: cannot open log file " + name + ": " + e.getMessage());
            return new DebugLog(System.err);
        }
    }

    synchronized void log(String line) {
        if (out == null) {
            return;
        }
        try {
            out.write(("cm: " + line + "\n").getBytes(StandardCharsets.UTF_8));
            out.flush();
        } catch (IOException e) {
            // A log that cannot be written is dropped; the link does not depend on it.
        }
    }

    /**
     * The file of "logfile(<name>)", or of "name(<name>)" inside logfile(...); null when the
     * arguments name none.
     */
    static String fileName(String args) {
        if (args == null) {
            return null;
        }
        String inner = group(args, "logfile(");
        if (inner == null) {
            return null;
        }
        String named = group(inner, "name(");
        if (named != null) {
            return named.isEmpty() ? null : named;
        }
        if (inner.isEmpty() || inner.indexOf(',') >= 0 || inner.indexOf('(') >= 0) {
            return null;
        }
        return inner;
    }

    /** The text inside the parentheses that follow {@code opener}, nesting respected. */
    private static String group(String text, String opener) {
        int start = text.indexOf(opener);
        if (start < 0) {
            return null;
        }
        int from = start + opener.length();
        int depth = 1;
        for (int i = from; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '(') {
                depth++;
            } else if (c == ')' && --depth == 0) {
                return text.substring(from, i);
            }
        }
        return null;
    }

    /** %t temporary directory (with a trailing /), %u user, %p pid, %c "cm", %% one %. */
    static String substitute(String name) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (c != '%' || i + 1 == name.length()) {
                sb.append(c);
                continue;
            }
            char k = name.charAt(++i);
            switch (k) {
                case 't': {
                    String t = System.getProperty("java.io.tmpdir", "");
                    sb.append(t);
                    if (!t.isEmpty() && !t.endsWith("/")) {
                        sb.append('/');
                    }
                    break;
                }
                case 'u':
                    sb.append(System.getProperty("user.name", "%u"));
                    break;
                case 'p':
                    sb.append(ProcessHandle.current().pid());
                    break;
                case 'c':
                    sb.append("cm");
                    break;
                case '%':
                    sb.append('%');
                    break;
                default:
                    sb.append('%').append(k);
                    break;
            }
        }
        return sb.toString();
    }
}
