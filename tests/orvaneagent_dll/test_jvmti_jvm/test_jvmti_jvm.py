#!/usr/bin/env python3
"""The JVMTI event source, the instrumentation natives and the deadlock graph in
a real JDK 17: the agent is entered through the test JVMTI host, serves the
companion analysis client, and JvmtiProgram drives it. The JVM's own answers
(its exit status, ThreadMXBean, identity hash codes) are the judges of what the
client recorded."""

import os
import re
import subprocess
import sys

# The shared helpers live one folder up; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import agent_jvm_run  # noqa: E402
from agent_jvm_run import check  # noqa: E402


class Run(agent_jvm_run.Run):
    def java(self, entries, scenario, bootjar="default", first_libs=(), java="java"):
        settings = self.settings(entries)
        jar = self.args.ovagent if bootjar == "default" else bootjar
        cmd = [java]
        if jar is not None:
            cmd.append("-Xbootclasspath/a:" + jar)
        cmd += ["-agentpath:%s=%s" % (self.args.host, settings),
                "-Djava.library.path=" + self.args.dir,
                "-cp", os.pathsep.join([os.path.join(self.args.dir, "classes"), self.args.ovagent]),
                "JvmtiProgram", *scenario]
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env.pop("JDK_JAVA_OPTIONS", None)
        stage_bin = os.path.join(os.environ.get("OV_STAGE_DIR", ""), "bin")
        env["LD_LIBRARY_PATH"] = os.pathsep.join([*first_libs, stage_bin])
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=120)
        return p


def client(record, events, extra=()):
    return [("-ov_function", "performance"), ("-ov_client_record", record),
            ("-ov_client_events", events), ("-ov_snapshot_dir", os.path.dirname(record))] + list(extra)


def events_of(record):
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return [l for l in f.read().splitlines() if l.startswith("event ")]


def names(lines):
    return [l.split()[1] for l in lines]


def group_events(run):
    record = os.path.join(run.work, "events.txt")
    log = os.path.join(run.work, "events.log")
    open(record, "w").close()
    p = run.java(client(record, "hyla_register,jvm_init_done,jvm_shut_down,thread_start,thread_end,"
                        "object_alloc,gc_data",
                        [("-ov_debug", "logfile(%s),init:3" % log)]), ("events", record))
    check(p.returncode == 0 and "events done" in p.stdout,
          "the program ran under the agent: rc %d %s" % (p.returncode, p.stderr[-600:]))
    lines = events_of(record)
    seen = names(lines)
    check(seen[:1] == ["hyla_register"] and seen.count("hyla_register") == 1 and seen.count("jvm_init_done") == 1,
          "hyla_register first (at VMStart), jvm_init_done once: %r" % seen[:3])
    check(seen[-1:] == ["jvm_shut_down"], "jvm_shut_down last: %r" % seen[-2:])
    check("event thread_start name=Agent2 Worker depth=1" in lines, "thread_start names the Java thread")
    check("event thread_end name=Agent2 Worker depth=1" in lines, "thread_end names the Java thread")
    check(lines.index("event thread_start name=Agent2 Worker depth=1") <
          lines.index("event thread_end name=Agent2 Worker depth=1"), "the thread starts before it ends")
    check("event thread_start name=Orvane Thread: Garbage Collection Data depth=1" in lines,
          "the GC data thread is a Java thread of its own name")
    # Allocations: clone() is a VM allocation; newObject0 and newArray0 report from Java.
    check(seen.count("object_alloc") >= 3, "object_alloc from the VM and from both allocation natives: %d"
          % seen.count("object_alloc"))
    allocs = [l for l in lines if l.startswith("event object_alloc ")]
    # Under JVMTI the allocation record is the agent's static one, all fields zero.
    check(allocs and all(re.match(r"event object_alloc class=\(null\) object=0 arena=0 array=0 size=0 depth=\d+$", l)
                         for l in allocs),
          "object_alloc carries the zeroed allocation record: %r" % allocs[:3])
    check(any(re.match(r"event hyla_register env=set class=set depth=\d+$", l) for l in lines),
          "hyla_register with the environment and the instrumentation class: %r" % lines[:1])
    gc = [l for l in lines if l.startswith("event gc_data ")]
    m = re.match(r"event gc_data start=(\d+) total=(\d+) depth=1$", gc[0]) if gc else None
    check(m is not None and int(m.group(1)) > 0 and int(m.group(2)) > 0,
          "gc_data after System.gc(), its thread interrupted before, with a start time and a total, "
          "without gc_start or gc_finish listeners: %r" % gc[:1])
    check("gc_start" not in seen and "gc_finish" not in seen, "no gc_start or gc_finish under JVMTI")
    check("gc data thread interrupted true" in p.stdout, "the GC data thread was interrupted before the collection")
    m = re.search(r"classes (\d+) (\d+) 7", p.stdout)
    check(m is not None and int(m.group(1)) > 100 and int(m.group(2)) == int(m.group(1)) + 1,
          "a class loaded after VMInit raises the loaded-class count by one: %r" % (m and m.group(0)))
    check("flags true true 3" in p.stdout, "registration set send_events and send_allocs")
    with open(log) as f:
        text = f.read()
    for event, on in ((50, "Y"), (54, "N"), (81, "Y"), (82, "Y"), (84, "Y")):
        check("init: JVMTI event %d enabled: %s\n" % (event, on) in text,
              "JVMTI event %d enabled: %s" % (event, on))
    check("init: Setting up HYLA from VMStart.\n" in text, "natives set up from VMStart")


