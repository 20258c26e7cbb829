package com.vrel.orvane;

/** The user interface's native methods, declared as the tool's Java side declares them. */
public final class SystemInterface {
    static {
        System.loadLibrary("ovnative");
    }

    private SystemInterface() {}

    public static native String GetFullVersion();

    public static native String GetJava2Path();

    public static native int SetEnv0(String entry);

    public static native boolean canExecute(String path);

    public static native int execute0(
            String[] command, String directory, String verb, int show, boolean wait);

    public static native boolean isDebug();
}
