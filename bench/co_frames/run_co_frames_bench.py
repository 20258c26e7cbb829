#!/usr/bin/env python3
"""Frames per second and MB/s of the controller's message layer against Java's
DataOutputStream over a BufferedOutputStream, both writing the same frames from the same
number of threads into the same validating Java sink on the local host; then the latency of
one frame on an idle link, against Java writing it with a flush.

    run_co_frames_bench.py <co_frames_bench> <classes dir> [--hits N] [--status N]
                           [--threads 1,4] [--latency N] [--rounds R]

Each writer runs once untimed per kind and thread count, then the two take turns for R
rounds; the rates are the median rounds', the ratio the median of the rounds' ratios. The
status frames are also sent by ours with the layer's lock the bare sleeping lock that the
link lock puts its spin in front of ("bare"), in the same rounds. The latency rows
are the medians over R rounds of each round's median and 90th percentile.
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
    parser.add_argument("--status", type=int, default=2000000, help="status frames per run")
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
                commands = {"ours": [args.bench, port, kind],
                            "java": java + ["write", port, kind]}
                if kind == "status":
                    commands["bare"] = [args.bench, port, kind]
                for command in commands.values():
                    run(command + [str(max(n, frames // 10)), str(n)])  # warm-up
                # The writers take turns, so that all meet the same load on a shared
                # machine; each round gives a ratio.
                seconds = {name: [] for name in commands}
                for _ in range(args.rounds):
                    for name, command in commands.items():
                        r = run(command + [str(frames), str(n)] + (["bare"] if name == "bare" else []))
                        count, size = int(r[2]), int(r[3])
                        seconds[name].append(float(r[4]))
                for name in commands:
                    median = statistics.median(seconds[name])
                    print("%-7s %-7d %-6s %10d %12.0f %10.1f"
                          % (kind, n, name, count, count / median, size / median / 1e6))
                for name, label in (("ours", "ours/java"),
                                    ("bare", "ours with the bare sleeping lock, no spin in front/java")):
                    if name not in commands:
                        continue
                    ratios = [j / o for o, j in zip(seconds[name], seconds["java"])]
                    print("%-7s %-7d ratio %s: %.2f (median of %d rounds, from %.2f to %.2f)"
                          % (kind, n, label, statistics.median(ratios), len(ratios),
                             min(ratios), max(ratios)))
                print()
        commands = {"ours": [args.bench, echo_port, "latency"],
                    "java": java + ["latency", echo_port]}
        runs = {"ours": [], "java": []}
        for _ in range(args.rounds):
            for name, command in commands.items():
                runs[name].append(run(command + [str(args.latency)]))
        for name in commands:
            print("latency %-6s one frame on an idle link until the sink has it: "
                  "median %.1f us, 90th percentile %.1f us"
                  % (name, statistics.median(int(r[3]) for r in runs[name]) / 1000,
                     statistics.median(int(r[4]) for r in runs[name]) / 1000))
        ratios = [int(o[3]) / int(j[3]) for o, j in zip(runs["ours"], runs["java"])]
        print("latency ratio ours/java: %.2f (median of %d rounds; below 1: ours arrives sooner;"
              " Java flushes each frame)" % (statistics.median(ratios), len(ratios)))
    finally:
        for process in (sink, echo):
            process.kill()
            process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
