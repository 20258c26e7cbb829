import com.orvane.engine.bci.Default;

/** Sends JVMPI events through the fake host's natives, from real Java threads,
 * and prints what only the agent's state can tell. */
public class JvmpiProgram {
    static native void send(int type);
    static native void sendThreadStart(String name);
    static native void sendAlloc(int size);
    static native void sendMonitorDump();
    static native int lockCount();
    static native int loadedClassCount();

    static final int THREAD_END = 34, CLASS_LOAD = 42, CLASS_UNLOAD = 43, DATA_DUMP_REQUEST = 44,
                     JVM_INIT_DONE = 46, JVM_SHUT_DOWN = 47, GC_START = 60, GC_FINISH = 61;

    static volatile boolean taskRan;

    /** The agent task of -ov_vm_task. */
    public static void task() {
        System.out.println("task ran on " + Thread.currentThread().getName());
        taskRan = true;
    }

    public static void run() throws Exception {
        send(JVM_INIT_DONE);
        send(JVM_INIT_DONE);
        System.out.println("flags " + Default.send_events + " " + Default.send_allocs);
        // Unbound natives would throw: only call them once the agent said so.
        if (Default.send_events)
            Default.lineExecute0(70000);

        Thread worker = new Thread(() -> {
            sendThreadStart("fake worker");
            send(THREAD_END);
            send(THREAD_END);
        }, "fake worker");
        worker.start();
        worker.join();

        // Many threads at once, each with its own start, allocations, a class
        // load and unload, and its end.
        Thread[] crowd = new Thread[8];
        for (int t = 0; t < crowd.length; t++) {
            String name = "crowd " + t;
            crowd[t] = new Thread(() -> {
                sendThreadStart(name);
                for (int i = 0; i < 200; i++)
                    sendAlloc(8);
                send(CLASS_LOAD);
                send(CLASS_UNLOAD);
                send(THREAD_END);
            }, name);
        }
        for (Thread t : crowd)
            t.start();
        for (Thread t : crowd)
            t.join();
        System.out.println("crowd classes " + loadedClassCount() + " lock0=" + lockCount());

        send(CLASS_LOAD);
        send(CLASS_LOAD);
        send(CLASS_UNLOAD);
        System.out.println("classes " + loadedClassCount());
        send(CLASS_UNLOAD);
        send(CLASS_UNLOAD);
        System.out.println("classes " + loadedClassCount());

        sendAlloc(24);

        send(GC_START);
        System.out.println("in collection lock0=" + lockCount());
        send(GC_FINISH);
        System.out.println("after collection lock0=" + lockCount());

        send(DATA_DUMP_REQUEST);
        sendMonitorDump();
        for (int i = 0; i < 400 && System.getProperty("orvane.test.task") != null && !taskRan; i++)
            Thread.sleep(10);
        send(JVM_SHUT_DOWN);
    }
}