def group_sequential(run):
    # A thread that ends is forgotten, so a later thread given the same JNIEnv
    # address gets a record of its own and its end is reported too.
    record = os.path.join(run.work, "sequential.txt")
    open(record, "w").close()
    count = 40
    p = run.java(client(record, "thread_start,thread_end"), ("sequential", str(count)))
    check(p.returncode == 0 and "sequential done" in p.stdout, "the program ran: %s" % p.stderr[-400:])
    lines = events_of(record)
    for kind in ("thread_start", "thread_end"):
        got = [l for l in lines if l.startswith("event %s name=Sequential " % kind)]
        want = ["event %s name=Sequential %d depth=1" % (kind, i) for i in range(count)]
        check(got == want, "%s of every sequential thread, in order: %d of %d, first missing %r"
              % (kind, len(got), count, next((w for w in want if w not in got), None)))


def group_natives(run):
    record = os.path.join(run.work, "natives.txt")
    open(record, "w").close()
    wanted = ("method_entry,method_exit,catch_exception,line_changed,execute_condition,execute_switch,"
              "trigger,object_alloc")
    log = os.path.join(run.work, "natives.log")
    p = run.java(client(record, wanted, [("-ov_debug", "logfile(%s),hylafuncs" % log)]), ("events", record))
    check(p.returncode == 0 and "events done" in p.stdout, "the program ran: %s" % p.stderr[-400:])
    lines = [l for l in events_of(record) if l.split()[1] != "object_alloc" or "depth=1" in l]
    natives = [l for l in lines if l.split()[1] != "object_alloc"]
    # The program passes no method record (0), so each method event names none.
    expected = ["event method_entry method=(null) depth=1", "event method_exit method=(null) depth=1",
                "event method_exit method=(null) depth=1", "event method_entry method=(null) depth=1",
                "event method_exit method=(null) depth=1", "event catch_exception method=(null) depth=1",
                "event line_changed line=4464 depth=1", "event execute_condition id=5 value=1 depth=1",
                "event execute_switch id=6 value=42 depth=1", "event trigger id=9 depth=1",
                "event method_entry method=JvmtiProgram.events(Ljava/nio/file/Path;)V id=17 depth=1"]
    check(natives == expected, "each native is its event, the line by its low 16 bits: %r" % natives)
    with open(log) as f:
        text = f.read()
    for pattern in (r"hylafuncs: 0x[0-9a-f]+ methodEntryEncapsulated0\(\)\n",
                    r"hylafuncs: 0x[0-9a-f]+ methodEntry0\(0x[0-9a-f]+, 0x[0-9a-f]+, \(nil\)\): "
                    r"\(\(null\)\.\(null\)\(null\)\)\n",
                    r"lineExecute0\(0x[0-9a-f]+, 0x[0-9a-f]+, 4464\)\n",
                    r"executeCondition\(0x[0-9a-f]+, 0x[0-9a-f]+, 5, 1\)\n",
                    r"executeSwitch0\(0x[0-9a-f]+, 0x[0-9a-f]+, 6, 42\)\n",
                    r"executeTrigger0\(0x[0-9a-f]+, 0x[0-9a-f]+, 9\)\n",
                    r"newObject0\(0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+\)\n"):
        check(re.search(pattern, text) is not None, "traced twin line /%s/" % pattern.strip("\\n"))



