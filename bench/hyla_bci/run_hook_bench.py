#!/usr/bin/env python3
"""The time the profiler's class-load hook adds per class while DemoApp starts under the
engine with the client rewriting classes (-ov_client_bci=methods): the main job
(run_demo.py) is run a few times and the client's record line "bci startup ..." (the
hook's CPU time over every class that loaded up to jvm_init_done, the JDK's own ones,
which the hook parses and leaves, included) and "bci end ..." are read.

    run_hook_bench.py RUN_DEMO STAGE CLASSES WORK [RUNS]
"""

import os
import re
import subprocess
import sys


def stats(line):
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", line)}


def main():
    run_demo, stage, classes, work = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    best = None
    for k in range(runs):
        folder = os.path.join(work, "run%d" % k)
        p = subprocess.run([sys.executable, run_demo, "--home", stage, "--classes", classes,
                            "--work", folder, "1"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           universal_newlines=True)
        if p.returncode != 0:
            sys.exit("the main job failed:\n" + p.stdout[-3000:])
        with open(os.path.join(folder, "client-record.txt")) as f:
            record = f.read().splitlines()
        startup = stats(next(l for l in record if l.startswith("bci startup ")))
        end = stats(next(l for l in record if l.startswith("bci end ")))
        per_class = startup["hook_ns"] / max(startup["classes"], 1) / 1000.0
        print("run %d: start-up: %d classes through the hook, %d rewritten, %.1f us each; "
              "whole run: %d classes, %d rewritten, %.1f us each"
              % (k, startup["classes"], startup["rewritten"], per_class, end["classes"],
                 end["rewritten"], end["hook_ns"] / max(end["classes"], 1) / 1000.0))
        if best is None or per_class < best:
            best = per_class
    print("class-load hook time per class during start-up (best of %d): %.1f us" % (runs, best))


if __name__ == "__main__":
    main()
