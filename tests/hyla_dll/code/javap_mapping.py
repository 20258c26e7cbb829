#!/usr/bin/env python3
"""Instrumented methods as javap -c -v -p lists them, against a mapping of the
old pcs to the new that this script computes itself from the insertions alone.

    javap_mapping.py --javap JAVAP --plan PLAN --orig DIR --new DIR

PLAN lists, for each class and each of its methods with code in class-file
order, the bytes the instrumenting test inserted before instructions:
    class NAME
    method DESCRIPTOR initial=N length=L  (N: where jumps to pc 0 now land;
                                          L: the old code length)
    insert OLDPC BYTES
From these and the original listing alone the new pc of every old instruction
follows: the bytes inserted before it and before every earlier one, plus the
padding that each switch before it gains or loses at its new pc. A jump to an
old pc lands on the first byte inserted before the instruction there (pc 0:
the initial offset). The script checks that in the instrumented listing
- every old instruction stands at its new pc with the same mnemonic, and only
  pushes and invokestatic, as many bytes as were inserted, stand between;
- every branch and switch target is the mapped target;
- the Exception table's from, to and target are mapped targets;
- each LineNumberTable line starts at the new pc of its instruction;
- each LocalVariableTable and LocalVariableTypeTable range runs from the
  mapped target of its start to that of its end;
- each StackMapTable frame stands at the mapped target of its old offset, and
  each "uninitialized N" names the new pc of its new instruction;
- each type annotation of the code names the new pc of its instruction, and
  its local-variable ranges are mapped as above.
Exit status 0 when everything agrees.
"""

import argparse
import re
import sys

sys.dont_write_bytecode = True
from javap_lines import javap_lines  # noqa: E402

INSTRUCTION = re.compile(r"^(\d+): (\w+)\s*(.*)$")
CASE = re.compile(r"^(-?\d+|default): (\d+)$")
BRANCHES = {"ifeq", "ifne", "iflt", "ifge", "ifgt", "ifle", "if_icmpeq", "if_icmpne", "if_icmplt",
            "if_icmpge", "if_icmpgt", "if_icmple", "if_acmpeq", "if_acmpne", "goto", "jsr",
            "ifnull", "ifnonnull", "goto_w", "jsr_w"}
PUSHES = {"bipush", "sipush", "ldc", "ldc_w", "invokestatic"}
SECTIONS = {"Exception table:": "handlers", "LineNumberTable:": "lines",
            "LocalVariableTable:": "locals", "LocalVariableTypeTable:": "locals",
            "RuntimeVisibleTypeAnnotations:": "annotations",
            "RuntimeInvisibleTypeAnnotations:": "annotations"}


class Method:
    def __init__(self, descriptor):
        self.descriptor = descriptor
        self.code = []       # (pc, mnemonic, targets)
        self.handlers = []   # (from, to, target)
        self.lines = []      # (line, pc)
        self.locals = []     # (start, length)
        self.frames = []     # absolute offsets
        self.uninitialized = []
        self.annotations = []  # ("offset", pc) or ("range", start, length)


def parse(javap, files):
    """The methods with code of each file, in order."""
    classes = []
    methods = None
    descriptor = None
    m = None
    section = None
    switch = None
    frame = -1
    for line in javap_lines(javap, ["-c", "-v", "-p"], files):
        stripped = line.strip()
        indent = len(line) - len(line.lstrip(" "))
        if line.startswith("Classfile "):
            methods = []
            classes.append(methods)
            m = None
            continue
        if indent == 4 and stripped.startswith("descriptor: "):
            descriptor = stripped.split(" ", 1)[1]
            continue
        if indent == 4 and stripped == "Code:":
            m = Method(descriptor)
            methods.append(m)
            section = "code"
            frame = -1
            continue
        if m is None:
            continue
        if not stripped or indent < 6:
            m = None
            continue
        if switch is not None:
            c = CASE.match(stripped)
            if c:
                switch[2].append(int(c.group(2)))
            elif stripped == "}":
                m.code.append(tuple(switch))
                switch = None
            continue
        if indent == 6:
            if stripped.startswith("StackMapTable:"):
                section = "frames"
            else:
                section = SECTIONS.get(stripped, section)
            continue
        if section == "code":
            i = INSTRUCTION.match(stripped)
            if i:
                pc, mnemonic, rest = int(i.group(1)), i.group(2), i.group(3)
                if mnemonic.endswith("switch"):
                    switch = [pc, mnemonic, []]
                elif mnemonic in BRANCHES:
                    m.code.append((pc, mnemonic, [int(rest.split()[0])]))
                else:
                    m.code.append((pc, mnemonic, []))
        elif section == "handlers":
            f = stripped.split()
            if len(f) >= 3 and f[0].isdigit():
                m.handlers.append((int(f[0]), int(f[1]), int(f[2])))
        elif section == "lines":
            l = re.match(r"line (\d+): (\d+)", stripped)
            if l:
                m.lines.append((int(l.group(1)), int(l.group(2))))
        elif section == "locals":
            f = stripped.split()
            if len(f) >= 2 and f[0].isdigit():
                m.locals.append((int(f[0]), int(f[1])))
        elif section == "frames":
            t = re.match(r"frame_type = (\d+)", stripped)
            d = re.match(r"offset_delta = (\d+)", stripped)
            delta = None
            if t and int(t.group(1)) < 128:
                delta = int(t.group(1)) % 64  # the delta is in the frame type
            elif d:
                delta = int(d.group(1))
            if delta is not None:
                frame = delta if frame < 0 else frame + delta + 1
                m.frames.append(frame)
            for u in re.findall(r"uninitialized (\d+)", stripped):
                m.uninitialized.append(int(u))
        elif section == "annotations":
            for start, length in re.findall(r"start_pc=(\d+), length=(\d+)", stripped):
                m.annotations.append(("range", int(start), int(length)))
            o = re.search(r"\boffset=(\d+)", stripped)
            if o:
                m.annotations.append(("offset", int(o.group(1))))
    return classes


