#!/usr/bin/python3
"""The installer's icon patcher on real Windows executables.

The executables are made here by the MinGW binutils (windres for the resources,
as and ld for a one-instruction program), as PE32 and PE32+, with one or two icon
groups; the icon files are made by icotool from generated PNG images, always at 32
bits per pixel, so that two images of one size differ only in their pixels. The
judges are outside tools: wrestool extracts the patched icons again, and pefile
reads the patched file's headers and resource tree.

The patcher runs through patch_driver (in both the plain and the sanitizer build);
with --library, libsetuphooks.so is also called from Java with the installer's
class names, and its dynamic section and exports are checked.

Usage: setuphooks_test.py --driver <patch_driver> [--library <libsetuphooks.so>
       --classes <folder> --java <java>]
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import pefile

ARGS = None
ARCHES = {"PE32": "i686-w64-mingw32", "PE32+": "x86_64-w64-mingw32"}
RT_ICON = 3
RT_GROUP_ICON = 14


def png(side, rgba):
    """A square PNG image of one colour."""
    rows = b"".join(b"\0" + bytes(rgba) * side for _ in range(side))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def ico_entries(data):
    """The images of an icon file: (width, height, planes, bits, size, offset, bytes)."""
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        w, h, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append((w, h, planes, bits, size, offset, data[offset:offset + size]))
    return out


class Fixtures:
    """Icon files and executables in a folder that lives for the whole run."""

    def __init__(self):
        self.handle = tempfile.TemporaryDirectory(prefix="setuphooks-")
        self.folder = self.handle.name
        colours = {"red": (255, 0, 0, 255), "green": (0, 200, 0, 255), "blue": (0, 0, 255, 255),
                   "yellow": (255, 255, 0, 255), "cyan": (0, 255, 255, 255),
                   "magenta": (255, 0, 255, 255), "grey": (90, 90, 90, 128)}
        self.icons = {}
        for name, images in {
                "a": [("red", 16), ("red", 32)],
                "b": [("green", 16), ("blue", 32)],
                "replacement": [("yellow", 16), ("cyan", 32)],
                "duplicate": [("yellow", 16), ("magenta", 16)],
                "nomatch": [("grey", 48)],
                "partial": [("grey", 48), ("cyan", 32)]}.items():
            pngs = []
            for colour, side in images:
                path = os.path.join(self.folder, "%s-%d.png" % (colour, side))
                with open(path, "wb") as f:
                    f.write(png(side, colours[colour]))
                pngs.append(path)
            ico = os.path.join(self.folder, name + ".ico")
            subprocess.run(["icotool", "-c", "-b", "32", "-o", ico] + pngs, check=True)
            self.icons[name] = ico
        self.exes = {}
        for arch, prefix in ARCHES.items():
            self.exes[arch, 0] = self.executable(prefix, "none-" + arch, [])
            self.exes[arch, 1] = self.executable(prefix, "one-" + arch, ["a"])
            self.exes[arch, 2] = self.executable(prefix, "two-" + arch, ["a", "b"])

    def executable(self, prefix, name, groups):
        """A program whose icon groups 1, 2, ... hold the named icon files."""
        base = os.path.join(self.folder, name)
        with open(base + ".s", "w") as f:
            f.write(".globl _start\n_start:\n ret\n")
        objects = [base + ".o"]
        subprocess.run([prefix + "-as", "-o", base + ".o", base + ".s"], check=True)
        if groups:
            with open(base + ".rc", "w") as f:
                for i, group in enumerate(groups):
                    f.write('%d ICON "%s"\n' % (i + 1, self.icons[group]))
            # The MinGW binutils bring no C preprocessor; the script needs none.
            subprocess.run([prefix + "-windres", "--preprocessor=cat", "-i", base + ".rc",
                            "-o", base + ".res.o"], check=True)
            objects.append(base + ".res.o")
        subprocess.run([prefix + "-ld", "-o", base + ".exe"] + objects, check=True)
        return base + ".exe"

    def image(self, icon, index):
        with open(self.icons[icon], "rb") as f:
            return ico_entries(f.read())[index][6]


FIXTURES = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def extract(exe, kind, name):
    """A resource's bytes as wrestool finds them."""
    return subprocess.run(["wrestool", "-x", "--type=%d" % kind, "--name=%d" % name, "--raw", exe],
                          check=True, capture_output=True).stdout


def headers(path):
    """Everything of a PE file's headers and section table, as pefile reads it."""
    pe = pefile.PE(path)
    out = [pe.DOS_HEADER.dump_dict(), pe.NT_HEADERS.dump_dict(), pe.FILE_HEADER.dump_dict(),
           pe.OPTIONAL_HEADER.dump_dict()]
    out += [s.dump_dict() for s in pe.sections]
    out += [d.dump_dict() for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY]
    pe.close()
    return out


