import java.lang.reflect.Method;
import java.util.Map;
import java.util.TreeMap;

// Run on a JDK whose java.base classes were rewritten by the class-file library
// (--patch-module java.base=...): does ordinary work with the core classes, then
// reports, for each class named on the command line, whether it carries the
// added static method and field, calling the method on the way.
public class PatchedJdkProbe {
    public static void main(String[] args) throws Exception {
        Map<String, Integer> m = new TreeMap<>();
        for (String s : "pear fig apple".split(" ")) m.put(s, s.length());
        StringBuilder b = new StringBuilder();
        m.forEach((k, v) -> b.append(k).append('=').append(v).append(';'));
        System.out.println("work " + b + String.format(" %05d", 42));
        for (String name : args) {
            Class<?> c = Class.forName(name);
            Method added = c.getDeclaredMethod("ovAddedMethod");
            added.invoke(null);
            System.out.println("added " + name + " " + c.getDeclaredField("ovAddedField").getType());
        }
    }
}
