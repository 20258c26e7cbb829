#!/usr/bin/env python3
"""cm.jar against an engine-side peer written here: the engine's handshake and frames,
the connection file as the engine reads it, and the Connection Manager's transcript."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

STAGE = os.environ.get("OV_STAGE_DIR", "")
CM_JAR = os.path.join(STAGE, "lib", "cm.jar")
HANDSHAKE_MAGIC = bytes.fromhex("cabe6dfe")
FRAME_MAGIC = bytes.fromhex("76ba45d3")
# Guards against a hang only; nothing is asserted about how long anything takes.
GUARD = 30
# The engine's own handshake as a peer (cm_engine_peer), given as --engine-peer <path>.
ENGINE_PEER = None


def frame(msg_id, payload=b""):
    return FRAME_MAGIC + struct.pack(">HH", msg_id, len(payload)) + payload


def string(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def unescape(text):
    """Undoes the transcript's escaping: \\\\, \\" and \\xHH."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif c == "\\":
            out += text[i + 1].encode()
            i += 2
        else:
            out += c.encode()
            i += 1
    return bytes(out)


def read_properties(path):
    """The few rules of the properties format the connection file needs."""
    props = {}
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if not line or line[0] in "#!":
                continue
            m = re.match(r"([^=:\s]+)\s*[=:]?\s*(.*)", line)
            props[m.group(1)] = m.group(2)
    return props


