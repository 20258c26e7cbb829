import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;

// Loads one class file through its own class loader (RewrittenLoader's) and
// prints the texts the JVM decoded from it, every character outside printable
// ASCII as \\uxxxx:
// "field NAME=VALUE" for each static String field (by name), "method NAME" for
// each declared method (by name), and, for the static method whose escaped name
// is THROWER, "thrown in FILE": the source file name of the frame that threw.
// Usage: TextJudge FILE CLASSNAME THROWER
public class TextJudge {
    static String escaped(String s) {
        StringBuilder b = new StringBuilder();
        for (char c : s.toCharArray()) {
            if (c >= 0x20 && c < 0x7f) b.append(c);
            else b.append(String.format("\\u%04x", (int) c));
        }
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        Class<?> c = RewrittenLoader.load(args[0], args[1]);
        Field[] fields = c.getDeclaredFields();
        Arrays.sort(fields, Comparator.comparing(Field::getName));
        for (Field f : fields) {
            if (!Modifier.isStatic(f.getModifiers()) || f.getType() != String.class) continue;
            f.setAccessible(true);
            System.out.println("field " + escaped(f.getName()) + "=" + escaped((String) f.get(null)));
        }
        Method[] methods = c.getDeclaredMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        for (Method m : methods) System.out.println("method " + escaped(m.getName()));
        Method thrower = null;
        for (Method m : methods) if (escaped(m.getName()).equals(args[2])) thrower = m;
        thrower.setAccessible(true);
        try {
            thrower.invoke(null);
            System.out.println("nothing thrown");
        } catch (InvocationTargetException e) {
            System.out.println("thrown in " + escaped(e.getCause().getStackTrace()[0].getFileName()));
        }
    }
}
