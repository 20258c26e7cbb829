#!/usr/bin/env python3
"""Writes small crafted classes at the edges of what the class reader checks:
exception-table ranges, handlers and catch types, argument sizes against max
locals, Exceptions attributes, the version gate, pool tags.

Each class goes to OUT/NAME.class; OUT/manifest.txt gets one line per class,
tab-separated:

  NAME   library verdict (valid|invalid)   JVM verdict (ok|rejected)   what it is

The JVM verdict is what a JVM run with -Xverify:all makes of defining,
linking and initialising the class; where it differs from the library's, the
library checks less than the JVM does (a catch type is only range-checked, an
Exceptions attribute only where the method has code).

Usage: craft.py OUT
"""

import os
import sys

import classfile as cfm
from classfile import Attribute, ClassFile, Code, Entry, Member

ACC_PUBLIC, ACC_STATIC, ACC_ABSTRACT, ACC_SUPER = 0x0001, 0x0008, 0x0400, 0x0020

ICONST_1, ICONST_2, IRETURN, POP, RETURN = 0x04, 0x05, 0xAC, 0x57, 0xB1


class Builder:
    def __init__(self, name, major=49, minor=0, flags=ACC_PUBLIC | ACC_SUPER):
        self.cf = ClassFile()
        self.cf.major, self.cf.minor, self.cf.flags = major, minor, flags
        self.name = name
        self.cf.this_class = self.klass(name)
        self.cf.super_class = self.klass("java/lang/Object")

    def add(self, entry):
        self.cf.pool.append(entry)
        index = len(self.cf.pool) - 1
        if entry.tag in (cfm.LONG, cfm.DOUBLE):
            self.cf.pool.append(None)
        return index

    def utf8(self, text):
        for i, e in enumerate(self.cf.pool):
            if e is not None and e.tag == cfm.UTF8 and e.values[0] == text.encode():
                return i
        return self.add(Entry(cfm.UTF8, (text.encode(),)))

    def klass(self, name):
        return self.add(Entry(cfm.CLASS, (self.utf8(name),)))

    def code(self, stack, locals_, code, handlers=()):
        return Attribute(self.utf8("Code"), b"Code", None,
                         Code(stack, locals_, bytes(code), list(handlers), []))

    def method(self, flags, name, descriptor, attributes):
        self.cf.methods.append(Member(flags, self.utf8(name), self.utf8(descriptor), attributes))

    def bytes(self):
        return cfm.to_bytes(self.cf)


# run()I: returns 1; a handler at 2 drops what it caught and returns 2.
RUN_CODE = (ICONST_1, IRETURN, POP, ICONST_2, IRETURN)


def handler_class(name, entry, catch=None):
    """A class whose static run()I has one exception entry (start, end, handler);
    catch is "size" for the pool size, "last" for a Class entry that is the
    last of the pool, "utf8" for a Utf8 entry, None for any."""
    b = Builder(name)
    m = b.code(1, 0, RUN_CODE, [])
    b.method(ACC_PUBLIC | ACC_STATIC, "run", "()I", [m])
    if catch == "utf8":
        catch_type = b.utf8("run")
    elif catch == "last":
        catch_type = b.klass("java/lang/Throwable")
    elif catch == "size":
        catch_type = len(b.cf.pool)
    else:
        catch_type = 0
    m.code.handlers.append(tuple(entry) + (catch_type,))
    return b.bytes()


def locals_class(name, flags, method, descriptor, max_locals):
    b = Builder(name)
    b.method(flags, method, descriptor, [b.code(0, max_locals, (RETURN,))])
    return b.bytes()


def exceptions_class(name, with_code):
    b = Builder(name, flags=ACC_PUBLIC | ACC_SUPER | (0 if with_code else ACC_ABSTRACT))
    exceptions = Attribute(b.utf8("Exceptions"), b"Exceptions", None)
    attributes = [b.code(0, 1, (RETURN,))] if with_code else []
    flags = ACC_PUBLIC if with_code else ACC_PUBLIC | ACC_ABSTRACT
    b.method(flags, "m", "()V", attributes + [exceptions])
    # The table names the slot right past the pool.
    exceptions.data = b"\x00\x01" + len(b.cf.pool).to_bytes(2, "big")
    return b.bytes()


def version_class(name, major, minor):
    b = Builder(name, major=major, minor=minor)
    b.method(ACC_PUBLIC | ACC_STATIC, "run", "()I", [b.code(1, 0, (ICONST_2, IRETURN))])
    return b.bytes()


def later_tags_class(name):
    """Version 52 with a MethodHandle and a MethodType entry nobody uses."""
    b = Builder(name, major=52)
    cls = b.klass("java/lang/Object")
    nat = b.add(Entry(cfm.NAME_AND_TYPE, (b.utf8("hashCode"), b.utf8("()I"))))
    ref = b.add(Entry(cfm.METHODREF, (cls, nat)))
    b.add(Entry(cfm.METHOD_HANDLE, (5, ref)))
    b.add(Entry(cfm.METHOD_TYPE, (b.utf8("()I"),)))
    b.method(ACC_PUBLIC | ACC_STATIC, "run", "()I", [b.code(1, 0, (ICONST_2, IRETURN))])
    return b.bytes()


