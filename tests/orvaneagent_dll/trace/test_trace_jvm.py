#!/usr/bin/env python3
"""The agent's trace layers in real runs: the service-table trace (ovapi) and
the JVMTI trace (jvmti) in a real JDK 17 entered through the test JVMTI host,
the JVMPI trace (jvmpi) through the JVMPI entry host. The expected log lines
are built here from the documented formats; counts are judged against the
client companion's record and the calls the test programs make; class dumps
against javac's own class files and javap."""

import os
import re
import shutil
import subprocess
import sys

# The shared helpers live one folder up; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import agent_jvm_run  # noqa: E402
from agent_jvm_run import check  # noqa: E402

ANY = object()

# ---- Lines from the documented formats ------------------------------------------------

CONVERSIONS = [  # longest first
    ("%<utf8:s>", r".*?", str), ("0x%I64X", r"0x[0-9A-F]+", lambda v: "0x%X" % v),
    ("%I64d", r"-?\d+", str), ("%lld", r"-?\d+", str), ("%ld", r"-?\d+", str),
    ("%lu", r"\d+", str), ("%#x", r"0x[0-9a-f]+|0", lambda v: hex(v) if v else "0"),
    ("%d", r"-?\d+", str), ("%p", r"0x[0-9a-f]{16}|\(nil\)", lambda v: "0x%016x" % v if v else "(nil)"),
    ("%s", r".*?", str), ("%g", r"[-+0-9.eEinfa]+", str), ("%c", r".", str),
]


def line(fmt, *args):
    """A regular expression for one log line of FORMAT (without its line end):
    each conversion takes the next argument, ANY for a value the test cannot
    know (a pointer, a time), else the value as the formatted output writes it."""
    out, i, n = "", 0, 0
    while i < len(fmt):
        for conv, rx, show in CONVERSIONS:
            if fmt.startswith(conv, i):
                value = args[n] if n < len(args) else ANY
                n += 1
                out += "(?:%s)" % rx if value is ANY else re.escape(show(value))
                i += len(conv)
                break
        else:
            out += re.escape(fmt[i])
            i += 1
    assert n >= len(args), "more arguments than conversions in %r" % fmt
    return "^" + out.rstrip("\n").replace("\\\n", "") + "$"


def matches(patterns, text):
    return any(re.match(p, text) for p in patterns)


def layer_lines(log, prefix):
    """The layer's lines of the log, without its statistics."""
    out = []
    for l in log.splitlines():
        if not l.startswith(prefix + ": "):
            continue
        if re.match(r"^%s: (event|function|end) stats$" % prefix, l) or \
                re.match(r"^%s: .* \(\d+\): count: \d+" % prefix, l):
            continue
        out.append(l)
    return out


def stats(log, prefix):
    """{row name: count} of the last statistics block of the layer."""
    blocks = log.split("%s: event stats\n" % prefix)
    if len(blocks) < 2:
        return None
    out = {}
    for name, count in re.findall(r"^%s: (\S+) \(\d+\): count: (\d+)" % prefix,
                                  blocks[-1].split("%s: end stats\n" % prefix)[0], re.M):
        out[name] = int(count)
    return out


def sequence_fits(lines, patterns):
    """Whether the lines are exactly the patterns, one each, in order."""
    return len(lines) == len(patterns) and all(re.match(p, l) for p, l in zip(patterns, lines))


def first_mismatch(lines, patterns):
    for i, (p, l) in enumerate(zip(lines, patterns + [None] * len(lines))):
        if l is None or not re.match(l, p):
            return "line %d %r against %r" % (i, p, l)
    return "%d lines, %d expected" % (len(lines), len(patterns))


# ---- Documented formats ---------------------------------------------------------------------

