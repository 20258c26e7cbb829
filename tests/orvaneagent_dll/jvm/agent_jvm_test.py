#!/usr/bin/env python3
"""The agent in a real JVM: entered through a test-only JVMTI host with a
settings file, serving the minimal analysis client, driven from Java through
the natives of libagentprobe.so. The JVM's own behaviour (exit status, threads,
its management beans) and the client's record file are the judges."""

import os
import shutil
import subprocess
import sys
import time

# The shared helpers live one folder up; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import agent_jvm_run  # noqa: E402
from agent_jvm_run import check  # noqa: E402


class Run(agent_jvm_run.Run):
    def record_path(self):
        return os.path.join(self.work, "record%d.txt" % (self.count + 1))

    def command(self, entries, scenario, jvm=()):
        path = self.settings(entries)
        # The agent registers its natives to the instrumentation class at VMStart;
        # without the class on the boot class path the JVM is ended.
        return ["java", "-Xbootclasspath/a:" + ovagent_jar(),
                "-agentpath:%s=%s" % (self.args.host, path),
                "-Djava.library.path=" + self.args.dir, *jvm,
                "-cp", os.path.join(self.args.dir, "classes"), "AgentProbe", *scenario]

    def java(self, entries, scenario=("plain",), env_extra=None, jvm=(), timeout=120):
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env.update(env_extra or {})
        cmd = self.command(entries, scenario, jvm)
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=timeout)
        return p


def ovagent_jar():
    return os.path.join(os.environ["OV_STAGE_DIR"], "lib", "ovagent.jar")


def client_entries(record, events="trigger", function="performance", extra=()):
    return [("-ov_function", function), ("-ov_client_record", record),
            ("-ov_client_events", events), ("-ov_client_callback", "AgentProbe"),
            ("-ov_snapshot_dir", os.path.dirname(record))] + list(extra)


def read_record(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def options_of(lines):
    out = {}
    for line in lines:
        if line.startswith("option "):
            key, _, value = line[len("option "):].partition("=")
            out.setdefault(key, value)
    return out


def group_options(run):
    record = run.record_path()
    log = os.path.join(run.work, "options.log")
    p = run.java(client_entries(record, extra=[
        ("-ov_warn", "12"), ("-ov_vm_lock_pool", "0"), ("-ov_main_class", "com/acme/Main"),
        ("-ov_gcs_per_request", "2"), ("-ov_vm_task_priority", "7"),
        ("-ov_debug", "logfile(%s),init:3" % log)]))
    check(p.returncode == 0 and "main ran" in p.stdout, "the JVM ran the program with the agent")
    opts = options_of(read_record(record))
    expected = {
        "orvane.actual.option.-ov_function": "performance",
        "orvane.actual.option.-ov_warn": "12",
        "orvane.actual.option.-ov_snapshot_dir": os.path.dirname(record),
        "orvane.engine.internal.option.-ov_is_application": "true",
        "orvane.engine.internal.option.-ov_gcs_per_request": "2",
        "orvane.engine.internal.option.-ov_vm_lock_pool": "0",
        "orvane.engine.internal.option.-ov_main_class": "com.acme.Main",
    }
    for key, value in expected.items():
        check(opts.get(key) == value, "%s=%s (got %r)" % (key, value, opts.get(key)))
    check("orvane.engine.internal.option.-ov_vm_task_priority" not in opts,
          "a task priority without a task is not recorded")
    check("orvane.actual.option.-ov_output_file" not in opts, "an absent output file is not recorded")
    check(not any(k.startswith("orvane.cmsgs.agent.") for k in opts), "no message, no recorded message")
    check("-ov_function" not in opts, "the applied options were taken out of the list")
    with open(log) as f:
        text = f.read()
    check("init: lock pool size: 1\n" in text, "a pool of size 0 has one slot")
    check("init: JVM_OnLoad() complete" in text, "the entry completed")

    # A message issued while the options are applied (an option given twice)
    # reaches the client as recorded properties.
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_gcs_per_request", "2"), ("-ov_gcs_per_request", "3")]))
    opts = options_of(read_record(record))
    recorded = {k[len("orvane.cmsgs.agent.1."):]: v for k, v in opts.items()
                if k.startswith("orvane.cmsgs.agent.1.")}
    check(recorded == {"category": "1", "severity": "3", "name": "ut_dup_opt", "params": "2",
                       "parami.1.type": "0", "param.1.value": "-ov_gcs_per_request",
                       "parami.2.type": "0", "param.2.value": "2"},
          "the duplicate-option warning is recorded as orvane.cmsgs.agent.1.*: %r" % recorded)
    check(opts.get("orvane.engine.internal.option.-ov_gcs_per_request") == "3", "the last value counts")
    check(not any(k.startswith("orvane.cmsgs.agent.2.") for k in opts), "exactly one message recorded")

    # Defaults of absent options.
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_snapshot_dir", run.work),
                                               ("-ov_output_file", "base"), ("-ov_quiet", "true")]))
    opts = options_of(read_record(record))
    check(opts.get("orvane.engine.internal.option.-ov_gcs_per_request") == "4", "gcs per request defaults to 4")
    check(opts.get("orvane.actual.option.-ov_output_file") == "base", "a given output file is recorded")
    check(opts.get("orvane.actual.option.-ov_quiet") == "true", "quiet is recorded")

    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_snapshot_dir", "/nonexistent/dir")]))
    check("main ran" in p.stdout, "a bad snapshot directory leaves the JVM running")
    check('"-ov_snapshot_dir=/nonexistent/dir" does not specify a writable directory.' in p.stderr,
          "the bad snapshot directory is reported")
    check(not os.path.exists(record), "no client is loaded after a bad client option")