def group_hook(run):
    # The client replaces one constant of JvmtiProgram$Hooked (same length).
    record = os.path.join(run.work, "hook.txt")
    p = run.java(client(record, "trigger", [("-ov_client_replace", "Agent2 original|Agent2 replaced")]),
                 ("hooked",))
    check(p.returncode == 0 and "hooked Agent2 replaced" in p.stdout,
          "the JVM runs the class as the client replaced it: %r %s" % (p.stdout, p.stderr[-300:]))
    with open(record) as f:
        text = f.read()
    check(text.count("replaced at ") == 1, "exactly one class was replaced")
    # A replacement of another length would break the class: refused, nothing changed.
    record = os.path.join(run.work, "hookbad.txt")
    p = run.java(client(record, "trigger", [("-ov_client_replace", "Agent2 original|Agent2 longer text")]),
                 ("hooked",))
    with open(record) as f:
        text = f.read()
    check(p.returncode == 0 and "hooked Agent2 original" in p.stdout and "replace refused: " in text
          and "replaced at " not in text, "a replacement of another length is refused: %r" % p.stdout)
    # Without a listener the class is left as it is.
    p = run.java(client(os.path.join(run.work, "nohook.txt"), "trigger"), ("hooked",))
    check(p.returncode == 0 and "hooked Agent2 original" in p.stdout, "no listener, the class unchanged")
    # Once the natives' bits are cleared from the mask, no class reaches the client.
    record = os.path.join(run.work, "gate.txt")
    p = run.java(client(record, "trigger", [("-ov_client_replace", "Agent2 original|Agent2 replaced")]),
                 ("gate",))
    with open(record) as f:
        text = f.read()
    check(p.returncode == 0 and "hooked Agent2 replaced" in p.stdout and "mask 3" in p.stdout
          and "later Agent2 original" in p.stdout and text.count("replaced at ") == 1,
          "a class loaded after the mask lost 0x48 is not handed to the client: %r" % p.stdout)


def group_unload(run):
    # 200 classes defined after VMInit and unloaded again, counted by the JVM's
    # own class-load and object-free events.
    p = run.java(client(os.path.join(run.work, "unload.txt"), "trigger"), ("unload", "200"))
    m = re.search(r"classes (\d+) (\d+) (\d+)", p.stdout)
    check(p.returncode == 0 and "defined 200" in p.stdout and m is not None,
          "200 classes defined: %r %s" % (p.stdout, p.stderr[-300:]))
    if m:
        before, loaded, after = (int(g) for g in m.groups())
        check(loaded >= before + 200, "each raised the count: %d -> %d" % (before, loaded))
        check(after <= loaded - 200, "their unloading lowered it by 200: %d -> %d" % (loaded, after))


def group_rewritten(run):
    # The client rewrites JvmtiProgram$Rewritten as it loads (-ov_client_bci): its natives'
    # events come from the rewritten code, and the program's own counts judge them.
    record = os.path.join(run.work, "rewritten.txt")
    p = run.java(client(record, "trigger", [("-ov_client_bci", "methods,lines"),
                                            ("-ov_client_bci_classes", "JvmtiProgram$Rewritten")]),
                 ("rewritten",))
    check(p.returncode == 0, "the rewritten program ran: %s" % p.stderr[-600:])
    said = dict(re.findall(r"(\w+)=(\d+)", p.stdout))
    check(said.get("calls") == "177" and said.get("thrown") == "3" and said.get("caught") == "3",
          "the program counted its calls: %r" % p.stdout)
    with open(record) as f:
        lines = f.read().splitlines()
    check("bci on with lines" in lines, "the client rewrites with lines: %r" % lines[:20])
    ends = [l for l in lines if l.startswith("bci end ")]
    check(ends and "rewritten=1 " in ends[-1] and "refused=0 " in ends[-1],
          "one class rewritten, none refused: %r" % ends)
    calls = {l.split()[1]: l.split()[2:] for l in lines if l.startswith("calls ")}
    name = "JvmtiProgram$Rewritten."
    check(calls.get(name + "fib(I)I") == [said["calls"], said["calls"]],
          "every fib call entered and returned: %r" % calls)
    check(calls.get(name + "fail(I)V") == [said["thrown"], said["thrown"]],
          "each fail left by its exception counted as an exit: %r" % calls)
    check(calls.get(name + "loop(I)I") == ["1", "1"], "loop entered once: %r" % calls)
    check(all(k.startswith(name) for k in calls), "only the named class was rewritten: %r" % calls)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "JvmtiProgram.java")
    with open(source) as f:
        loop_line = next(i + 1 for i, l in enumerate(f.read().splitlines()) if "// the loop's line" in l)
    hits = next((l for l in lines if l.startswith("lines " + name + "loop(I)I")), "")
    check(" %d:%s" % (loop_line, said["rounds"]) in hits,
          "the loop's line ran once a round: line %d in %r" % (loop_line, hits))


