// Ends with the status given as its first argument.
public class ExitWith {
    public static void main(String[] args) {
        System.exit(Integer.parseInt(args[0]));
    }
}
