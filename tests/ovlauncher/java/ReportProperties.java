// Prints "<name>=<value>" for each system property named on the command line
// (an unset one as "<name>" alone), one per line.
public class ReportProperties {
    public static void main(String[] names) {
        for (String name : names) {
            String value = System.getProperty(name);
            System.out.println(value == null ? name : name + "=" + value);
        }
    }
}