def icon_ranges(path, ids):
    """File offsets and sizes of the icon resources with the given ids (pefile)."""
    pe = pefile.PE(path)
    ranges = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_ICON:
            continue
        for name in kind.directory.entries:
            if name.id in ids:
                data = name.directory.entries[0].data.struct
                ranges[name.id] = (pe.get_offset_from_rva(data.OffsetToData), data.Size)
    pe.close()
    return ranges


def resource_offsets(path):
    """Where the patcher's structures lie in a PE file (pefile), for corrupting them."""
    pe = pefile.PE(path)
    root = pe.DIRECTORY_ENTRY_RESOURCE
    places = {
        "e_lfanew": pe.DOS_HEADER.get_field_absolute_offset("e_lfanew"),
        "signature": pe.NT_HEADERS.get_file_offset(),
        "magic": pe.OPTIONAL_HEADER.get_field_absolute_offset("Magic"),
        "sections": pe.FILE_HEADER.get_field_absolute_offset("NumberOfSections"),
        "resource_rva": pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_field_absolute_offset(
            "VirtualAddress"),
        "root_ids": root.struct.get_field_absolute_offset("NumberOfIdEntries"),
    }
    for kind in root.entries:
        if kind.id == RT_GROUP_ICON:
            places["group_type_entry"] = kind.struct.get_field_absolute_offset("OffsetToData")
            leaf = kind.directory.entries[0].directory.entries[0]
            places["group_data_rva"] = leaf.data.struct.get_field_absolute_offset("OffsetToData")
            places["group_data_size"] = leaf.data.struct.get_field_absolute_offset("Size")
            places["group_data"] = pe.get_offset_from_rva(leaf.data.struct.OffsetToData)
            places["group_languages"] = kind.directory.entries[0].struct.get_field_absolute_offset(
                "OffsetToData")
        if kind.id == RT_ICON:
            leaf = kind.directory.entries[0].directory.entries[0]
            places["icon_data_size"] = leaf.data.struct.get_field_absolute_offset("Size")
    pe.close()
    return places


class PatchCase(unittest.TestCase):

    def setUp(self):
        self.handle = tempfile.TemporaryDirectory(prefix="setuphooks-case-")
        self.folder = self.handle.name

    def tearDown(self):
        self.handle.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def patch(self, source, output, icon):
        """Runs the patcher; fails on a crash or a sanitizer report."""
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":exitcode=86"
        environment["UBSAN_OPTIONS"] = environment.get("UBSAN_OPTIONS", "") + ":exitcode=87"
        result = subprocess.run([ARGS.driver, source, output, icon], capture_output=True,
                                env=environment, timeout=120)
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertIn(result.returncode, (0, 1), "the patcher crashed: %s" % stderr)
        self.assertNotIn("Sanitizer", stderr)
        self.assertNotIn("runtime error", stderr)
        return result.returncode == 0, stderr

    def assertNoLeftovers(self):
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])


