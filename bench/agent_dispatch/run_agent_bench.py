#!/usr/bin/env python3
"""Runs AgentBench in a JVM with the agent entered through the test host and the
minimal client listening to line_changed.

    run_agent_bench.py <host> <probe dir> <probe classes> <bench classes> <ovagent.jar> [calls]
"""

import os
import subprocess
import sys
import tempfile

host, probe_dir, classes, bench_classes, ovagent = sys.argv[1:6]
calls = sys.argv[6] if len(sys.argv) > 6 else "2000000"
with tempfile.TemporaryDirectory(prefix="agent_bench_") as work:
    settings = os.path.join(work, "bench.ovl")
    with open(settings, "w") as f:
        f.write("-ov_function=performance\n-ov_client_events=line_changed\n")
        f.write("-ov_snapshot_dir=%s\n" % work)
    # The agent binds the instrumentation class at VM start: it must be on the boot
    # class path.
    cmd = ["java", "-Xbootclasspath/a:" + ovagent, "-agentpath:%s=%s" % (host, settings),
           "-Djava.library.path=" + probe_dir,
           "-cp", classes + os.pathsep + bench_classes, "AgentBench", calls]
    sys.exit(subprocess.call(cmd))
