#!/usr/bin/env python3
"""The analysis run end to end: a real JDK 17 with the engine (start-up library, agent,
analysis client, controller) beside the companion Connection Manager, which sends the
requests of its script. The judges are the Connection Manager's transcript (every frame
decoded strictly: a broken frame fails its run), the client's record of agent events,
the snapshot files (read here by their own layout, checksums included), the JVM's exit
status and the connection file left or not.

    coe2e_run_test.py --classes <CoE2EApp classes> --natives <dir>
"""

import argparse
import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

# cm.jar's transcript reader lives beside the companion; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "companions", "cm"))
from cm_transcript import final_records  # noqa: E402

STAGE = os.environ.get("OV_STAGE_DIR", "")
# Guards against a hang only; nothing is asserted about how long anything takes.
GUARD = 60
ARGS = None


def assert_in_order(case, lines, expected):
    """A line starting with each expected text appears, in this order, among the lines."""
    at = 0
    for want in expected:
        try:
            at = next(i for i in range(at, len(lines)) if lines[i].startswith(want)) + 1
        except StopIteration:
            case.fail("%r missing after position %d in:\n%s" % (want, at, "\n".join(lines)))


def wait_for(what, probe):
    deadline = time.monotonic() + GUARD
    while time.monotonic() < deadline:
        got = probe()
        if got:
            return got
        time.sleep(0.02)
    raise AssertionError("never happened: " + what)


