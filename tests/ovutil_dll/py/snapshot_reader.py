#!/usr/bin/env python3
"""An independent reader of snapshot files, written from the file format alone.

Usage: snapshot_reader.py FILE [SECTION ...]

Checks the header (magic, format, zero bytes, line-end probe, version, header
Adler-32), every section (marker, name, place, Adler-32 of its data), the
section table (its Adler-32) and the trailer, then prints:

    header <v1> <v2> <v3> <v4> <v5> <v6> <hex of the header text>
    section <hex of the name> <start> <length> <value1> <value2> <hex of the data>
    varints <hex of the name> <v> <v> ...      (for each SECTION named on the
                                                command line: its data decoded
                                                as variable-length integers)

Any violation of the format is printed on standard error and gives status 1.
"""
import struct
import sys
import zlib

MAGIC = b"\xCA\xBE\x6D\xFE"
FORMAT = 0x20
VERSION = 701
LINE_END_PROBE = bytes([0x5B, 0x25, 0x0D, 0x0A, 0x4A, 0x0A, 0x7C, 0x5D])
SECTION_MARKER = bytes([0x69, 0xAA, 0xF9, 0x9E, 0xFB, 0xE8, 0x9D, 0x95])
NAME_SIZE = 32
ENTRY_SIZE = 60
TRAILER_SIZE = 16


class FormatError(Exception):
    pass


def need(condition, message):
    if not condition:
        raise FormatError(message)


def stored_name(raw):
    need(len(raw) == NAME_SIZE, "short section name")
    text = raw.split(b"\0", 1)[0]
    need(b"\0" in raw, "section name without NUL")
    need(raw[len(text):] == b"\0" * (NAME_SIZE - len(text)), "section name padding is not NUL")
    return text


def read_header(data):
    need(len(data) >= 78, "file shorter than a header")
    need(data[0:4] == MAGIC, "bad magic")
    (fmt,) = struct.unpack(">I", data[4:8])
    need(fmt == FORMAT, "bad format %#x" % fmt)
    need(data[8:24] == b"\0" * 16, "reserved bytes not zero")
    need(data[24:32] == LINE_END_PROBE, "line-end probe damaged")
    v1, version, v2, v3, v4, v5, v6, n = struct.unpack(">iIiqqqiH", data[32:74])
    need(version == VERSION, "bad version %d" % version)
    need(len(data) >= 74 + n + 4, "header text runs past the end")
    text = data[74:74 + n]
    (adler,) = struct.unpack(">I", data[74 + n:78 + n])
    need(adler == zlib.adler32(data[:74 + n]), "header checksum mismatch")
    return (v1, v2, v3, v4, v5, v6, text), 78 + n


def read_varints(data):
    values = []
    i = 0
    while i < len(data):
        first = data[i]
        count = (first >> 5) + 2
        need(i + count <= len(data), "variable-length integer runs past the section")
        magnitude = first & 0x0F
        for b in data[i + 1:i + count]:
            magnitude = (magnitude << 8) | b
        values.append(-magnitude if first & 0x10 else magnitude)
        i += count
    return values


def read(path, varint_sections):
    with open(path, "rb") as f:
        data = f.read()
    header, header_end = read_header(data)
    need(len(data) >= header_end + TRAILER_SIZE, "no trailer")
    table_offset, table_adler = struct.unpack(">QI", data[-16:-4])
    need(data[-4:] == MAGIC, "bad trailing magic")
    table_end = len(data) - TRAILER_SIZE
    need(header_end <= table_offset <= table_end, "table offset out of range")
    table = data[table_offset:table_end]
    need(len(table) % ENTRY_SIZE == 0, "table is not whole entries")
    need(zlib.adler32(table) == table_adler, "table checksum mismatch")

    out = ["header %d %d %d %d %d %d %s" % (header[:6] + (header[6].hex(),))]
    expected_marker = header_end
    sections = {}
    for k in range(0, len(table), ENTRY_SIZE):
        entry = table[k:k + ENTRY_SIZE]
        name = stored_name(entry[:NAME_SIZE])
        start, length, value1, value2, adler = struct.unpack(">QQiiI", entry[NAME_SIZE:])
        # Sections follow one another without gaps, from the header to the table.
        need(start == expected_marker + 8 + NAME_SIZE, "section %r not where expected" % name)
        need(data[start - 40:start - 32] == SECTION_MARKER, "missing section marker for %r" % name)
        need(data[start - 32:start] == entry[:NAME_SIZE], "section name differs from the table's")
        need(start + length <= table_offset, "section %r runs into the table" % name)
        body = data[start:start + length]
        need(zlib.adler32(body) == adler, "checksum mismatch in section %r" % name)
        out.append("section %s %d %d %d %d %s" % (name.hex(), start, length, value1, value2, body.hex()))
        sections[name] = body
        expected_marker = start + length
    need(expected_marker == table_offset, "bytes between the last section and the table")
    for wanted in varint_sections:
        key = wanted.encode()
        need(key in sections, "no section %r" % wanted)
        out.append("varints %s %s" % (key.hex(), " ".join(str(v) for v in read_varints(sections[key]))))
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        for line in read(argv[1], argv[2:]):
            print(line)
    except (FormatError, struct.error) as error:
        print("snapshot_reader: %s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
