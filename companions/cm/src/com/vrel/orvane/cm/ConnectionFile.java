package com.vrel.orvane.cm;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.EnumSet;
import java.util.Set;

/**
 * The properties file through which the engine learns the ports. It is rewritten in place
 * (the engine made the file and removes it at its exit) with one write, and the key the
 * engine polls for, Connection.File.End, comes last, so a reader that sees it also sees
 * both ports complete.
 */
final class ConnectionFile {
    private ConnectionFile() {
    }

    static String contents(int agentPort, int clientPort, boolean complete) {
        String text = "Agent.Port=" + agentPort + "\n"
                + "Client.Port=127.0.0.1:" + clientPort + "\n";
        return complete ? text + "Connection.File.End=true\n" : text;
    }

    /** Owner read and write only: the engine refuses a file others may change. */
    private static final Set<PosixFilePermission> OWNER_ONLY = EnumSet.of(
            PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE);

    /**
     * Writes the file in place. A file the engine made keeps its mode; a missing one is
     * made owner-only from the start, so there is no moment at which others may open it.
     */
    static void write(String path, String contents) throws IOException {
        ByteBuffer buf = ByteBuffer.wrap(contents.getBytes(StandardCharsets.ISO_8859_1));
        Path file = Paths.get(path);
        try (FileChannel ch = FileChannel.open(file, Set.of(StandardOpenOption.WRITE,
                StandardOpenOption.CREATE, StandardOpenOption.TRUNCATE_EXISTING),
                PosixFilePermissions.asFileAttribute(OWNER_ONLY))) {
            while (buf.hasRemaining()) {
                ch.write(buf);
            }
            ch.force(true);
        }
    }
}