def group_deadlock(run):
    # On JDK 17 GetCurrentContendedMonitor also names the monitor a thread waits
    # on in Object.wait(); only threads blocked entering a monitor give edges.
    for java in ("java", run.args.java25):
        deadlock_graph(run, java)
    deadlock_unattached(run)


def deadlock_graph(run, java):
    record = os.path.join(run.work, "deadlock%d.txt" % run.count)
    open(record, "w").close()
    p = run.java(client(record, "deadlock_graph_start,deadlock_graph_add_node,deadlock_graph_add_edges,"
                        "deadlock_graph_end,thread_start,thread_end"), ("deadlock",), java=java)
    jdk = "JDK 25" if java != "java" else "JDK 17"
    check(p.returncode == 0 and "request 1" in p.stdout, "%s: the request was answered: %s %s"
          % (jdk, p.stdout[-300:], p.stderr[-300:]))
    check(sorted(re.findall(r"deadlocked (\w)", p.stdout)) == ["A", "B", "C"],
          "%s: the JVM sees A, B and C deadlocked" % jdk)
    threads = {}
    for name, tag, owns, waits in re.findall(r"thread (\w) tag=(-?\d+) owns=(-?\d+) waits=(-?\d+)", p.stdout):
        threads[name] = (int(tag), int(owns), int(waits))
    waiter = re.search(r"waiter tag=(-?\d+) on=(-?\d+)", p.stdout)
    lines = events_of(record)
    graph = [l for l in lines if l.startswith("event deadlock_graph_")]
    seen = names(graph)
    check(seen[:1] == ["deadlock_graph_start"] and seen[-1:] == ["deadlock_graph_end"],
          "%s: the graph is framed by start and end: %r" % (jdk, seen))
    nodes = []
    edges = []
    for line in graph:
        m = re.match(r"event deadlock_graph_add_(node|edges) monitor=(-?\d+) thread=(-?\d+)", line)
        if m:
            (nodes if m.group(1) == "node" else edges).append((int(m.group(2)), int(m.group(3))))
    for name in ("A", "B", "C"):
        tag, owns, waits = threads.get(name, (0, 0, 0))
        check((owns, tag) in nodes, "%s: thread %s owns its monitor in the graph" % (jdk, name))
    check(sorted(edges) == sorted((waits, tag) for tag, _, waits in threads.values()) and len(edges) == 3,
          "%s: exactly the three threads blocked entering a monitor give edges, the waiter none: %r"
          % (jdk, edges))
    check(waiter is not None and all(t != int(waiter.group(1)) for _, t in edges),
          "%s: no edge names the thread in Object.wait()" % jdk)
    # Every tagged thread counts once when it owns no monitor, else once per
    # monitor; the tagged threads are those the client saw start and not end
    # before the graph.
    before = names(lines[:lines.index(graph[0])] if graph else lines)
    tagged = before.count("thread_start") - before.count("thread_end")
    expected = tagged - len({t for _, t in nodes}) + len(nodes)
    m = re.match(r"event deadlock_graph_start count=(\d+)", graph[0]) if graph else None
    check(m is not None and int(m.group(1)) == expected,
          "%s: the start count is %d (%d tagged threads, %d owned monitors): %r"
          % (jdk, expected, tagged, len(nodes), graph[:1]))