OVAPI_EVENT = "ovapi: %s%p event %lu %s%s"
OVAPI_OK = "ovapi: %s%p event %d ok"
OVAPI_DEFAULT_EVENTS = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 22, 23, 24, 26, 27, 28, 29}
OVAPI_EVENT_NAMES = ["class_load", "class_load_hook", "data_dump_request", "gc_finish", "gc_start",
                     "gc_data", "trigger", "hyla_register", "jvm_init_done", "jvm_shut_down",
                     "line_changed", "execute_condition", "execute_switch", "method_entry",
                     "method_exit", "catch_exception", "monitor_dump", "deadlock_graph_start",
                     "deadlock_graph_add_node", "deadlock_graph_add_edges", "deadlock_graph_end",
                     "object_alloc", "thread_end", "thread_start", "ctrl_breakpoint_start",
                     "ctrl_breakpoint_stop", "ctrl_data_reset_request", "ctrl_query_state",
                     "ctrl_send_snapshot", "ctrl_viewer_connected"]
OVAPI_DETAILS = {1: ": %ld", 5: ": %I64d, %I64dns", 6: ": %d",
                 22: ": %p \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\")",
                 23: ": %p \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\")", 25: ": %#x %lld"}
OVAPI_FUNCTIONS = {
    "GetFreeMemory": ("ovapi: %p: GetFreeMemory()", "ovapi: %p: GetFreeMemory(): %lld"),
    "GetTotalMemory": ("ovapi: %p: GetTotalMemory()", "ovapi: %p: GetTotalMemory(): %lld"),
    "RunGC": ("ovapi: %p: RunGC()", "ovapi: %p: RunGC(): ok"),
    "CreateSystemThread": ("ovapi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)",
                           "ovapi: %p: CreateSystemThread(): %d"),
    "GetCurrentThread": ("ovapi: GetCurrentThread()", "ovapi: GetCurrentThread(): %p"),
    "GetCurrentThreadCpuTime": ("ovapi: %p: GetCurrentThreadCpuTime()",
                                "ovapi: %p: GetCurrentThreadCpuTime(): %lld"),
    "GetThreadCpuTime": ("ovapi: %p: GetThreadCpuTime(%p)", "ovapi: %p: GetThreadCpuTime(): %lld"),
    "GetHYLAClass": ("ovapi: %p: GetHYLAClass()", "ovapi: %p: GetHYLAClass(): %<utf8:s>"),
    "RequestEvent": ("ovapi: %p: RequestEvent(%s, %p)", "ovapi: %p: RequestEvent(): %d"),
    "RawMonitorCreate": ("ovapi: %p: RawMonitorCreate(\"%<utf8:s>\")",
                         "ovapi: %p: RawMonitorCreate(\"%<utf8:s>\"): %p"),
    "RawMonitorDestroy": ("ovapi: %p: RawMonitorDestroy(%p: \"%<utf8:s>\")",
                          "ovapi: %p: RawMonitorDestroy(%p: \"%<utf8:s>\"): ok"),
}

JVMTI_CALLBACKS = {  # callback: (event number, argument format)
    "VMInit": (50, "(%p, %p, %p)"), "VMDeath": (51, "(%p, %p)"), "ThreadStart": (52, "(%p, %p, %p)"),
    "ThreadEnd": (53, "(%p, %p, %p)"),
    "ClassFileLoadHook": (54, "(%p, %p, %p, %p, %<utf8:s>, %p, %ld, %p, %p, %p)"),
    "ClassLoad": (55, "(%p, %p, %p, %p)"), "ClassPrepare": (56, "(%p, %p, %p, %p)"),
    "VMStart": (57, "(%p, %p)"), "DataDumpRequest": (71, "(%p)"),
    "GarbageCollectionStart": (81, "(%p)"), "GarbageCollectionFinish": (82, "(%p)"),
    "ObjectFree": (83, "(%p, 0x%I64X)"), "VMObjectAlloc": (84, "(%p, %p, %p, %p, %p, %I64d)"),
}
JVMTI_FUNCTIONS = {  # the functions the agent calls in these runs, with their argument formats
    "AddCapabilities": "(%p, %p)", "GetCapabilities": "(%p, %p)", "SetEventCallbacks": "(%p, %p, %ld)",
    "GetLoadedClasses": "(%p, %p, %p)", "RunAgentThread": "(%p, %p, %p, %p, %ld)",
    "ForceGarbageCollection": "(%p)", "GetThreadLocalStorage": "(%p, %p, %p)",
    "IterateOverHeap": "(%p, %p, %p, %p)", "IterateOverInstancesOfClass": "(%p, %p, %p, %p, %p)",
    "IterateOverObjectsReachableFromObject": "(%p, %p, %p, %p)",
    "IterateOverReachableObjects": "(%p, %p, %p, %p, %p)",
}
# Functions outside the default set that the agent calls in every run.
JVMTI_NOT_DEFAULT = ["SetTag", "GetTag", "Deallocate", "CreateRawMonitor", "RawMonitorEnter",
                     "RawMonitorExit", "RawMonitorWait", "RawMonitorNotify", "SetThreadLocalStorage",
                     "Allocate", "GetCurrentThreadCpuTime", "SetEventNotificationMode"]


