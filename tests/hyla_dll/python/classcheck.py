#!/usr/bin/env python3
"""An independent class-file reader that judges a rewritten class against its
original: both must hold the same constant pool, header and members. The
library keeps the attributes it models in front: a field's ConstantValue, a
method's Code and the class's SourceFile (with two, the one read last first);
every other attribute must follow in its original order.

Usage: classcheck.py DIR  -- DIR holds pairs NAME.orig and NAME.new.
Prints one line per pair that does not match and a summary; exit status 1 when
any pair does not match."""

import os
import struct
import sys


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("truncated at %d" % self.p)
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u1(self):
        return self.take(1)[0]

    def u2(self):
        return struct.unpack(">H", self.take(2))[0]

    def u4(self):
        return struct.unpack(">I", self.take(4))[0]


# Field bytes after the tag, by tag.
FIXED = {3: 4, 4: 4, 5: 8, 6: 8, 7: 2, 8: 2, 9: 4, 10: 4, 11: 4, 12: 4,
         15: 3, 16: 2, 17: 4, 18: 4, 19: 2, 20: 2}


def parse(data):
    r = Reader(data)
    if r.u4() != 0xCAFEBABE:
        raise ValueError("bad magic")
    version = (r.u2(), r.u2())
    count = r.u2()
    pool = [None]
    utf8 = {}
    i = 1
    while i < count:
        tag = r.u1()
        if tag == 1:
            n = r.u2()
            body = r.take(n)
            utf8[i] = body
            pool.append((tag, body))
        elif tag in FIXED:
            pool.append((tag, r.take(FIXED[tag])))
        else:
            raise ValueError("bad tag %d" % tag)
        if tag in (5, 6):
            pool.append(None)
            i += 1
        i += 1

    def attributes():
        out = []
        for _ in range(r.u2()):
            name = r.u2()
            out.append((utf8.get(name), name, r.take(r.u4())))
        return out

    def members():
        out = []
        for _ in range(r.u2()):
            out.append((r.u2(), r.u2(), r.u2(), attributes()))
        return out

    header = (r.u2(), r.u2(), r.u2(), tuple(r.u2() for _ in range(r.u2())))
    fields = members()
    methods = members()
    attrs = attributes()
    return version, pool, header, fields, methods, attrs


def expected_order(attrs, name):
    front = [a for a in attrs if a[0] == name]
    others = [a for a in attrs if a[0] != name]
    return list(reversed(front)) + others


def expected_members(members, name):
    return [(f, n, d, expected_order(a, name)) for (f, n, d, a) in members]


def check(orig, new):
    a = parse(orig)
    b = parse(new)
    names = ("version", "constant pool", "class header")
    for k in range(3):
        if a[k] != b[k]:
            return names[k] + " differ"
    if expected_members(a[3], b"ConstantValue") != b[3]:
        return "fields differ"
    if expected_members(a[4], b"Code") != b[4]:
        return "methods differ"
    if expected_order(a[5], b"SourceFile") != b[5]:
        return "class attributes not in the expected order"
    return None


def main():
    folder = sys.argv[1]
    bad = 0
    pairs = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".orig"):
            continue
        stem = name[:-5]
        pairs += 1
        with open(os.path.join(folder, name), "rb") as f:
            orig = f.read()
        with open(os.path.join(folder, stem + ".new"), "rb") as f:
            new = f.read()
        try:
            problem = check(orig, new)
        except ValueError as e:
            problem = "unreadable: %s" % e
        if problem:
            bad += 1
            print("%s: %s" % (stem, problem))
    print("classcheck: %d pairs, %d matching" % (pairs, pairs - bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
