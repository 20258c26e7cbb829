"""cm.jar's transcript as its readers outside take it: the records once the Connection
Manager has ended. It reads the engine's last frames and the end of the link after the JVM
is gone, records that its connection file is complete only after the engine may have read
it, and ends by itself when its parent (the JVM) is gone, with its "exit" record last."""

import os
import time


def process_alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def final_records(path):
    """The transcript's records once the Connection Manager whose first record is
    "cm <pid>" has written its "exit" record or has ended; [] without a transcript."""
    while True:
        records = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                records = f.read().splitlines()
        pids = [int(r.split()[1]) for r in records[:1] if r.startswith("cm ")]
        if any(r.startswith("exit ") for r in records) or not (pids and process_alive(pids[0])):
            return records
        time.sleep(0.05)
