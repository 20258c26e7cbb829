#!/usr/bin/env python3
"""A stand-in `java` for the launcher's tests.

Copied into a test's own folder as `java`, it reads `fake_java.json` beside itself:

    {"properties": {name: value, ...},    what the agent probe reports
     "flavors": {argument: {name: value}}, other answers when the probe's arguments
                                          hold that argument (a retest's flavor)
     "probe_exit": n, "nop_exit": n,      the probes' exit statuses (default 0)
     "exit": n,                           the status of a launch (default 0)
     "wait": true,                        a launch waits for SIGINT or SIGTERM and
                                          ends with 100 + the signal's number
     "kill": n,                           a launch ends by its own signal n
     "unexec_after_probe": true,          the agent probe takes this file's execute
                                          right away, so the launch cannot start it
     "record": path}                      where each run is recorded

It answers the simple probe (com.vrel.orvane.ovrun.OVNop) and the agent probe
(com.vrel.orvane.ovrun.OVJavaVM <token> <file> <kind> <home>: it writes the token line
and a name and a value line for each property asked for that it knows, escaped as the
real probe does). Anything else is a launch. Every run appends one JSON line to the
record: its kind, its arguments as hex bytes, its environment as hex bytes, and for a
launch the bytes of the settings file named by -agentpath:...=<file> or ORVANE_OVL.
"""

import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(sys.argv[0]))


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def hexes(items):
    return [os.fsencode(item).hex() for item in items]


def settings_path(argv):
    for argument in argv[1:]:
        if argument.startswith("-agentpath:") and "=" in argument:
            return argument.split("=", 1)[1]
    return os.environ.get("ORVANE_OVL")


def main():
    with open(os.path.join(HERE, "fake_java.json")) as f:
        config = json.load(f)
    argv = sys.argv
    record = {"argv": hexes(argv),
              "env": {os.fsencode(k).hex(): os.fsencode(v).hex() for k, v in os.environ.items()}}
    status = 0
    if "com.vrel.orvane.ovrun.OVNop" in argv:
        record["kind"] = "nop"
        status = config.get("nop_exit", 0)
    elif "com.vrel.orvane.ovrun.OVJavaVM" in argv:
        record["kind"] = "probe"
        at = argv.index("com.vrel.orvane.ovrun.OVJavaVM")
        token, result = argv[at + 1], argv[at + 2]
        properties = dict(config.get("properties", {}))
        for flavor, answers in config.get("flavors", {}).items():
            if flavor in argv:
                properties = dict(answers)
        with open(result, encoding="utf-8") as f:
            names = [line for line in f.read().split("\n") if line]
        record["asked"] = names
        lines = [token]
        for name in names:
            if name in properties:
                lines += [escape(name), escape(properties[name])]
        with open(result, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        status = config.get("probe_exit", 0)
        if config.get("unexec_after_probe"):
            os.chmod(os.path.abspath(argv[0]), 0o644)
    else:
        record["kind"] = "launch"
        path = settings_path(argv)
        if path is not None and os.path.exists(path):
            with open(path, "rb") as f:
                record["settings"] = f.read().hex()
            record["settings_mode"] = oct(os.stat(path).st_mode & 0o777)
        status = config.get("exit", 0)
    if record["kind"] == "launch" and config.get("wait"):
        got = []
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, lambda n, frame: got.append(n))
        with open(config["record"], "a") as f:
            f.write(json.dumps(dict(record, kind="waiting")) + "\n")
        deadline = time.time() + 60
        while not got and time.time() < deadline:
            time.sleep(0.02)
        record["signal"] = got[0] if got else None
        status = 100 + got[0] if got else 99
    with open(config["record"], "a") as f:
        f.write(json.dumps(record) + "\n")
    if record["kind"] == "launch" and config.get("kill"):
        os.kill(os.getpid(), config["kill"])
    return status


if __name__ == "__main__":
    sys.exit(main())
