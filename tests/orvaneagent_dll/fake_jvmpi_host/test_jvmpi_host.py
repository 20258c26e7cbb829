#!/usr/bin/env python3
"""The JVMPI event source through the fake JVMPI host: the events the agent
enables, each JVMPI event turned into its agent event, a refused event
request, the collection window and the agent task thread. The host prints the
agent's requests ("jvmpi ...") and every agent event ("event N ...")."""

import re
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(host, classes, ovagent, events, refuse="0", task=None, mask=None):
    cmd = [host, classes, ovagent, events, refuse, task or "-"] + ([mask] if mask else [])
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    return p, p.stdout.splitlines()


def main():
    host, classes, ovagent = sys.argv[1:4]
    everything = "1,2,3,4,7,8,9,10,16,21,22,23"
    p, lines = run(host, classes, ovagent, everything)
    check(p.returncode == 0 and "host done" in lines, "the host ran: rc %d %s" % (p.returncode, p.stderr[-500:]))
    enabled = [int(l.split()[2]) for l in lines if l.startswith("jvmpi EnableEvent ")]
    check(enabled == [47, 46, 33, 34, 42, 43, 35, 60, 61, 4, 44], "events enabled in table order: %r" % enabled)
    events = [l for l in lines if l.startswith("event ")]
    kinds = [int(l.split()[1]) for l in events]
    check(kinds.count(7) == 1 and kinds.count(8) == 1, "a second JVM_INIT_DONE does nothing: %r" % kinds)
    check("event 7 env=set" in events, "hyla_register with the environment")
    check("flags true true" in lines, "the natives were registered on the real class and both flags set")
    check("event 10 line=4464" in events, "a registered native dispatches through the JVMPI agent")
    check("event 23 name=fake worker group=main parent=main object=4660" in events,
          "thread_start with the JVM's names and thread object")
    check(events.count("event 22 name=fake worker group=main parent=main object=4660") == 1
          and kinds.count(22) == 1 + 8,
          "thread_end once for the recorded thread, nothing for an unknown one")
    crowd = [l for l in events if " name=crowd " in l]
    check(all(crowd.count("event %d name=crowd %d group=main parent=main object=4660" % (kind, t)) == 1
              for kind in (23, 22) for t in range(8)) and len(crowd) == 16,
          "eight threads sending at once: each thread's start and end once: %r" % crowd)
    check(sum(1 for l in events if l.startswith("event 21 ") and l.endswith(" size=8")) == 8 * 200,
          "and every one of their allocations")
    check("crowd classes 0 lock0=0" in lines, "their class loads and unloads even out, lock 0 free")
    check(lines.count("classes 1") == 1 and lines.count("classes 0") == 1,
          "class loads and unloads keep the count, never below zero: %r" % [l for l in lines if l.startswith("classes")])
    check("event 21 object=119 arena=2 array=8 size=24" in events, "object_alloc with the JVM's figures")
    check("event 4 lock0=1" in events and "in collection lock0=1" in lines and "event 3 lock0=1" in events
          and "after collection lock0=0" in lines, "agent lock 0 is held from gc_start to gc_finish only")
    check("event 2" in events, "data_dump_request")
    check("event 16 requested dump=monitors" in events, "a requested monitor dump with its text")
    check(kinds[-1:] == [9], "jvm_shut_down last")

    # A listener of gc_start alone: both collection events are enabled, only
    # gc_start is sent, and agent lock 0 is released at the finish.
    p, lines = run(host, classes, ovagent, "4")
    enabled = [int(l.split()[2]) for l in lines if l.startswith("jvmpi EnableEvent ")]
    check(60 in enabled and 61 in enabled, "gc_start alone enables both collection events: %r" % enabled)
    check("after collection lock0=0" in lines and "host done" in lines, "and never leaves agent lock 0 held")
    check([l for l in lines if l.startswith("event ")] == ["event 4 lock0=1"], "only gc_start is sent")

    # A mask without the native bits (0x48): nothing bound, both flags left
    # false, hyla_register still sent.
    p, lines = run(host, classes, ovagent, "7,10", mask="0x03")
    check("flags false false" in lines and "host done" in lines, "mask 0x03 binds nothing and sets no flag")
    check([l for l in lines if l.startswith("event ")] == ["event 7 env=set"], "mask 0x03 still sends hyla_register")

    # A refused event request fails the enabling.
    p, lines = run(host, classes, ovagent, everything, refuse="60")
    check(p.returncode == 3 and "enable failed" in lines and "jvmpi EnableEvent 61" not in lines,
          "a refused EnableEvent fails the step at that event: rc %d" % p.returncode)

    # The agent task thread of -ov_vm_task.
    p, lines = run(host, classes, ovagent, "8", task="JvmpiProgram.task")
    check("jvmpi CreateSystemThread Orvane Thread: Agent Task 5" in lines,
          "the task thread is asked for with its name and priority")
    check("task ran on Orvane Thread: Agent Task" in lines, "the task method ran on it: %r" % lines[-4:])
    p, lines = run(host, classes, ovagent, "8", task="JvmpiProgram.missing")
    check(p.returncode == 2 and "Unable to find agent task method JvmpiProgram.missing()" in p.stderr,
          "a missing task method ends the process with status 2: rc %d %s" % (p.returncode, p.stderr[-300:]))
    p, lines = run(host, classes, ovagent, "8", task="NoDot")
    check(p.returncode == 0 and "host done" in lines, "a task without a dot ends quietly")

    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