def group_connection(run):
    conn = os.path.join(run.work, "conn.properties")
    with open(conn, "w") as f:
        f.write("Agent.Port=5123\nConnection.File.End=false\n")
    os.chmod(conn, 0o600)
    record = run.record_path()
    # No Connection Manager listens on these ports: the client must not try to
    # connect at jvm_init_done (it would wait for one); under JVMTI no gc_start is sent.
    cmd = run.command(client_entries(record, extra=[("-ov_connection_file", conn),
                                                    ("-ov_client_connect_on", "gc_start")]), ("values",))
    env = dict(os.environ)
    env.pop("ORVANE_DEBUG", None)
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(2.5)
    check(proc.poll() is None and not os.path.exists(record),
          "the agent waits while the connection file is incomplete")
    tmp = conn + ".new"
    with open(tmp, "w") as f:
        f.write("Client.Port=somehost:6007\nAgent.Port=5123\nConnection.File.End=true\n")
    os.chmod(tmp, 0o600)
    os.rename(tmp, conn)
    out, err = proc.communicate(timeout=60)
    check("socket localhost:5123 cmPort 6007" in out, "socket value and Connection Manager port: " + out.strip())
    opts = options_of(read_record(record))
    check(opts.get("orvane.engine.internal.option.-ov_connection_file") == conn,
          "the connection file is recorded")

    # A file others may write is refused.
    os.chmod(conn, 0o666)
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_connection_file", conn)]), ("values",))
    check("is not owned by the current user or can be written by others" in p.stderr,
          "a connection file writable by others is refused")
    check("main ran" in p.stdout and not os.path.exists(record), "and the JVM runs on without analysis")


def group_dispatch(run):
    record = run.record_path()
    p = run.java(client_entries(record, events="trigger,gc_start,gc_finish"), ("dispatch",))
    print(p.stdout)
    check(p.returncode == 0, "the dispatch scenario passed in the JVM" + ("" if p.returncode == 0 else p.stderr))
    lines = read_record(record)
    check("event trigger id=8 depth=2" in lines, "the nested dispatch ran at depth 2")
    check("event gc_start depth=0" in lines and "event gc_finish depth=0" in lines,
          "gc_start and gc_finish bypass the protocol")


