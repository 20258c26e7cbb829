"""javap's listing of class files as lines, for the judges that compare the
class-file library with it."""

import subprocess
import sys


def javap_lines(javap, options, files, cwd=None):
    """The lines javap prints for the files, all in one run (its start-up and
    warm-up count once); a failed javap ends the judge. Only a line feed ends a
    line: string constants in javap's comments may hold other line separators."""
    out = subprocess.run([javap] + options + files, stdout=subprocess.PIPE, cwd=cwd,
                         stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
    if out.returncode != 0:
        sys.exit("javap failed: " + out.stderr[:2000])
    return out.stdout.split("\n")
