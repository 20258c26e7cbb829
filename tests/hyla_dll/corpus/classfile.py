#!/usr/bin/env python3
"""A class-file reader and writer written from the JVM class-file format alone.

It decodes the constant pool (every tag from 1 to 20), the header, the
interface table, fields and methods, and keeps every attribute as its name
index and data bytes; a Code attribute is decoded further into max stack, max
locals, the code bytes, its exception table and its own nested attributes.
While reading it records where each structural field sits (constant-pool tags,
pool indexes, attribute lengths, counts), so that faults can be planted at
exactly those places.

The class library under test rebuilds a parsed class with a few attributes in
front of their lists: the SourceFile attribute among the class attributes, a
field's ConstantValue and a method's Code. compare() judges a written class
against its original by that rule and nothing looser.

Command line:
  classfile.py dump FILE              print the decoded structure
  classfile.py compare ORIG NEW       exit 0 when NEW is ORIG as the library writes it
  classfile.py comparedirs ORIG NEW   the same for every class file of folder NEW
                                      against the one of the same name in ORIG
  classfile.py comparepairs DIR       the same for every pair NAME.orig, NAME.new of
                                      folder DIR
  classfile.py selftest DIR [N]       read and re-serialise about N classes of DIR
                                      (every class when N is missing), demand
                                      identical bytes and that each compares equal
                                      to itself put in the written order
"""

import os
import struct
import sys

# Constant-pool tags of the class-file format.
UTF8, INTEGER, FLOAT, LONG, DOUBLE = 1, 3, 4, 5, 6
CLASS, STRING, FIELDREF, METHODREF, INTERFACE_METHODREF, NAME_AND_TYPE = 7, 8, 9, 10, 11, 12
METHOD_HANDLE, METHOD_TYPE, DYNAMIC, INVOKE_DYNAMIC, MODULE, PACKAGE = 15, 16, 17, 18, 19, 20

# The fields of each fixed-size entry after its tag: "u1", "u2", "u4" for plain
# numbers, "ix" for a u2 that is a pool index, "bm" for a u2 bootstrap-method
# index (an index into the BootstrapMethods attribute, not the pool).
ENTRY_FIELDS = {
    INTEGER: ("u4",), FLOAT: ("u4",), LONG: ("u4", "u4"), DOUBLE: ("u4", "u4"),
    CLASS: ("ix",), STRING: ("ix",),
    FIELDREF: ("ix", "ix"), METHODREF: ("ix", "ix"), INTERFACE_METHODREF: ("ix", "ix"),
    NAME_AND_TYPE: ("ix", "ix"),
    METHOD_HANDLE: ("u1", "ix"), METHOD_TYPE: ("ix",),
    DYNAMIC: ("bm", "ix"), INVOKE_DYNAMIC: ("bm", "ix"),
    MODULE: ("ix",), PACKAGE: ("ix",),
}
FIELD_SIZE = {"u1": 1, "u2": 2, "u4": 4, "ix": 2, "bm": 2}

# The same per tag, ready for reading: a struct format for all the fields at
# once, their size, and the offsets of the pool indexes among them.
_ENTRY_LAYOUT = {}
for _tag, _fields in ENTRY_FIELDS.items():
    _offsets, _at = [], 0
    for _f in _fields:
        if _f == "ix":
            _offsets.append(_at)
        _at += FIELD_SIZE[_f]
    _ENTRY_LAYOUT[_tag] = (struct.Struct(">" + "".join(
        {1: "B", 2: "H", 4: "I"}[FIELD_SIZE[_f]] for _f in _fields)), _at, tuple(_offsets))

# Kinds of recorded sites (offset, size) in the class bytes.
SITE_TAG = "tag"          # a constant-pool tag byte
SITE_INDEX = "index"      # a u2 pool index (entry fields, header, members, attribute names)
SITE_CATCH = "catch"      # the catch type of an exception-table entry (a pool index)
SITE_EXCEPTION = "exception"  # a pool index in an Exceptions attribute of a method with code
SITE_LENGTH = "length"    # an attribute's u4 length
SITE_COUNT = "count"      # a u2 count (pool, interfaces, members, attributes, handlers)


