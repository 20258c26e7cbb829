import java.io.BufferedWriter;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.IOException;
import java.lang.constant.ClassDesc;
import java.lang.constant.MethodTypeDesc;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.TreeSet;
import java.util.stream.Stream;

/**
 * Collects every distinct field and method descriptor of the running JDK's
 * runtime image (read through the jrt file system with a small class-file
 * reader) and writes, one per line, what java.lang.constant makes of each:
 *
 *   F <descriptor> <array dimension> <stack slots>
 *   M <descriptor> <argument count> <argument slots> <return slots> <arg> ... <return>
 *
 * Descriptors are plain ASCII in the JDK, so a line splits at spaces.
 */
public final class DescriptorOracle {
  public static void main(String[] args) throws IOException {
    TreeSet<String> fields = new TreeSet<>();
    TreeSet<String> methods = new TreeSet<>();
    FileSystem jrt = FileSystems.getFileSystem(URI.create("jrt:/"));
    try (Stream<Path> paths = Files.walk(jrt.getPath("/modules"))) {
      for (Path p : (Iterable<Path>) paths::iterator) {
        String name = p.toString();
        if (!name.endsWith(".class") || name.endsWith("module-info.class")) continue;
        collect(Files.readAllBytes(p), fields, methods);
      }
    }
    try (BufferedWriter out = Files.newBufferedWriter(Paths.get(args[0]),
                                                      StandardCharsets.UTF_8)) {
      for (String d : fields) {
        ClassDesc c = ClassDesc.ofDescriptor(d);
        out.write("F " + d + " " + dimension(c) + " " + slots(c) + "\n");
      }
      for (String d : methods) {
        MethodTypeDesc m = MethodTypeDesc.ofDescriptor(d);
        int argSlots = 0;
        StringBuilder parts = new StringBuilder();
        for (int i = 0; i < m.parameterCount(); i++) {
          argSlots += slots(m.parameterType(i));
          parts.append(' ').append(m.parameterType(i).descriptorString());
        }
        parts.append(' ').append(m.returnType().descriptorString());
        out.write("M " + d + " " + m.parameterCount() + " " + argSlots + " "
                  + slots(m.returnType()) + parts + "\n");
      }
    }
  }

  private static int dimension(ClassDesc c) {
    int n = 0;
    while (c.isArray()) {
      c = c.componentType();
      n++;
    }
    return n;
  }

  private static int slots(ClassDesc c) {
    String d = c.descriptorString();
    if (d.equals("V")) return 0;
    return d.equals("J") || d.equals("D") ? 2 : 1;
  }

  /** Reads the constant pool, the fields and the methods of one class file. */
  private static void collect(byte[] bytes, TreeSet<String> fields, TreeSet<String> methods)
      throws IOException {
    DataInputStream in = new DataInputStream(new ByteArrayInputStream(bytes));
    if (in.readInt() != 0xCAFEBABE) throw new IOException("not a class file");
    in.readUnsignedShort();
    in.readUnsignedShort();
    int count = in.readUnsignedShort();
    String[] utf8 = new String[count];
    for (int i = 1; i < count; i++) {
      int tag = in.readUnsignedByte();
      switch (tag) {
        case 1: utf8[i] = in.readUTF(); break;
        case 3: case 4: in.readInt(); break;
        case 5: case 6: in.readLong(); i++; break;
        case 7: case 8: case 16: case 19: case 20: in.readUnsignedShort(); break;
        case 9: case 10: case 11: case 12: case 17: case 18: in.readInt(); break;
        case 15: in.readUnsignedByte(); in.readUnsignedShort(); break;
        default: throw new IOException("constant tag " + tag);
      }
    }
    in.readUnsignedShort();
    in.readUnsignedShort();
    in.readUnsignedShort();
    int interfaces = in.readUnsignedShort();
    for (int i = 0; i < interfaces; i++) in.readUnsignedShort();
    for (int kind = 0; kind < 2; kind++) {
      int members = in.readUnsignedShort();
      for (int i = 0; i < members; i++) {
        in.readUnsignedShort();
        in.readUnsignedShort();
        String descriptor = utf8[in.readUnsignedShort()];
        (kind == 0 ? fields : methods).add(descriptor);
        int attributes = in.readUnsignedShort();
        for (int a = 0; a < attributes; a++) {
          in.readUnsignedShort();
          in.skipNBytes(in.readInt() & 0xFFFFFFFFL);
        }
      }
    }
  }
}
