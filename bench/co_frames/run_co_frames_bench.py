#!/usr/bin/env python3
"""Frames per second and MB/s of the controller's message layer against Java's
DataOutputStream over a BufferedOutputStream, both writing the same frames into the same
validating Java sink on the local host.

    run_co_frames_bench.py <co_frames_bench> <classes dir> [--hits N] [--status N] [--rounds R]

Each writer runs R times per kind, after one warm-up run; the median run counts.
"""

import argparse
import statistics
import subprocess
import sys


def run_writer(command):
    p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=600)
    if p.returncode != 0:
        sys.exit("run_co_frames_bench: %s failed:\n%s" % (command[0], p.stderr))
    _, kind, frames, size, seconds = p.stdout.split()
    return int(frames), int(size), float(seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("classes")
    parser.add_argument("--hits", type=int, default=400, help="hit data frames per run")
    parser.add_argument("--status", type=int, default=200000, help="status frames per run")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    sink = subprocess.Popen(["java", "-cp", args.classes, "CoFramesBench", "sink"],
                            stdout=subprocess.PIPE, text=True)
    try:
        first = sink.stdout.readline().split()
        if len(first) != 2 or first[0] != "port":
            sys.exit("run_co_frames_bench: the sink did not start")
        port = first[1]
        java = ["java", "-cp", args.classes, "CoFramesBench", "write", port]
        ours = [args.bench, port]
        print("%-7s %-6s %10s %12s %10s" % ("frames", "writer", "frames", "frames/s", "MB/s"))
        for kind, frames in (("hits", args.hits), ("status", args.status)):
            rates = {}
            for name, command in (("ours", ours), ("java", java)):
                run_writer(command + [kind, str(max(1, frames // 10))])  # warm-up
                runs = [run_writer(command + [kind, str(frames)]) for _ in range(args.rounds)]
                seconds = statistics.median(r[2] for r in runs)
                count, size = runs[0][0], runs[0][1]
                rates[name] = (count / seconds, size / seconds / 1e6)
                print("%-7s %-6s %10d %12.0f %10.1f" % (kind, name, count, *rates[name]))
            print("%-7s ratio ours/java: %.2f (frames/s and MB/s alike)\n"
                  % (kind, rates["ours"][0] / rates["java"][0]))
    finally:
        sink.kill()
        sink.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