def jvmti_callback_lines(name):
    number, args = JVMTI_CALLBACKS[name]
    return [line("jvmti: %p: " + name + args), line("jvmti: %p: " + name + "(): ok")]


def jvmti_function_lines(name, args=None):
    return [line("jvmti: %p: " + name + (args or JVMTI_FUNCTIONS[name])),
            line("jvmti: %p: " + name + "(): %ld")]


# ---- Runs ---------------------------------------------------------------------------------------

class Run(agent_jvm_run.Run):
    def env(self):
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env.pop("JDK_JAVA_OPTIONS", None)
        env["LD_LIBRARY_PATH"] = os.path.join(os.environ["OV_STAGE_DIR"], "bin")
        return env

    def java(self, trace, scenario, events, extra=()):
        """TraceProgram under the agent with the client companion and a log of
        the trace setting; the process (None when it hung), the log and the
        record."""
        record = os.path.join(self.work, "record%d.txt" % (self.count + 1))
        log = os.path.join(self.work, "trace%d.log" % (self.count + 1))
        settings = self.settings([("-ov_function", "performance"), ("-ov_client_record", record),
                                  ("-ov_client_events", events), ("-ov_snapshot_dir", self.work),
                                  ("-ov_debug", "logfile(%s),%s" % (log, trace))] + list(extra))
        cmd = ["java", "-Xbootclasspath/a:" + self.args.ovagent,
               "-agentpath:%s=%s" % (self.args.host, settings), "-Djava.library.path=" + self.args.dir,
               "-cp", os.pathsep.join([self.args.classes, os.path.join(self.args.dir, "classes")]),
               "TraceProgram", *scenario]
        try:
            p = subprocess.run(cmd, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=120, cwd=self.work)
        except subprocess.TimeoutExpired:
            p = None
        return p, read(log), read(record).splitlines()

    def jvmpi(self, trace, events, extra=()):
        """The JVMPI entry host's trace scenario; the process, the host's lines,
        the log and the record. None for the process when it hung."""
        record = os.path.join(self.work, "record%d.txt" % (self.count + 1))
        log = os.path.join(self.work, "trace%d.log" % (self.count + 1))
        settings = self.settings([("-ov_function", "performance"), ("-ov_vm_interface", "jvmpi"),
                                  ("-ov_client_record", record), ("-ov_client_events", events),
                                  ("-ov_snapshot_dir", self.work),
                                  ("-ov_debug", "logfile(%s),%s" % (log, trace))] + list(extra))
        try:
            p = subprocess.run([self.args.jvmpi_host, settings, self.args.ovagent, "0", "trace"],
                               env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=60, cwd=self.work)
        except subprocess.TimeoutExpired:
            return None, [], read(log), read(record).splitlines()
        return p, p.stdout.splitlines(), read(log), read(record).splitlines()


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def recorded(record, name, until="jvm_shut_down"):
    """How many events of the name the client recorded, up to and including
    the first event named UNTIL."""
    n = 0
    for l in record:
        if not l.startswith("event "):
            continue
        if l.split()[1] == name:
            n += 1
        if l.split()[1] == until:
            break
    return n


def ran(p, done, what):
    check(p is not None and p.returncode == 0 and done in p.stdout,
          "%s: the program ran (%s)" % (what, "hung" if p is None else "rc %d %s" % (
              p.returncode, p.stderr[-600:])))


