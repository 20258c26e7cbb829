"""What the agent's real-JVM test scripts share: the check list, the work
folder of numbered settings files, and a main that runs one named group of
checks and exits with status 1 when any failed."""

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
        with open(path, "w") as f:
            for key, value in entries:
                f.write("%s=%s\n" % (key, value))
        return path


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
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
