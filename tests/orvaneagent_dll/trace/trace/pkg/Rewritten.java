package trace.pkg;

/** A class in a package whose constant a class-rewriting client changes. */
public class Rewritten {
    public static String text() {
        return "Trace original";
    }
}
