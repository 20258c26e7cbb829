#!/usr/bin/env python3
"""Plants structural faults into a sample of real classes.

For an evenly spread sample of the classes under TREE, the class-file reader
finds every constant-pool tag, pool index, attribute length and count; a few
of each kind get values the format forbids or that point elsewhere. Each
faulty class goes to OUT as NNNNN.class, and OUT/manifest.txt gets one line per
file, tab-separated:

  file   expectation   what was changed

where the expectation is
  fail  the reader must refuse the class (a tag no class file can hold, an
        attribute running past the end of the class bytes, a catch type or an
        Exceptions index beyond the pool of a method with code);
  any   the reader may take it or refuse it, but must do either cleanly;
  same  an untouched sample class (the control).

Usage: mutate.py TREE OUT CLASSES [PER_KIND]
"""

import os
import struct
import sys

import classfile as cfm

# Tag values that no class file may hold: 0, 2, the two gaps 13 and 14, past 20.
BAD_TAGS = (0, 2, 13, 14, 21, 0xFF)


def spread(items, n):
    """At most n items of the list, spread evenly from its start to its end."""
    if len(items) <= n:
        return list(items)
    step = len(items) / float(n)
    return [items[int(k * step)] for k in range(n)]


def put(data, offset, size, value):
    fmt = {1: ">B", 2: ">H", 4: ">I"}[size]
    return data[:offset] + struct.pack(fmt, value) + data[offset + size:]


def value_at(data, offset, size):
    fmt = {1: ">B", 2: ">H", 4: ">I"}[size]
    return struct.unpack(fmt, data[offset:offset + size])[0]


def faults(data, cf, per_kind):
    """(changed bytes, expectation, description) for one class."""
    pool_size = len(cf.pool)
    by_kind = {}
    for kind, offset, size in cf.sites:
        by_kind.setdefault(kind, []).append((offset, size))
    out = []
    for offset, size in spread(by_kind.get(cfm.SITE_TAG, []), per_kind):
        for k, tag in enumerate(BAD_TAGS[:3] if offset % 2 else BAD_TAGS[3:]):
            out.append((put(data, offset, 1, tag), "fail", "tag at %d set to %d" % (offset, tag)))
    for kind in (cfm.SITE_CATCH, cfm.SITE_EXCEPTION):
        for offset, size in spread(by_kind.get(kind, []), per_kind):
            for v in (pool_size, 0xFFFF):
                out.append((put(data, offset, 2, v), "fail",
                            "%s index at %d set to %d (pool size %d)" % (kind, offset, v, pool_size)))
    for offset, size in spread(by_kind.get(cfm.SITE_INDEX, []), per_kind):
        for v in (0, pool_size, 0xFFFF):
            out.append((put(data, offset, 2, v), "any", "index at %d set to %d" % (offset, v)))
    for offset, size in spread(by_kind.get(cfm.SITE_LENGTH, []), per_kind):
        length = value_at(data, offset, 4)
        past_end = len(data) - (offset + 4) + 1
        out.append((put(data, offset, 4, past_end), "fail",
                    "length at %d set to %d, one past the class bytes" % (offset, past_end)))
        out.append((put(data, offset, 4, 0xFFFFFFFF), "fail",
                    "length at %d set to 0xFFFFFFFF" % offset))
        for v in (length + 1, length - 1, 0):
            if 0 <= v != length:
                out.append((put(data, offset, 4, v), "any",
                            "length at %d set to %d (was %d)" % (offset, v, length)))
    for offset, size in spread(by_kind.get(cfm.SITE_COUNT, []), per_kind):
        count = value_at(data, offset, 2)
        for v in (count + 1, 0xFFFF, 0):
            if v <= 0xFFFF and v != count:
                out.append((put(data, offset, 2, v), "any",
                            "count at %d set to %d (was %d)" % (offset, v, count)))
    return out


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    tree, out_dir, classes = argv[1], argv[2], int(argv[3])
    per_kind = int(argv[4]) if len(argv) == 5 else 4
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith(".class"):
            os.remove(os.path.join(out_dir, name))
    sample = spread(cfm.class_files(tree), classes)
    lines = []
    for path in sample:
        with open(path, "rb") as f:
            data = f.read()
        cf = cfm.parse(data)
        source = os.path.relpath(path, tree)
        cases = [(data, "same", "untouched")] + faults(data, cf, per_kind)
        for changed, expect, what in cases:
            name = "%05d.class" % len(lines)
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(changed)
            lines.append("%s\t%s\t%s: %s\n" % (name, expect, source, what))
    with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
        f.writelines(lines)
    print("mutate: %d classes, %d files" % (len(sample), len(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