def read_plan(path):
    plan = []
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "class":
                plan.append((w[1], []))
            elif w[0] == "method":
                fields = dict(x.split("=") for x in w[2:])
                plan[-1][1].append({"descriptor": w[1], "initial": int(fields["initial"]),
                                    "length": int(fields["length"]), "insert": {}})
            elif w[0] == "insert":
                plan[-1][1][-1]["insert"][int(w[1])] = int(w[2])
    return plan


def mapping(old, method_plan):
    """new_pc: where each old instruction stands now; target: where a jump to
    each old pc (and to the old end of the code) lands now."""
    inserted = method_plan["insert"]
    new_pc, target = {}, {}
    shift = 0
    pcs = [c[0] for c in old.code] + [method_plan["length"]]
    for k, (pc, mnemonic, _) in enumerate(old.code):
        before = inserted.get(pc, 0)
        shift += before
        new_pc[pc] = pc + shift
        target[pc] = pc + shift - before
        if mnemonic.endswith("switch"):
            # The table starts at a multiple of four: the padding follows the pc.
            shift += (3 - new_pc[pc] % 4) - (3 - pc % 4)
    end = method_plan["length"]
    target[end] = end + shift
    target[0] = method_plan["initial"]
    return new_pc, target


def check_method(cls, k, old, new, method_plan):
    problems = []

    def say(text):
        problems.append("%s method %d %s: %s" % (cls, k, old.descriptor, text))

    if not (old.descriptor == new.descriptor == method_plan["descriptor"]):
        say("descriptors %s, %s, plan %s" % (old.descriptor, new.descriptor, method_plan["descriptor"]))
        return problems
    new_pc, target = mapping(old, method_plan)
    listed = {c[0]: c for c in new.code}
    for pc, mnemonic, targets in old.code:
        got = listed.get(new_pc[pc])
        if got is None or got[1] != mnemonic:
            say("old %d %s is not at new %d (there: %s)" % (pc, mnemonic, new_pc[pc], got))
            continue
        want = [target.get(t) for t in targets]
        if got[2] != want:
            say("old %d %s targets %s, want %s" % (pc, mnemonic, got[2], want))
        # What stands before it, after the previous old instruction, was inserted.
        first = 0 if pc == 0 else target[pc]
        gap = [c for c in new.code if first <= c[0] < new_pc[pc]]
        if new_pc[pc] - first != method_plan["insert"].get(pc, 0):
            say("at old %d: %d bytes before it, %d inserted"
                % (pc, new_pc[pc] - first, method_plan["insert"].get(pc, 0)))
        for c in gap:
            if c[1] not in PUSHES:
                say("at old %d an inserted %s" % (pc, c[1]))
    t = target.get
    want = [(t(s), t(e), t(h)) for s, e, h in old.handlers]
    if want != new.handlers:
        say("exception table %s, want %s" % (new.handlers, want))
    want = [(line, new_pc[pc]) for line, pc in old.lines]
    if want != new.lines:
        say("line table %s, want %s" % (new.lines, want))
    want = [(t(s), t(s + n) - t(s) if t(s + n) is not None else None) for s, n in old.locals]
    if want != new.locals:
        say("local variables %s, want %s" % (new.locals, want))
    want = [t(o) for o in old.frames]
    if want != new.frames:
        say("frames %s, want %s" % (new.frames, want))
    want = [new_pc.get(u) for u in old.uninitialized]
    if want != new.uninitialized:
        say("uninitialized %s, want %s" % (new.uninitialized, want))
    want = [("offset", new_pc.get(a[1])) if a[0] == "offset" else
            ("range", t(a[1]), t(a[1] + a[2]) - t(a[1])) for a in old.annotations]
    if want != new.annotations:
        say("type annotations %s, want %s" % (new.annotations, want))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--javap", required=True)
    p.add_argument("--plan", required=True)
    p.add_argument("--orig", required=True)
    p.add_argument("--new", required=True)
    a = p.parse_args()
    plan = read_plan(a.plan)
    old = parse(a.javap, ["%s/%s.class" % (a.orig, c) for c, _ in plan])
    new = parse(a.javap, ["%s/%s.class" % (a.new, c) for c, _ in plan])
    problems = []
    methods = positions = 0
    for (cls, method_plans), o, n in zip(plan, old, new):
        if not (len(method_plans) == len(o) == len(n)):
            problems.append("%s: %d planned methods, javap lists %d and %d"
                            % (cls, len(method_plans), len(o), len(n)))
            continue
        for k, (method_plan, om, nm) in enumerate(zip(method_plans, o, n)):
            methods += 1
            positions += len(om.code) + len(om.handlers) + len(om.lines) + len(om.locals) + \
                len(om.frames) + len(om.annotations)
            problems += check_method(cls, k, om, nm, method_plan)
    for line in problems[:40]:
        print(line)
    print("%d classes, %d methods, %d positions checked; %d disagree"
          % (len(plan), methods, positions, len(problems)))
    return 1 if problems or methods == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
