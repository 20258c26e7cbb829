#!/usr/bin/env python3
"""The shared agent entered through Orvane_JVMPI, as the start-up library does
on a JVM that offers JVMPI: jvmpi_entry_host hands it a JavaVM whose GetEnv
answers JVMPI, and the companion client records what reaches it."""

import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(host, ovagent, work, name, refuse="0"):
    record = os.path.join(work, name + ".txt")
    log = os.path.join(work, name + ".log")
    settings = os.path.join(work, name + ".ovl")
    with open(settings, "w") as f:
        for key, value in (("-ov_function", "performance"), ("-ov_vm_interface", "jvmpi"),
                           ("-ov_client_record", record),
                           ("-ov_client_events", "hyla_register,jvm_init_done,thread_start,thread_end,jvm_shut_down"),
                           ("-ov_snapshot_dir", work), ("-ov_debug", "logfile(%s),init:3" % log)):
            f.write("%s=%s\n" % (key, value))
    env = dict(os.environ)
    env.pop("ORVANE_DEBUG", None)
    env["LD_LIBRARY_PATH"] = os.path.join(os.environ["OV_STAGE_DIR"], "bin")
    p = subprocess.run([host, settings, ovagent, refuse], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, timeout=120)
    lines = open(record).read().splitlines() if os.path.exists(record) else []
    text = open(log).read() if os.path.exists(log) else ""
    return p, p.stdout.splitlines(), [l for l in lines if l.startswith("event ")], text


def main():
    host, ovagent = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="agent_jvmpi_entry_")
    try:
        p, out, events, log = run(host, ovagent, work, "entry")
        check(p.returncode == 0 and "host done" in out, "the host ran: rc %d %s" % (p.returncode, p.stderr[-400:]))
        check("NotifyEvent installed" in out, "the entry installed its JVMPI event handler")
        check("locks replaced" in out, "the log lock was handed a JVMPI raw monitor")
        enabled = [int(l.split()[2]) for l in out if l.startswith("jvmpi EnableEvent ")]
        check(enabled == [47, 46, 33, 34, 42, 43], "the always-needed JVMPI events enabled: %r" % enabled)
        check(out.count("jvmpi RunGC") == 4 and "RunGC 4" in out,
              "the service table's RunGC collects through JVMPI, 4 times by default")
        check(events == ["event hyla_register env=set class=set depth=1", "event jvm_init_done depth=1",
                         "event thread_start name=entry worker depth=1", "event thread_end name=entry worker depth=1",
                         "event jvm_shut_down depth=1"], "each JVMPI event reached the client: %r" % events)
        check("init: Using JVM TLS\n" in log and "main record stored, 1 stored" in out,
              "the current thread's record lives in the JVMPI storage of its environment: %r" % out[-3:])
        check("init: Using JVM CPU timer\n" in log and "init: JVMPI_OnLoad() complete\n" in log,
              "the entry completed with the JVM's CPU timer")

        # A refused event ends the entry with its message; nothing is enabled after it.
        p, out, events, log = run(host, ovagent, work, "refused", refuse="42")
        check("Unsupported Java VM: lacks required JVMPI event." in p.stderr,
              "a refused JVMPI event is reported: %s" % p.stderr[-300:])
        check("jvmpi EnableEvent 43" not in out and "init: JVMPI_OnLoad() complete" not in log,
              "the entry stops at the refused event")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
