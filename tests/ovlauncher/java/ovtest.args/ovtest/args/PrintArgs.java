package ovtest.args;

import java.lang.management.ManagementFactory;

// Prints what the JVM received: each JVM input argument as "jvm=<argument>",
// then each application argument as "app=<argument>".
public class PrintArgs {
    public static void main(String[] args) {
        for (String argument : ManagementFactory.getRuntimeMXBean().getInputArguments())
            System.out.println("jvm=" + argument);
        for (String argument : args)
            System.out.println("app=" + argument);
    }
}
