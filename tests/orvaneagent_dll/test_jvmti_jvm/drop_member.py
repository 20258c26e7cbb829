#!/usr/bin/env python3
"""Writes a copy of a Java source with one member declaration taken out.

usage: drop_member.py SOURCE OUTPUT DECLARATION

DECLARATION is the declaration's whole line, without its indentation. The
one-line doc comment right above it goes too. The declaration must occur
exactly once; otherwise nothing is written and the exit status is 1, so a
renamed member in the source breaks the build instead of silently giving an
unbroken copy.
"""
import os
import sys


def drop(text, declaration):
    lines = text.split("\n")
    found = [i for i, l in enumerate(lines) if l.strip() == declaration]
    if len(found) != 1:
        raise ValueError("%d lines declare %r, expected exactly 1" % (len(found), declaration))
    first = last = found[0]
    above = lines[first - 1].strip() if first > 0 else ""
    if above.startswith("/**") and above.endswith("*/"):
        first -= 1
    # Keep the blank lines even: drop the blank line the member stood after.
    if first > 0 and lines[first - 1].strip() == "":
        first -= 1
    return "\n".join(lines[:first] + lines[last + 1:])


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: drop_member.py SOURCE OUTPUT DECLARATION\n")
        return 2
    source, output, declaration = argv[1:]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    try:
        result = drop(text, declaration)
    except ValueError as e:
        sys.stderr.write("drop_member.py: %s: %s\n" % (source, e))
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
