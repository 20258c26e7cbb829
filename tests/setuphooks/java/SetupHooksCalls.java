import com.dravik.installanywhere.PatchIconsAction;
import com.dravik.installanywhere.RefreshRegistryAction;

/**
 * Calls the installer natives from Java: each group of three arguments is one
 * patchIcon(source, output, icon file) call ("-null-" passes null), and one
 * refreshEnvironment() call follows. Prints one line per call.
 */
public final class SetupHooksCalls {
    private static String argument(String text) {
        return text.equals("-null-") ? null : text;
    }

    public static void main(String[] arguments) {
        PatchIconsAction patch = new PatchIconsAction();
        for (int i = 0; i + 2 < arguments.length; i += 3) {
            boolean written = patch.patchIcon(argument(arguments[i]), argument(arguments[i + 1]),
                    argument(arguments[i + 2]));
            System.out.println("patchIcon: " + written);
        }
        System.out.println("refreshEnvironment: " + new RefreshRegistryAction().refreshEnvironment());
    }
}