class PatchTest(PatchCase):

    def test_first_group_patched_headers_unchanged(self):
        for arch in ARCHES:
            for groups in (1, 2):
                with self.subTest(arch=arch, groups=groups):
                    source = FIXTURES.exes[arch, groups]
                    output = self.path("out-%s-%d.exe" % (arch, groups))
                    written, stderr = self.patch(source, output, FIXTURES.icons["replacement"])
                    self.assertTrue(written, stderr)
                    self.assertEqual(os.path.getsize(output), os.path.getsize(source))
                    self.assertEqual(extract(output, RT_ICON, 1),
                                     FIXTURES.image("replacement", 0))
                    self.assertEqual(extract(output, RT_ICON, 2),
                                     FIXTURES.image("replacement", 1))
                    if groups == 2:
                        # The second group has images of the same keys: untouched.
                        self.assertEqual(extract(output, RT_ICON, 3), FIXTURES.image("b", 0))
                        self.assertEqual(extract(output, RT_ICON, 4), FIXTURES.image("b", 1))
                    self.assertEqual(extract(output, RT_GROUP_ICON, 1),
                                     extract(source, RT_GROUP_ICON, 1))
                    self.assertEqual(headers(output), headers(source))
                    # Only the bytes of the first group's images changed.
                    ranges = icon_ranges(source, {1, 2}).values()
                    before, after = read(source), read(output)
                    changed = [i for i in range(len(before)) if before[i] != after[i]]
                    self.assertTrue(changed)
                    for i in changed:
                        self.assertTrue(any(o <= i < o + n for o, n in ranges), i)
                    self.assertEqual(
                        stderr,
                        "Icon found: 1.1[1128 bytes] 16x16 32-bit (1128 bytes loaded).\n"
                        "\tICO file contains 2 icons\n"
                        "\t  [match] 0[1128 bytes] 16x16 32-bit.\n"
                        "Icon found: 1.2[4264 bytes] 32x32 32-bit (4264 bytes loaded).\n"
                        "\tICO file contains 2 icons\n"
                        "\t  [loose] 0[1128 bytes] 16x16 32-bit.\n"
                        "\t  [match] 1[4264 bytes] 32x32 32-bit.\n")
        self.assertNoLeftovers()

    def test_case_table(self):
        icons = FIXTURES.icons
        replacement = read(icons["replacement"])
        entries = ico_entries(replacement)
        # An icon file that claims 65535 images but holds two: the bytes after its
        # directory read as entries until they run out.
        many = bytearray(read(icons["partial"]))
        struct.pack_into("<H", many, 4, 0xffff)
        first_outside = (len(many) - 6) // 16
        # The 16x16 image placed beyond the end of the file; the 32x32 one stays.
        far = bytearray(replacement)
        struct.pack_into("<I", far, 6 + 12, 0xfffffff0)
        # An image whose size and offset wrap around in 32 bits.
        wrap = bytearray(replacement)
        struct.pack_into("<II", wrap, 6 + 8, 0xffffffff, 2)
        for arch in ARCHES:
            exe = FIXTURES.exes[arch, 1]
            cases = [
                # (name, icon file bytes or fixture, executable, written, stderr, images 1 and 2)
                ("no image matches", icons["nomatch"], exe, False,
                 ["\t  [loose] 0[9640 bytes] 48x48 32-bit.\n",
                  "\tno replacement was found for icon\n",
                  "cannot find or replace icons in file '{exe}'\n"], None),
                ("duplicate key: the first image", icons["duplicate"], exe, True,
                 ["\t  [match] 0[1128 bytes] 16x16 32-bit.\n",
                  "\tno replacement was found for icon\n"],
                 (FIXTURES.image("duplicate", 0), FIXTURES.image("a", 1))),
                ("some images match", icons["partial"], exe, True, [],
                 (FIXTURES.image("a", 0), FIXTURES.image("partial", 1))),
                ("empty icon file", b"", exe, False, ["Error opening file '{icon}'\n"], None),
                ("icon file cut in its count", replacement[:5], exe, False,
                 ["\tICO file contains 0 icons\n"], None),
                ("icon file cut in its directory", replacement[:6 + 20], exe, False,
                 ["\t  [bad] entries 1 to 1 lie outside the icon file\n"], None),
                ("icon file cut in the last image", replacement[:entries[1][5] + 100], exe, True,
                 ["\t  [bad] 1[4264 bytes at %d] lies outside the icon file\n" % entries[1][5]],
                 (FIXTURES.image("replacement", 0), FIXTURES.image("a", 1))),
                ("count beyond the directory", bytes(many), exe, True,
                 ["\t  [bad] entries %d to 65534 lie outside the icon file\n" % first_outside],
                 (FIXTURES.image("a", 0), FIXTURES.image("partial", 1))),
                ("image beyond the file", bytes(far), exe, True,
                 ["\t  [bad] 0[1128 bytes at 4294967280] lies outside the icon file\n"],
                 (FIXTURES.image("a", 0), FIXTURES.image("replacement", 1))),
                ("size and offset wrap around", bytes(wrap), exe, True, ["\t  [bad] 0["],
                 (FIXTURES.image("a", 0), FIXTURES.image("replacement", 1))),
                ("missing icon file", None, exe, False, ["Error opening file '{icon}'\n"], None),
                ("empty executable", icons["replacement"], b"", False,
                 ["Error opening file '{exe}'\n"], None),
                ("not an executable", icons["replacement"], b"MZ but nothing more", False,
                 ["cannot load file '{exe}' to find an icon\n"], None),
                ("executable without icons", icons["replacement"], FIXTURES.exes[arch, 0], False,
                 ["cannot find or replace icons in file '{exe}'\n"], None),
            ]
            for name, icon, source, want, messages, images in cases:
                with self.subTest(arch=arch, case=name):
                    if isinstance(icon, bytes):
                        icon = self.write("case.ico", icon)
                    elif icon is None:
                        icon = self.path("missing.ico")
                    if isinstance(source, bytes):
                        source = self.write("case.exe", source)
                    output = self.path("case-out.exe")
                    written, stderr = self.patch(source, output, icon)
                    self.assertEqual(written, want, stderr)
                    for message in messages:
                        self.assertIn(message.format(icon=icon, exe=source), stderr)
                    if not want:
                        self.assertFalse(os.path.exists(output))
                    else:
                        self.assertEqual(os.path.getsize(output), os.path.getsize(source))
                        self.assertEqual(extract(output, RT_ICON, 1), images[0])
                        self.assertEqual(extract(output, RT_ICON, 2), images[1])
                        os.remove(output)
        self.assertNoLeftovers()

    def test_corrupt_executables(self):
        for arch in ARCHES:
            source = FIXTURES.exes[arch, 1]
            good = read(source)
            places = resource_offsets(source)
            group = places["group_data"]
            edits = [
                # (structure, offset, new bytes, still written)
                ("e_lfanew outside the file", places["e_lfanew"], struct.pack("<I", 0xfffffff0),
                 False),
                ("no PE signature", places["signature"], b"XX", False),
                ("unknown optional header", places["magic"], struct.pack("<H", 0x999), False),
                ("too many sections", places["sections"], struct.pack("<H", 0xffff), False),
                ("resource tree outside the sections", places["resource_rva"],
                 struct.pack("<I", 0x7ffffff0), False),
                ("root claims 65535 entries", places["root_ids"], struct.pack("<H", 0xffff),
                 False),
                ("type directory outside", places["group_type_entry"],
                 struct.pack("<I", 0xfffffff0), False),
                ("type entry without a directory", places["group_type_entry"],
                 struct.pack("<I", 0x10), False),
                ("language directory outside", places["group_languages"],
                 struct.pack("<I", 0xfffffff0), False),
                ("group data outside", places["group_data_rva"], struct.pack("<I", 0x7ffffff0),
                 False),
                ("group data too long", places["group_data_size"], struct.pack("<I", 0xffffffff),
                 False),
                ("group claims 65535 images", group + 4, struct.pack("<H", 0xffff), True),
                ("group image larger than its resource", group + 6 + 8,
                 struct.pack("<I", 0x7fffffff), True),
                # The icon file has an image of the group's (wrong) size: the copy
                # would run past the resource it replaces.
                ("copy longer than the resource", group + 6 + 8, struct.pack("<I", 2000), True),
                ("icon resource of no bytes", places["icon_data_size"], struct.pack("<I", 0),
                 True),
            ]
            long_image = bytearray(read(FIXTURES.icons["replacement"]))
            struct.pack_into("<I", long_image, 6 + 8, 2000)
            long_icon = self.write("long.ico", bytes(long_image))
            for name, offset, data, want in edits:
                with self.subTest(arch=arch, case=name):
                    bad = bytearray(good)
                    bad[offset:offset + len(data)] = data
                    exe = self.write("bad.exe", bytes(bad))
                    output = self.path("bad-out.exe")
                    icon = long_icon if name.startswith("copy") else FIXTURES.icons["replacement"]
                    written, stderr = self.patch(exe, output, icon)
                    self.assertEqual(written, want, stderr)
                    if name.startswith("copy"):
                        self.assertIn("\t  [bad] 0[2000 bytes] is larger than the icon it"
                                      " replaces (1128 bytes)\n", stderr)
                        self.assertEqual(extract(output, RT_ICON, 1), FIXTURES.image("a", 0))
                    if written:
                        self.assertEqual(os.path.getsize(output), len(bad))
                        # The 32x32 image is intact in every edit that keeps a result.
                        self.assertEqual(extract(output, RT_ICON, 2),
                                         FIXTURES.image("replacement", 1))
                        os.remove(output)
                    else:
                        self.assertFalse(os.path.exists(output))

    def test_truncated_and_mutated_executables_never_crash(self):
        randomness = random.Random(19)
        for arch in ARCHES:
            good = read(FIXTURES.exes[arch, 2])
            variants = [good[:n] for n in range(1, len(good), len(good) // 24)]
            for _ in range(40):
                bad = bytearray(good)
                for _ in range(randomness.randint(1, 6)):
                    bad[randomness.randrange(len(bad))] = randomness.randrange(256)
                variants.append(bytes(bad))
            for i, data in enumerate(variants):
                with self.subTest(arch=arch, variant=i):
                    exe = self.write("variant.exe", data)
                    output = self.path("variant-out.exe")
                    written, _ = self.patch(exe, output, FIXTURES.icons["replacement"])
                    if written:
                        self.assertEqual(os.path.getsize(output), len(data))
                        os.remove(output)
                    else:
                        self.assertFalse(os.path.exists(output))


class OutputTest(PatchCase):

    def test_output_replaced_only_when_complete(self):
        exe = self.path("program.exe")
        shutil.copy(FIXTURES.exes["PE32", 1], exe)
        original = read(exe)
        # The executable itself as the output: a failure leaves it whole.
        written, _ = self.patch(exe, exe, FIXTURES.icons["nomatch"])
        self.assertFalse(written)
        self.assertEqual(read(exe), original)
        written, stderr = self.patch(exe, exe, FIXTURES.icons["replacement"])
        self.assertTrue(written, stderr)
        self.assertEqual(len(read(exe)), len(original))
        self.assertEqual(extract(exe, RT_ICON, 1), FIXTURES.image("replacement", 0))

        # An output that cannot be created or replaced.
        written, stderr = self.patch(exe, self.path("no/such/folder/out.exe"),
                                     FIXTURES.icons["replacement"])
        self.assertFalse(written)
        self.assertIn("Error: Unable to open file\n", stderr)
        os.mkdir(self.path("taken"))
        written, stderr = self.patch(exe, self.path("taken"), FIXTURES.icons["replacement"])
        self.assertFalse(written)
        self.assertIn("Error writing file '%s'" % self.path("taken"), stderr)
        self.assertTrue(os.path.isdir(self.path("taken")))
        self.assertNoLeftovers()

    def test_permissions(self):
        exe = FIXTURES.exes["PE32+", 1]
        fresh = self.path("fresh.exe")
        written, _ = self.patch(exe, fresh, FIXTURES.icons["replacement"])
        self.assertTrue(written)
        self.assertEqual(os.stat(fresh).st_mode & 0o777, os.stat(exe).st_mode & 0o777)
        kept = self.write("kept.exe", b"old")
        os.chmod(kept, 0o640)
        written, _ = self.patch(exe, kept, FIXTURES.icons["replacement"])
        self.assertTrue(written)
        self.assertEqual(os.stat(kept).st_mode & 0o777, 0o640)
        self.assertEqual(read(kept), read(fresh))


class LibraryTest(PatchCase):

    def setUp(self):
        if not ARGS.library:
            self.skipTest("the library is checked in the plain build")
        super().setUp()

    def test_called_from_java(self):
        exe = FIXTURES.exes["PE32", 2]
        wide = self.path("out \u00e9 \U0001F600.exe")
        calls = [exe, self.path("out.exe"), FIXTURES.icons["replacement"],
                 exe, self.path("none.exe"), FIXTURES.icons["nomatch"],
                 exe, wide, FIXTURES.icons["duplicate"],
                 "-null-", self.path("null.exe"), FIXTURES.icons["replacement"]]
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        result = subprocess.run(
            [ARGS.java, "-Xcheck:jni", "-Djava.library.path=" + os.path.dirname(ARGS.library),
             "-cp", ARGS.classes, "SetupHooksCalls"] + calls,
            capture_output=True, env=environment, timeout=120)
        out = result.stdout.decode()
        err = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, err)
        self.assertNotIn("WARNING", out + err)
        self.assertEqual(out, "patchIcon: true\npatchIcon: false\npatchIcon: true\n"
                              "patchIcon: false\nrefreshEnvironment: 1\n")
        self.assertEqual(extract(self.path("out.exe"), RT_ICON, 1),
                         FIXTURES.image("replacement", 0))
        self.assertFalse(os.path.exists(self.path("none.exe")))
        self.assertEqual(extract(wide, RT_ICON, 1), FIXTURES.image("duplicate", 0))
        self.assertFalse(os.path.exists(self.path("null.exe")))

    def test_links_nothing_of_the_project(self):
        dynamic = subprocess.run(["readelf", "-d", ARGS.library], check=True,
                                 capture_output=True, text=True).stdout
        needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                  if "(NEEDED)" in line]
        self.assertTrue(needed)
        for library in needed:
            # The C library alone: no library of the project, and the C++
            # runtime linked in.
            self.assertRegex(library, r"^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$")
        exports = subprocess.run(["nm", "-D", "--defined-only", ARGS.library], check=True,
                                 capture_output=True, text=True).stdout.split()[2::3]
        self.assertEqual(sorted(exports), [
            "Java_com_dravik_installanywhere_PatchIconsAction_patchIcon",
            "Java_com_dravik_installanywhere_RefreshRegistryAction_refreshEnvironment"])


def main():
    global ARGS, FIXTURES
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--library")
    parser.add_argument("--classes")
    parser.add_argument("--java", default="java")
    ARGS, rest = parser.parse_known_args()
    FIXTURES = Fixtures()
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        FIXTURES.handle.cleanup()


if __name__ == "__main__":
    main()
