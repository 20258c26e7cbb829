#!/usr/bin/env python3
"""Instruction decoding of the class-file library against javap -c.

    javap_decode.py --tool DUMP --javap JAVAP --tree TREE --work DIR [--shard I --shards N]
                    [--decode-only]

Takes every N-th class file of TREE (those whose position in the sorted list is
I modulo N), has the library decode every method (DUMP, the hyla_decode_dump
program) and javap -c -p list the same classes, brings javap's listing to the
program's form and compares them instruction by instruction: pc, mnemonic,
operands, branch targets, and the switches' defaults, values and targets.
javap joins a wide prefix and the instruction it widens ("iinc_w"); they are
split again here. Exit status 0 when every method agrees. With --decode-only
javap is not run: the library must only decode every class without refusing one
(for the sanitizer build, where the comparison would repeat the plain build's).
"""

import argparse
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
from javap_lines import javap_lines  # noqa: E402

WIDENABLE = {"iload", "lload", "fload", "dload", "aload", "istore", "lstore", "fstore", "dstore",
             "astore", "iinc", "ret"}
NEWARRAY = {"boolean": 4, "char": 5, "float": 6, "double": 7, "byte": 8, "short": 9, "int": 10,
            "long": 11}
INSTRUCTION = re.compile(r"^\s+(\d+): (\w+)\s*(.*)$")
CASE = re.compile(r"^\s+(-?\d+|default): (\d+)$")
CLASS_START = re.compile(r"^\S.*\{$")


def operands(mnemonic, rest):
    rest = rest.split("//", 1)[0].strip()
    if rest.endswith("{"):
        return []
    if mnemonic == "newarray":
        return [str(NEWARRAY[rest])]
    return [t for t in rest.replace("#", " ").replace(",", " ").split()]


def javap_listing(javap, tree, files):
    """For each file (relative to tree), in order: a list of methods, each a list
    of lines. One javap for all of them, so its start-up and warm-up count once."""
    classes = []
    methods = None
    code = None
    switch = None
    for line in javap_lines(javap, ["-c", "-p"], files, cwd=tree):
        if switch is not None:
            m = CASE.match(line)
            if m:
                if m.group(1) == "default":
                    switch[1] = "default:" + m.group(2)
                else:
                    switch[2].append(m.group(1) + ":" + m.group(2))
                continue
            if line.strip() == "}":
                code.append(" ".join([switch[0], switch[1]] + switch[2]))
                switch = None
                continue
            sys.exit("unexpected line in a switch: " + line)
        if CLASS_START.match(line):
            methods = []
            classes.append(methods)
            code = None
            continue
        if line == "}":
            code = None
            continue
        if line.strip() == "Code:":
            code = []
            methods.append(code)
            continue
        if code is None:
            continue
        m = INSTRUCTION.match(line)
        if not m:
            # The method's exception table, or its end.
            code = None
            continue
        pc, mnemonic, rest = int(m.group(1)), m.group(2), m.group(3)
        if mnemonic.endswith("switch"):
            switch = ["%d %s" % (pc, mnemonic), None, []]
            continue
        if mnemonic.endswith("_w") and mnemonic[:-2] in WIDENABLE:
            code.append("%d wide" % pc)
            pc, mnemonic = pc + 1, mnemonic[:-2]
        code.append(" ".join(["%d %s" % (pc, mnemonic)] + operands(mnemonic, rest)))
    return classes


def library_listing(tool, files, work, shard):
    listfile = os.path.join(work, "classes-%d.txt" % shard)
    dump = os.path.join(work, "decoded-%d.txt" % shard)
    with open(listfile, "w") as f:
        f.write("\n".join(files) + "\n")
    status = subprocess.run([tool, listfile, dump]).returncode
    classes = {}
    current = None
    refused = []
    with open(dump) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("class "):
                _, path, _count = line.rsplit(" ", 2)
                current = []
                classes[path] = current
                continue
            if line.startswith("refused "):
                refused.append(line[len("refused "):])
                continue
            if line == "method":
                current.append([])
                continue
            current[-1].append(line)
    return classes, refused, status


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--javap", required=True)
    p.add_argument("--tree", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shard", type=int, default=0)
    p.add_argument("--shards", type=int, default=1)
    p.add_argument("--decode-only", action="store_true")
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    files = []
    for root, dirs, names in os.walk(a.tree):
        dirs.sort()
        for n in sorted(names):
            if n.endswith(".class"):
                files.append(os.path.join(root, n))
    files = [f for i, f in enumerate(files) if i % a.shards == a.shard]
    if not files:
        sys.exit("no class files under " + a.tree)
    decoded, refused, status = library_listing(a.tool, files, a.work, a.shard)
    problems = ["the library refused " + r for r in refused]
    if a.decode_only:
        for line in problems[:30]:
            print(line)
        print("%d classes decoded; %d refused" % (len(files), len(refused)))
        return 1 if problems or status != 0 else 0
    methods = instructions = 0
    listed = javap_listing(a.javap, a.tree, [os.path.relpath(f, a.tree) for f in files])
    if len(listed) != len(files):
        sys.exit("javap listed %d classes for %d files" % (len(listed), len(files)))
    for path, theirs in zip(files, listed):
        ours = decoded.get(path)
        if ours is None:
            continue
        if len(ours) != len(theirs):
            problems.append("%s: %d methods with code, javap lists %d"
                            % (path, len(ours), len(theirs)))
            continue
        for k, (a_code, b_code) in enumerate(zip(ours, theirs)):
            methods += 1
            instructions += len(b_code)
            if a_code != b_code:
                for x, y in zip(a_code + [""] * len(b_code), b_code + [""] * len(a_code)):
                    if x != y:
                        problems.append("%s method %d: library %r, javap %r" % (path, k, x, y))
                        break
    for line in problems[:30]:
        print(line)
    print("%d classes, %d methods, %d instructions compared; %d disagree"
          % (len(files), methods, instructions, len(problems)))
    return 1 if problems or status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