# ---- The service-table trace ------------------------------------------------------------

def group_ovapi(run):
    controls = "ctrl_breakpoint_start,ctrl_breakpoint_stop,ctrl_data_reset_request,ctrl_viewer_connected"
    events = "trigger,thread_start,thread_end,jvm_init_done,jvm_shut_down," + controls

    # The built-in setting: the control events and trigger at level 2, no function.
    p, log, record = run.java("ovapi(event(ctrl,trigger):2,func(none))", ("calls", "3"), events)
    ran(p, "calls done", "built-in ovapi setting")
    want = []
    for i in range(3):
        want += [line(OVAPI_EVENT + OVAPI_DETAILS[6], ANY, ANY, 6, "", "trigger", i),
                 line(OVAPI_OK, ANY, ANY, 6)]
    for number in (24, 25, 26, 29):
        details, values = (": %#x %lld", (5, 0)) if number == 25 else ("", ())
        want += [line(OVAPI_EVENT + details, ANY, ANY, number, "", OVAPI_EVENT_NAMES[number], *values),
                 line(OVAPI_OK, ANY, ANY, number)]
    got = layer_lines(log, "ovapi")
    check(sequence_fits(got, want), "the built-in setting shows exactly the control events and "
          "triggers at level 2, and no function: %s" % first_mismatch(got, want))

    # The default sets at level 1: only their rows, in their documented forms.
    p, log, record = run.java("ovapi", ("calls", "2"), events + ",class_load_hook")
    ran(p, "calls done", "default ovapi sets")
    got = layer_lines(log, "ovapi")
    allowed = [line(OVAPI_EVENT + OVAPI_DETAILS.get(n, ""), ANY, ANY, n, "", OVAPI_EVENT_NAMES[n])
               for n in OVAPI_DEFAULT_EVENTS]
    for before, after in OVAPI_FUNCTIONS.values():
        allowed += [line(before), line(after)]
    stray = [l for l in got if not matches(allowed, l)]
    check(got and not stray, "every line is a default-set event or function in its form: %r" % stray[:3])
    seen = {int(m.group(1)) for m in (re.match(r"ovapi: \S+ event (\d+) ", l) for l in got) if m}
    check(seen == {1, 6, 8, 9, 22, 23, 24, 26, 29},
          "the default events that happened, and not ctrl_breakpoint_stop: %r" % sorted(seen))
    for name in ("GetFreeMemory", "GetTotalMemory", "RunGC"):
        before, after = OVAPI_FUNCTIONS[name]
        check(sum(1 for l in got if re.match(line(before), l)) == 2 and
              sum(1 for l in got if re.match(line(after), l)) == 2,
              "%s: the program's two calls, each with its result" % name)
    check(not any("RawMonitorEnter" in l or "GetLoadedClassCount" in l for l in got),
          "functions outside the default set are not traced")

    # Counts at the end equal the client's record and the program's own calls.
    p, log, record = run.java("ovapi(count)", ("calls", "4"), events)
    ran(p, "calls done", "ovapi counts")
    counts = stats(log, "ovapi")
    check(counts is not None, "statistics are written at jvm_shut_down")
    counts = counts or {}
    for name in ("trigger", "thread_start", "thread_end", "jvm_init_done", "jvm_shut_down",
                 "ctrl_breakpoint_start", "ctrl_viewer_connected"):
        check(counts.get(name, 0) == recorded(record, name),
              "%s counted %d times, recorded %d times" % (name, counts.get(name, 0), recorded(record, name)))
    check(counts.get("trigger") == 4, "four triggers counted")
    for name in ("GetFreeMemory", "GetTotalMemory", "RunGC"):
        check(counts.get(name) == 4, "%s counted %r times for the program's 4 calls" % (name, counts.get(name)))

    # The class dump: the bytes as the JVM gave them end with "~", the client's
    # rewrite under the class's name; an unreadable class is HYLA_DUMP.
    dump = os.path.join(run.work, "ovapi-dump")
    p, log, record = run.java("ovapi(dump(%s):2,mkdirs)" % dump, ("load", "escaping", "junk"),
                              "class_load_hook", [("-ov_client_replace", "Trace original|Trace replaced")])
    ran(p, "load done", "ovapi class dump")
    check("rewritten Trace replaced" in p.stdout, "the client rewrote the class")
    judge_dump(run, dump, "junk", b"not a class file")


