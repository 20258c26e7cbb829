#!/usr/bin/env python3
"""A stand-in Connection Manager for the start-up library's tests.

The start-up library runs it as the Connection Manager's Java executable
(-ov_cm_java), so it sees the whole command line. It appends one JSON record to
the file named by ORVANE_FAKE_CM_RECORD: its arguments, its parent's pid, the
connection file's contents when it started, which variables it inherited, and
its ignored and blocked signals. Then, by ORVANE_FAKE_CM_MODE:
  complete (default)  write the connection file with Connection.File.End=true
                      last, and stay until the parent process is gone;
  complete-until:<f>  write it so, and exit with status 0 once the file <f> exists
                      (a Connection Manager that is gone after the start-up);
  exit:<n>            write the file without the end key and exit with status n.
The file's Agent.Port is ORVANE_FAKE_CM_AGENT_PORT (default 1); nothing listens there.
"""

import json
import os
import sys
import time


def signal_masks():
    masks = {}
    with open("/proc/self/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("SigIgn", "SigBlk"):
                masks[key] = int(value.strip(), 16)
    return masks


def main():
    args = sys.argv[:]
    path = None
    for arg in args:
        if arg.startswith("-ov_connection_file="):
            path = arg[len("-ov_connection_file="):]
    initial = None
    if path is not None and os.path.exists(path):
        with open(path) as existing:
            initial = existing.read()
    record = {
        "argv": args,
        "ppid": os.getppid(),
        "initial": initial,
        "inherited": sorted(name for name in ("ORVANE_OVL", "ORVANE_ENGINE_OPTIONS")
                            if name in os.environ),
        "signals": signal_masks(),
    }
    with open(os.environ["ORVANE_FAKE_CM_RECORD"], "a") as out:
        out.write(json.dumps(record) + "\n")

    mode = os.environ.get("ORVANE_FAKE_CM_MODE", "complete")
    if path is None:
        return 1
    agent_port = os.environ.get("ORVANE_FAKE_CM_AGENT_PORT", "1")
    with open(path, "w") as conn:
        conn.write("Agent.Port=%s\nClient.Port=127.0.0.1:2\n" % agent_port)
        if mode == "complete" or mode.startswith("complete-until:"):
            conn.write("Connection.File.End=true\n")
    if mode.startswith("exit:"):
        return int(mode[len("exit:"):])
    if mode.startswith("complete-until:"):
        flag = mode[len("complete-until:"):]
        for _ in range(1200):
            if os.path.exists(flag):
                return 0
            time.sleep(0.05)
        return 0

    # Beside the JVM until it ends; a bound only so that a stray copy never lingers.
    parent = os.getppid()
    for _ in range(1200):
        if os.getppid() != parent:
            break
        time.sleep(0.05)
    return 0


if __name__ == "__main__":
    sys.exit(main())