class CM:
    """One cm.jar process, with its connection file and transcript in a fresh folder."""

    def __init__(self, case, args=None, script=None, idle=None, extra_props=(),
                 conn_text="", launcher=()):
        self.dir = tempfile.mkdtemp(prefix="cm_", dir=case.tmp)
        self.conn = os.path.join(self.dir, "conn file.properties")
        with open(self.conn, "w") as f:  # the engine makes the file first
            f.write(conn_text)
        self.transcript_path = os.path.join(self.dir, "transcript.txt")
        cmd = ["java", "-Dorvane.home=" + self.dir,
               "-Dorvane.cm.transcript=" + self.transcript_path]
        if script is not None:
            path = os.path.join(self.dir, "script.txt")
            with open(path, "w") as f:
                f.write(script)
            cmd.append("-Dorvane.cm.script=" + path)
        if idle is not None:
            cmd.append("-Dorvane.cm.idle=%d" % idle)
        cmd += list(extra_props)
        cmd += ["-jar", CM_JAR]
        if args is None:
            args = ["-ov_function=performance", "-ov_connection_file={conn}"]
        self.args = [a.replace("{conn}", self.conn) for a in args]
        cmd += self.args
        launcher = [a.replace("{conn}", self.conn) for a in launcher]
        self.proc = subprocess.Popen(launcher + cmd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        case.addCleanup(self.stop)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def wait(self):
        _, err = self.proc.communicate(timeout=GUARD)
        self.stderr = err.decode()
        return self.proc.returncode

    def ports(self):
        """Polls the file as the engine does, until Connection.File.End is "true"."""
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            props = read_properties(self.conn)
            if props.get("Connection.File.End") == "true":
                client = props["Client.Port"]
                return int(props["Agent.Port"]), int(client[client.rindex(":") + 1:])
            if self.proc.poll() is not None:
                raise AssertionError("cm ended first: %s" % self.proc.communicate())
            time.sleep(0.05)
        raise AssertionError("connection file never completed")

    def records(self):
        with open(self.transcript_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_record(self, prefix):
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            if os.path.exists(self.transcript_path):
                for r in self.records():
                    if r.startswith(prefix):
                        return r
            time.sleep(0.05)
        raise AssertionError("no record %r in %r" % (prefix, self.records()))


class Engine:
    """The engine's side of the link: the handshake and then frames."""

    def __init__(self, case, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=GUARD)
        case.addCleanup(self.sock.close)
        self.buf = b""

    def recv_exact(self, n):
        while len(self.buf) < n:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("peer closed after %r" % self.buf)
            self.buf += data
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def handshake(self, version=7, product=1):
        """Runs the engine's steps; gives the replies up to the first refusal."""
        replies = []
        self.sock.sendall(HANDSHAKE_MAGIC)
        replies.append(self.recv_exact(1)[0])
        if replies[-1] == 0:
            return replies
        replies.append(self.recv_exact(1)[0])  # availability
        if replies[-1] == 0:
            return replies
        for b in (version, product):
            self.sock.sendall(bytes([b]))
            replies.append(self.recv_exact(1)[0])
            if replies[-1] == 0:
                return replies
        return replies

    def read_frame(self):
        head = self.recv_exact(8)
        magic, (msg_id, length) = head[:4], struct.unpack(">HH", head[4:])
        assert magic == FRAME_MAGIC, head
        return msg_id, self.recv_exact(length)

    def closed_by_peer(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def assert_in_order(case, records, expected):
    """Each expected record appears, in this order, among the records."""
    at = 0
    for want in expected:
        try:
            at = records.index(want, at) + 1
        except ValueError:
            case.fail("record %r missing after position %d in:\n%s"
                      % (want, at, "\n".join(records)))


class CMTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="cm_peer_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_session_requests_frames_and_a_console(self):
        console_port = free_port()
        cm = CM(self, script="# sent in order, each after its event\n"
                             "start\n"
                             "snapshot after 301\n"
                             "\n"
                             "clear 3 after console\n"
                             "stop   after\t260\n",
                args=["-OV_FUNCTION=coverage", "-ov_connection_type=",
                      "-ov_console_port=%d" % console_port, "-ov_connection_file={conn}"])
        agent, client = cm.ports()
        self.assertEqual(client, console_port)
        self.assertNotEqual(agent, client)
        with open(cm.conn, "rb") as f:
            self.assertTrue(f.read().endswith(b"\nConnection.File.End=true\n"))

        e = Engine(self, agent)
        self.assertEqual(e.handshake(product=2), [1, 1, 1, 1])
        self.assertEqual(e.read_frame(), (304, b"\x00"))
        e.sock.sendall(frame(300, struct.pack(">q", 123456789012) + string("Main")))
        # Garbage before a frame, with a broken magic in it, is skipped.
        e.sock.sendall(b"\x76\x76\xba\x00zz" + frame(301, struct.pack(">Bq", 1, 42)))
        self.assertEqual(e.read_frame(), (306, b"\x00"))

        console = socket.create_connection(("127.0.0.1", client), timeout=GUARD)
        self.addCleanup(console.close)
        self.assertEqual(e.read_frame(), (258, b""))
        self.assertEqual(e.read_frame(), (307, b"\x03"))

        params = (b"\x01" + string('a"b\\\u00e9') + b"\x02" + struct.pack(">i", -5)
                  + b"\x03" + struct.pack(">q", 1 << 40))
        e.sock.sendall(frame(309, b"\x01\x02" + string("ag_bad_option") + b"\x03"
                             + struct.pack(">H", len(params)) + params))
        e.sock.sendall(frame(259, b"\x01\x02"))
        e.sock.sendall(frame(301, b"\x01"))
        e.sock.sendall(frame(260, struct.pack(">H", 7) + string("/tmp/snap \u00e9.ovs")
                             + string("")))
        self.assertEqual(e.read_frame(), (308, b""))

        console.close()
        self.assertEqual(e.read_frame(), (257, b"\x00"))
        e.sock.sendall(frame(256, b"\x02"))
        e.close()
        self.assertEqual(cm.wait(), 0)

        records = cm.records()
        self.assertEqual(records[0], "cm %d" % cm.proc.pid)
        self.assertEqual(records[-1], "exit 0 engine")
        assert_in_order(self, records, [
            "arg 1 -OV_FUNCTION=coverage",
            "arg 2 -ov_connection_type=",
            "arg 3 -ov_console_port=%d" % console_port,
            "arg 4 -ov_connection_file=" + cm.conn,
            "home " + cm.dir,
            "script 2 start",
            "script 6 stop after 260",
            "listen agent %d" % agent,
            "listen client %d" % client,
            "file complete " + cm.conn,
            "engine connect",
            "handshake magic ok",
            "handshake available 1",
            "handshake version 7 ok",
            "handshake product 2 ok",
            "handshake done",
            "send 304 StartUseCase flag=0",
            "frame 300 ProgramInfo start=123456789012 name=\"Main\"",
            "resync 6",
            "frame 301 UseCaseStatus started=1 time=42",
            "send 306 TakeSnapshot flag=0",
            "send 258 ConsoleConnect",
            "send 307 ClearData flag=3",
            'frame 309 Cmsg category=1 severity=2 key="ag_bad_option" count=3 size=%d '
            'params=[s:"a\\"b\\\\\\xc3\\xa9",i:-5,l:1099511627776]' % len(params),
            "frame 259 unknown len=2 0102",
            "frame 301 UseCaseStatus bad len=1 01",
            'frame 260 SnapshotAvailable number=7 path="/tmp/snap \\xc3\\xa9.ovs" name=null',
            "send 308 StopProgram",
            "console disconnect 1",
            "send 257 ConsoleDisconnect flag=0",
            "frame 256 EngineDisconnect code=2",
            "engine closed",
        ])
        self.assertIn("console connect 1", records)
        # The escaping is undone by its documented rule.
        path = [r for r in records if r.startswith("frame 260")][0].split('path="')[1]
        self.assertEqual(unescape(path.split('"')[0]), "/tmp/snap \u00e9.ovs".encode())

    def test_handshake_replies(self):
        performance = ["-ov_function=performance", "-ov_connection_file={conn}"]
        no_kind = ["-ov_connection_file={conn}"]
        cases = [
            # script, arguments, version, product, replies, record
            ("refuse", performance, 7, 1, [0], "handshake magic refused"),
            ("busy", performance, 7, 1, [1, 0], "handshake available 0"),
            ("bad-version", performance, 7, 1, [1, 1, 0], "handshake version 7 refused"),
            ("bad-product", performance, 7, 1, [1, 1, 1, 0], "handshake product 1 refused"),
            (None, performance, 6, 1, [1, 1, 0], "handshake version 6 refused"),
            (None, performance, 7, 2, [1, 1, 1, 0], "handshake product 2 refused"),
            (None, no_kind, 7, 3, [1, 1, 1, 0], "handshake product 3 refused"),
            (None, no_kind, 7, 2, [1, 1, 1, 1], "handshake done"),
            (None, performance, 7, 1, [1, 1, 1, 1], "handshake done"),
        ]
        for script, args, version, product, replies, record in cases:
            with self.subTest(script=script, args=args, version=version, product=product):
                cm = CM(self, script=script, args=args)
                e = Engine(self, cm.ports()[0])
                self.assertEqual(e.handshake(version, product), replies)
                if replies[-1] == 0:
                    self.assertTrue(e.closed_by_peer())
                e.close()
                self.assertEqual(cm.wait(), 0)
                records = cm.records()
                self.assertIn(record, records)
                self.assertEqual(records[-1], "exit 0 engine")

    def test_engine_that_breaks_off_the_handshake(self):
        cm = CM(self)
        e = Engine(self, cm.ports()[0])
        e.sock.sendall(HANDSHAKE_MAGIC)
        self.assertEqual(e.recv_exact(2), b"\x01\x01")
        e.close()
        self.assertEqual(cm.wait(), 0)
        assert_in_order(self, cm.records(), ["handshake available 1",
                                             "handshake failed closed", "exit 0 engine"])

    def test_only_one_engine_is_served(self):
        cm = CM(self)
        agent = cm.ports()[0]
        stranger = Engine(self, agent)
        stranger.sock.sendall(b"GET ")
        self.assertEqual(stranger.recv_exact(1), b"\x00")
        self.assertTrue(stranger.closed_by_peer())
        short = Engine(self, agent)
        short.sock.sendall(b"\xca\xbe")
        short.sock.shutdown(socket.SHUT_WR)
        self.assertTrue(short.closed_by_peer())

        first = Engine(self, agent)
        self.assertEqual(first.handshake(), [1, 1, 1, 1])
        second = Engine(self, agent)
        self.assertEqual(second.handshake(), [1, 0])
        self.assertTrue(second.closed_by_peer())
        first.sock.sendall(frame(311, struct.pack(">q", -1)))
        first.close()
        self.assertEqual(cm.wait(), 0)
        assert_in_order(self, cm.records(), [
            "reject 47455420", "reject cabe", "handshake done", "busy-engine",
            "frame 311 GCStart value=-1", "engine closed", "exit 0 engine"])

    def test_connection_file_left_incomplete(self):
        for script, status, why in [("never-complete", 0, "idle"), ("exit-early", 3, "exit-early")]:
            with self.subTest(script=script):
                cm = CM(self, script=script, idle=1)
                self.assertEqual(cm.wait(), status)
                props = read_properties(cm.conn)
                self.assertNotIn("Connection.File.End", props)
                records = cm.records()
                self.assertIn("listen agent " + props["Agent.Port"], records)
                self.assertIn("listen client " + props["Client.Port"].rsplit(":", 1)[1], records)
                self.assertIn("file incomplete " + cm.conn, records)
                self.assertEqual(records[-1], "exit %d %s" % (status, why))

    def test_the_idle_time_out_waits_for_no_engine_that_is_connected(self):
        # Idle for one second: without an engine the Connection Manager ends;
        # with a quiet engine connected it stays, its console port open, however
        # long the engine says nothing.
        cm = CM(self, idle=1)
        agent, client = cm.ports()
        e = Engine(self, agent)
        self.assertEqual(e.handshake(), [1, 1, 1, 1])
        time.sleep(3)
        self.assertIsNone(cm.proc.poll(), "the Connection Manager ended while an engine was connected")
        console = socket.create_connection(("127.0.0.1", client), timeout=GUARD)
        self.addCleanup(console.close)
        self.assertEqual(e.read_frame(), (258, b""))
        e.sock.sendall(frame(311, struct.pack(">q", 5)))
        e.close()
        self.assertEqual(cm.wait(), 0)
        assert_in_order(self, cm.records(), ["handshake done", "send 258 ConsoleConnect",
                                             "frame 311 GCStart value=5", "exit 0 engine"])

    def test_bad_input_is_refused_and_the_file_left_alone(self):
        conn = "-ov_connection_file={conn}"
        busy_port = socket.socket()
        busy_port.bind(("127.0.0.1", 0))
        busy_port.listen()
        self.addCleanup(busy_port.close)
        cases = [
            # arguments, script, extra properties, status, error text
            (["-ov_bogus=1", conn], None, (), 1, "unknown argument: -ov_bogus=1"),
            (["-ov_function", conn], None, (), 1, "argument without a value: -ov_function"),
            (["-ov_function=performance"], None, (), 1, "-ov_connection_file is required"),
            (["-ov_console_port=70000", conn], None, (), 1, "bad console port: 70000"),
            (["-ov_console_port=12ab", conn], None, (), 1, "bad console port: 12ab"),
            (["-ov_debug=launcher:1", conn], None, (), 1, "bad -ov_debug value"),
            ([conn], "clear 300\n", (), 1, "script line 1: clear needs a flag"),
            ([conn], "\nstart after lunch\n", (), 1, "script line 2: unknown event lunch"),
            ([conn], "gc after 1 2\n", (), 1, "script line 1: expected 'after <event>'"),
            ([conn], "refuse now\n", (), 1, "script line 1: refuse takes no arguments"),
            ([conn], "dance\n", (), 1, "script line 1: unknown directive dance"),
            ([conn], None, ("-Dorvane.cm.script=/nonexistent/s",), 1, "cannot read script"),
            ([conn], None, ("-Dorvane.cm.idle=soon",), 1, "bad orvane.cm.idle value: soon"),
            (["-ov_console_port=%d" % busy_port.getsockname()[1], conn], None, (), 2,
             "cannot listen on 127.0.0.1"),
            (["-ov_connection_file=/nonexistent/dir/conn"], None, (), 2,
             "cannot write connection file /nonexistent/dir/conn"),
        ]
        for args, script, props, status, text in cases:
            with self.subTest(args=args, script=script, props=props):
                cm = CM(self, args=args, script=script, extra_props=props,
                        conn_text="untouched\n")
                self.assertEqual(cm.wait(), status)
                self.assertIn("cm: error: " + text, cm.stderr)
                with open(cm.conn) as f:
                    self.assertEqual(f.read(), "untouched\n")
                records = cm.records()
                self.assertTrue(records[-2].startswith("error " + text), records)
                self.assertEqual(records[-1], "exit %d error" % status)

    def test_parent_gone(self):
        # A go-between starts cm.jar, waits for its connection file and leaves.
        go_between = ("import subprocess, sys, time\n"
                      "p = subprocess.Popen(sys.argv[2:])\n"
                      "while b'Connection.File.End' not in open(sys.argv[1], 'rb').read():\n"
                      "    time.sleep(0.05)\n")
        cm = CM(self, idle=0, launcher=[sys.executable, "-c", go_between, "{conn}"])
        pid = int(cm.wait_record("cm ").split()[1])
        try:
            record = cm.wait_record("exit ")
        finally:
            if not any(r.startswith("exit ") for r in cm.records()):
                os.kill(pid, 9)
        self.assertEqual(record, "exit 0 parent")
        self.assertEqual(cm.wait(), 0)

    @unittest.skipUnless(ENGINE_PEER or "--engine-peer" in sys.argv, "no --engine-peer")
    def test_the_engines_own_handshake(self):
        # The engine's properties reader and UT_EngineConnect, which ends the process with
        # status 2 when it is refused.
        cases = [
            # script, -ov_function, product, peer status, record
            (None, "coverage", 2, 0, "handshake done"),
            ("refuse", "performance", 1, 2, "handshake magic refused"),
            ("busy", "performance", 1, 2, "handshake available 0"),
            ("bad-version", "performance", 1, 2, "handshake version 7 refused"),
            (None, "performance", 2, 2, "handshake product 2 refused"),
        ]
        for script, function, product, status, record in cases:
            with self.subTest(script=script, function=function, product=product):
                cm = CM(self, script=script,
                        args=["-ov_function=" + function, "-ov_connection_file={conn}"])
                peer = subprocess.run([ENGINE_PEER, cm.conn, str(product)],
                                      capture_output=True, timeout=GUARD)
                self.assertEqual(peer.returncode, status, peer)
                self.assertEqual(cm.wait(), 0)
                records = cm.records()
                ports = peer.stdout.decode().split("\n")[0].split()
                self.assertEqual(ports[0], "ports")
                assert_in_order(self, records, ["listen agent " + ports[1],
                                                "listen client " + ports[2], record])
                if status == 0:
                    assert_in_order(self, records, [
                        'frame 300 ProgramInfo start=7 name="peer"',
                        "frame 256 EngineDisconnect code=0", "engine closed"])
                self.assertEqual(records[-1], "exit 0 engine")

    def test_debug_log(self):
        cases = [
            # -ov_debug value, log file name in the temp dir (None: stderr), whether it logs
            ("cm(logfile(%tcm-%c-%p.log)):1", "cm-cm-{pid}.log", True),
            ("cm(logfile(timestamp,name(%t100%%-%c.log))):3", "100%-cm.log", True),
            ("cm:2", None, True),
            ("cm:0", None, False),
        ]
        for debug, name, logs in cases:
            with self.subTest(debug=debug):
                tmpdir = tempfile.mkdtemp(dir=self.tmp)
                cm = CM(self, idle=1, args=["-ov_debug=" + debug, "-ov_connection_file={conn}"],
                        extra_props=("-Djava.io.tmpdir=" + tmpdir,))
                self.assertEqual(cm.wait(), 0)
                agent = cm.records()[cm.records().index("home " + cm.dir) + 1]
                if name is None:
                    text = cm.stderr
                else:
                    self.assertEqual(cm.stderr, "")
                    with open(os.path.join(tmpdir, name.replace("{pid}", str(cm.proc.pid)))) as f:
                        text = f.read()
                expected = "cm: listening for the engine on port %s," % agent.split()[-1]
                if logs:
                    self.assertIn("cm: arg -ov_debug=" + debug + "\n", text)
                    self.assertIn(expected, text)
                else:
                    self.assertEqual(text, "")


if __name__ == "__main__":
    if "--engine-peer" in sys.argv:
        at = sys.argv.index("--engine-peer")
        ENGINE_PEER = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    if not os.path.exists(CM_JAR):
        sys.exit("cm.jar not found at %s (set OV_STAGE_DIR)" % CM_JAR)
    unittest.main(verbosity=2)