def judge_dump(run, dump, last, last_bytes):
    """The dump of a run of the load scenario whose last crafted class was LAST."""
    javac = os.path.join(run.args.classes, "trace", "pkg", "Rewritten.class")
    original = os.path.join(dump, "trace", "pkg", "Rewritten.class~")
    rewritten = os.path.join(dump, "trace", "pkg", "Rewritten.class")
    check(os.path.exists(original) and open(original, "rb").read() == open(javac, "rb").read(),
          "the bytes as the JVM gave them are javac's own, under the package folders with ~")
    javap = shutil.which("javap") or os.path.join(os.path.dirname(os.path.realpath(shutil.which("java"))), "javap")
    shown = subprocess.run([javap, "-v", rewritten], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True).stdout
    check("Trace replaced" in shown and "Trace original" not in shown and "class trace.pkg.Rewritten" in shown,
          "javap reads the rewritten class with the client's change")
    jdk = [f for top in ("java", "jdk", "sun") for r, _, files in os.walk(os.path.join(dump, top)) for f in files]
    check(jdk, "JDK classes land under their package folders")
    hyla = os.path.join(dump, "HYLA_DUMP.class")
    check(os.path.exists(hyla) and open(hyla, "rb").read() == last_bytes,
          "the %s class is dumped as HYLA_DUMP" % last)
    outside = [os.path.join(r, f) for r, _, files in os.walk(run.work) for f in files
               if f.startswith("xxx") or (f.endswith(".class") and not r.startswith(dump))]
    check(not outside, "nothing written outside the dump folder: %r" % outside[:3])


def escaped_bytes(run):
    with open(os.path.join(run.args.classes, "trace", "pkg", "Escaping.class"), "rb") as f:
        data = f.read()
    name = b"trace/pkg/Escaping"
    return data.replace(name, b"../" + b"x" * (len(name) - 3), 1)


# ---- The JVMTI trace --------------------------------------------------------------------------

