package com.vrel.orvane.cm;

import java.util.Locale;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** The command line the engine's start-up library gives the Connection Manager. */
final class Options {
    private static final Pattern DEBUG = Pattern.compile("cm(?:\\((.*)\\))?:([0-9]+)",
            Pattern.CASE_INSENSITIVE | Pattern.DOTALL);

    String function;
    String connectionType;
    int consolePort;
    String connectionFile;
    /** Level of the log category cm; 0 when -ov_debug was not given. */
    long debugLevel;
    /** Arguments text of the cm category, or null. */
    String debugArgs;

    static Options parse(String[] args) throws UsageException {
        Options o = new Options();
        for (String arg : args) {
            int eq = arg.indexOf('=');
            if (eq < 0) {
                throw new UsageException("argument without a value: " + arg);
            }
            String name = arg.substring(0, eq).toLowerCase(Locale.ROOT);
            String value = arg.substring(eq + 1);
            switch (name) {
                case "-ov_function":
                    o.function = value;
                    break;
                case "-ov_connection_type":
                    o.connectionType = value;
                    break;
                case "-ov_console_port":
                    o.consolePort = parsePort(value);
                    break;
                case "-ov_connection_file":
                    if (value.isEmpty()) {
                        throw new UsageException("empty connection file name");
                    }
                    o.connectionFile = value;
                    break;
                case "-ov_debug":
                    Matcher m = DEBUG.matcher(value);
                    if (!m.matches()) {
                        throw new UsageException("bad -ov_debug value: " + value);
                    }
                    o.debugArgs = m.group(1);
                    try {
                        o.debugLevel = Long.parseLong(m.group(2));
                    } catch (NumberFormatException e) {
                        throw new UsageException("bad -ov_debug level: " + value);
                    }
                    break;
                default:
                    throw new UsageException("unknown argument: " + arg);
            }
        }
        if (o.connectionFile == null) {
            throw new UsageException("-ov_connection_file is required");
        }
        return o;
    }

    /** An empty value or 0 asks for an ephemeral port. */
    private static int parsePort(String value) throws UsageException {
        if (value.isEmpty()) {
            return 0;
        }
        if (!value.matches("[0-9]{1,5}")) {
            throw new UsageException("bad console port: " + value);
        }
        int port = Integer.parseInt(value);
        if (port > 65535) {
            throw new UsageException("bad console port: " + value);
        }
        return port;
    }

    /**
     * The product byte the engine must send: the analysis-function code of the kind, or -1
     * when the kind does not fix one (then 1 and 2 are both accepted).
     */
    int expectedProduct() {
        if ("performance".equalsIgnoreCase(function)) {
            return 1;
        }
        if ("coverage".equalsIgnoreCase(function)) {
            return 2;
        }
        return -1;
    }
}
