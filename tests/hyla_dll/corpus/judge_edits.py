#!/usr/bin/env python3
"""Judges real classes that the library edited and wrote back.

Each edited class got, in this order: a Methodref found or added for
org/example/Probe.hit:(I)V, an Integer constant 0x1234567, a String constant
"ov-added-text", a public static final int field ovAddedField, a public static
method ovAddedMethod()V whose Code attribute holds a single return, and a class
attribute OvAdded holding the four bytes 1 2 3 4.

The written class must hold the original pool unchanged with every new entry
after it (each well-formed, each index pointing at an entry of the right
kind), the indexes the library returned must resolve to what was asked, and
everything else must be the original as the library writes it (SourceFile,
ConstantValue and Code in front of their lists) with the additions at the end.

Usage: judge_edits.py ORIG_DIR NEW_DIR MANIFEST
  MANIFEST lines: FILE METHODREF_INDEX INTEGER_INDEX STRING_INDEX
"""

import os
import sys

import classfile as cfm

# For each tag, the tags its pool-index fields must point at.
INDEX_KINDS = {
    cfm.CLASS: ((cfm.UTF8,),),
    cfm.STRING: ((cfm.UTF8,),),
    cfm.NAME_AND_TYPE: ((cfm.UTF8,), (cfm.UTF8,)),
    cfm.METHODREF: ((cfm.CLASS,), (cfm.NAME_AND_TYPE,)),
}

ACC_PUBLIC_STATIC = 0x0009
ACC_PUBLIC_STATIC_FINAL = 0x0019


def text(cf, index):
    t = cf.utf8(index)
    if t is None:
        raise AssertionError("#%d is no Utf8 entry" % index)
    return t.decode("utf-8", "replace")


def entry(cf, index, tag):
    e = cf.pool[index] if 0 < index < len(cf.pool) else None
    if e is None or e.tag != tag:
        raise AssertionError("#%d is not an entry of tag %d: %r" % (index, tag, e))
    return e


def methodref(cf, index):
    ref = entry(cf, index, cfm.METHODREF)
    cls = entry(cf, ref.values[0], cfm.CLASS)
    nat = entry(cf, ref.values[1], cfm.NAME_AND_TYPE)
    return text(cf, cls.values[0]), text(cf, nat.values[0]), text(cf, nat.values[1])


def judge(a, b, ref_index, int_index, str_index):
    if (a.minor, a.major) != (b.minor, b.major):
        return "version differs"
    n = len(a.pool)
    if b.pool[:n] != a.pool:
        return "the original pool entries changed"
    for i in range(n, len(b.pool)):
        e = b.pool[i]
        for kinds, value in zip(INDEX_KINDS.get(e.tag if e else 0, ()), e.values if e else ()):
            if not (0 < value < len(b.pool)) or b.pool[value] is None or \
                    b.pool[value].tag not in kinds:
                return "new entry #%d (tag %d) points at #%d" % (i, e.tag, value)
    if methodref(b, ref_index) != ("org/example/Probe", "hit", "(I)V"):
        return "#%d is %r" % (ref_index, methodref(b, ref_index))
    if entry(b, int_index, cfm.INTEGER).values != (0x1234567,):
        return "#%d is not the Integer 0x1234567" % int_index
    if text(b, entry(b, str_index, cfm.STRING).values[0]) != "ov-added-text":
        return "#%d is not the String ov-added-text" % str_index
    if (a.flags, a.this_class, a.super_class, a.interfaces) != \
            (b.flags, b.this_class, b.super_class, b.interfaces):
        return "class header differs"
    for what, xs, ys, front in (("field", a.fields, b.fields, b"ConstantValue"),
                                ("method", a.methods, b.methods, b"Code")):
        if len(ys) != len(xs) + 1:
            return "%d %ss became %d" % (len(xs), what, len(ys))
        for k, (x, y) in enumerate(zip(xs, ys)):
            if x.key(front) != y.key(None):
                return "%s %d differs" % (what, k)
    f, m = b.fields[-1], b.methods[-1]
    if (f.flags, text(b, f.name_index), text(b, f.descriptor_index), f.attributes) != \
            (ACC_PUBLIC_STATIC_FINAL, "ovAddedField", "I", []):
        return "the added field is not as made"
    if (m.flags, text(b, m.name_index), text(b, m.descriptor_index)) != \
            (ACC_PUBLIC_STATIC, "ovAddedMethod", "()V"):
        return "the added method is not as made"
    if len(m.attributes) != 1 or m.attributes[0].code is None:
        return "the added method has no Code attribute alone"
    c = m.attributes[0].code
    if (c.max_stack, c.max_locals, c.code, c.handlers, c.attributes) != (0, 0, b"\xb1", [], []):
        return "the added method's code is not as made"
    expected = [t.key() for t in cfm.written_order(a.attributes, b"SourceFile")]
    got = [t.key() for t in b.attributes]
    if got[:-1] != expected:
        return "class attributes differ or are not in the written order"
    last = b.attributes[-1]
    if (last.name, last.data) != (b"OvAdded", b"\x01\x02\x03\x04"):
        return "the added class attribute is not as made"
    if b.trailing:
        return "bytes after the class attributes"
    return None


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    orig_dir, new_dir, manifest = argv[1:]
    bad = total = 0
    with open(manifest) as f:
        for line in f:
            name, ref_index, int_index, str_index = line.split()
            total += 1
            with open(os.path.join(orig_dir, name), "rb") as g:
                orig = g.read()
            with open(os.path.join(new_dir, name), "rb") as g:
                new = g.read()
            try:
                problem = judge(cfm.parse(orig), cfm.parse(new),
                                int(ref_index), int(int_index), int(str_index))
            except (cfm.FormatError, AssertionError) as e:
                problem = str(e)
            if problem:
                bad += 1
                print("%s: %s" % (name, problem))
    print("judge_edits: %d classes, %d wrong" % (total, bad))
    return 1 if bad or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