class FormatError(ValueError):
    pass


class Reader:
    def __init__(self, data, start=0, end=None):
        self.d = data
        self.p = start
        self.end = len(data) if end is None else end

    def take(self, n):
        if n < 0 or self.p + n > self.end:
            raise FormatError("%d bytes wanted at %d, the data ends at %d" % (n, self.p, self.end))
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u1(self):
        return self.take(1)[0]

    def u2(self):
        return struct.unpack(">H", self.take(2))[0]

    def u4(self):
        return struct.unpack(">I", self.take(4))[0]


class Entry:
    """One constant-pool entry: its tag and its fields (a Utf8 holds its bytes)."""

    def __init__(self, tag, values):
        self.tag = tag
        self.values = tuple(values)

    def __eq__(self, other):
        return isinstance(other, Entry) and (self.tag, self.values) == (other.tag, other.values)

    def __repr__(self):
        return "Entry(%d, %r)" % (self.tag, self.values)


class Code:
    """A decoded Code attribute."""

    def __init__(self, max_stack, max_locals, code, handlers, attributes):
        self.max_stack = max_stack
        self.max_locals = max_locals
        self.code = code
        self.handlers = handlers        # [(start, end, handler, catch type)]
        self.attributes = attributes    # [Attribute]

    def key(self):
        return (self.max_stack, self.max_locals, self.code, tuple(self.handlers),
                tuple(a.key() for a in self.attributes))


class Attribute:
    def __init__(self, name_index, name, data, code=None, offset=None):
        self.name_index = name_index
        self.offset = offset            # where the data starts in the class bytes
        self.name = name                # the Utf8 text as bytes, None when not a Utf8
        self.data = data
        self.code = code                # a Code when this is a method's Code attribute

    def key(self):
        if self.code is not None:
            return (self.name_index, "Code", self.code.key())
        return (self.name_index, self.data)


class Member:
    def __init__(self, flags, name_index, descriptor_index, attributes):
        self.flags = flags
        self.name_index = name_index
        self.descriptor_index = descriptor_index
        self.attributes = attributes

    def key(self, front):
        return (self.flags, self.name_index, self.descriptor_index,
                tuple(a.key() for a in written_order(self.attributes, front)))


class ClassFile:
    def __init__(self):
        self.minor = self.major = 0
        self.pool = [None]      # slot i holds entry i; slot 0 and second slots hold None
        self.flags = self.this_class = self.super_class = 0
        self.interfaces = []
        self.fields = []
        self.methods = []
        self.attributes = []
        self.trailing = b""     # bytes after the last class attribute
        self.sites = []         # [(kind, offset, size)]

    def utf8(self, index):
        e = self.pool[index] if 0 < index < len(self.pool) else None
        return e.values[0] if e is not None and e.tag == UTF8 else None


def _site(cf, kind, offset, size):
    if cf.sites is not None:
        cf.sites.append((kind, offset, size))