def group_jvmti(run):
    events = "trigger,thread_start,thread_end,jvm_init_done,jvm_shut_down,gc_data"

    # The built-in setting: its events at level 2, RunAgentThread and the IterateOver... functions.
    p, log, record = run.java("jvmti(event(vm_start,vm_init,vm_death,garbage,thread):2,"
                              "func(RunAgentThread,Iterate)),init:3", ("calls", "1"), events)
    ran(p, "calls done", "built-in jvmti setting")
    check("init: setting up JVMTI debugging\n" in log, "the set-up line")
    got = layer_lines(log, "jvmti")
    selected = ["VMStart", "VMInit", "VMDeath", "ThreadStart", "ThreadEnd", "GarbageCollectionStart",
                "GarbageCollectionFinish"]
    allowed = [p for name in selected for p in jvmti_callback_lines(name)]
    allowed += [p for name in JVMTI_FUNCTIONS if name == "RunAgentThread" or name.startswith("Iterate")
                for p in jvmti_function_lines(name)]
    stray = [l for l in got if not matches(allowed, l)]
    check(got and not stray, "only the selected events and functions, in their forms: %r" % stray[:3])
    for name in selected:
        before, after = jvmti_callback_lines(name)
        n = sum(1 for l in got if re.match(before, l))
        check(n >= 1 and n == sum(1 for l in got if re.match(after, l)),
              "%s: each of its %d lines has its ok line" % (name, n))
    for name in ("VMStart", "VMInit", "VMDeath"):
        check(sum(1 for l in got if re.match(jvmti_callback_lines(name)[0], l)) == 1, "%s once" % name)
    before, after = jvmti_function_lines("RunAgentThread")
    check(sum(1 for l in got if re.match(before, l)) == 1 and
          any(re.match(line("jvmti: %p: RunAgentThread(): %ld", ANY, 0), l) for l in got),
          "RunAgentThread once, for the GC data thread, with its error code 0")

    # The default sets at level 1.
    p, log, record = run.java("jvmti", ("calls", "1"), events + ",class_load_hook")
    ran(p, "calls done", "default jvmti sets")
    got = layer_lines(log, "jvmti")
    names = {re.match(r"jvmti: \S+: (\w+)\(", l).group(1) for l in got if re.match(r"jvmti: \S+: \w+\(", l)}
    agent_callbacks = ["VMInit", "VMDeath", "ThreadStart", "ThreadEnd", "ClassFileLoadHook", "ClassLoad",
                       "VMStart", "GarbageCollectionStart", "GarbageCollectionFinish"]
    check(set(agent_callbacks) <= names and not names & {"ClassPrepare", "DataDumpRequest", "ObjectFree"},
          "the default events the agent has callbacks for, and only those: %r" % sorted(names & set(JVMTI_CALLBACKS)))
    check(not any(re.match(r"jvmti: \S+: \w+\(\): ok$", l) for l in got), "no ok lines at level 1")
    check({"AddCapabilities", "GetCapabilities", "SetEventCallbacks", "GetLoadedClasses", "RunAgentThread",
           "ForceGarbageCollection", "GetThreadLocalStorage"} <= names,
          "the default functions the agent calls are traced")
    check(not names & set(JVMTI_NOT_DEFAULT),
          "functions outside the default set are not: %r" % sorted(names & set(JVMTI_NOT_DEFAULT)))
    allowed = [jvmti_callback_lines(n)[0] for n in agent_callbacks]
    allowed += [p for n in JVMTI_FUNCTIONS for p in jvmti_function_lines(n)]
    stray = [l for l in got if re.match(r"jvmti: \S+: (%s)\(" % "|".join(list(JVMTI_FUNCTIONS) + agent_callbacks), l)
             and not matches(allowed, l)]
    check(not stray, "each line in its documented form: %r" % stray[:3])

    # Counts at VM death equal the client's record and the program's own calls.
    p, log, record = run.java("jvmti(count)", ("calls", "3"), events, [("-ov_gcs_per_request", "2")])
    ran(p, "calls done", "jvmti counts")
    counts = stats(log, "jvmti") or {}
    check(counts.get("vm_init") == recorded(record, "jvm_init_done") == 1, "vm_init once, as jvm_init_done")
    check(counts.get("vm_death") == recorded(record, "jvm_shut_down") == 1, "vm_death once, as jvm_shut_down")
    check(counts.get("thread_start") == recorded(record, "thread_start"),
          "thread_start counted %r times, recorded %d times" % (counts.get("thread_start"),
                                                                recorded(record, "thread_start")))
    check(counts.get("ForceGarbageCollection") == 6,
          "ForceGarbageCollection counted %r times for 3 RunGC calls of 2 collections"
          % counts.get("ForceGarbageCollection"))
    check(counts.get("RunAgentThread") == 1, "RunAgentThread counted once")

    # Collections while four threads keep starting threads, each of which
    # writes trace lines. The collection callbacks run on the VM thread inside
    # the collector's safepoint, where a Java thread that holds the log's lock
    # may be parked: they must not wait for it, nor may the agent's finish wait
    # for its "GC Data Lock" while its owner waits for the log's lock (as with
    # the raw-monitor functions traced). Had they waited, each run hung (its
    # time-out ends it) within a few dozen of its 600 collections. Every line
    # of the collector still reaches the log, in its form, and its counts.
    for setting in ("jvmti(count)", "jvmti(event(all):2,func(all),count)"):
        p, log, record = run.java(setting, ("collections", "150", "4"), events)
        ran(p, "collections done", "collections under %s" % setting)
        got = layer_lines(log, "jvmti")
        counts = stats(log, "jvmti") or {}
        level = 2 if "all" in setting else 1
        for name, row in (("GarbageCollectionStart", "garbage_collection_start"),
                          ("GarbageCollectionFinish", "garbage_collection_finish")):
            before, after = jvmti_callback_lines(name)
            n = sum(1 for l in got if re.match(before, l))
            ok = sum(1 for l in got if re.match(after, l))
            check(n >= 600 and n == counts.get(row) and ok == (n if level == 2 else 0),
                  "%s: %d lines, %r counted, %d ok lines under %s" % (name, n, counts.get(row), ok, setting))
        check(counts.get("ForceGarbageCollection") == 600,
              "ForceGarbageCollection counted %r times for 150 RunGC calls of 4 collections"
              % counts.get("ForceGarbageCollection"))
        check(not [l for l in got if "trace lines lost" in l], "no line of the collector lost")
        if level == 2:
            # The GC data thread may be inside a wait when the statistics are
            # written: its call has a line but no result and no count yet.
            for name in ("RawMonitorEnter", "RawMonitorNotify", "RawMonitorExit", "RawMonitorWait"):
                before, after = jvmti_function_lines(name, "(%p, %p, %I64d)" if name == "RawMonitorWait"
                                                     else "(%p, %p)")
                calls = sum(1 for l in got if re.match(before, l))
                results = sum(1 for l in got if re.match(after, l))
                check(results > 0 and results == counts.get(name) and calls - results in (0, 1),
                      "%s: %d calls, %d results, %r counted" % (name, calls, results, counts.get(name)))

    # The JVMTI form of the class dump.
    dump = os.path.join(run.work, "jvmti-dump")
    p, log, record = run.java("jvmti(dump(%s):2,mkdirs)" % dump, ("load", "junk", "escaping"),
                              "class_load_hook", [("-ov_client_replace", "Trace original|Trace replaced")])
    ran(p, "load done", "jvmti class dump")
    judge_dump(run, dump, "escaping", escaped_bytes(run))
    check("jvmti: unknown class dumped as HYLA_DUMP\n" in log, "the unknown class is logged")


