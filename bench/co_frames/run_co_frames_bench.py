#!/usr/bin/env python3
"""Frames per second and MB/s of the controller's message layer against Java's
DataOutputStream over a BufferedOutputStream, both writing the same frames from the same
number of threads into the same validating Java sink on the local host; then the latency of
one frame on an idle link, against Java writing it with a flush.

    run_co_frames_bench.py <co_frames_bench> <classes dir> [--hits N] [--status N]
                           [--threads 1,4] [--latency N] [--rounds R]

Each writer runs R times per kind and thread count, after one warm-up run; the median run
counts. The latency row is the median over R runs of each run's median.
"""

import argparse
import os
import statistics
import subprocess
import sys


def run(command):
    p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=600)
    if p.returncode != 0:
        sys.exit("run_co_frames_bench: %s failed:\n%s" % (" ".join(command[:3]), p.stderr))
    return p.stdout.split()


def start_sink(classes, *mode):
    sink = subprocess.Popen(["java", "-cp", classes, "CoFramesBench", "sink", *mode],
                            stdout=subprocess.PIPE, text=True)
    first = sink.stdout.readline().split()
    if len(first) != 2 or first[0] != "port":
        sink.kill()
        sys.exit("run_co_frames_bench: the sink did not start")
    return sink, first[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("classes")
    parser.add_argument("--hits", type=int, default=400, help="hit data frames per run")
    parser.add_argument("--status", type=int, default=400000, help="status frames per run")
    parser.add_argument("--threads", default="1,4", help="sending threads, a list")
    parser.add_argument("--latency", type=int, default=2000, help="frames per latency run")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    threads = [int(t) for t in args.threads.split(",")]

    print("load average: %.1f %.1f %.1f on %d processors"
          % (*os.getloadavg(), os.cpu_count()))
    sink, port = start_sink(args.classes)
    echo, echo_port = start_sink(args.classes, "echo")
    try:
        java = ["java", "-cp", args.classes, "CoFramesBench"]
        print("%-7s %-7s %-6s %10s %12s %10s"
              % ("frames", "threads", "writer", "frames", "frames/s", "MB/s"))
        for kind, frames in (("hits", args.hits), ("status", args.status)):
            for n in threads:
                rates = {}
                for name, command in (("ours", [args.bench, port, kind]),
                                      ("java", java + ["write", port, kind])):
                    run(command + [str(max(n, frames // 10)), str(n)])  # warm-up
                    runs = [run(command + [str(frames), str(n)]) for _ in range(args.rounds)]
                    seconds = statistics.median(float(r[4]) for r in runs)
                    count, size = int(runs[0][2]), int(runs[0][3])
                    rates[name] = (count / seconds, size / seconds / 1e6)
                    print("%-7s %-7d %-6s %10d %12.0f %10.1f" % (kind, n, name, count, *rates[name]))
                print("%-7s %-7d ratio ours/java: %.2f (frames/s and MB/s alike)\n"
                      % (kind, n, rates["ours"][0] / rates["java"][0]))
        medians = {}
        for name, command in (("ours", [args.bench, echo_port, "latency"]),
                              ("java", java + ["latency", echo_port])):
            runs = [run(command + [str(args.latency)]) for _ in range(args.rounds)]
            medians[name] = (statistics.median(int(r[3]) for r in runs) / 1000,
                             statistics.median(int(r[4]) for r in runs) / 1000)
            print("latency %-6s one frame on an idle link until the sink has it: "
                  "median %.1f us, 90th percentile %.1f us" % (name, *medians[name]))
        print("latency ratio ours/java: %.2f (below 1: ours arrives sooner; Java flushes each frame)"
              % (medians["ours"][0] / medians["java"][0]))
    finally:
        for process in (sink, echo):
            process.kill()
            process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
