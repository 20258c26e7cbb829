#!/usr/bin/env python3
"""Runs NativesBench in its three modes with 1, 8 and 16 threads (one JVM a
mode, the thread counts taking turns in it) and prints the ratios: the agent's
method natives with a listening client over an empty static native, and over
the JVM's own method entry and exit events; and the cost of a round with 8 and
16 threads over the cost with one.

usage: run_natives_bench.py HOST BENCH_DIR OVAGENT_JAR [ROUNDS]"""

import os
import re
import subprocess
import sys
import tempfile


COUNTS = ("1", "8", "16")


def run(cmd, env):
    """By thread count: the wall time and the processor time per thread of a loop round."""
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    found = {m.group(1): (float(m.group(2)), float(m.group(3))) for m in
             re.finditer(r"threads ([0-9]+) ns/round ([0-9.]+) cpu ns/round ([0-9.]+)", p.stdout)}
    if p.returncode != 0 or sorted(found) != sorted(COUNTS):
        sys.exit("benchmark run failed: %s\n%s%s" % (" ".join(cmd), p.stdout, p.stderr))
    return found


def main():
    host, bench, ovagent = sys.argv[1:4]
    rounds = sys.argv[4] if len(sys.argv) > 4 else "2000000"
    stage_bin = os.path.join(os.path.dirname(os.path.dirname(ovagent)), "bin")
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = stage_bin
    with tempfile.TemporaryDirectory(prefix="natives_bench_") as work:
        settings = os.path.join(work, "bench.ovl")
        with open(settings, "w") as f:
            f.write("-ov_function=performance\n-ov_client_events=method_entry,method_exit\n"
                    "-ov_snapshot_dir=%s\n" % work)
        base = ["java", "-Xbootclasspath/a:" + ovagent, "-Djava.library.path=" + bench,
                "-cp", os.pathsep.join([bench, ovagent])]
        agentlib = os.path.join(bench, "libnativesbench.so")
        # One JVM per mode, every thread count in it.
        counts = ",".join(COUNTS)
        all_natives = run(base[:1] + ["-agentpath:%s=%s" % (host, settings)] + base[1:] +
                         ["NativesBench", "natives", counts, rounds], env)
        all_empty = run(base + ["NativesBench", "empty", counts, rounds], env)
        all_jvmti = run(base[:1] + ["-agentpath:" + agentlib] + base[1:] +
                       ["NativesBench", "jvmti", counts, rounds], env)
        single = (all_natives["1"], all_empty["1"])
        for threads in COUNTS:
            natives, empty, jvmti = all_natives[threads], all_empty[threads], all_jvmti[threads]
            print("threads %s: natives %.2f ns, empty native %.2f ns, JVMTI events %.2f ns per round"
                  % (threads, natives[0], empty[0], jvmti[0]))
            print("threads %s: ratio natives / empty native %.2f, natives / JVMTI events %.2f"
                  % (threads, natives[0] / empty[0], natives[0] / jvmti[0]))
            if threads != "1":
                # The cost of a round with many threads against the cost with one; the
                # empty native's own figure shows what the machine itself adds.
                print("threads %s: scaling natives %.2f, empty native %.2f"
                      % (threads, natives[0] / single[0][0], empty[0] / single[1][0]))
            # The same by the processor time of a round on each thread, which
            # other work on the machine does not lengthen.
            print("threads %s: per thread natives %.2f, empty native %.2f, JVMTI events %.2f "
                  "processor ns per round" % (threads, natives[1], empty[1], jvmti[1]))
            if threads != "1":
                print("threads %s: processor-time scaling natives %.2f, empty native %.2f"
                      % (threads, natives[1] / single[0][1], empty[1] / single[1][1]))


if __name__ == "__main__":
    main()