def _read_attributes(cf, r, in_method):
    _site(cf, SITE_COUNT, r.p, 2)
    out = []
    for _ in range(r.u2()):
        _site(cf, SITE_INDEX, r.p, 2)
        name_index = r.u2()
        _site(cf, SITE_LENGTH, r.p, 4)
        length = r.u4()
        offset = r.p
        data = r.take(length)
        name = cf.utf8(name_index)
        code = None
        if in_method and name == b"Code":
            code = _read_code(cf, r.d, offset, offset + length)
        out.append(Attribute(name_index, name, data, code, offset))
    if in_method and any(a.code is not None for a in out):
        # The pool indexes of an Exceptions attribute are checked only where the
        # method has code.
        for a in out:
            if a.name == b"Exceptions" and len(a.data) >= 2:
                n = struct.unpack(">H", a.data[:2])[0]
                for k in range(min(n, (len(a.data) - 2) // 2)):
                    _site(cf, SITE_EXCEPTION, a.offset + 2 + 2 * k, 2)
    return out


def _read_code(cf, data, start, end):
    r = Reader(data, start, end)
    max_stack = r.u2()
    max_locals = r.u2()
    code = r.take(r.u4())
    _site(cf, SITE_COUNT, r.p, 2)
    handlers = []
    for _ in range(r.u2()):
        s, e, h = r.u2(), r.u2(), r.u2()
        _site(cf, SITE_CATCH, r.p, 2)
        handlers.append((s, e, h, r.u2()))
    attributes = _read_attributes(cf, r, False)
    if r.p != end:
        raise FormatError("Code attribute at %d: %d bytes left over" % (start, end - r.p))
    return Code(max_stack, max_locals, code, handlers, attributes)


def parse(data, sites=True):
    """Decodes a class file; raises FormatError for anything the format forbids
    at the structural level (the byte code itself is not looked at). With sites
    false the places of the structural fields are not recorded (cf.sites is
    None), which makes a plain read much faster."""
    cf = ClassFile()
    if not sites:
        cf.sites = None
    r = Reader(data)
    if r.u4() != 0xCAFEBABE:
        raise FormatError("bad magic")
    cf.minor = r.u2()
    cf.major = r.u2()
    _site(cf, SITE_COUNT, r.p, 2)
    count = r.u2()
    # The pool is most of a class: read it straight from the bytes.
    pool, found, end, p = cf.pool, cf.sites, r.end, r.p
    u2 = struct.Struct(">H").unpack_from
    while len(pool) < count:
        if p >= end:
            raise FormatError("1 bytes wanted at %d, the data ends at %d" % (p, end))
        tag = data[p]
        if found is not None:
            found.append((SITE_TAG, p, 1))
        p += 1
        if tag == UTF8:
            if p + 2 > end:
                raise FormatError("2 bytes wanted at %d, the data ends at %d" % (p, end))
            n = u2(data, p)[0]
            p += 2
            if p + n > end:
                raise FormatError("%d bytes wanted at %d, the data ends at %d" % (n, p, end))
            pool.append(Entry(tag, (data[p:p + n],)))
            p += n
        elif tag in _ENTRY_LAYOUT:
            layout, size, indexes = _ENTRY_LAYOUT[tag]
            if p + size > end:
                at = p
                for f in ENTRY_FIELDS[tag]:
                    if at + FIELD_SIZE[f] > end:
                        break
                    at += FIELD_SIZE[f]
                raise FormatError("%d bytes wanted at %d, the data ends at %d" %
                                  (FIELD_SIZE[f], at, end))
            if found is not None:
                found.extend((SITE_INDEX, p + k, 2) for k in indexes)
            pool.append(Entry(tag, layout.unpack_from(data, p)))
            p += size
            if tag in (LONG, DOUBLE):
                if len(pool) >= count:
                    raise FormatError("entry %d takes two slots past the count" % (len(pool) - 1))
                pool.append(None)
        else:
            raise FormatError("entry %d has tag %d" % (len(pool), tag))
    r.p = p
    cf.flags = r.u2()
    _site(cf, SITE_INDEX, r.p, 2)
    cf.this_class = r.u2()
    _site(cf, SITE_INDEX, r.p, 2)
    cf.super_class = r.u2()
    _site(cf, SITE_COUNT, r.p, 2)
    for _ in range(r.u2()):
        _site(cf, SITE_INDEX, r.p, 2)
        cf.interfaces.append(r.u2())
    for members, in_method in ((cf.fields, False), (cf.methods, True)):
        _site(cf, SITE_COUNT, r.p, 2)
        for _ in range(r.u2()):
            flags = r.u2()
            _site(cf, SITE_INDEX, r.p, 2)
            name = r.u2()
            _site(cf, SITE_INDEX, r.p, 2)
            descriptor = r.u2()
            members.append(Member(flags, name, descriptor, _read_attributes(cf, r, in_method)))
    cf.attributes = _read_attributes(cf, r, False)
    cf.trailing = data[r.p:]
    return cf


def written_order(attributes, front):
    """The order the library writes a list in: the attributes named front first
    (the one read last in front), the others after them in their input order."""
    ahead = [a for a in attributes if a.name == front]
    return list(reversed(ahead)) + [a for a in attributes if a.name != front]


def compare(orig_bytes, new_bytes):
    """None when new_bytes is orig_bytes as the library writes a parsed class,
    otherwise a short description of the first difference."""
    try:
        a = parse(orig_bytes, sites=False)
    except FormatError as e:
        return "original unreadable: %s" % e
    try:
        b = parse(new_bytes, sites=False)
    except FormatError as e:
        return "written class unreadable: %s" % e
    if (a.minor, a.major) != (b.minor, b.major):
        return "version differs"
    if len(a.pool) != len(b.pool):
        return "constant pool count %d became %d" % (len(a.pool), len(b.pool))
    for i, (x, y) in enumerate(zip(a.pool, b.pool)):
        if x != y:
            return "constant pool entry %d differs: %r, %r" % (i, x, y)
    if (a.flags, a.this_class, a.super_class, a.interfaces) != \
            (b.flags, b.this_class, b.super_class, b.interfaces):
        return "class header differs"
    for what, xs, ys, front in (("field", a.fields, b.fields, b"ConstantValue"),
                                ("method", a.methods, b.methods, b"Code")):
        if len(xs) != len(ys):
            return "%d %ss became %d" % (len(xs), what, len(ys))
        for k, (x, y) in enumerate(zip(xs, ys)):
            if x.key(front) != y.key(None):
                return "%s %d differs" % (what, k)
    if [t.key() for t in written_order(a.attributes, b"SourceFile")] != [t.key() for t in b.attributes]:
        return "class attributes differ or are not in the written order"
    if b.trailing:
        return "%d bytes after the class attributes" % len(b.trailing)
    return None


def library_order(cf):
    """The class with its attribute lists put in the order the library writes them."""
    for m in cf.fields:
        m.attributes = written_order(m.attributes, b"ConstantValue")
    for m in cf.methods:
        m.attributes = written_order(m.attributes, b"Code")
    cf.attributes = written_order(cf.attributes, b"SourceFile")
    cf.trailing = b""
    return cf


# ---- writer ------------------------------------------------------------------------

def _u1(v):
    return struct.pack(">B", v)


def _u2(v):
    return struct.pack(">H", v)


def _u4(v):
    return struct.pack(">I", v)


def code_bytes(code):
    out = [_u2(code.max_stack), _u2(code.max_locals), _u4(len(code.code)), code.code,
           _u2(len(code.handlers))]
    out += [_u2(s) + _u2(e) + _u2(h) + _u2(t) for (s, e, h, t) in code.handlers]
    out.append(attributes_bytes(code.attributes))
    return b"".join(out)


def attributes_bytes(attributes):
    out = [_u2(len(attributes))]
    for a in attributes:
        data = code_bytes(a.code) if a.code is not None else a.data
        out.append(_u2(a.name_index) + _u4(len(data)) + data)
    return b"".join(out)


def entry_bytes(e):
    if e.tag == UTF8:
        return _u1(UTF8) + _u2(len(e.values[0])) + e.values[0]
    out = [_u1(e.tag)]
    for f, v in zip(ENTRY_FIELDS[e.tag], e.values):
        size = FIELD_SIZE[f]
        out.append(_u1(v) if size == 1 else _u2(v) if size == 2 else _u4(v))
    return b"".join(out)


def to_bytes(cf):
    out = [_u4(0xCAFEBABE), _u2(cf.minor), _u2(cf.major), _u2(len(cf.pool))]
    out += [entry_bytes(e) for e in cf.pool[1:] if e is not None]
    out += [_u2(cf.flags), _u2(cf.this_class), _u2(cf.super_class), _u2(len(cf.interfaces))]
    out += [_u2(i) for i in cf.interfaces]
    for members in (cf.fields, cf.methods):
        out.append(_u2(len(members)))
        for m in members:
            out.append(_u2(m.flags) + _u2(m.name_index) + _u2(m.descriptor_index))
            out.append(attributes_bytes(m.attributes))
    out.append(attributes_bytes(cf.attributes))
    out.append(cf.trailing)
    return b"".join(out)


# ---- command line ------------------------------------------------------------------

def _dump(cf):
    print("version %d.%d, %d pool slots" % (cf.major, cf.minor, len(cf.pool)))
    for i, e in enumerate(cf.pool):
        if e is not None:
            print("  #%d tag %d %r" % (i, e.tag, e.values))
    print("flags 0x%04x this #%d super #%d interfaces %r" %
          (cf.flags, cf.this_class, cf.super_class, cf.interfaces))
    for what, members in (("field", cf.fields), ("method", cf.methods)):
        for m in members:
            print("%s %r %r flags 0x%04x" % (what, cf.utf8(m.name_index),
                                             cf.utf8(m.descriptor_index), m.flags))
            for a in m.attributes:
                print("    %r, %d bytes" % (a.name, len(a.data)))
                if a.code is not None:
                    c = a.code
                    print("      stack %d locals %d code %d handlers %r" %
                          (c.max_stack, c.max_locals, len(c.code), c.handlers))
                    for n in c.attributes:
                        print("      %r, %d bytes" % (n.name, len(n.data)))
    for a in cf.attributes:
        print("attribute %r, %d bytes" % (a.name, len(a.data)))


def class_files(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, f) for f in files if f.endswith(".class")]
    return sorted(found)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    if len(argv) >= 3 and argv[1] == "dump":
        _dump(parse(_read(argv[2])))
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        problem = compare(_read(argv[2]), _read(argv[3]))
        if problem:
            print(problem)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "comparedirs":
        names = sorted(n for n in os.listdir(argv[3]) if n.endswith(".class"))
        bad = 0
        for n in names:
            problem = compare(_read(os.path.join(argv[2], n)), _read(os.path.join(argv[3], n)))
            if problem:
                bad += 1
                print("%s: %s" % (n, problem))
        print("comparedirs: %d classes, %d differ" % (len(names), bad))
        return 1 if bad or not names else 0
    if len(argv) == 3 and argv[1] == "comparepairs":
        # An empty folder passes: every class may have come back byte for byte.
        stems = sorted(n[:-5] for n in os.listdir(argv[2]) if n.endswith(".orig"))
        bad = 0
        for stem in stems:
            base = os.path.join(argv[2], stem)
            if not os.path.exists(base + ".new"):
                problem = "no written copy"
            else:
                problem = compare(_read(base + ".orig"), _read(base + ".new"))
            if problem:
                bad += 1
                print("%s: %s" % (stem, problem))
        print("comparepairs: %d pairs, %d differ" % (len(stems), bad))
        return 1 if bad else 0
    if len(argv) in (3, 4) and argv[1] == "selftest":
        files = class_files(argv[2])
        if len(argv) == 4:
            step = max(1, len(files) // int(argv[3]))
            files = files[::step]
        bad = 0
        tags = set()
        for path in files:
            data = _read(path)
            try:
                cf = parse(data)
                tags.update(e.tag for e in cf.pool if e is not None)
                if to_bytes(cf) != data:
                    raise FormatError("re-serialised bytes differ")
                problem = compare(data, to_bytes(library_order(cf)))
                if problem is not None:
                    raise FormatError("not equal to itself in the written order: " + problem)
            except FormatError as e:
                bad += 1
                print("%s: %s" % (path, e))
        print("selftest: %d classes, %d faulty, tags seen %s" % (len(files), bad, sorted(tags)))
        return 1 if bad or not files else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
