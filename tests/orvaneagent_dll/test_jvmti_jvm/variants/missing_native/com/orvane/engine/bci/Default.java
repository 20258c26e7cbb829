package com.orvane.engine.bci;

/**
 * A broken instrumentation class for the agent's error roads: executeTrigger0
 * is missing.
 *
 * The class that instrumented code calls. Every method is a static native that
 * the in-VM agent binds when the JVM has started; each one turns into one agent
 * event on the calling thread. The agent sets the two flags to true once the
 * natives are bound, so rewritten code can test a flag before it calls.
 */
public final class Default {
    /** True once the agent has bound the natives and wants their events. */
    public static boolean send_events;
    /** True once the agent wants the allocation natives called. */
    public static boolean send_allocs;

    private Default() {
    }

    /** A method was entered; the argument is the agent's method record. */
    public static native void methodEntry0(long method);

    /** A method returned normally. */
    public static native void methodExit0(long method);

    /** A method ends by an exception. */
    public static native void methodExitException0(long method);

    /** An encapsulated method was entered (0: no record). */
    public static native void methodEntryEncapsulated0(long method);

    /** An encapsulated method returned (0: no record). */
    public static native void methodExitEncapsulated0(long method);

    /** A handler of the method caught an exception. */
    public static native void catchException0(long method);

    /** A source line began to run. */
    public static native void lineExecute0(int line);

    /** A condition was evaluated, taken or not. */
    public static native void executeCondition0(int id, boolean taken);

    /** A switch chose a value. */
    public static native void executeSwitch0(int id, int value);

    /** An object was allocated. */
    public static native void newObject0(Object object);

    /** An array was allocated. */
    public static native void newArray0(Object array);
}