def group_interrupts(run):
    for extra in ([], [("-ov_debug", "logfile(%s),locks:1" % os.path.join(run.work, "locks.log"))]):
        record = run.record_path()
        p = run.java(client_entries(record, extra=extra), ("interrupts",))
        print(p.stdout)
        check(p.returncode == 0, "interrupts survive the suspension's waits%s" %
              (" with checked monitors" if extra else "") + ("" if p.returncode == 0 else p.stderr))


def group_churn(run):
    # The client sees no thread events, so the records of ended threads are given
    # back at the thread ends; with thread events listened to, at the quiet points
    # between their dispatches.
    # The bounds (bytes a thread) stand between what was measured (some 45 and 90)
    # and records kept for good (some 255 and 380).
    for events, threads, warm, bound in (("trigger", 100000, 20000, 150),
                                         ("trigger,thread_start,thread_end", 20000, 10000, 200)):
        record = run.record_path()
        p = run.java(client_entries(record, events=events),
                     ("churn", str(threads), str(warm), str(bound)), timeout=500)
        print(p.stdout)
        check(p.returncode == 0, "%d threads churned with %s listened to" % (threads, events)
              + ("" if p.returncode == 0 else p.stderr[-500:]))
        os.remove(record)


def group_stress(run):
    record = run.record_path()
    p = run.java(client_entries(record), ("stress", "3"), timeout=180)
    print(p.stdout)
    check(p.returncode == 0, "the stress run ended with nothing lost and no hang")
    lines = read_record(record)
    dispatched = [l for l in p.stdout.splitlines() if l.startswith("dispatched ")]
    if dispatched:
        words = dispatched[0].split()
        total = int(words[1]) + int(words[3])
        got = sum(1 for l in lines if l.startswith("event trigger"))
        check(got == total, "every dispatched event is in the record file (%d of %d)" % (got, total))


def group_services(run):
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_gcs_per_request", "3"), ("-ov_vm_cpu_scale", "2")]),
                 ("services", "3", "2"))
    print(p.stdout)
    check(p.returncode == 0, "the service table behaved in the JVM")
    check("hylaClass com/orvane/engine/bci/Default" in p.stdout, "the default instrumentation class")
    check("outputFile snapshot" in p.stdout, "the default output file")
    check("socket null cmPort 0" in p.stdout, "no connection file: no socket value, port 0")
    for text in ("attempt to enter null jvm monitor", "attempt to exit null jvm monitor",
                 "attempt to wait on null jvmp monitor"):
        check(text in p.stderr, "a NULL monitor is reported: " + text)

    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_vm_cpu_timing", "builtin"), ("-ov_vm_tls", "builtin")]),
                 ("services", "4", "1"))
    check(p.returncode == 0, "the native CPU timer and native thread records serve as well")

    # The natives are bound to the class -ov_vm_agent_bci names: one that is not
    # on the boot class path ends the JVM before the program runs.
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_vm_agent_bci", "my/Bci")]), ("values",))
    check(p.returncode == 2 and "main ran" not in p.stdout and
          "Unable to find Orvane class; check boot class path." in p.stderr,
          "an instrumentation class from -ov_vm_agent_bci that does not exist is fatal (status %d)"
          % p.returncode)


