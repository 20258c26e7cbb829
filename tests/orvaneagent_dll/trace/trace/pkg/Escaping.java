package trace.pkg;

/** Its bytes are the model of a crafted class whose name leads out of a folder. */
public class Escaping {
}
