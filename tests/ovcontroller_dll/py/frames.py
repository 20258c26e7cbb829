#!/usr/bin/env python3
"""A strict reader of the controller's frames, written from the wire rules alone.

Reads a byte file of back-to-back frames and prints one line per frame:
    <id> <field> <field> ...
strings as repr() of their text, numbers in decimal. Any deviation (bad magic,
a payload that does not match its id's layout exactly, a declared parameter
size that disagrees) prints "error: ..." and exits 1.
"""
import struct
import sys

MAGIC = b"\x76\xba\x45\xd3"

# Fixed layouts: b byte, H U2, i int, q long, s string.
LAYOUTS = {
    256: "b", 260: "Hss", 300: "qs", 301: "bq", 310: "qbqqqqq",
    311: "q", 600: "bb", 601: "qssi", 602: "qqssbiiii",
}


class Bad(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Bad("field runs past the payload at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def field(self, kind):
        if kind == "b":
            return self.take(1)[0]
        if kind == "H":
            return struct.unpack(">H", self.take(2))[0]
        if kind == "i":
            return struct.unpack(">i", self.take(4))[0]
        if kind == "q":
            return struct.unpack(">q", self.take(8))[0]
        if kind == "s":
            n = struct.unpack(">H", self.take(2))[0]
            return repr(self.take(n).decode("utf-8", "replace"))
        raise Bad("layout " + kind)


def decode(msg_id, payload):
    r = Reader(payload)
    if msg_id in LAYOUTS:
        fields = [r.field(k) for k in LAYOUTS[msg_id]]
    elif msg_id == 309:
        fields = [r.field("b"), r.field("b"), r.field("s")]
        count = r.field("b")
        size = r.field("H")
        start = r.pos
        fields += [count, size]
        while r.pos < len(payload):
            kind = r.field("b")
            fields.append({1: "s", 2: "i", 3: "q", 4: "q"}[kind] + ":" +
                          str(r.field({1: "s", 2: "i", 3: "q", 4: "q"}[kind])))
        if r.pos - start != size:
            raise Bad("parameter size %d, data %d" % (size, r.pos - start))
    elif msg_id == 603:
        n = r.field("H")
        fields = [n] + [r.field("q") for _ in range(3 * n)]
    else:
        raise Bad("unknown id %d" % msg_id)
    if r.pos != len(payload):
        raise Bad("id %d: %d bytes left over" % (msg_id, len(payload) - r.pos))
    return fields


def main():
    data = open(sys.argv[1], "rb").read()
    pos = 0
    try:
        while pos < len(data):
            if len(data) - pos < 8:
                raise Bad("truncated header at %d" % pos)
            if data[pos:pos + 4] != MAGIC:
                raise Bad("bad magic at %d" % pos)
            msg_id, length = struct.unpack(">HH", data[pos + 4:pos + 8])
            payload = data[pos + 8:pos + 8 + length]
            if len(payload) != length:
                raise Bad("truncated payload at %d" % pos)
            fields = decode(msg_id, payload)
            print(" ".join([str(msg_id)] + [str(f) for f in fields]))
            pos += 8 + length
    except (Bad, KeyError) as e:
        print("error: %s" % e)
        sys.exit(1)


main()