def group_errors(run):
    def plain(entries, env_extra=None):
        return run.java(entries, env_extra=env_extra)

    p = plain([("-ov_function", "bogus")])
    check(p.returncode == 0 and "main ran" in p.stdout, "a bad option leaves the JVM running")
    check('Run "ovlauncher -ov_help" for usage information.' in p.stderr, "a bad option ends in the usage hint")

    p = plain([("-ov_program_name", "x")])
    check("main ran" in p.stdout and 'The "-ov_function" option is required.' in p.stderr,
          "a missing -ov_function is reported")

    # An engine directory of its own: the agent's libraries, and in place of the
    # real clients one that cannot be loaded (a dependency is missing) and one
    # without Orvane_Initialize.
    engine = os.path.join(run.work, "engine")
    os.mkdir(engine)
    stage_bin = os.path.join(os.environ["OV_STAGE_DIR"], "bin")
    for lib in ("libovutil.so", "libhyla.so", "liborvaneagent.so"):
        shutil.copy(os.path.join(stage_bin, lib), engine)
    shutil.copy(os.path.join(run.args.dir, "broken-profiler", "libprofiler.so"), engine)
    shutil.copy(os.path.join(run.args.dir, "noinit-coverage", "libcoverage.so"), engine)
    own_tree = {"LD_LIBRARY_PATH": engine, "ORVANE_ENGINE_DIR": engine}

    record = run.record_path()
    p = plain(client_entries(record), env_extra=own_tree)
    check("main ran" in p.stdout and 'could not load client library "profiler"' in p.stderr,
          "a client that cannot be loaded is reported and the JVM runs on")

    record = run.record_path()
    p = plain(client_entries(record, function="coverage"), env_extra=own_tree)
    check("main ran" in p.stdout and 'could not initialize client library "coverage"' in p.stderr,
          "a client without Orvane_Initialize is reported and the JVM runs on")

    p = plain([("-ov_function", "performance"), ("-ov_vm_interface", "jvmpi")])
    check("main ran" in p.stdout and "JVMPI is required for Orvane." in p.stderr,
          "the JVMPI entry fails on a real JDK with its message")

    for fault, text in (("twice", "already have a registered client"),
                        ("null", "client profiler must provide a dispatch function"),
                        ("badevent", "bad callback event 30"),
                        ("badclient", "bad client id")):
        record = run.record_path()
        p = plain(client_entries(record, extra=[("-ov_client_fault", fault)]))
        check(p.returncode == 2 and text in p.stderr and "main ran" not in p.stdout,
              "%s: the process ends with status 2 and '%s' (status %d)" % (fault, text, p.returncode))


def group_locks(run):
    record = run.record_path()
    p = run.java(client_entries(record))
    check("agenthost: list taken; log lock replaced; I/O lock replaced" in p.stderr,
          "the log and I/O locks are handed to JVM raw monitors")
    log = os.path.join(run.work, "nolock.log")
    p = run.java(client_entries(record, extra=[("-ov_debug", "logfile(%s),nolock" % log)]))
    check("agenthost: list taken; log lock kept; I/O lock kept" in p.stderr, "nolock keeps the inner locks")
    log = os.path.join(run.work, "locks.log")
    record = run.record_path()
    p = run.java(client_entries(record, extra=[("-ov_gcs_per_request", "1"),
                                               ("-ov_debug", "logfile(%s),locks:3,init:3" % log)]),
                 ("services", "1", "1"))
    check(p.returncode == 0, "the services run with checked monitors")
    with open(log) as f:
        text = f.read()
    check("init: Using checked JVM locks" in text, "checked monitors with the locks category")
    check("(probe monitor)" in text and "locks: created" in text, "a created monitor is logged")
    check("(_Orvane Suspend Monitor_)" in text, "the agent's own monitors go through the service table")
    check("locks: error" not in text, "no ownership error in balanced use: " +
          "".join(l for l in text.splitlines(True) if "locks: error" in l)[:400])


