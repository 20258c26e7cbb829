#!/usr/bin/env python3
"""End-to-end tests of the VM start-up library liborvane.so in a real JVM.

Each case lays out a small Orvane home (liborvane.so, libovutil.so, the memory
library and cm.jar copied from the staging tree), writes a settings file, runs
`java -agentpath:<home>/bin/liborvane.so=<settings> App` (or -Xrun) and judges
what the outside parties saw:
  - the memory library libheapwatch.so, which writes the option list it is
    handed, in order, to the file named by -ov_heapwatch_output;
  - a stand-in Connection Manager (orvane_fake_cm.py, run through -ov_cm_java),
    which records its whole command line, or the companion cm.jar with its
    transcript;
  - the JVM's exit status, standard error and the log files.

Usage: orvane_startup_test.py <group> [--noentry <library>]
Groups: options, cm, fatal, log. OV_STAGE_DIR names the staging tree.
"""

import argparse
import concurrent.futures
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback

# cm.jar's transcript reader lives beside the companion; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "companions", "cm"))
from cm_transcript import final_records  # noqa: E402

STAGE = os.environ.get("OV_STAGE_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_CM = os.path.join(HERE, "orvane_fake_cm.py")
USER = pwd.getpwuid(os.geteuid()).pw_name
VERSION_LINE = "version: Orvane: 7.0.1 ORVANE701-20070607-0130 default"

APP_SOURCE = """
public class App {
    public static void main(String[] args) {
        System.out.println("app ran");
        System.exit(args.length > 0 ? Integer.parseInt(args[0]) : 0);
    }
}
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        lines = ["%s differs" % what]
        if isinstance(actual, list) and isinstance(expected, list):
            for i in range(max(len(actual), len(expected))):
                a = actual[i] if i < len(actual) else "<missing>"
                e = expected[i] if i < len(expected) else "<missing>"
                lines.append("%s %3d actual   %r\n      expected %r" % ("  " if a == e else "!!", i, a, e))
        else:
            lines.append("actual:   %r" % (actual,))
            lines.append("expected: %r" % (expected,))
        raise Failure("\n".join(lines))


# ---- The world of one case --------------------------------------------------------


class Case:
    """One JVM run in a private directory with its own Orvane home."""

    def __init__(self, root, name):
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir)
        self.home = os.path.join(self.dir, "home")
        self.heapwatch_out = os.path.join(self.dir, "heapwatch.txt")
        self.cm_record = os.path.join(self.dir, "cm.jsonl")
        self.transcript = os.path.join(self.dir, "transcript.txt")
        self.make_home()

    def make_home(self, memory_library=None, agent_library=None, bundled_java=False):
        bin_dir = os.path.join(self.home, "bin")
        lib_dir = os.path.join(self.home, "lib")
        os.makedirs(bin_dir, exist_ok=True)
        os.makedirs(lib_dir, exist_ok=True)
        for name in ("liborvane.so", "libovutil.so"):
            shutil.copy(os.path.join(STAGE, "bin", name), bin_dir)
        shutil.copy(memory_library or os.path.join(STAGE, "bin", "libheapwatch.so"),
                    os.path.join(bin_dir, "libheapwatch.so"))
        if agent_library:
            shutil.copy(agent_library, os.path.join(bin_dir, "liborvaneagent.so"))
        cm_jar = os.path.join(STAGE, "lib", "cm.jar")
        if os.path.exists(cm_jar):
            shutil.copy(cm_jar, lib_dir)
        if bundled_java:
            jre = os.path.join(bin_dir, "jre", "bin")
            os.makedirs(jre, exist_ok=True)
            shutil.copy(FAKE_CM, os.path.join(jre, "java"))
            os.chmod(os.path.join(jre, "java"), 0o755)

    def settings(self, entries):
        """The usual settings file: versions, home, the memory library's record file."""
        base = [("ovl_version", "2.0"), ("orvane_version", "7.0.1"),
                ("-ov_orvane_home", self.home),
                ("-ov_heapwatch_output", self.heapwatch_out)]
        return base + list(entries)

    def write_settings(self, entries, name="settings.ovl"):
        path = os.path.join(self.dir, name)
        with open(path, "w") as out:
            for key, value in entries:
                out.write("%s=%s\n" % (key, value))
        return path

    def environment(self, extra=None):
        """An exact, small environment: its order is the order the JVM records."""
        # The launcher puts the engine directory first on LD_LIBRARY_PATH, which
        # is where the JVM finds a library named by -Xrun.
        env = {"PATH": os.environ["PATH"], "TMPDIR": self.dir,
               "LD_LIBRARY_PATH": os.path.join(self.home, "bin"),
               "ORVANE_FAKE_CM_RECORD": self.cm_record}
        env.update(extra or {})
        return env

    def run(self, settings_path=None, env=None, entry="agentpath", app_args=(),
            ignore_stop_signals=False, option_text=True, extra_jvm=()):
        library = os.path.join(self.home, "bin", "liborvane.so")
        jvm = []
        for kind in entry.split("+"):
            text = ""
            if option_text and settings_path is not None:
                text = ("=" if kind == "agentpath" else ":") + settings_path
            if kind == "agentpath":
                jvm.append("-agentpath:" + library + text)
            elif kind == "xrun":
                jvm.append("-Xrunorvane" + text)
        command = ["java"] + jvm
        command += list(extra_jvm) + ["-cp", APP_DIR, "App"] + [str(a) for a in app_args]

        def preexec():
            if ignore_stop_signals:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
                signal.signal(signal.SIGTERM, signal.SIG_IGN)

        process = subprocess.run(command, env=env if env is not None else self.environment(),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 preexec_fn=preexec, timeout=120)
        self.status = process.returncode
        self.stdout = process.stdout
        self.stderr = process.stderr
        self.pid = None
        return self

    # What the outside parties recorded.

    def heapwatch(self):
        """The memory library's records: entries, and the option list of the one call."""
        check(os.path.exists(self.heapwatch_out),
              "the memory library was not entered; stderr:\n" + self.stderr)
        entries, options, locks, args = [], [], None, None
        self.through = None
        self.exclusive = None
        with open(self.heapwatch_out) as records:
            for line in records.read().splitlines():
                fields = [unescape(f) for f in line.split("\t")]
                if fields[0] == "entry":
                    entries.append(fields[1])
                elif fields[0] == "option":
                    options.append((fields[1], fields[2] if len(fields) > 2 else None))
                elif fields[0] == "locks":
                    locks = (int(fields[1]), int(fields[2]))
                elif fields[0] == "through":
                    self.through = (int(fields[1]), int(fields[2]))
                elif fields[0] == "exclusive":
                    self.exclusive = (int(fields[1]), int(fields[2]))
                elif fields[0] == "args":
                    args = fields[1:]
        return entries, options, locks, args

    def cm_runs(self):
        if not os.path.exists(self.cm_record):
            return []
        with open(self.cm_record) as records:
            return [json.loads(line) for line in records if line.strip()]

    def cm_run(self):
        runs = self.cm_runs()
        check_equal(len(runs), 1, "number of Connection Manager starts")
        return runs[0]

    def stderr_lines(self):
        return self.stderr.splitlines()


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def connection_file_of(argv):
    for arg in argv:
        if arg.startswith("-ov_connection_file="):
            return arg[len("-ov_connection_file="):]
    raise Failure("no -ov_connection_file in %r" % argv)


# ---- The engine's option list as the start-up builds it -----------------------------

SECRET_WORDS = ("PASSWORD", "SECRET", "TOKEN", "CREDENTIAL")


def recorded_value(name, value):
    upper = name.upper()
    if any(word in upper for word in SECRET_WORDS) or upper.endswith("_KEY"):
        return "<redacted>"
    return value


def message_properties(n, key, severity, params):
    prefix = "orvane.cmsg.orvane.%d." % n
    out = [(prefix + "category", "1"), (prefix + "severity", str(severity)),
           (prefix + "name", key), (prefix + "params", str(len(params)))]
    for i, value in enumerate(params, 1):
        out += [(prefix + "parami.%d.type" % i, "0"), (prefix + "param.%d.value" % i, value)]
    return out


def remove_first(entries, name):
    for i, (key, _) in enumerate(entries):
        if key.lower() == name.lower():
            return entries.pop(i)
    return None


def expected_list(settings, env, connection_file, engine_options=None, created=True):
    """The list the analysis library receives, from the settings entries (in file
    order), the environment (in its order), ORVANE_ENGINE_OPTIONS and the
    connection file."""
    entries = list(settings)
    remove_first(entries, "-ov_debug")
    result = ([e for e in entries if e[0].lower().startswith("-ov_")] +
              [e for e in entries if e[0].lower().startswith("orvane.")])
    for key, value in entries:
        result.insert(0, ("orvane.engine.ovl." + key, value))
    messages = []
    if engine_options:
        result.insert(0, ("orvane.engine.ORVANE_ENGINE_OPTIONS", engine_options))
        for n, word in enumerate(engine_options.split(), 1):
            key, equals, value = word.partition("=")
            remove_first(result, key)
            result.insert(0, (key, value if equals else None))
            result.insert(0, ("orvane.engine.ORVANE_ENGINE_OPTIONS.%d" % n, word))
        messages.append(("ut_using_orvane_options", 4,
                         ["engine", "ORVANE_ENGINE_OPTIONS", engine_options]))
    for key, value in env.items():
        result.insert(0, ("orvane.engine.env." + key, recorded_value(key, value)))
    for key in ("-ov_orvane_home", "-ov_vm_interface"):
        remove_first(result, key)
    if created:
        result.insert(0, ("-ov_connection_file", connection_file))
        result.insert(0, ("orvane.engine.create.-ov_connection_file", connection_file))
    for key in ("-ov_cm_java", "-ov_cm_java_option", "-ov_connection_type", "-ov_console_port"):
        remove_first(result, key)
    for key, value in [e for e in result if e[0].lower().startswith("-ov_")]:
        result.insert(0, ("orvane.engine.requested." + key, value))
    for n, (key, severity, params) in enumerate(messages, 1):
        result += message_properties(n, key, severity, params)
    return result


def fake_cm(extra=()):
    return [("-ov_cm_java", FAKE_CM)] + list(extra)


# ---- Group: the option list ----------------------------------------------------------


def options_literal(case):
    """The smallest run, its list written out by hand."""
    settings = case.settings(fake_cm([("-ov_function", "memory"), ("-ov_vm_interface", "jvmti")]))
    env = {"PATH": "/usr/bin:/bin", "TMPDIR": case.dir, "ORVANE_FAKE_CM_RECORD": case.cm_record}
    path = case.write_settings(settings)
    case.run(path, env=env)
    check_equal(case.status, 0, "exit status")
    cm = case.cm_run()
    conn = connection_file_of(cm["argv"])
    entries, options, locks, args = case.heapwatch()
    check_equal(entries, ["Orvane_JVMTI"], "entries called")
    check_equal(args, ["1", "1", "1", "1"], "entry arguments present")
    check_equal(locks, (2, 2), "calls that reached the replaced inner locks")
    # The log and the formatted output reach the replaced inner locks too: the
    # I/O lock is the one registered with the formatted-output engine.
    log_calls, print_calls = case.through
    check(log_calls >= 2 and log_calls % 2 == 0, "log entry took the log lock %d times" % log_calls)
    check_equal(print_calls, 2, "lock and unlock calls of one formatted output line")
    # The memory library's inner locks lock: a second thread stays out of the log
    # lock and the I/O lock while one thread holds each twice.
    check_equal(case.exclusive, (1, 1), "the replaced log and I/O locks keep a second thread out")
    out = case.heapwatch_out
    check_equal(options, [
        ("orvane.engine.requested.-ov_function", "memory"),
        ("orvane.engine.requested.-ov_heapwatch_output", out),
        ("orvane.engine.requested.-ov_connection_file", conn),
        ("orvane.engine.create.-ov_connection_file", conn),
        ("-ov_connection_file", conn),
        ("orvane.engine.env.ORVANE_FAKE_CM_RECORD", case.cm_record),
        ("orvane.engine.env.TMPDIR", case.dir),
        ("orvane.engine.env.PATH", "/usr/bin:/bin"),
        ("orvane.engine.ovl.-ov_vm_interface", "jvmti"),
        ("orvane.engine.ovl.-ov_function", "memory"),
        ("orvane.engine.ovl.-ov_cm_java", FAKE_CM),
        ("orvane.engine.ovl.-ov_heapwatch_output", out),
        ("orvane.engine.ovl.-ov_orvane_home", case.home),
        ("orvane.engine.ovl.orvane_version", "7.0.1"),
        ("orvane.engine.ovl.ovl_version", "2.0"),
        ("-ov_heapwatch_output", out),
        ("-ov_function", "memory"),
    ], "option list")
    check_equal(case.stdout, "app ran\n", "application output")
    check(not os.path.exists(conn), "connection file %s left behind" % conn)


# (name, extra settings entries, extra environment, entry kinds, expected entry)
OPTION_TABLE = [
    ("mixed_entries",
     [("-OV_Function", "Memory"), ("-ov_vm_interface", "jvmti"), ("orvane.user.note", "a b=c"),
      ("app.setting", "not an option"), ("-ov_debug", "error"), ("Orvane.Mixed", "1"),
      ("-ov_connection_type", "socket"), ("-ov_console_port", "0")],
     {"WITH_EQUALS": "a=b=c", "DB_PASSWORD": "hunter2", "api_token": "t0k", "Deploy_Key": "k",
      "MY_SECRET_FILE": "s", "GIT_CREDENTIALS": "c", "KEYBOARD": "visible", "KEYS": "visible"},
     "agentpath", "Orvane_JVMTI"),
    ("heapdump_default_interface_xrun",
     [("-ov_function", "heapdump")], {}, "xrun", "Orvane_JVMPI"),
    ("engine_options_override",
     [("-ov_function", "memory"), ("-ov_vm_interface", "jvmti"), ("orvane.kept", "yes")],
     {"ORVANE_ENGINE_OPTIONS": "-ov_function=heapdump -ov_connection_type -ov_extra=1"},
     "agentpath", "Orvane_JVMTI"),
]


def options_table_case(name, entries, extra_env, entry, expected_entry):
    def run(case):
        settings = case.settings(fake_cm(entries))
        env = case.environment(extra_env)
        case.run(case.write_settings(settings), env=env, entry=entry)
        check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
        cm = case.cm_run()
        conn = connection_file_of(cm["argv"])
        entries_called, options, _, _ = case.heapwatch()
        check_equal(entries_called, [expected_entry], "entries called")
        engine_options = env.pop("ORVANE_ENGINE_OPTIONS", None)
        check_equal(options, expected_list(settings, env, conn, engine_options), "option list")
        names = [key for key, _ in options]
        for secret in ("hunter2", "t0k", "k", "s", "c"):
            check(all(not (key.startswith("orvane.engine.env.") and value == secret)
                      for key, value in options), "secret value %r recorded" % secret)
        for gone in ("-ov_debug", "-ov_orvane_home", "-ov_vm_interface", "-ov_cm_java",
                     "-ov_cm_java_option", "-ov_console_port"):
            check(all(n.lower() != gone for n in names), "%s is still in the list" % gone)
        check_equal(cm["inherited"], [], "engine variables the Connection Manager inherited")
    run.__name__ = "options_" + name
    return run


def options_settings_from_environment(case):
    """No option text: the path comes from ORVANE_OVL, which then leaves the
    environment (not recorded, not inherited by the Connection Manager)."""
    settings = case.settings(fake_cm([("-ov_function", "memory"), ("-ov_vm_interface", "jvmti")]))
    path = case.write_settings(settings)
    env = case.environment({"ORVANE_OVL": path})
    case.run(path, env=env, option_text=False)
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    cm = case.cm_run()
    check_equal(cm["inherited"], [], "engine variables the Connection Manager inherited")
    _, options, _, _ = case.heapwatch()
    del env["ORVANE_OVL"]
    check_equal(options, expected_list(settings, env, connection_file_of(cm["argv"])),
                "option list")


def options_named_connection_file(case):
    """A named connection file stays as it is in the list (no created property),
    a stale complete file is emptied before the Connection Manager starts, and
    the file is removed when the JVM ends."""
    conn = os.path.join(case.dir, "named.conn")
    with open(conn, "w") as stale:
        stale.write("Agent.Port=9\nClient.Port=x:9\nConnection.File.End=true\n")
    settings = case.settings(fake_cm([("-ov_function", "memory"), ("-ov_vm_interface", "jvmti"),
                                      ("-ov_connection_file", conn)]))
    env = case.environment()
    case.run(case.write_settings(settings), env=env)
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    cm = case.cm_run()
    check_equal(cm["initial"], "", "connection file contents when the Connection Manager started")
    check_equal(connection_file_of(cm["argv"]), conn, "connection file handed on")
    _, options, _, _ = case.heapwatch()
    check_equal(options, expected_list(settings, env, conn, created=False), "option list")
    check(not os.path.exists(conn), "the named connection file was left behind")


def options_once_per_process(case):
    """Two entry calls in one JVM (both -agentpath twice and -Xrun with
    -agentpath): one start-up, one Connection Manager, one library entry."""
    settings = case.settings(fake_cm([("-ov_function", "memory"), ("-ov_vm_interface", "jvmti")]))
    path = case.write_settings(settings)
    for entry in ("agentpath+agentpath", "xrun+agentpath"):
        for stale in (case.heapwatch_out, case.cm_record):
            if os.path.exists(stale):
                os.remove(stale)
        case.run(path, entry=entry)
        check_equal(case.status, 0, "exit status with %s; output:\n%s%s"
                    % (entry, case.stdout, case.stderr))
        case.cm_run()
        entries, _, _, _ = case.heapwatch()
        check_equal(entries, ["Orvane_JVMTI"], "entries called with " + entry)


OPTIONS = [options_literal, options_settings_from_environment, options_named_connection_file,
           options_once_per_process] + [options_table_case(*row) for row in OPTION_TABLE]


# ---- Group: the Connection Manager ----------------------------------------------------


def cm_command_line(case):
    """Every argument in its place, as the Connection Manager received it."""
    settings = case.settings(fake_cm([
        ("-ov_cm_java_option", "-Done=1 \"-Dtwo=a b\" '-Dthree=c'"),
        ("-ov_function", "heapdump"), ("-ov_vm_interface", "jvmti"),
        ("-ov_connection_type", "socket"), ("-ov_console_port", "5555"),
        ("-ov_debug", "cm(logfile(%s/cm.log)):2,error" % case.dir)]))
    case.run(case.write_settings(settings), env=case.environment({"ORVANE_DEBUG": "error"}))
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    cm = case.cm_run()
    conn = connection_file_of(cm["argv"])
    check_equal(cm["argv"], [
        FAKE_CM, "-Done=1", "-Dtwo=a b", "-Dthree=c", "-Dorvane.home=" + case.home, "-jar",
        case.home + "/lib/cm.jar", "-ov_function=heapdump", "-ov_connection_type=socket",
        "-ov_console_port=5555", "-ov_connection_file=" + conn,
        "-ov_debug=cm(logfile(%s/cm.log)):2" % case.dir], "Connection Manager command line")
    check_equal(cm["ppid"] > 0, True, "parent recorded")


# (name, settings entries, ORVANE_DEBUG, expected tail after the cm.jar path)
CM_TABLE = [
    ("no_function_no_debug", [], "error", ["-ov_connection_file=<conn>"]),
    ("none_function_level_only", [("-ov_function", "NONE")], "cm:3",
     ["-ov_function=NONE", "-ov_connection_file=<conn>", "-ov_debug=cm:3"]),
    ("valueless_connection_type", [("-ov_function", "none")], "error",
     ["-ov_function=none", "-ov_connection_type=", "-ov_connection_file=<conn>"]),
]


def cm_table_case(name, entries, debug, tail):
    def run(case):
        extra = {"ORVANE_DEBUG": debug}
        if name == "valueless_connection_type":
            extra["ORVANE_ENGINE_OPTIONS"] = "-ov_connection_type"
        settings = case.settings(fake_cm(entries))
        case.run(case.write_settings(settings), env=case.environment(extra))
        check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
        cm = case.cm_run()
        conn = connection_file_of(cm["argv"])
        check_equal(cm["argv"][4:], [t.replace("<conn>", conn) for t in tail],
                    "Connection Manager arguments after the jar")
        # Not enabled: the JVM runs without an analysis library.
        check(not os.path.exists(case.heapwatch_out), "an analysis library was entered")
        check_equal(case.stdout, "app ran\n", "application output")
    run.__name__ = "cm_" + name
    return run


def cm_bundled_java(case):
    """Without -ov_cm_java, the installation's own <home>/bin/jre/bin/java runs."""
    case.make_home(bundled_java=True)
    settings = case.settings([("-ov_function", "none")])
    case.run(case.write_settings(settings))
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    cm = case.cm_run()
    check_equal(cm["argv"][0], case.home + "/bin/jre/bin/java", "Java of the Connection Manager")


def cm_default_stop_signals(case):
    """A JVM that ignores SIGINT and SIGTERM starts a Connection Manager that
    neither ignores nor blocks them."""
    settings = case.settings(fake_cm([("-ov_function", "none")]))
    case.run(case.write_settings(settings), ignore_stop_signals=True)
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    masks = case.cm_run()["signals"]
    stop = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
    check_equal(masks["SigIgn"] & stop, 0, "SIGINT/SIGTERM ignored by the Connection Manager")
    check_equal(masks["SigBlk"] & stop, 0, "SIGINT/SIGTERM blocked in the Connection Manager")


def companion_transcript(case):
    """The companion's records once it has ended: the engine goes on as soon as the
    connection file is complete, so the JVM may end before the companion records it."""
    check(os.path.exists(case.transcript), "no transcript; stderr:\n" + case.stderr)
    return final_records(case.transcript)


def cm_companion(case):
    """The companion cm.jar, started by the plain "java" on PATH, records the
    arguments after the jar and the Orvane directory; the connection file is
    removed whether the JVM ends with status 0, 255 or 2."""
    check(os.path.exists(os.path.join(STAGE, "lib", "cm.jar")), "cm.jar is not staged")
    for status, function in ((0, "memory"), (255, "memory"), (2, "no-such-kind")):
        if os.path.exists(case.transcript):
            os.remove(case.transcript)
        settings = case.settings([
            ("-ov_cm_java_option", "-Dorvane.cm.transcript=" + case.transcript),
            ("-ov_function", function), ("-ov_vm_interface", "jvmti"),
            ("-ov_console_port", "0")])
        case.run(case.write_settings(settings), app_args=[status],
                 env=case.environment({"ORVANE_DEBUG": "error"}))
        check_equal(case.status, status, "exit status; stderr:\n" + case.stderr)
        records = companion_transcript(case)
        args = [r.split(" ", 2)[2] for r in records if r.startswith("arg ")]
        conn = connection_file_of(args)
        check_equal(args, ["-ov_function=" + function, "-ov_console_port=0",
                           "-ov_connection_file=" + conn], "companion's arguments")
        check("home " + case.home in records, "companion's orvane.home: %r" % records)
        check("file complete " + conn in records, "companion wrote no complete file: %r" % records)
        check(not os.path.exists(conn), "connection file left behind after status %d" % status)


CM = [cm_command_line, cm_bundled_java, cm_default_stop_signals, cm_companion] + \
    [cm_table_case(*row) for row in CM_TABLE]


# ---- Group: fatal roads ----------------------------------------------------------------

FATAL = "Orvane Fatal Error: "
ERROR = "Orvane Error: "


def expect_fatal(case, *lines):
    check_equal(case.status, 2, "exit status; stderr:\n" + case.stderr)
    got = case.stderr_lines()
    for line in lines:
        check(line in got, "missing line %r on stderr:\n%s" % (line, case.stderr))
    check("app ran" not in case.stdout, "the application ran")


def fatal_no_settings(case):
    case.run(None, option_text=False)
    expect_fatal(case, FATAL + "internal error: No OVL file option given.")
    check_equal(case.cm_runs(), [], "Connection Manager starts")


def fatal_settings_unreadable(case):
    missing = os.path.join(case.dir, "missing.ovl")
    case.run(missing)
    expect_fatal(case, FATAL + 'Unable to parse OVL file "%s".' % missing)


def fatal_settings_bad(case):
    path = case.write_settings([("orvane_version", "7.0.1"), ("-ov_function", "memory")])
    case.run(path)
    expect_fatal(case, FATAL + 'Unable to parse OVL file "%s".' % path)


def fatal_no_home(case):
    path = case.write_settings([("ovl_version", "2.0"), ("orvane_version", "7.0.1"),
                                ("-ov_cm_java", FAKE_CM), ("-ov_function", "memory")])
    case.run(path)
    expect_fatal(case, FATAL + "Unable to determine Orvane directory; use -ov_orvane_home")
    check_equal(case.cm_runs(), [], "Connection Manager starts")


def fatal_no_temporary_file(case):
    path = case.write_settings(case.settings(fake_cm([("-ov_function", "memory")])))
    env = case.environment({"TMPDIR": os.path.join(case.dir, "no-such-dir"),
                            "ORVANE_DEBUG": "error:0"})
    case.run(path, env=env)
    expect_fatal(case, FATAL + "Unable to create temporary connection file.")


def fatal_cm_gone(case):
    """Ends before the file is complete: exit status in the log, fatal message."""
    log = os.path.join(case.dir, "engine.log")
    path = case.write_settings(case.settings(fake_cm([("-ov_function", "memory")])))
    env = case.environment({"ORVANE_FAKE_CM_MODE": "exit:3",
                            "ORVANE_DEBUG": "logfile(%s),init" % log})
    case.run(path, env=env)
    expect_fatal(case, FATAL + "internal error: Unable to launch Orvane Connection Manager.")
    with open(log) as text:
        check("init: Connection Manager exited with status 3" in text.read(),
              "no exit line in the log")
    check(not os.path.exists(case.heapwatch_out), "the analysis library was entered")


def fatal_cm_not_started(case):
    path = case.write_settings(case.settings([("-ov_cm_java", os.path.join(case.dir, "nope")),
                                              ("-ov_function", "memory")]))
    case.run(path, env=case.environment({"ORVANE_DEBUG": "error:0"}))
    expect_fatal(case, FATAL + "internal error: Unable to launch Orvane Connection Manager.")


def fatal_companion_exit_early(case):
    """The companion told to exit early (status 3) before its file is complete."""
    script = os.path.join(case.dir, "cm.script")
    with open(script, "w") as out:
        out.write("exit-early\n")
    path = case.write_settings(case.settings([
        ("-ov_cm_java_option", "-Dorvane.cm.script=%s -Dorvane.cm.transcript=%s"
         % (script, case.transcript)), ("-ov_function", "memory")]))
    case.run(path, env=case.environment({"ORVANE_DEBUG": "error:0"}))
    expect_fatal(case, FATAL + "internal error: Unable to launch Orvane Connection Manager.")
    records = companion_transcript(case)
    check(any(r.startswith("exit 3") for r in records), "companion did not exit early: %r" % records)


def library_case(name, entries, lines, memory_library=None, agent_library=None):
    def run(case):
        if memory_library or agent_library:
            case.make_home(memory_library=memory_library and NOENTRY,
                           agent_library=agent_library and NOENTRY)
        path = case.write_settings(case.settings(fake_cm(entries)))
        case.run(path, env=case.environment({"ORVANE_DEBUG": "error:0"}))
        expect_fatal(case, *(lines + [FATAL + "Unable to launch Orvane Engine."]))
        conn = connection_file_of(case.cm_run()["argv"])
        check(not os.path.exists(conn), "connection file left behind")
    run.__name__ = "fatal_" + name
    return run


FATALS = [fatal_no_settings, fatal_settings_unreadable, fatal_settings_bad, fatal_no_home,
          fatal_no_temporary_file, fatal_cm_gone, fatal_cm_not_started,
          fatal_companion_exit_early] + [library_case(*row) for row in [
    ("unknown_kind", [("-ov_function", "profiling")],
     [ERROR + 'Unrecognized Orvane client for -ov_function: "profiling"']),
    ("interface_case_counts", [("-ov_function", "memory"), ("-ov_vm_interface", "JVMTI")],
     [ERROR + 'internal error: invalid value "JVMTI" for -ov_vm_interface.']),
    ("agent_missing_performance", [("-ov_function", "performance")],
     [ERROR + "internal error: Unable to load orvaneagent library."]),
    ("agent_missing_coverage", [("-ov_function", "Coverage")],
     [ERROR + "internal error: Unable to load orvaneagent library."]),
    ("memory_library_without_entry", [("-ov_function", "memory"), ("-ov_vm_interface", "jvmti")],
     [ERROR + "internal error: Unable to find initialization function in heapwatch library."],
     True),
    ("agent_without_entry", [("-ov_function", "performance")],
     [ERROR + "internal error: Unable to find initialization function in orvaneagent library."],
     None, True),
]]


# ---- Group: the process log -------------------------------------------------------------


def read_log(path):
    check(os.path.exists(path), "no log file %s" % path)
    with open(path) as text:
        return text.read()


def log_environment_and_option(case):
    """ORVANE_DEBUG configures the log; -ov_debug is applied over it."""
    env_log = os.path.join(case.dir, "env.log")
    opt_log = os.path.join(case.dir, "opt.log")
    settings = case.settings(fake_cm([("-ov_function", "none")]))
    case.run(case.write_settings(settings),
             env=case.environment({"ORVANE_DEBUG": "logfile(%s),init:3" % env_log}))
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    text = read_log(env_log)
    for line in ("init: cm arg[0]: " + FAKE_CM, "init: launching Connection Manager",
                 "init: waiting for Connection Manager", "init: Orvane not enabled"):
        check(line in text, "missing %r in the log:\n%s" % (line, text))

    os.remove(case.cm_record)
    settings.append(("-ov_debug", "logfile(%s),init:1,version:2" % opt_log))
    case.run(case.write_settings(settings),
             env=case.environment({"ORVANE_DEBUG": "logfile(%s),init:3" % env_log}))
    text = read_log(opt_log)
    check("init: launching Connection Manager" in text, "option's log misses init:1 lines")
    check("init: cm arg[0]" not in text, "option's init:1 did not override ORVANE_DEBUG's init:3")
    for line in (VERSION_LINE, "version: Orvane: $RCSfile: ov_version,v $ $Revision: 1.22.2.7 $",
                 "version: Orvane: $RCSfile: ov_util,v $ $Revision: 1.202.2.6 $"):
        check(line in text, "missing %r in the log:\n%s" % (line, text))


def log_built_in(case):
    """Both empty: the built-in setting, a log file per component and user in the
    temporary directory, and its cm entry handed to the Connection Manager."""
    settings = case.settings(fake_cm([("-ov_function", "none")]))
    case.run(case.write_settings(settings), env=case.environment({"ORVANE_DEBUG": ""}))
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    text = read_log(os.path.join(case.dir, "orvane-engine-%s.log" % USER))
    check(VERSION_LINE in text, "no version line in the built-in log:\n" + text)
    check("init: launching Connection Manager" in text, "no init line in the built-in log")
    cm = case.cm_run()
    check_equal(cm["argv"][-1], "-ov_debug=cm(logfile(%s/orvane-cm-%s.log)):1" % (case.dir, USER),
                "cm log setting handed on")


def log_support(case):
    """The support category applies the second built-in setting (file names with
    the process id) under the user's own, whose init:3 still wins."""
    settings = case.settings(fake_cm([("-ov_function", "none")]))
    case.run(case.write_settings(settings), env=case.environment({"ORVANE_DEBUG": "support,init:3"}))
    check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
    cm = case.cm_run()
    pid = cm["ppid"]
    text = read_log(os.path.join(case.dir, "orvane-engine-%s-%d.log" % (USER, pid)))
    check("init: cm arg[0]: " + FAKE_CM in text, "user's init:3 lost under the support setting")
    check_equal(cm["argv"][-1],
                "-ov_debug=cm(logfile(%s/orvane-cm-%s-%d.log)):1" % (case.dir, USER, pid),
                "cm log setting handed on")


def log_substitutions(case):
    log = os.path.join(case.dir, "sub.log")
    settings = case.settings(fake_cm([("-ov_function", "none")]))
    for setting, line in (("substitutions", "engine: user: %s, temporary directory: %s/"
                           % (USER, case.dir)),
                          ("substitutions(pid %p of %c)", "engine: pid <pid> of engine")):
        if os.path.exists(case.cm_record):
            os.remove(case.cm_record)
        case.run(case.write_settings(settings),
                 env=case.environment({"ORVANE_DEBUG": "logfile(%s),%s" % (log, setting)}))
        check_equal(case.status, 0, "exit status; stderr:\n" + case.stderr)
        line = line.replace("<pid>", str(case.cm_run()["ppid"]))
        text = read_log(log)
        check(line in text, "missing %r in the log:\n%s" % (line, text))


LOG = [log_environment_and_option, log_built_in, log_support, log_substitutions]

GROUPS = {"options": OPTIONS, "cm": CM, "fatal": FATALS, "log": LOG}


# ---- Driver ------------------------------------------------------------------------------

APP_DIR = None
NOENTRY = None


def main():
    global APP_DIR, NOENTRY
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--noentry", help="a shared library without the analysis entries")
    parser.add_argument("-k", help="run only cases whose name holds this text")
    options = parser.parse_args()
    if not os.path.isdir(os.path.join(STAGE, "bin")):
        print("OV_STAGE_DIR does not name a staging tree: %r" % STAGE)
        return 1
    NOENTRY = options.noentry

    root = tempfile.mkdtemp(prefix="orvane-e2e-")
    try:
        APP_DIR = os.path.join(root, "app")
        os.makedirs(APP_DIR)
        with open(os.path.join(APP_DIR, "App.java"), "w") as source:
            source.write(APP_SOURCE)
        subprocess.run(["javac", "-d", APP_DIR, os.path.join(APP_DIR, "App.java")], check=True)

        cases = [c for c in GROUPS[options.group] if not options.k or options.k in c.__name__]
        if options.group == "fatal" and not NOENTRY:
            cases = [c for c in cases if "without_entry" not in c.__name__]

        def run(test):
            try:
                test(Case(root, test.__name__))
                return test.__name__, None
            except Failure as failure:
                return test.__name__, str(failure)
            except Exception:
                return test.__name__, traceback.format_exc()

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            for name, problem in pool.map(run, cases):
                print("%-50s %s" % (name, "ok" if problem is None else "FAILED"))
                if problem is not None:
                    failed += 1
                    print("    " + problem.replace("\n", "\n    "))
        print("%d of %d cases failed" % (failed, len(cases)))
        return 1 if failed else 0
    finally:
        if failed_keep():
            print("kept " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)


def failed_keep():
    return os.environ.get("ORVANE_E2E_KEEP") == "1"


if __name__ == "__main__":
    sys.exit(main())