def dynamic_constant_class(name):
    """Version 55: run()I loads a Dynamic constant (a null made by
    ConstantBootstraps.nullConstant, named in a BootstrapMethods attribute),
    drops it and returns 2. The class attributes are BootstrapMethods, then
    SourceFile."""
    b = Builder(name, major=55)
    bootstraps = b.klass("java/lang/invoke/ConstantBootstraps")
    nat = b.add(Entry(cfm.NAME_AND_TYPE, (
        b.utf8("nullConstant"),
        b.utf8("(Ljava/lang/invoke/MethodHandles$Lookup;Ljava/lang/String;Ljava/lang/Class;)"
               "Ljava/lang/Object;"))))
    handle = b.add(Entry(cfm.METHOD_HANDLE, (6, b.add(Entry(cfm.METHODREF, (bootstraps, nat))))))
    dynamic = b.add(Entry(cfm.DYNAMIC, (0, b.add(Entry(cfm.NAME_AND_TYPE, (
        b.utf8("_"), b.utf8("Ljava/lang/Object;")))))))
    ldc_w = (0x13, dynamic >> 8, dynamic & 0xFF)
    b.method(ACC_PUBLIC | ACC_STATIC, "run", "()I",
             [b.code(1, 0, ldc_w + (POP, ICONST_2, IRETURN))])
    # one bootstrap method: the handle, no static arguments
    table = b"\x00\x01" + handle.to_bytes(2, "big") + b"\x00\x00"
    b.cf.attributes.append(Attribute(b.utf8("BootstrapMethods"), b"BootstrapMethods", table))
    # A SourceFile after it, which the library writes first.
    source = b.utf8("DynamicConstant.java").to_bytes(2, "big")
    b.cf.attributes.append(Attribute(b.utf8("SourceFile"), b"SourceFile", source))
    return b.bytes()


def bad_tag_class(name):
    data = version_class(name, 49, 0)
    # Give the last pool entry (a Utf8) the tag 2, which no pool holds.
    cf = cfm.parse(data)
    offset = [o for kind, o, _ in cf.sites if kind == cfm.SITE_TAG][-1]
    return data[:offset] + b"\x02" + data[offset + 1:]


def cases():
    longs127 = "J" * 127
    return [
        ("HandlerInsideCode", "valid", "ok", "a handler inside the code",
         lambda n: handler_class(n, (0, 1, 2))),
        ("RangeEndsAtCodeLength", "valid", "ok", "a range that ends at the code length",
         lambda n: handler_class(n, (0, 5, 2))),
        ("HandlerAtCodeLength", "invalid", "rejected", "a handler at the code length",
         lambda n: handler_class(n, (0, 1, 5))),
        ("RangeStartsWhereItEnds", "invalid", "rejected", "a range that starts where it ends",
         lambda n: handler_class(n, (1, 1, 2))),
        ("RangeStartsAfterItsEnd", "invalid", "rejected", "a range that starts after its end",
         lambda n: handler_class(n, (2, 1, 2))),
        ("CatchTypeAtPoolSize", "invalid", "rejected", "a catch type equal to the pool size",
         lambda n: handler_class(n, (0, 1, 2), "size")),
        ("CatchTypeLastEntry", "valid", "ok", "a catch type that is the last pool entry",
         lambda n: handler_class(n, (0, 1, 2), "last")),
        ("CatchTypeNotAClass", "valid", "rejected",
         "a catch type naming a Utf8 entry: the library checks only its range",
         lambda n: handler_class(n, (0, 1, 2), "utf8")),
        ("TwoLongsAndThisInFive", "valid", "ok", "this and two longs in five locals",
         lambda n: locals_class(n, ACC_PUBLIC, "take", "(JJ)V", 5)),
        ("TwoLongsAndThisInFour", "invalid", "rejected", "this and two longs in four locals",
         lambda n: locals_class(n, ACC_PUBLIC, "take", "(JJ)V", 4)),
        ("StaticLongDoubleInFour", "valid", "ok", "a static long and double in four locals",
         lambda n: locals_class(n, ACC_PUBLIC | ACC_STATIC, "take", "(JD)V", 4)),
        ("StaticLongDoubleInThree", "invalid", "rejected", "a static long and double in three",
         lambda n: locals_class(n, ACC_PUBLIC | ACC_STATIC, "take", "(JD)V", 3)),
        ("ClassInitialiserNoLocals", "valid", "ok", "a class initialiser without locals",
         lambda n: locals_class(n, ACC_STATIC, "<clinit>", "()V", 0)),
        ("StaticArguments255", "valid", "ok", "255 argument slots",
         lambda n: locals_class(n, ACC_PUBLIC | ACC_STATIC, "take", "(%sI)V" % longs127, 255)),
        ("StaticArguments256", "invalid", "rejected", "256 argument slots",
         lambda n: locals_class(n, ACC_PUBLIC | ACC_STATIC, "take", "(%sJ)V" % longs127, 300)),
        ("InstanceArguments256", "invalid", "rejected", "this and 255 argument slots",
         lambda n: locals_class(n, ACC_PUBLIC, "take", "(%sI)V" % longs127, 300)),
        ("ExceptionsPastPoolWithCode", "invalid", "rejected",
         "an Exceptions entry past the pool, method with code",
         lambda n: exceptions_class(n, True)),
        ("ExceptionsPastPoolAbstract", "valid", "rejected",
         "an Exceptions entry past the pool, abstract method: the library checks only methods with code",
         lambda n: exceptions_class(n, False)),
        ("Version44", "invalid", "rejected", "major version 44", lambda n: version_class(n, 44, 0)),
        ("Version45", "valid", "ok", "major version 45", lambda n: version_class(n, 45, 3)),
        ("LaterPoolTags", "valid", "ok", "MethodHandle and MethodType entries",
         later_tags_class),
        ("DynamicConstant", "valid", "ok", "a Dynamic constant loaded through its bootstrap method",
         dynamic_constant_class),
        ("PoolTagTwo", "invalid", "rejected", "a pool entry with the tag 2", bad_tag_class),
    ]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, library, jvm, what, make in cases():
        with open(os.path.join(out, name + ".class"), "wb") as f:
            f.write(make(name))
        lines.append("%s\t%s\t%s\t%s\n" % (name, library, jvm, what))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
