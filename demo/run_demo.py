#!/usr/bin/env python3
"""The main job: DemoApp analysed by the engine in a real JVM, started by the launcher.

    run_demo.py --home <product tree> --classes <DemoApp classes> [--work <dir>] [rounds]

It writes a Connection Manager script into the work folder (a new temporary one unless
--work is given) and runs

    <home>/bin/ovlauncher -ov_function=performance -ov_cm_java_option=... \
        -ov_snapshot_dir=<work>/snapshots -cp <classes> DemoApp <rounds>

The launcher finds the java on PATH, validates it against the catalogue, writes the
settings file and starts the JVM with the engine; the companion Connection Manager is
scripted to start a use case, take a snapshot and finish it. Then it prints the
Connection Manager's transcript, where the snapshots went and the launcher's exit status.
The profiler rewrites DemoApp as it loads (-ov_client_bci=methods), so its record holds
how often each of DemoApp's methods ran; those counts are printed too.
Exit status 0 when the launcher ended with 0 and every requested snapshot was announced;
1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# cm.jar's transcript reader lives beside the companion; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "companions", "cm"))
from cm_transcript import final_records  # noqa: E402

# Each request waits for the engine's answer to the one before it: the program's
# announcement (300) once the link is up, the use case's status (301), the snapshot
# announcement (260).
SCRIPT = """# The main job's requests: each is sent once its event has happened.
strict
start after 300
snapshot after 301
finish after 260
"""


def unescape(text):
    """Undoes the transcript's escaping of a quoted text: \\\\, \\" and \\xHH."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1:i + 2] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif text[i] == "\\":
            out += text[i + 1:i + 2].encode()
            i += 2
        else:
            out += text[i].encode()
            i += 1
    return out.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser(description="Runs DemoApp under the engine.")
    parser.add_argument("--home", required=True, help="the product tree (bin/, lib/)")
    parser.add_argument("--classes", required=True, help="the folder holding DemoApp.class")
    parser.add_argument("--work", help="the folder for the run's files (kept)")
    parser.add_argument("rounds", nargs="?", default="20", help="DemoApp's rounds of work")
    args = parser.parse_args()

    home = os.path.abspath(args.home)
    for need in ("bin/ovlauncher", "bin/liborvane.so", "lib/ovagent.jar", "lib/cm.jar",
                 "lib/ovrun.jar"):
        if not os.path.exists(os.path.join(home, need)):
            sys.exit("run_demo: %s is missing: build the product tree first" % os.path.join(home, need))
    if not os.path.exists(os.path.join(args.classes, "DemoApp.class")):
        sys.exit("run_demo: no DemoApp.class in %s" % args.classes)
    java = shutil.which("java")
    if java is None:
        sys.exit("run_demo: no java on PATH")

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="orvane-demo-")
    os.makedirs(work, exist_ok=True)
    transcript = os.path.join(work, "transcript.txt")
    record = os.path.join(work, "client-record.txt")
    script = os.path.join(work, "cm-script.txt")
    snapshots = os.path.join(work, "snapshots")
    os.makedirs(snapshots, exist_ok=True)
    for old in (transcript, record):
        if os.path.exists(old):
            os.remove(old)
    with open(script, "w") as f:
        f.write(SCRIPT)
    # The Connection Manager's Java options are one text split at white space outside
    # quotes: each path is quoted, so a quote inside one could not be told apart.
    if '"' in work:
        sys.exit("run_demo: the work folder's name may not contain a double quote: " + work)
    env = dict(os.environ)
    env.pop("ORVANE_DEBUG", None)
    env.pop("JDK_JAVA_OPTIONS", None)
    command = [os.path.join(home, "bin", "ovlauncher"), "-ov_function=performance",
               "-ov_cm_java=" + java,
               '-ov_cm_java_option="-Dorvane.cm.transcript=%s" "-Dorvane.cm.script=%s"'
               % (transcript, script),
               "-ov_snapshot_dir=" + snapshots, "-ov_client_record=" + record,
               "-ov_client_bci=methods",
               "-cp", args.classes, "DemoApp", args.rounds]
    print("run_demo: " + " ".join(command))
    sys.stdout.flush()
    try:
        launcher = subprocess.run(command, env=env, timeout=300)
    except subprocess.TimeoutExpired:
        sys.exit("run_demo: the launcher did not end within 300 seconds")

    print("\nrun_demo: the Connection Manager's transcript (%s):" % transcript)
    records = final_records(transcript)
    for r in records:
        print("  " + r)
    announced = [r for r in records if r.startswith("frame 260 ")]
    print("\nrun_demo: ovlauncher ended with status %d" % launcher.returncode)
    for r in announced:
        m = re.search(r'number=(\d+) path="((?:[^"\\]|\\.)*)"', r)
        if m:
            print("run_demo: snapshot %s went to %s" % (m.group(1), unescape(m.group(2))))
    # The counts the client wrote when the JVM shut down: the calls of each rewritten method.
    client_lines = []
    if os.path.exists(record):
        with open(record, encoding="utf-8") as f:
            client_lines = f.read().splitlines()
    end = max([i for i, l in enumerate(client_lines) if l.startswith("bci end ")], default=None)
    calls = {}
    if end is not None:
        print("\nrun_demo: " + client_lines[end])
        for l in client_lines[end + 1:]:
            w = l.split()
            if w[0] == "calls":
                calls[w[1]] = (int(w[2]), int(w[3]))
        for name, (entries, exits) in sorted(calls.items()):
            print("run_demo: %s called %d times, returned %d times" % (name, entries, exits))
    problems = []
    if calls.get("DemoApp.primesBelow(I)I", (0, 0))[0] != int(args.rounds):
        problems.append("DemoApp.primesBelow(I)I was not counted once a round: %r" % (calls,))
    if launcher.returncode != 0:
        problems.append("ovlauncher ended with status %d" % launcher.returncode)
    if len(announced) < 2:
        problems.append("%d of 2 snapshots announced (the snapshot and the use case's finish)"
                        % len(announced))
    if not records or records[-1] != "exit 0 engine":
        problems.append("the Connection Manager did not end with the engine's connection")
    for p in problems:
        print("run_demo: FAILED: " + p)
    if problems:
        print("run_demo: the client's record of events is in " + record)
    print("run_demo: the run's files are in " + work)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