class Run:
    """One JVM running CoE2EApp under the engine, its Connection Manager scripted."""

    def __init__(self, case, script, ready=True, debug=None, extra=(), function="performance"):
        self.case = case
        self.dir = tempfile.mkdtemp(prefix="run_", dir=case.tmp)
        self.transcript = os.path.join(self.dir, "transcript.txt")
        self.record = os.path.join(self.dir, "record.txt")
        self.snapshots = os.path.join(self.dir, "snapshots")
        self.log = os.path.join(self.dir, "engine.log")
        os.makedirs(self.snapshots)
        script_path = os.path.join(self.dir, "script.txt")
        with open(script_path, "w") as f:
            f.write(script)
        entries = [
            ("ovl_version", "2.0"), ("orvane_version", "7.0.1"),
            ("-ov_orvane_home", STAGE), ("-ov_function", function),
            ("-ov_vm_interface", "jvmti"), ("-ov_program_name", "CoE2EApp"),
            ("-ov_cm_java", shutil.which("java")),
            ("-ov_cm_java_option", '"-Dorvane.cm.transcript=%s" "-Dorvane.cm.script=%s"'
             % (self.transcript, script_path)),
            ("-ov_snapshot_dir", self.snapshots), ("-ov_client_record", self.record),
        ]
        entries += list(extra)
        # OV_AGENT_TRACE: the run also under that trace setting (see the agent's
        # real-JVM tests), checked to have written trace lines at the end.
        trace = os.environ.get("OV_AGENT_TRACE")
        if trace:
            debug = debug + "," + trace if debug is not None else trace
            case.addCleanup(lambda: case.assertTrue(
                os.path.exists(self.log) and "jvmti: " in open(self.log, errors="replace").read(),
                "the trace wrote to the engine's log"))
        if debug is not None:
            entries.append(("-ov_debug", "logfile(%s),%s" % (self.log, debug)))
        settings = os.path.join(self.dir, "settings.ovl")
        with open(settings, "w") as f:
            for key, value in entries:
                f.write("%s=%s\n" % (key, value))
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env.pop("JDK_JAVA_OPTIONS", None)
        env["LD_LIBRARY_PATH"] = os.path.join(STAGE, "bin")
        env["TMPDIR"] = self.dir
        cmd = ["java", "-Xbootclasspath/a:" + os.path.join(STAGE, "lib", "ovagent.jar"),
               "-agentpath:%s=%s" % (os.path.join(STAGE, "bin", "liborvane.so"), settings),
               "-Djava.library.path=" + ARGS.natives, "-cp", ARGS.classes, "CoE2EApp"]
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        case.addCleanup(self.kill)
        self.lines = queue.Queue()
        self.out = []
        self.err = []
        self.readers = [
            threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines), daemon=True),
            threading.Thread(target=self._collect, args=(self.proc.stderr, self.err), daemon=True)]
        for t in self.readers:
            t.start()
        if ready:
            self.expect("ready")

    @staticmethod
    def _pump(stream, lines):
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    @staticmethod
    def _collect(stream, into):
        for line in stream:
            into.append(line)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass

    def expect(self, want):
        while True:
            try:
                line = self.lines.get(timeout=GUARD)
            except queue.Empty:
                raise AssertionError("the program never printed %r; stderr:\n%s"
                                     % (want, "".join(self.err)))
            if line is None:
                raise AssertionError("the program ended before %r (status %r); stderr:\n%s"
                                     % (want, self.proc.poll(), "".join(self.err)))
            self.out.append(line)
            if line == want:
                return

    def do(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        self.expect("did " + command)

    def end(self):
        """The JVM's exit status, once it has ended."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=GUARD)
        for t in self.readers:
            t.join(GUARD)
        return self.proc.returncode

    def ended_by_itself(self):
        """The JVM's exit status when something other than its input ends it (a stop
        request): its input stays open, so the program cannot end on its own first."""
        self.proc.wait(timeout=GUARD)
        for t in self.readers:
            t.join(GUARD)
        return self.proc.returncode

    def records(self):
        if not os.path.exists(self.transcript):
            return []
        with open(self.transcript, encoding="utf-8") as f:
            return f.read().splitlines()

    def final_records(self):
        """The records once the Connection Manager has ended: it reads the engine's last
        frames and the link's end after the JVM is gone."""
        return final_records(self.transcript)

    def client(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [l for l in f.read().splitlines() if not l.startswith("option ")]

    def wait_record(self, want, after=None):
        """Waits for a transcript record starting with want (after the record given)."""
        def probe():
            r = self.records()
            start = r.index(after) + 1 if after in r else (0 if after is None else len(r))
            return next((x for x in r[start:] if x.startswith(want)), None)
        return wait_for("record %r" % want, probe)

    def wait_client(self, want, count=1):
        return wait_for("client line %r x%d" % (want, count),
                        lambda: sum(1 for l in self.client() if l.startswith(want)) >= count)

    def connection_file(self):
        for r in self.records():
            m = re.match(r"arg \d+ -ov_connection_file=(.*)$", r)
            if m:
                return m.group(1)
        raise AssertionError("no connection file among %r" % self.records())

    def console_port(self):
        r = self.wait_record("listen client ")
        return int(r.split()[2])


def ctrl_events(lines):
    """The controller's agent events of the record, with their flags."""
    out = []
    for l in lines:
        w = l.split()
        if w[0] == "event" and (w[1].startswith("ctrl_") or w[1].startswith("jvm_")):
            out.append(" ".join(x for x in w[1:] if not x.startswith(("time=", "depth="))))
    return out


def read_snapshot(path):
    """Sections of a snapshot file, read from its trailer and table by the file's layout:
    {name: (value1, value2, data)}, every checksum verified."""
    with open(path, "rb") as f:
        data = f.read()
    table_at, table_sum, magic = struct.unpack(">QII", data[-16:])
    assert magic == 0xCABE6DFE, "trailer magic %#x" % magic
    table = data[table_at:-16]
    assert len(table) % 60 == 0, "table of %d bytes" % len(table)
    assert zlib.adler32(table) == table_sum, "table checksum"
    sections = {}
    for i in range(0, len(table), 60):
        name, start, length, v1, v2, adler = struct.unpack(">32sQQiiI", table[i:i + 60])
        body = data[start:start + length]
        assert zlib.adler32(body) == adler, "checksum of a section"
        marker_at = start - 40
        assert struct.unpack(">Q", data[marker_at:marker_at + 8])[0] == 0x69AAF99EFBE89D95
        sections[name.rstrip(b"\0").decode()] = (v1, v2, body)
    return sections


def strings(body, count):
    """count NUL-terminated strings from the start of body, and the rest."""
    out = []
    for _ in range(count):
        end = body.index(b"\0")
        out.append(body[:end].decode("utf-8"))
        body = body[end + 1:]
    return out, body


class ControllerRuns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="coe2e_run_")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def assert_clean(self, records):
        bad = [r for r in records if r.startswith(("error", "resync", "truncated"))
               or " unknown len=" in r or " bad len=" in r]
        self.assertEqual(bad, [], "\n".join(records))

    def test_every_request_then_a_normal_end(self):
        run = Run(self, "strict\n"
                        "finish after 300\n"
                        "start after 309\n"
                        "start after 301\n"
                        "snapshot after 309\n"
                        "clear 5 after 260\n"
                        "gc after 309\n"
                        "finish after console\n")
        # The data reset of "clear 5" has run once its start event is recorded.
        run.wait_client("event ctrl_data_reset_request flag=5")
        run.wait_client("event ctrl_breakpoint_start flags=8", 2)
        run.do("cmsg")
        run.do("cmsg unknown")
        sent_gc = run.wait_record("send 312")
        run.wait_record("frame 311 GCStart", after=sent_gc)
        console = socket.create_connection(("127.0.0.1", run.console_port()), timeout=GUARD)
        run.wait_record("frame 301 UseCaseStatus started=0")
        console.close()
        run.wait_record("send 257")
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))

        records = run.final_records()
        self.assertEqual(records[-1], "exit 0 engine")
        self.assert_clean(records)
        snapshots = [r for r in records if r.startswith("frame 260 ")]
        self.assertEqual(len(snapshots), 2, records)
        # A parameter of a type above 4 counts but sends nothing; the strict
        # Connection Manager takes the frame.
        self.assertIn('frame 309 Cmsg category=4 severity=4 key="coe2e_unknown_type" count=3 '
                      'size=%d params=[s:"odd",i:5]' % ((1 + 2 + 3) + (1 + 4)), records)
        program_info = next(r for r in records if r.startswith("frame 300 "))
        self.assertTrue(program_info.endswith(' name="CoE2EApp"'), program_info)
        finished = next(r for r in records if r.startswith("frame 301 UseCaseStatus started=0"))
        size = (1 + 2 + len('caf\u00e9 "quoted"'.encode())) + (1 + 2) + (1 + 4) + 2 * (1 + 8)
        assert_in_order(self, records, [
            "handshake done",
            program_info,
            "send 305 FinishUseCase flag=0",
            'frame 309 Cmsg category=1 severity=3 key="co_ignore_finish" count=0 size=0 params=[]',
            "send 304 StartUseCase flag=0",
            "send 304 StartUseCase flag=0",
            'frame 309 Cmsg category=1 severity=3 key="co_ignore_start" count=0 size=0 params=[]',
            "send 306 TakeSnapshot flag=0",
            snapshots[0],
            "send 307 ClearData flag=5",
            'frame 309 Cmsg category=4 severity=4 key="coe2e_every_type" count=5 size=%d '
            'params=[s:"caf\\xc3\\xa9 \\"quoted\\"",s:null,i:-7,l:1099511627776,'
            'l:-9223372036854775808]' % size,
            "send 312 RequestGC",
            "console connect 1",
            "send 258 ConsoleConnect",
            "send 305 FinishUseCase flag=0",
            snapshots[1],
            finished,
            "console disconnect 1",
            "send 257 ConsoleDisconnect flag=0",
            "frame 256 EngineDisconnect code=0",
            "engine closed",
        ])
        # One use case: started once (the second start was refused), finished once.
        self.assertEqual([r.split()[3] for r in records if r.startswith("frame 301 ")],
                         ["started=1", "started=0"])
        self.assertIn('name="console"', snapshots[0])
        self.assertIn('name="use_case"', snapshots[1])
        self.assertFalse(os.path.exists(run.connection_file()), "connection file left behind")

        lines = run.client()
        self.assertEqual(ctrl_events(lines), [
            "jvm_init_done",
            # start: the data clear, with the program suspended
            "ctrl_breakpoint_stop flags=0", "ctrl_data_reset_request flag=0",
            "ctrl_breakpoint_start flags=8",
            # snapshot
            "ctrl_breakpoint_stop flags=0", "ctrl_send_snapshot name=(null) cause=console",
            "ctrl_breakpoint_start flags=0",
            # clear 5
            "ctrl_breakpoint_stop flags=0", "ctrl_data_reset_request flag=5",
            "ctrl_breakpoint_start flags=8",
            "ctrl_viewer_connected",
            # finish: the use case's snapshot
            "ctrl_breakpoint_stop flags=0", "ctrl_send_snapshot name=(null) cause=use_case",
            "ctrl_breakpoint_start flags=0",
            # the exit breakpoint
            "jvm_shut_down", "ctrl_breakpoint_stop flags=1", "ctrl_breakpoint_start flags=0",
        ])
        self.assertIn("controller connect 1 status=0xf", lines)
        # Snapshot and clear ran while the controller had the program suspended.
        for what in ("ctrl_send_snapshot", "ctrl_data_reset_request"):
            states = [int(l.split("status=")[1], 16) for l in lines
                      if l.startswith("controller " + what)]
            self.assertTrue(states and all(s & 0x100 for s in states), (what, states))
        self.assertTrue(any(l.startswith("event gc_data ") for l in lines))

        # The snapshot files, read by their own layout, hold what the client wrote.
        paths = [l.split(" ", 2)[2] for l in lines if l.startswith("snapshot ")]
        self.assertEqual(len(paths), 2)
        for path, cause, snapshots_seen in ((paths[0], "console", 1), (paths[1], "use_case", 2)):
            sections = read_snapshot(path)
            self.assertEqual(sorted(sections), ["client", "properties"])
            count, _, body = sections["client"]
            (name, got_cause), rest = strings(body, 2)
            self.assertEqual((name, got_cause), ("profiler", cause))
            received = struct.unpack(">%di" % count, rest)
            self.assertEqual(received[28], snapshots_seen)  # ctrl_send_snapshot
            n, _, body = sections["properties"]
            props, rest = strings(body, 2 * n)
            self.assertEqual(rest, b"")
            props = dict(zip(props[::2], props[1::2]))
            self.assertIn("orvane.engine.use_case.start.time.1", props)
            self.assertEqual(props["orvane.engine.use_case.start.cause.1"], "console")

    def test_a_run_driven_by_hand_from_a_line_client(self):
        run = Run(self, "strict\n")
        console = socket.create_connection(("127.0.0.1", run.console_port()), timeout=GUARD)
        self.addCleanup(console.close)
        replies = console.makefile("r", encoding="utf-8")
        self.addCleanup(replies.close)

        def ask(line, answer):
            console.sendall(line.encode() + b"\n")
            self.assertEqual(replies.readline().rstrip("\n"), answer)

        ask("start", "ok 304 StartUseCase flag=0")
        run.wait_record("frame 301 UseCaseStatus started=1")
        ask("snapshot", "ok 306 TakeSnapshot flag=0")
        run.wait_record('frame 260 SnapshotAvailable number=1')
        ask("finish", "ok 305 FinishUseCase flag=0")
        run.wait_record("frame 301 UseCaseStatus started=0")
        ask("fly", "error: unknown request fly")
        ask("stop", "ok 308 StopProgram")
        self.assertEqual(run.ended_by_itself(), 255, "".join(run.err))
        records = run.final_records()
        self.assert_clean(records)
        self.assertEqual([r.split(" ", 3)[3] for r in records if r.startswith("console 1 line ")],
                         ["start", "snapshot", "finish", "fly", "stop"])
        assert_in_order(self, records, ["send 258 ConsoleConnect", "send 304", "send 306",
                                        'frame 260 SnapshotAvailable number=1', "send 305",
                                        'frame 260 SnapshotAvailable number=2', "send 308",
                                        "frame 256 EngineDisconnect code=2"])

    def test_the_clients_choice_of_connect_event_and_role(self):
        # Connecting at another event (here the first thread start, after the
        # JVM's initialisation) serves as well; an unknown event name is reported
        # and the default kept.
        for value, note in (("thread_start", None),
                            ("no_such_event", "controller unknown -ov_client_connect_on "
                                              "no_such_event; connecting at jvm_init_done")):
            with self.subTest(value):
                run = Run(self, "strict\nstart after 300\n",
                          extra=[("-ov_client_connect_on", value)])
                run.wait_record("frame 301 UseCaseStatus started=1")
                run.do("end 0")
                self.assertEqual(run.end(), 0, "".join(run.err))
                lines = run.client()
                self.assertIn("controller connect 1 status=0xf", lines)
                if note is not None:
                    self.assertIn(note, lines)
        # Without the controller the program runs with no link at all.
        run = Run(self, "strict\n", extra=[("-ov_client_controller", "off")])
        run.do("cmsg")
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))
        self.assertNotIn("engine connect", run.records())
        self.assertFalse([l for l in run.client() if l.startswith("controller")], run.client())

    def test_a_coverage_run(self):
        run = Run(self, "strict\nstart after 300\nsnapshot after 301\n", function="coverage")
        run.wait_record("frame 260 ")
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))
        records = run.final_records()
        self.assert_clean(records)
        self.assertIn("handshake product 2 ok", records)
        lines = run.client()
        self.assertEqual(lines[0], "client coverage")
        path = next(l for l in lines if l.startswith("snapshot ")).split(" ", 2)[2]
        self.assertEqual(os.path.basename(path), "coverage_raw_1.ovs")
        self.assertEqual(strings(read_snapshot(path)["client"][2], 1)[0], ["coverage"])

    def test_a_snapshot_counts_the_calls_and_lines_of_rewritten_code(self):
        # The coverage client rewrites CoE2EApp as it loads (-ov_client_bci): the snapshot of
        # the use case's finish at the program's exit counts main entered and returned once,
        # and the line that printed "ready" run once.
        run = Run(self, "strict\nstart after 300\n", function="coverage",
                  extra=[("-ov_client_bci", "methods,lines")])
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))
        lines = run.client()
        path = [l for l in lines if l.startswith("snapshot ")][-1].split(" ", 2)[2]
        sections = read_snapshot(path)
        count, _, body = sections["methods"]
        self.assertEqual(count, 1)
        names, rest = strings(body, 3)
        self.assertEqual(names, ["CoE2EApp", "main", "([Ljava/lang/String;)V"])
        self.assertEqual(struct.unpack(">ii", rest), (1, 1))
        count, _, body = sections["lines"]
        self.assertEqual(count, 1)
        names, rest = strings(body, 3)
        self.assertEqual(names, ["CoE2EApp", "main", "([Ljava/lang/String;)V"])
        (n,) = struct.unpack(">i", rest[:4])
        pairs = struct.unpack(">%di" % (2 * n), rest[4:4 + 8 * n])
        hits = dict(zip(pairs[0::2], pairs[1::2]))
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "coe2e_app",
                              "CoE2EApp.java")
        with open(source) as f:
            ready = next(i + 1 for i, l in enumerate(f.read().splitlines())
                         if 'System.out.println("ready");' in l)
        self.assertEqual(hits.get(ready), 1, hits)

    def test_stop_ends_the_program_with_255(self):
        run = Run(self, "strict\nstart after 300\nstop after 301\n", ready=False)
        self.assertEqual(run.ended_by_itself(), 255, "".join(run.err))
        records = run.final_records()
        self.assert_clean(records)
        assert_in_order(self, records, [
            "send 304 StartUseCase flag=0", "frame 301 UseCaseStatus started=1",
            "send 308 StopProgram", "frame 256 EngineDisconnect code=2", "engine closed",
            "exit 0 engine"])
        self.assertFalse(os.path.exists(run.connection_file()), "connection file left behind")
        events = ctrl_events(run.client())
        # The stop takes no suspension and runs no exit breakpoint.
        self.assertEqual(events[-3:], ["ctrl_breakpoint_stop flags=0", "ctrl_data_reset_request flag=0",
                                       "ctrl_breakpoint_start flags=8"], events)


