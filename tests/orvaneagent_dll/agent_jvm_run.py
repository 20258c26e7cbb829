"""What the agent's real-JVM test scripts share: the check list, the work
folder of numbered settings files, and a main that runs one named group of
checks and exits with status 1 when any failed.

With OV_AGENT_TRACE set (a log setting such as "jvmti(func(all))") every run's
-ov_debug gets that setting too, in a log file of the work folder when the run
has none, so a group's workload runs under the trace layers; the group then
also checks that the trace wrote to a log."""

import argparse
import os
import shutil
import sys
import tempfile

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class Run:
    """One group's runs: the parsed arguments and a work folder in which each
    run gets the next numbered settings file."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.count = 0

    def settings(self, entries):
        self.count += 1
        path = os.path.join(self.work, "settings%d.ovl" % self.count)
        trace = os.environ.get("OV_AGENT_TRACE")
        if trace:
            entries = list(entries)
            debug = [i for i, (key, _) in enumerate(entries) if key == "-ov_debug"]
            if debug:
                entries[debug[-1]] = ("-ov_debug", entries[debug[-1]][1] + "," + trace)
            else:
                log = os.path.join(self.work, "trace%d.log" % self.count)
                entries.append(("-ov_debug", "logfile(%s),%s" % (log, trace)))
        with open(path, "w") as f:
            for key, value in entries:
                f.write("%s=%s\n" % (key, value))
        return path


def traced(work):
    """Whether a log file under the work folder holds a trace layer's line."""
    for root, _, files in os.walk(work):
        for name in files:
            if name.endswith(".log"):
                with open(os.path.join(root, name), errors="replace") as f:
                    if any(line.startswith(("jvmti: ", "jvmpi: ", "ovapi: ")) for line in f):
                        return True
    return False


def main(run_class, groups, prefix, options=("--dir", "--host")):
    """Runs the group named on the command line (one of GROUPS, a name to
    function map) in a fresh work folder named PREFIX..., removed afterwards;
    OPTIONS are the required options the group reads from run.args."""
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(groups))
    for option in options:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        groups[args.group](run_class(args, work))
        if os.environ.get("OV_AGENT_TRACE"):
            check(traced(work), "the trace layers wrote to a log of the group's runs")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
