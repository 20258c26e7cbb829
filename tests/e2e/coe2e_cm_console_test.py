#!/usr/bin/env python3
"""cm.jar driven by hand through its console port, its strict frame checks and the mode
of the connection file it makes, against the Python engine-side peer of cm_peer_test."""

import os
import shutil
import socket
import stat
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cm_peer_test import CM, Engine, GUARD, assert_in_order, frame, string  # noqa: E402


class CMTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="coe2e_cm_")
        self.addCleanup(shutil.rmtree, self.tmp, True)


class Console:
    """A person at a line client: one line out, one answer line back."""

    def __init__(self, case, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=GUARD)
        case.addCleanup(self.sock.close)
        self.buf = b""

    def ask(self, line):
        self.sock.sendall(line)
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("console closed after %r" % self.buf)
            self.buf += data
        answer, self.buf = self.buf.split(b"\n", 1)
        return answer.decode()


class ConsoleLines(CMTest):
    def test_each_request_typed_on_the_console_reaches_the_engine(self):
        cm = CM(self)
        agent, client = cm.ports()
        e = Engine(self, agent)
        self.assertEqual(e.handshake(), [1, 1, 1, 1])
        c = Console(self, client)
        self.assertEqual(e.read_frame(), (258, b""))
        cases = [
            (b"start\n", (304, b"\x00"), "ok 304 StartUseCase flag=0"),
            (b"finish\r\n", (305, b"\x00"), "ok 305 FinishUseCase flag=0"),
            (b"  snapshot \n", (306, b"\x00"), "ok 306 TakeSnapshot flag=0"),
            (b"clear 255\n", (307, b"\xff"), "ok 307 ClearData flag=255"),
            (b"clear\t7\n", (307, b"\x07"), "ok 307 ClearData flag=7"),
            (b"gc\n", (312, b""), "ok 312 RequestGC"),
        ]
        for line, sent, answer in cases:
            with self.subTest(line=line):
                self.assertEqual(c.ask(line), answer)
                self.assertEqual(e.read_frame(), sent)
        # Blank lines get no answer; bad ones get an error and send nothing.
        bad = [
            (b"\n\nfly\n", "error: unknown request fly"),
            (b"clear\n", "error: clear needs a flag from 0 to 255"),
            (b"clear 256\n", "error: clear needs a flag from 0 to 255"),
            (b"start after 301\n", "error: start takes no arguments"),
            (b"clear 1 after console\n", "error: clear takes one flag"),
            (b"strict\n", "error: unknown request strict"),
            (b"x" * 300 + b"\n", "error: line longer than 256 bytes"),
        ]
        for line, answer in bad:
            with self.subTest(line=line):
                self.assertEqual(c.ask(line), answer)
        # The next frame the engine sees is the one of the next good line: nothing leaked.
        self.assertEqual(c.ask(b"stop\n"), "ok 308 StopProgram")
        self.assertEqual(e.read_frame(), (308, b""))
        e.sock.sendall(frame(256, b"\x02"))
        e.close()
        self.assertEqual(cm.wait(), 0)
        records = cm.records()
        assert_in_order(self, records, [
            "handshake done", "console connect 1", "send 258 ConsoleConnect",
            "console 1 line start", "send 304 StartUseCase flag=0",
            "console 1 line finish", "console 1 line   snapshot ",
            "console 1 line fly", "console 1 refused unknown request fly",
            "console 1 line " + "x" * 256 + "...",
            "console 1 line stop", "send 308 StopProgram",
            "frame 256 EngineDisconnect code=2", "exit 0 engine"])

    def test_a_console_before_the_engine_is_told_so(self):
        cm = CM(self)
        _, client = cm.ports()
        c = Console(self, client)
        self.assertEqual(c.ask(b"start\n"), "error: no engine connected")
        cm.stop()
        self.assertIn("console 1 refused no engine connected", cm.records())


class Strict(CMTest):
    def session(self, data):
        cm = CM(self, script="strict\n")
        agent, _ = cm.ports()
        e = Engine(self, agent)
        self.assertEqual(e.handshake(), [1, 1, 1, 1])
        e.sock.sendall(frame(300, struct.pack(">q", 5) + string("Main")) + data)
        return cm

    def test_a_frame_against_its_layout_fails_the_run(self):
        cases = [
            ("garbage before a magic", b"\x76\x76\xba" + frame(311, bytes(8)),
             "error strict: 3 bytes before a frame magic"),
            ("payload too short", frame(301, b"\x01"),
             "error strict: frame 301 UseCaseStatus: len=1 does not match its layout"),
            ("bytes left over", frame(311, bytes(9)),
             "error strict: frame 311 GCStart: len=9 does not match its layout"),
            ("cmsg size disagrees", frame(309, b"\x01\x02" + string("k") + b"\x01"
                                          + struct.pack(">H", 6) + b"\x02" + bytes(4)),
             "error strict: frame 309 Cmsg: len=13 does not match its layout"),
            ("unknown id", frame(259, b"\x01\x02"),
             "error strict: unknown frame id 259 (len=2)"),
        ]
        for what, data, error in cases:
            with self.subTest(what):
                cm = self.session(data)
                self.assertEqual(cm.wait(), 4)
                records = cm.records()
                self.assertIn('frame 300 ProgramInfo start=5 name="Main"', records)
                self.assertTrue(records[-2].startswith(error), records[-2:])
                self.assertEqual(records[-1], "exit 4 strict")
                self.assertIn("cm: error: strict: ", cm.stderr)

    def test_well_formed_frames_pass(self):
        cm = self.session(frame(311, bytes(8)) + frame(256, b"\x00"))
        cm.wait_record("frame 256")
        self.assertIsNone(cm.proc.poll())
        self.assertEqual([r for r in cm.records() if r.startswith(("error", "exit"))], [])


class ConnectionFileMode(CMTest):
    def test_a_file_it_makes_is_owner_only_whatever_the_umask(self):
        path = os.path.join(self.tmp, "made by cm.conn")
        old = os.umask(0)
        try:
            cm = CM(self, args=["-ov_connection_file=" + path])
        finally:
            os.umask(old)
        cm.wait_record("file complete")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