class Faults(unittest.TestCase):
    setUp = ControllerRuns.setUp

    def test_the_link_closed_by_the_connection_manager(self):
        run = Run(self, "strict\nstart after 300\nclose after 301\n")
        run.wait_record("exit 0 engine")
        # Messages after the break go nowhere; the program goes on and ends normally.
        run.do("cmsg")
        run.do("gc")
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))
        assert_in_order(self, run.records(), ["frame 301 UseCaseStatus started=1",
                                              "close engine", "engine closed", "exit 0 engine"])
        self.assertIn("ctrl_breakpoint_stop flags=1", ctrl_events(run.client()))

    def test_an_unknown_frame_ends_the_reader_only(self):
        run = Run(self, "strict\nframe 259 0102 after 300\nstart after console\n",
                  debug="error,ccm:1")
        run.wait_record("send 259 unknown len=2 0102")
        wait_for("the reader's end", lambda: os.path.exists(run.log)
                 and "ccm: done cmReader()" in open(run.log).read())
        # Sending still works: the console message reaches the Connection Manager.
        run.do("cmsg")
        run.wait_record('frame 309 Cmsg category=4 severity=4 key="coe2e_every_type"')
        console = socket.create_connection(("127.0.0.1", run.console_port()), timeout=GUARD)
        self.addCleanup(console.close)
        run.wait_record("send 304 StartUseCase")
        run.do("end 0")
        self.assertEqual(run.end(), 0, "".join(run.err))
        records = run.final_records()
        self.assertEqual(records[-1], "exit 0 engine")
        self.assertIn("frame 256 EngineDisconnect code=0", records)
        # Nobody read the start request: no use case began.
        self.assertFalse([r for r in records if r.startswith("frame 301 ")], records)
        self.assertNotIn("ctrl_viewer_connected", ctrl_events(run.client()))
        with open(run.log) as f:
            log = f.read()
        self.assertIn("unable to create message ID 259, len 2.", log)

    def test_a_refused_handshake_ends_the_jvm_with_status_2(self):
        run = Run(self, "refuse\n", ready=False)
        self.assertEqual(run.end(), 2)
        err = "".join(run.err)
        self.assertIn("Orvane Connection Manager refused magic number.", err)
        self.assertIn("Unable to negotiate connection to Orvane Connection Manager.", err)
        self.assertNotIn("ready", run.out)
        self.assertIn("handshake magic refused", run.records())
        self.assertFalse(os.path.exists(run.connection_file()), "connection file left behind")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--classes", required=True)
    parser.add_argument("--natives", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
