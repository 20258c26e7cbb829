#!/usr/bin/env python3
"""The execution console program ovsyscon under a pseudo-terminal.

Each case starts ovsyscon in a session of its own whose controlling terminal is
a fresh pseudo-terminal, with standard input, output and error on pipes, and
reads everything the program writes to the terminal from the master side. The
terminal's output processing and echo are off, so the transcript holds exactly
the bytes that were written: the control sequences, the child's output and the
prompt. The program's log goes to a file per case (ORVANE_DEBUG).

Usage: ovsyscon_test.py <path of ovsyscon>
"""

import errno
import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

OVSYSCON = None
PROMPT = b"\nPress ENTER to exit...\n"
WHITE_BACKGROUND = b"\x1b[30;107m"
RESET = b"\x1b[0m"
CLEAR = b"\x1b[2J\x1b[H"
# A bound on how long a case may hang before it counts as failed; no case
# comes near it when the program works.
HANG_GUARD = 60


def title(text):
    return b"\x1b]2;" + text + b"\x07"


def size(lines, columns):
    return b"\x1b[8;%d;%dt" % (lines, columns)


class Console:
    """One run of ovsyscon on its own pseudo-terminal."""

    def __init__(self, args, folder, env=None, ctty=True):
        self.master, self.slave = os.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[1] &= ~termios.OPOST
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.log = os.path.join(folder, "ovsyscon.log")
        environment = dict(os.environ)
        environment["ORVANE_DEBUG"] = "logfile(%s),ovsyscon:2,error,exec" % self.log
        environment.update(env or {})
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [OVSYSCON] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, env=environment, cwd=folder,
            preexec_fn=take_terminal if ctty else None)
        self.transcript = b""

    def read_available(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                self.transcript += os.read(self.master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise

    def type(self, text):
        os.write(self.master, text)

    def wait_for(self, what, condition):
        deadline = time.monotonic() + HANG_GUARD
        while not condition():
            if time.monotonic() > deadline:
                self.process.kill()
                raise AssertionError("ovsyscon never %s; transcript %r" % (what, self.transcript))
            self.read_available(0.05)

    def blocked_reading_terminal(self):
        """Whether the program waits in read(0, ...) (its ENTER)."""
        try:
            with open("/proc/%d/syscall" % self.process.pid) as f:
                fields = f.read().split()
        except OSError:
            return False
        return len(fields) > 1 and fields[0] == "0" and int(fields[1], 16) == 0

    def answer_prompt(self):
        self.wait_for("prompted", lambda: PROMPT in self.transcript)
        self.wait_for("waited for ENTER",
                      lambda: self.blocked_reading_terminal() or self.process.poll() is not None)
        if self.process.poll() is not None:
            raise AssertionError("ovsyscon ended without waiting for ENTER; transcript %r"
                                 % self.transcript)
        self.type(b"\n")

    def finish(self):
        self.wait_for("ended", lambda: self.process.poll() is not None)
        self.read_available(0)
        while select.select([self.master], [], [], 0)[0]:
            before = len(self.transcript)
            self.read_available(0)
            if len(self.transcript) == before:
                break
        out, err = self.process.communicate()
        pending = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]
        os.close(self.master)
        os.close(self.slave)
        return self.process.returncode, out, err, pending

    def log_text(self):
        with open(self.log, "r", errors="replace") as f:
            return f.read()


def expected_transcript(pid, middle, title_text=b"Orvane Execution Console", lines=40,
                        columns=80, prompt=False):
    return (title(b"ovsyscon - %d" % pid) + title(title_text) + WHITE_BACKGROUND +
            size(lines, columns) + CLEAR + middle + (PROMPT if prompt else b"") + RESET)


class ConsoleTest(unittest.TestCase):

    def setUp(self):
        self.folder_handle = tempfile.TemporaryDirectory(prefix="ovsyscon-")
        self.folder = self.folder_handle.name

    def tearDown(self):
        self.folder_handle.cleanup()

    def run_console(self, args, prompt=False, env=None, before_end=None):
        console = Console(args, self.folder, env=env)
        if before_end is not None:
            before_end(console)
        if prompt:
            console.answer_prompt()
        status, out, err, pending = console.finish()
        # Everything went to the terminal: nothing reached the original streams.
        self.assertEqual(out, b"")
        self.assertEqual(err, b"")
        return console, status, pending

    def script(self, name, body):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_option_table(self):
        # The child prints its arguments, one per line, so the transcript shows
        # exactly where the options ended and the command began.
        show = self.script("show", 'for a in "$@"; do echo "[$a]"; done\n')
        self.script("-h", 'echo "dash-h ran with [$1]"\n')
        env = {"PATH": self.folder + ":" + os.environ.get("PATH", "")}
        cases = [
            # (arguments, child output, title, lines, columns, prompted, status)
            ([show, "a", "-h"], b"[a]\n[-h]\n", b"Orvane Execution Console", 40, 80, False, 0),
            (["-h", "25", "-w", "100", "-t", "My Title", show, "x"], b"[x]\n", b"My Title", 25,
             100, False, 0),
            (["-title", "Other", "-p", "never", show], b"", b"Other", 40, 80, False, 0),
            (["-sb", "-p", "always", show, "y"], b"[y]\n", b"Orvane Execution Console", 40, 80,
             True, 0),
            (["-sl", "-p", "-p", "ALWAYS", show], b"", b"Orvane Execution Console", 40, 80, True,
             0),
            (["-p", "always", "-p", "sometimes", show], b"", b"Orvane Execution Console", 40, 80,
             True, 0),
            (["-x", "10", "-y", "-5", "-i", "profiler", show], b"", b"Orvane Execution Console",
             40, 80, False, 0),
            (["-h", "abc", "-w", "12x", show], b"", b"Orvane Execution Console", 0, 12, False, 0),
            (["-e", "-h", "z"], b"dash-h ran with [z]\n", b"Orvane Execution Console", 40, 80,
             False, 0),
            (["-w", "90", "--", show, "-w", "5"], b"[-w]\n[5]\n", b"Orvane Execution Console", 40,
             90, False, 0),
            # A value option as the last argument: no value, no command.
            (["-p", "error", "-h"], b"", b"Orvane Execution Console", 40, 80, True, 1),
            (["-t"], b"", b"Orvane Execution Console", 40, 80, False, 1),
            # Options are matched exactly: "-H" is the command, which does not start.
            (["-H", "5"], b"", b"Orvane Execution Console", 40, 80, False, 1),
        ]
        for args, output, title_text, lines, columns, prompted, want in cases:
            with self.subTest(args=args):
                console, status, _ = self.run_console(args, prompt=prompted, env=env)
                self.assertEqual(status, want)
                self.assertEqual(
                    console.transcript,
                    expected_transcript(console.process.pid, output, title_text, lines, columns,
                                        prompted))

    def test_icon_kind(self):
        # The kind's icon id is read although no console window can take it.
        for kind, icon in [("coverage", 102), ("HEAPWATCH", 103), ("profiler", 104),
                           ("other", 101)]:
            with self.subTest(kind=kind):
                console, status, _ = self.run_console(["-i", kind, "true"])
                self.assertEqual(status, 0)
                self.assertIn("ovsyscon: no console window: icon %d and position unchanged\n"
                              % icon, console.log_text())

    def test_child_status(self):
        cases = [
            # (command, status, prompted with -p error)
            (["sh", "-c", "exit 0"], 0, False),
            (["sh", "-c", "echo out; echo err >&2; exit 3"], 3, True),
            (["sh", "-c", "kill -TERM $$"], 128 + 15, True),
            (["sh", "-c", "kill -KILL $$"], 128 + 9, True),
            ([os.path.join(self.folder, "no-such-program")], 1, True),
        ]
        for command, want, prompted in cases:
            with self.subTest(command=command):
                console, status, _ = self.run_console(["-p", "error"] + command, prompt=prompted)
                self.assertEqual(status, want)
                self.assertTrue(console.transcript.endswith((PROMPT if prompted else b"") + RESET))
                self.assertIn("ovsyscon: child process returned status %d\n" % want,
                              console.log_text())
        # The child's two streams are the terminal.
        console, _, _ = self.run_console(["sh", "-c", "echo out; echo err >&2"])
        self.assertIn(b"out\nerr\n", console.transcript)

    def test_prompt_discards_pending_input(self):
        release = os.path.join(self.folder, "release")
        started = os.path.join(self.folder, "started")
        child = self.script("wait", ': > "%s"\nwhile [ ! -e "%s" ]; do sleep 0.02; done\nexit 4\n'
                            % (started, release))

        def type_ahead(console):
            console.wait_for("started its child", lambda: os.path.exists(started))
            # Typed while the child runs, which never reads it: still pending
            # when the prompt comes, so only a discarded input makes it wait.
            console.type(b"early keys\n")
            open(release, "w").close()

        console, status, pending = self.run_console(["-p", "always", child], prompt=True,
                                                    before_end=type_ahead)
        self.assertEqual(status, 4)
        self.assertEqual(pending, 0)
        self.assertEqual(console.transcript,
                         expected_transcript(console.process.pid, b"", prompt=True))

    def test_log(self):
        setting = "logfile(%s),ovsyscon:2,error,version:2" % os.path.join(self.folder,
                                                                         "ovsyscon.log")
        console, status, _ = self.run_console(["-p", "never", "sh", "-c", "exit 0"],
                                              env={"ORVANE_DEBUG": setting})
        self.assertEqual(status, 0)
        log = console.log_text()
        self.assertIn("version: ovsyscon: 7.0.1 ORVANE701-20070607-0130 default\n", log)
        self.assertIn("version: ovsyscon: $RCSfile: ov_util,v $ $Revision: 1.202.2.6 $\n", log)
        for line in ["ovsyscon: argv[1]: -p", "ovsyscon: argv[4]: -c",
                     "ovsyscon: creating new Console", "ovsyscon: creating Console handles",
                     "ovsyscon: finding window handle",
                     "ovsyscon: setting window characteristics",
                     "ovsyscon: SetConsoleTitle(): 1", "ovsyscon: launching child process",
                     "ovsyscon: child process returned status 0"]:
            self.assertIn(line + "\n", log)

    def test_title_cannot_carry_control_sequences(self):
        console, status, _ = self.run_console(["-t", "a\x1b]2;b\x07\x1b[2Jc\x7f\u009cd", "true"])
        self.assertEqual(status, 0)
        self.assertEqual(console.transcript,
                         expected_transcript(console.process.pid, b"", b"a]2;b[2Jcd"))

    def test_without_terminal(self):
        log = os.path.join(self.folder, "ovsyscon.log")
        environment = dict(os.environ)
        environment["ORVANE_DEBUG"] = "logfile(%s),error" % log
        result = subprocess.run([OVSYSCON, "sh", "-c", "echo never ran"],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                start_new_session=True, env=environment, timeout=HANG_GUARD)
        line = b"error: unable to CreateFile(CONIN$): %d\n" % errno.ENXIO
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, line)
        self.assertEqual(result.stdout, b"")
        with open(log, "rb") as f:
            self.assertIn(line, f.read())


if __name__ == "__main__":
    OVSYSCON = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