def deadlock_unattached(run):
    p = run.java(client(os.path.join(run.work, "unattached.txt"), "deadlock_graph_start"), ("unattached",))
    check(p.returncode == 0 and "unattached 0" in p.stdout,
          "a request from a thread outside the JVM is refused, not a crash: %r %s" % (p.stdout, p.stderr[-300:]))


def group_fatal(run):
    cases = [
        ("no instrumentation class", None, "Unable to find Orvane class; check boot class path.", None),
        ("a native missing", os.path.join(run.args.dir, "missing_native.jar"),
         "Unable to instrument for Orvane; VM may be unsupported.", "NoSuchMethodError"),
        ("a field missing", os.path.join(run.args.dir, "missing_field.jar"),
         "Unable to enable instrumention for Orvane; VM may be unsupported.", "NoSuchFieldError"),
    ]
    for what, jar, message, exception in cases:
        record = os.path.join(run.work, "fatal%d.txt" % run.count)
        log = os.path.join(run.work, "fatal%d.log" % run.count)
        p = run.java(client(record, "hyla_register", [("-ov_debug", "logfile(%s),error" % log)]), ("plain",),
                     bootjar=jar)
        check(p.returncode == 2, "%s: exit status 2 (got %d)" % (what, p.returncode))
        check(message in p.stderr, "%s: the message %r" % (what, message))
        check(exception is None or exception in p.stderr, "%s: the Java exception is described" % what)
        check("plain ran" not in p.stdout, "%s: the program never runs" % what)
        check("hyla_register" not in " ".join(names(events_of(record))), "%s: no hyla_register" % what)
        if jar is None:
            # The class path properties that decide where the class is looked for.
            with open(log) as f:
                text = f.read()
            class_path = os.pathsep.join([os.path.join(run.args.dir, "classes"), run.args.ovagent])
            check('error: java.class.path = "%s"\n' % class_path in text and
                  'error: sun.boot.class.path = "(null)"\n' in text,
                  "%s: the class path properties are logged: %r" % (what, text[-300:]))


def group_stress(run):
    # Eight threads call the method and trigger natives while two controllers
    # suspend and resume in a loop; the checker inside the client (StressChecker,
    # on the boot class path) judges the suspension's rules, the client's record
    # every event's arrival. A hang outlasts the run's time-out.
    record = os.path.join(run.work, "stress.txt")
    open(record, "w").close()
    workers, each, suspensions = 8, 3000, 300
    boot = os.pathsep.join([run.args.ovagent, os.path.join(run.args.dir, "boot")])
    p = run.java(client(record, "method_entry,method_exit,trigger", [("-ov_client_callback", "StressChecker")]),
                 ("stress", str(workers), str(each), str(suspensions)), bootjar=boot)
    check(p.returncode == 0 and "stress done" in p.stdout, "the stress run ended: %s" % p.stderr[-400:])
    for rule in ("entered while held", "suspender did not wait", "two holders"):
        m = re.search(r"stress %s (\d+)" % rule, p.stdout)
        check(m is not None and m.group(1) == "0", "the checker found no '%s': %r" % (rule, m and m.group(0)))
    lines = events_of(record)
    counts = {}
    for line in lines:
        key = line.split(" depth=")[0]
        counts[key] = counts.get(key, 0) + 1
    for kind, sent, received in re.findall(r"stress kind (\d+) sent (\d+) received (\d+)", p.stdout):
        check(sent == received and counts.get("event trigger id=%s" % kind, 0) == int(sent) and int(sent) > 0,
              "kind %s: every one of %s triggers reached the client once (checker %s, record %d)"
              % (kind, sent, received, counts.get("event trigger id=%s" % kind, 0)))
    for name in ("method_entry", "method_exit"):
        got = counts.get("event %s method=(null)" % name, 0)
        check(got == workers * each, "every %s reached the client once: %d of %d" % (name, got, workers * each))


def main():
    groups = {"events": group_events, "natives": group_natives, "hook": group_hook, "deadlock": group_deadlock,
              "unload": group_unload,
              "sequential": group_sequential, "fatal": group_fatal, "stress": group_stress,
              "rewritten": group_rewritten}
    agent_jvm_run.main(Run, groups, "agent2_jvmti_", ("--dir", "--host", "--ovagent", "--java25"))


if __name__ == "__main__":
    main()