def group_startup(run):
    """The whole road: the start-up library loads the agent, which waits for the
    connection file of a stand-in Connection Manager and loads the client."""
    stage = os.environ["OV_STAGE_DIR"]
    fake_cm = os.path.join(os.environ["OV_SOURCE_DIR"], "tests", "e2e", "orvane_fake_cm.py")
    home = os.path.join(run.work, "home")
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "lib"))
    for lib in ("liborvane.so", "libovutil.so", "libhyla.so", "liborvaneagent.so", "libovcontroller.so",
                "libprofiler.so", "libcoverage.so"):
        shutil.copy(os.path.join(stage, "bin", lib), os.path.join(home, "bin"))
    for function, client in (("performance", "profiler"), ("coverage", "coverage")):
        record = run.record_path()
        conn = os.path.join(run.work, "conn-%s.properties" % function)
        log = os.path.join(run.work, "road-%s.log" % function)
        path = run.settings([("ovl_version", "2.0"), ("orvane_version", "7.0.1"),
                             ("-ov_function", function), ("-ov_vm_interface", "jvmti"),
                             ("-ov_orvane_home", home), ("-ov_cm_java", fake_cm),
                             ("-ov_connection_file", conn), ("-ov_client_record", record),
                             ("-ov_snapshot_dir", run.work), ("-ov_debug", "logfile(%s),init:1" % log),
                             # The stand-in Connection Manager answers no link: the
                             # client connects at an event JVMTI never sends.
                             ("-ov_client_connect_on", "gc_start")])
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env["ORVANE_FAKE_CM_RECORD"] = os.path.join(run.work, "cm-%s.json" % function)
        cmd = ["java", "-Xbootclasspath/a:" + ovagent_jar(),
               "-agentpath:%s=%s" % (os.path.join(home, "bin", "liborvane.so"), path),
               "-Djava.library.path=" + run.args.dir, "-cp", os.path.join(run.args.dir, "classes"),
               "AgentProbe", "values"]
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=120)
        lines = read_record(record)
        check(p.returncode == 0 and "main ran" in p.stdout, "%s: the JVM ran with the engine" % function)
        check(lines[:1] == ["client " + client], "%s: the start-up library loaded the agent, which loaded %s"
              % (function, client))
        opts = options_of(lines)
        check(opts.get("orvane.actual.option.-ov_function") == function, "%s: the agent's records" % function)
        check(opts.get("orvane.engine.requested.-ov_function") == function,
              "%s: the start-up library's records reach the client" % function)
        check("socket localhost:1 cmPort 2" in p.stdout, "%s: ports from the connection file" % function)

    # A Connection Manager that wrote a complete file and is gone before it
    # listens (also with a port that is no port): the client's connect at
    # jvm_init_done gives up with the handshake's fatal message instead of
    # keeping the JVM from main for ever.
    for agent_port in ("1", "-1"):
        record = run.record_path()
        conn = os.path.join(run.work, "conn-gone%s.properties" % agent_port)
        flag = os.path.join(run.work, "cm-gone%s" % agent_port)
        path = run.settings([("ovl_version", "2.0"), ("orvane_version", "7.0.1"),
                             ("-ov_function", "performance"), ("-ov_vm_interface", "jvmti"),
                             ("-ov_orvane_home", home), ("-ov_cm_java", fake_cm),
                             ("-ov_connection_file", conn), ("-ov_client_record", record),
                             ("-ov_snapshot_dir", run.work)])
        env = dict(os.environ)
        env.pop("ORVANE_DEBUG", None)
        env["ORVANE_FAKE_CM_RECORD"] = os.path.join(run.work, "cm-gone.json")
        env["ORVANE_FAKE_CM_MODE"] = "complete-until:" + flag
        env["ORVANE_FAKE_CM_AGENT_PORT"] = agent_port
        cmd = ["java", "-Xbootclasspath/a:" + ovagent_jar(),
               "-agentpath:%s=%s" % (os.path.join(home, "bin", "liborvane.so"), path),
               "-Djava.library.path=" + run.args.dir, "-cp", os.path.join(run.args.dir, "classes"),
               "AgentProbe", "values"]
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The connect announces the console port before its first attempt: the
        # start-up has read the connection file by then. Then the stand-in goes.
        err = ""
        for line in proc.stderr:
            err += line
            if "available for Console connections" in line:
                break
        open(flag, "w").close()
        try:
            out, rest = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, rest = proc.communicate()
        err += rest
        check(proc.returncode == 2 and "main ran" not in out and
              "Unable to negotiate connection to Orvane Connection Manager." in err,
              "Agent.Port=%s: a Connection Manager gone before it listens ends the JVM with status 2"
              " (status %r)" % (agent_port, proc.returncode))


def main():
    # Files made by the stand-in Connection Manager must be the user's alone, or
    # the agent refuses the connection file.
    os.umask(0o077)
    groups = {name[len("group_"):]: f for name, f in globals().items() if name.startswith("group_")}
    agent_jvm_run.main(Run, groups, "agent_jvm_")


if __name__ == "__main__":
    main()