# ---- The JVMPI trace ----------------------------------------------------------------------------

JVMPI_EVENT = "jvmpi: %p NotifyEvent(%s%ld:%s)"
JVMPI_OK = "jvmpi: %p NotifyEvent() ok"
THREAD_DETAILS = ": \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\") obj %p env %p"


def group_jvmpi(run):
    events = "hyla_register,jvm_init_done,thread_start,thread_end,jvm_shut_down,gc_start,gc_finish," \
             "data_dump_request"
    task = [("-ov_vm_task", "java.lang.Thread.yield")]

    # The built-in setting: its events at level 2, CreateSystemThread only.
    p, out, log, record = run.jvmpi("jvmpi(event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread))",
                                    events, task)
    ran(p, "host done", "built-in jvmpi setting")
    want = [line(JVMPI_EVENT, ANY, "", 46, "jvm_init_done"),
            line("jvmpi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)", ANY, "Orvane Thread: Agent Task", 5),
            line("jvmpi: %p: CreateSystemThread(): %ld", ANY, 0),
            line(JVMPI_OK),
            line(JVMPI_EVENT + THREAD_DETAILS, ANY, "", 33, "thread_start", "entry worker", "main", "main",
                 0x1234, 0x5100), line(JVMPI_OK),
            line(JVMPI_EVENT, 0x5100, "", 34, "thread_end"), line(JVMPI_OK, 0x5100),
            line(JVMPI_EVENT, ANY, "", 60, "gc_start"), line(JVMPI_OK),
            line(JVMPI_EVENT + ": used objs: %lld, used obj space %lld, total obj space %lld", ANY, "", 61,
                 "gc_finish", 12, 3400, 56000), line(JVMPI_OK),
            line(JVMPI_EVENT + ": %ld %p -> %p %ld traces", ANY, "", 37, "heap_dump", 1, ANY, ANY, 0),
            line(JVMPI_OK),
            line(JVMPI_EVENT + ": %p -> %p %ld", 0, "req ", 59, "monitor_dump", ANY, ANY, 1), line(JVMPI_OK, 0),
            line(JVMPI_EVENT + THREAD_DETAILS, 0x5200, "", 33, "thread_start", "other worker", "main", "main",
                 0x1235, 0x5200), line(JVMPI_OK, 0x5200),
            line(JVMPI_EVENT, 0x5200, "", 34, "thread_end"), line(JVMPI_OK, 0x5200),
            line(JVMPI_EVENT, ANY, "", 47, "jvm_shut_down"), line(JVMPI_OK)]
    got = layer_lines(log, "jvmpi")
    check(sequence_fits(got, want), "exactly the selected events at level 2 and CreateSystemThread: %s"
          % first_mismatch(got, want))

    # The default sets at level 1: each function the agent calls, each default event.
    p, out, log, record = run.jvmpi("jvmpi", events, task)
    ran(p, "host done", "default jvmpi sets")
    got = layer_lines(log, "jvmpi")
    enabled = [int(l.split()[2]) for l in out if l.startswith("jvmpi EnableEvent ")]
    traced = [l for l in got if re.match(line("jvmpi: %p: EnableEvent(%s, %p)"), l)]
    check(len(traced) == len(enabled) and len(enabled) > 0 and
          sum(1 for l in got if re.match(line("jvmpi: %p: EnableEvent(): %ld", ANY, 0), l)) == len(enabled),
          "each EnableEvent the host saw is traced with its result: %d of %d" % (len(traced), len(enabled)))
    check(sum(1 for l in got if re.match(line("jvmpi: %p: RunGC()"), l)) == out.count("jvmpi RunGC") == 4,
          "RunGC four times, as the host saw")
    check(any(re.match(line("jvmpi: %p: RequestEvent(%s, %p)", ANY, "monitor_dump", 0), l) for l in got),
          "the monitor dump request")
    seen = sorted({int(m.group(1)) for m in (re.match(r"jvmpi: \S+ NotifyEvent\((?:req )?(\d+):", l)
                                             for l in got) if m})
    check(seen == [33, 34, 37, 42, 44, 46, 47, 59, 60, 61], "the default events the host sent: %r" % seen)
    check(any(re.match(line(JVMPI_EVENT + ": %<utf8:s> %p", ANY, "", 42, "class_load", "Loaded", 0), l)
              for l in got), "class_load with its name")
    check(not any(l.endswith("NotifyEvent() ok") for l in got), "no ok lines at level 1")

    # Counts at the data dump request and at the end: the host's own record.
    p, out, log, record = run.jvmpi("jvmpi(count)", events, task)
    ran(p, "host done", "jvmpi counts")
    blocks = log.count("jvmpi: event stats\n")
    check(blocks == 2, "statistics at the data dump request and at the end: %d" % blocks)
    counts = stats(log, "jvmpi") or {}
    check(counts.get("thread_start") == recorded(record, "thread_start") == 2 and
          counts.get("jvm_init_done") == 1 and counts.get("gc_start") == 1 and counts.get("heap_dump") == 1,
          "events counted as the host sent them: %r" % counts)
    check(counts.get("EnableEvent") == sum(1 for l in out if l.startswith("jvmpi EnableEvent ")),
          "EnableEvent counted as the host saw it")
    check(counts.get("RunGC") == out.count("jvmpi RunGC") and counts.get("RequestEvent") == 1,
          "RunGC and RequestEvent counted as the host saw them")

    # A listener of gc_start alone with the service-table trace: the collection
    # window ends with the collection, so another thread's event (which takes
    # agent lock 0 and writes to the log) goes through.
    p, out, log, record = run.jvmpi("ovapi(event(gc))", "gc_start,thread_start")
    ran(p, "host done", "gc_start alone under the service-table trace")
    check("other thread done" in out, "the other thread's events went through after the collection")
    check(recorded(record, "gc_start") == 1 and recorded(record, "thread_start") == 2 and
          recorded(record, "gc_finish") == 0, "gc_start reached the client, gc_finish did not")


def main():
    groups = {"ovapi": group_ovapi, "jvmti": group_jvmti, "jvmpi": group_jvmpi}
    agent_jvm_run.main(Run, groups, "agent_trace_", ("--dir", "--host", "--classes", "--ovagent", "--jvmpi-host"))


if __name__ == "__main__":
    main()
