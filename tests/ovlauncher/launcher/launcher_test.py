#!/usr/bin/env python3
"""End-to-end tests of the launcher programs ovlauncher and ovlauncherw.

Each case runs the real program from a small Orvane home of its own (the programs,
libovutil.so, the support files and the jars, copied from the staging tree) with a
private TMPDIR, which must hold no temporary file of the launcher ("ov*") afterwards,
whatever the way out. The judges are outside parties:
  - the real JDK 17 and the JDK 25 (validation, launches, an analysis run with the
    companion Connection Manager, whose transcript says what the engine did);
  - a stand-in java (fake_java.py) that answers the probes with canned properties and
    records the arguments and the environment it was started with, byte for byte;
  - dash and tcsh evaluating the sh and csh exports, Python splitting the c and was
    exports on NUL;
  - java.util.Properties and the utility library's own reader (through ctypes)
    reading the settings file back.
The command line and environment of a launch and the settings file are also compared
with golden files (golden/*.txt, paths replaced by <HOME>, <WORK>, <SETTINGS>, ...).

Usage: launcher_test.py <group> --classes <dir> --demo-classes <dir> [--update]
Groups: validate, fakejava, exports, exits, signals, run, programs.
OV_STAGE_DIR names the staging tree, OV_SOURCE_DIR the source tree.
"""

import argparse
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

STAGE = os.environ.get("OV_STAGE_DIR", "")
SOURCE = os.environ.get("OV_SOURCE_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
USAGE = os.path.join(os.path.dirname(HERE), "data", "usage.txt")
JDK17 = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java"
JDK25 = (sorted(glob.glob("/usr/lib/jvm/*25*/bin/java")) or [""])[0]
SEPARATOR = "$$##OVRunSeparatorString##$$"
HINT = "Orvane Error: Run \"ovlauncher -ov_help\" for usage information.\n\n"

ARGS = None  # the command line of this test


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s differs\nactual:   %r\nexpected: %r" % (what, actual, expected))


# ---- The world of one group -----------------------------------------------------------


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def text(self):
        return self.err.decode("utf-8", "replace")

    def __repr__(self):
        return "rc=%d\nstdout=%r\nstderr=%r" % (self.rc, self.out, self.err)


class World:
    """A work folder with an Orvane home, stand-in javas and one TMPDIR per run."""

    def __init__(self, root, name, support=("jvminfo.xml", "jvminfo.dtd", "profiler.engine",
                                            "coverage.engine", "heapwatch.engine")):
        self.dir = os.path.join(root, name)
        self.home = os.path.join(self.dir, "home")
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(os.path.join(self.bin, "support"))
        os.makedirs(os.path.join(self.home, "lib"))
        for program in ("ovlauncher", "ovlauncherw", "libovutil.so"):
            shutil.copy2(os.path.join(STAGE, "bin", program), self.bin)
        for name in support:
            shutil.copy(os.path.join(STAGE, "bin", "support", name),
                        os.path.join(self.bin, "support"))
        for jar in ("ovrun.jar", "ovagent.jar"):
            shutil.copy(os.path.join(STAGE, "lib", jar), os.path.join(self.home, "lib"))
        self.log = os.path.join(self.dir, "launcher.log")
        self.runs = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def fake_java(self, name, **config):
        """A folder holding a stand-in java with the given answers."""
        folder = self.path(name)
        os.makedirs(folder, exist_ok=True)
        java = os.path.join(folder, "java")
        # Its own interpreter by path: the PATH a case gives may hold no python3.
        with open(os.path.join(HERE, "fake_java.py")) as f:
            source = f.read().split("\n", 1)[1]
        with open(java, "w") as f:
            f.write("#!%s\n%s" % (sys.executable, source))
        os.chmod(java, 0o755)
        config.setdefault("record", os.path.join(folder, "record.jsonl"))
        with open(os.path.join(folder, "fake_java.json"), "w") as f:
            json.dump(config, f)
        return folder

    def records(self, folder):
        path = os.path.join(folder, "record.jsonl")
        if not os.path.exists(path):
            return []
        # The fake appends whole lines, but a read may meet one half written:
        # a last line without its newline is left for the next read.
        with open(path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def environment(self, path, extra):
        self.runs += 1
        tmp = self.path("tmp-%d" % self.runs)
        os.makedirs(tmp)
        env = {"PATH": path, "HOME": self.dir, "LANG": "C.UTF-8", "TMPDIR": tmp,
               "ORVANE_DEBUG": "logfile(%s),launcher:3,validator" % self.log}
        env.update(extra or {})
        return env, tmp

    def run(self, args, path="/usr/bin:/bin", env=None, program="ovlauncher", timeout=120,
            cwd=None):
        """Runs the program to its end; its TMPDIR must be left empty of ov* files."""
        environment, tmp = self.environment(path, env)
        command = [os.path.join(self.bin, program)] + list(args)
        done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, cwd=cwd or self.dir)
        result = Result(done.returncode, done.stdout, done.stderr)
        left = [n for n in os.listdir(tmp) if n.startswith("ov")] if os.path.isdir(tmp) else []
        check(not left, "temporary files left in TMPDIR: %s after %s\n%r" % (left, args, result))
        return result

    def start(self, args, path, env=None):
        environment, tmp = self.environment(path, env)
        command = [os.path.join(self.bin, "ovlauncher")] + list(args)
        process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        return process, tmp


def catalogue(world, name, body, revision="test"):
    """A catalogue of the test's own (not stamped: the launcher warns that it is
    modified)."""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE jvminfo SYSTEM "jvminfo.dtd">\n'
            '<jvminfo version="1.8" revision="%s">\n%s\n</jvminfo>\n' % (revision, body))
    return world.write(name, text)


# Properties of an OpenJDK 17 as the shipped catalogue knows it, and of releases
# it refuses.
JDK17_PROPERTIES = {
    "java.class.version": "61.0", "os.name": "Linux", "os.arch": "amd64",
    "java.vm.name": "OpenJDK 64-Bit Server VM", "java.version": "17.0.9",
    "java.vm.version": "17.0.9+9-Debian-1", "java.vendor": "Debian",
    "java.vm.vendor": "Debian"}
JDK11_PROPERTIES = dict(JDK17_PROPERTIES, **{
    "java.class.version": "55.0", "java.version": "11.0.2",
    "java.vm.version": "11.0.2+9", "java.vendor": "Eclipse Adoptium"})

MODIFIED = ("Orvane Warning: The jvminfo.xml file has been modified and may not be "
            "officially supported.\n")


def nonstandard(path):
    return "Orvane Warning: Using non-standard jvminfo file \"%s\"\n" % path


# ---- Golden files --------------------------------------------------------------------


def substituted(text, replacements):
    for value, name in sorted(replacements, key=lambda r: -len(r[0])):
        if value:
            text = text.replace(value, name)
    return text


def golden(name, text):
    path = os.path.join(GOLDEN, name)
    if ARGS.update:
        with open(path, "w") as f:
            f.write(text)
        return
    check(os.path.exists(path), "golden file %s is missing (run with --update)" % path)
    with open(path) as f:
        expected = f.read()
    if text != expected:
        import difflib
        diff = "".join(difflib.unified_diff(expected.splitlines(True), text.splitlines(True),
                                            "golden/" + name, "actual"))
        raise Failure("differs from golden/%s:\n%s" % (name, diff))


def decoded(hexes):
    return [os.fsdecode(bytes.fromhex(h)) for h in hexes]


def launch_record(records):
    launches = [r for r in records if r["kind"] == "launch"]
    check(len(launches) == 1, "%d launches recorded" % len(launches))
    return launches[0]


def environment_of(record):
    return {os.fsdecode(bytes.fromhex(k)): os.fsdecode(bytes.fromhex(v))
            for k, v in record["env"].items()}


# What the launcher sets for the engine (ORVANE_DEBUG is the test's own).
ENGINE_VARIABLES = re.compile(r"^(ORVANE_(?!DEBUG$).*|PATH|LD_LIBRARY_PATH)$")


def command_text(record, replacements):
    lines = ["argv:"]
    for i, argument in enumerate(decoded(record["argv"])):
        lines.append("[%d] %s" % (i, json.dumps(argument, ensure_ascii=False)))
    lines.append("environment:")
    env = environment_of(record)
    for name in sorted(n for n in env if ENGINE_VARIABLES.match(n)):
        lines.append("%s=%s" % (name, json.dumps(env[name], ensure_ascii=False)))
    return substituted("\n".join(lines) + "\n", replacements)


# ---- Readers of settings files ---------------------------------------------------------


class UTOption(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_char_p)]


class UTOptionList(ctypes.Structure):
    pass


UTOptionList._fields_ = [("next", ctypes.POINTER(UTOptionList)),
                         ("prev", ctypes.POINTER(UTOptionList)),
                         ("option", ctypes.POINTER(UTOption))]


def read_with_utility_library(path):
    """The entries of a settings file as the start-up library reads them
    (UT_readOvlPropertiesFile), in order."""
    library = ctypes.CDLL(os.path.join(STAGE, "bin", "libovutil.so"))
    library.UT_readOvlPropertiesFile.restype = ctypes.POINTER(UTOptionList)
    library.UT_readOvlPropertiesFile.argtypes = [ctypes.c_char_p]
    node = library.UT_readOvlPropertiesFile(os.fsencode(path))
    check(bool(node), "the utility library refused %s" % path)
    entries = []
    while node:
        option = node.contents.option.contents
        entries.append((option.name.decode("utf-8"),
                        option.value.decode("utf-8") if option.value is not None else None))
        node = node.contents.next
    return entries


def read_with_java(path):
    done = subprocess.run([JDK17, "-cp", ARGS.classes, "PropertiesDump", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    entries = {}
    for line in done.stdout.decode("ascii").splitlines():
        key, value = line.split("\t")
        entries[bytes.fromhex(key).decode("utf-8")] = bytes.fromhex(value).decode("utf-8")
    return entries


# ---- Group validate: the validate-only report ---------------------------------------------


def report(java, verdict):
    return "%s\nJVM located at \"%s\" %s" % (SEPARATOR, java, verdict)


def group_validate(root):
    world = World(root, "validate")
    jdk17_dir = os.path.dirname(JDK17)

    # The JDK 17 found along PATH, and the JDK 25 named by -ov_java.
    r = world.run(["-ov_function=performance", "-ov_validate_only=true"],
                  path=jdk17_dir + ":/usr/bin:/bin")
    check_equal((r.rc, r.text()), (0, report(JDK17, "is supported.\n")), "JDK 17 report")
    check(os.path.exists(JDK25), "no JDK 25 under /usr/lib/jvm")
    r = world.run(["-ov_function=coverage", "-ov_validate_only=true", "-ov_java=" + JDK25])
    check_equal((r.rc, r.text()), (0, report(JDK25, "is supported.\n")), "JDK 25 report")

    # A release the catalogue refuses: its messages, the report with the JVM's
    # information and the catalogue's return code (error, 1).
    refused = world.fake_java("jdk11", properties=JDK11_PROPERTIES)
    java = os.path.join(refused, "java")
    r = world.run(["-ov_function=performance", "-ov_validate_only=true"],
                  path=refused + ":/usr/bin:/bin")
    expected = ("Orvane Error: The Java VM was not recognized, so it is not supported.\n"
                "Orvane Error: JVM Validation Message: Orvane supports OpenJDK 17 and OpenJDK 25 "
                "(HotSpot server VM) on Linux x86-64.\n"
                + report(java, "is unsupported.\nJVM information: Eclipse Adoptium 11.0.2 "
                         "(Debian OpenJDK 64-Bit Server VM 11.0.2+9)\n"))
    check_equal((r.rc, r.text()), (1, expected), "refused JVM report")

    # The same verdict from a properties file, without running anything.
    props = world.write("jdk8.properties", "java.vendor=Oracle Corporation\n"
                        "java.version=1.8.0_392\njava.vm.name=Java HotSpot(TM) 64-Bit Server VM\n"
                        "java.vm.version=25.392-b08\njava.class.version=52.0\n")
    r = world.run(["-ov_function=memory", "-ov_validate_properties=true",
                   "-ov_validate_only=true", "-ov_java=" + props], path=refused)
    check_equal(r.rc, 1, "properties probe status")
    check(r.text().endswith(report(props, "is unsupported.\nJVM information: Oracle Corporation "
                                   "1.8.0_392 (Java HotSpot(TM) 64-Bit Server VM 25.392-b08)\n")),
          "properties probe report: %r" % r)
    check_equal(len(world.records(refused)), 1, "probe runs (the properties probe runs none)")

    # A JVM that no descriptor knows: no result, 14.
    strict = catalogue(world, "strict.xml", '<jvm.info id="only-17">'
                       '<jvm.property name="java.class.version" value="61\.0"/>'
                       '<jvm.interface type="jvmti"/></jvm.info>')
    r = world.run(["-ov_function=performance", "-ov_validate_only=true", "-ov_jvminfo=" + strict],
                  path=refused)
    expected = (nonstandard(strict) + MODIFIED +
                "Orvane Error: internal error: JVM not recognized: \"%s\" is not supported.\n" % java
                + report(java, "was not successfully validated.\n"))
    check_equal((r.rc, r.text()), (14, expected), "unknown JVM report")

    # A replacement java first on PATH (this very launcher) is passed over, in
    # validation as in a launch.
    replacement = world.path("replacement")
    os.makedirs(replacement)
    os.symlink(os.path.join(world.bin, "ovlauncher"), os.path.join(replacement, "java"))
    good = world.fake_java("jdk17", properties=JDK17_PROPERTIES)
    r = world.run(["-ov_function=performance", "-ov_validate_only=true"],
                  path=replacement + ":" + good)
    check_equal(r.rc, 0, "status after a replacement java")
    check_equal(r.text(), "Orvane Error: Replacement java should not be used for validation.\n"
                + report(os.path.join(good, "java"), "is supported.\n"), "replacement report")


# ---- Group fakejava: what a launched JVM receives -------------------------------------------

ODD_JVM_ARGUMENTS = ["-Xmx64m", "-Dblank=a b", "-Dquotes=\"x\" 'y'", "-Dbackslash=c:\\dir\\",
                     "-Dsubst=$(echo hi) `echo ho`", "-Dunicode=\u00e9\u6f22"]
ODD_APP_ARGUMENTS = ["two words", "with \"double\" and 'single' quotes", "back\\slash\\", "",
                     "tab\there", "new\nline", "-ov_function=none", "/?"]


def replacements_for(world, java_dir, record=None, settings=None):
    found = [(world.home, "<HOME>"), (world.dir, "<WORK>"), (java_dir, "<JAVA>")]
    if settings:
        found.insert(0, (settings, "<SETTINGS>"))
    if record is not None:
        env = environment_of(record)
        if "TMPDIR" in env:
            found.append((env["TMPDIR"], "<TMPDIR>"))
    return found


def settings_of(record):
    for argument in decoded(record["argv"]):
        if argument.startswith("-agentpath:") and "=" in argument:
            return argument.split("=", 1)[1]
    return environment_of(record).get("ORVANE_OVL")


def group_fakejava(root):
    world = World(root, "fakejava")
    fake = world.fake_java("fake", properties=JDK17_PROPERTIES)
    classes = world.path("app")
    os.makedirs(classes)
    args = (["-ov_function=performance"] + ODD_JVM_ARGUMENTS + ["-cp", classes, "App"] +
            ODD_APP_ARGUMENTS)
    r = world.run(args, path=fake + ":/usr/bin:/bin")
    check_equal(r.rc, 0, "launch status\n%r" % r)
    records = world.records(fake)
    check_equal([x["kind"] for x in records], ["probe", "launch"], "runs of the fake java")
    probe, launch = records
    # The probe got the user's arguments without class path, application and
    # properties, then its own, the jar's path alone as the class path.
    probe_args = decoded(probe["argv"])[1:]
    check_equal(probe_args[:-4], ["-Xmx64m", "-classpath", os.path.join(world.home, "lib",
                                  "ovrun.jar"), "-Dorvane.validation=true",
                                  "com.vrel.orvane.ovrun.OVJavaVM"], "probe arguments")
    check_equal(probe_args[-2:], ["profiler", world.home], "probe kind and home")

    # The launch: every argument arrives byte for byte, the agent's two after the
    # user's JVM arguments.
    settings = settings_of(launch)
    argv = decoded(launch["argv"])
    check_equal(argv[1:1 + len(ODD_JVM_ARGUMENTS)], ODD_JVM_ARGUMENTS, "JVM arguments")
    check_equal(argv[-len(ODD_APP_ARGUMENTS) - 1:], ["App"] + ODD_APP_ARGUMENTS,
                "application arguments")
    replacements = replacements_for(world, fake, launch, settings)
    golden("launch_command.txt", command_text(launch, replacements))
    check_equal(launch.get("settings_mode"), "0o600", "the settings file's mode")

    # The settings file, as the engine reads it and as java.util.Properties does.
    text = bytes.fromhex(launch["settings"]).decode("ascii")
    copy = world.write("settings.ovl", text)
    entries = read_with_utility_library(copy)
    check_equal(entries[:2], [("ovl_version", "2.0"), ("orvane_version", "7.0.1")],
                "first entries")
    as_dict = dict(entries)
    check_equal(len(as_dict), len(entries), "keys written once")
    check_equal(read_with_java(copy), {k: (v or "") for k, v in entries},
                "java.util.Properties against the utility library")
    jvm_args = argv[1:-len(ODD_APP_ARGUMENTS) - 1]
    for n, argument in enumerate(jvm_args, 1):
        check_equal(as_dict.get("jvm_args_%d" % n), argument, "jvm_args_%d" % n)
        check_equal(as_dict.get("orvane.actual.jvm_args_%d" % n), argument, "actual %d" % n)
    check("jvm_args_%d" % (len(jvm_args) + 1) not in as_dict, "no further jvm_args")
    check_equal(as_dict.get("application"), "App", "application")
    for n, argument in enumerate(ODD_APP_ARGUMENTS, 1):
        check_equal(as_dict.get("app_args_%d" % n), argument, "app_args_%d" % n)
        check_equal(as_dict.get("orvane.actual.app_args_%d" % (n + 1)), argument,
                    "actual app_args_%d" % (n + 1))
        check_equal(as_dict.get("orvane.ovlauncher.requested.app_args_%d" % (n + 1)), argument,
                    "requested app_args_%d" % (n + 1))
    for n, argument in enumerate(ODD_JVM_ARGUMENTS + ["-cp", classes], 1):
        check_equal(as_dict.get("orvane.ovlauncher.requested.jvm_args_%d" % n), argument,
                    "requested jvm_args_%d" % n)
    connection = as_dict["-ov_connection_file"]
    check(not os.path.exists(connection), "the connection file is removed")
    golden("launch_settings.txt", substituted(text, replacements + [
        (connection, "<CONNECTION>"), (os.path.basename(connection), "<CONNECTION_NAME>")]))

    # With -ov_engine_ovl_env the settings path goes through ORVANE_OVL.
    fake2 = world.fake_java("fake-ovl-env", properties=JDK17_PROPERTIES)
    r = world.run(["-ov_function=performance", "-ov_engine_ovl_env=true", "-cp", classes, "App"],
                  path=fake2 + ":/usr/bin:/bin")
    check_equal(r.rc, 0, "launch status with ORVANE_OVL")
    launch = launch_record(world.records(fake2))
    settings = environment_of(launch)["ORVANE_OVL"]
    check("settings" in launch, "the settings file named by ORVANE_OVL exists during the run")
    golden("launch_command_ovl_env.txt",
           command_text(launch, replacements_for(world, fake2, launch, settings)))

    # A JVM supported once its arguments change: one probe per retry, the flavors
    # in front of the user's arguments, the matched descriptors recorded.
    retest = catalogue(world, "retest.xml", """
  <jvm.supportable id="fake-needs-flavor">
    <jvm.property name="java.vm.name" value="Fake VM"/>
    <jvm.retry flavor="-Xfake-first"/>
    <jvm.retry flavor="-Xfake-second"/>
  </jvm.supportable>
  <jvm.info id="fake-ready">
    <jvm.property name="java.vm.name" value="Fake VM \\(ready\\)"/>
    <jvm.interface type="jvmti"/>
    <jvm.return type="ok"/>
  </jvm.info>""")
    ready = {"java.vm.name": "Fake VM (ready)"}
    fake3 = world.fake_java("fake-retest", properties={"java.vm.name": "Fake VM"},
                            flavors={"-Xfake-second": ready})
    r = world.run(["-ov_function=performance", "-ov_jvminfo=" + retest, "-Xmx32m", "App"],
                  path=fake3)
    check_equal(r.rc, 0, "status after the retest\n%r" % r)
    records = world.records(fake3)
    check_equal([x["kind"] for x in records], ["probe", "probe", "probe", "launch"], "runs")
    check_equal([decoded(x["argv"])[1:3] for x in records[:3]],
                [["-Xmx32m", "-classpath"], ["-Xfake-first", "-Xmx32m"],
                 ["-Xfake-second", "-Xfake-first"]], "probe arguments of each pass")
    launch = records[3]
    check_equal(decoded(launch["argv"])[1:4], ["-Xfake-second", "-Xfake-first", "-Xmx32m"],
                "launch arguments")
    entries = dict(read_with_utility_library(world.write(
        "retest.ovl", bytes.fromhex(launch["settings"]).decode("ascii"))))
    check_equal([entries.get("orvane.ovlauncher.jvm.supportable.0"),
                 entries.get("orvane.ovlauncher.jvm.supportable.1"),
                 entries.get("orvane.ovlauncher.jvm.2")],
                ["fake-needs-flavor", "fake-needs-flavor", "fake-ready"], "matched descriptors")
    check_equal(entries.get("orvane.ovlauncher.jvminfo.revision"), "test", "revision")

    # Retries that never help: three probes for two retries, then unsupported.
    fake4 = world.fake_java("fake-retest-fails", properties={"java.vm.name": "Fake VM"})
    r = world.run(["-ov_function=performance", "-ov_jvminfo=" + retest, "App"], path=fake4)
    check_equal(r.rc, 15, "status when the retries run out\n%r" % r)
    check_equal([x["kind"] for x in world.records(fake4)], ["probe"] * 3, "runs")
    check("Unsupported JVM for this product: \"%s/java\"" % fake4 in r.text(), "message: %r" % r)

    # A replacement java first on PATH in a launch: the next candidate is used.
    replacement = world.path("replacement")
    os.makedirs(replacement)
    os.symlink(os.path.join(world.bin, "ovlauncher"), os.path.join(replacement, "java"))
    fake5 = world.fake_java("fake-after-replacement", properties=JDK17_PROPERTIES)
    r = world.run(["-ov_function=coverage", "App"], path=replacement + ":" + fake5)
    check_equal(r.rc, 0, "status after a replacement\n%r" % r)
    check_equal([x["kind"] for x in world.records(fake5)], ["probe", "launch"], "runs")
    # A replacement named by -ov_java is not replaced by another java.
    r = world.run(["-ov_function=coverage", "-ov_java=" + os.path.join(replacement, "java"),
                   "App"], path=fake5)
    check_equal(r.rc, 18, "status of a replacement -ov_java\n%r" % r)
    check_equal([x["kind"] for x in world.records(fake5)], ["probe", "launch"], "no more runs")

    # Without a function the JVM gets the user's arguments alone: no probe
    # property, no agent, no settings or connection file.
    fake6 = world.fake_java("fake-none", properties=JDK17_PROPERTIES)
    r = world.run(["-Xmx16m", "App", "x"], path=fake6)
    check_equal(r.rc, 0, "status without a function")
    records = world.records(fake6)
    check_equal([x["kind"] for x in records], ["nop", "launch"], "runs without a function")
    check_equal(decoded(records[1]["argv"])[1:], ["-Xmx16m", "App", "x"], "plain launch")
    check(not any(ENGINE_VARIABLES.match(n) and n != "PATH" for n in environment_of(records[1])),
          "no engine variables without a function")


# ---- Group exports: the shells read back every value ----------------------------------------

TRICKY_VALUES = ["-Dplain=value", "-Dcmd=$(touch PWNED)", "-Dtick=`touch PWNED`",
                 "-Dquotes=\"double\" 'single'", "-Dtrailing=back\\", "-Dbang=a!b",
                 "-Dline=one\ntwo", "-Ddollar=$HOME and $1", "-Dunicode=\u00e9"]


def export(world, fmt, path):
    # The function none: the java is only run once, and the variables are the
    # arguments, the engine directory and the paths.
    r = world.run(["-ov_export_settings=" + world.path("export-%s.ovl" % fmt),
                   "-ov_export_env=" + fmt] + TRICKY_VALUES + ["App"], path=path)
    check_equal(r.rc, 0, "export %s status\n%r" % (fmt, r))
    return r.out


def expected_variables(world, path):
    expected = {"ORVANE_JVM_ARG_%d" % n: v for n, v in enumerate(TRICKY_VALUES, 1)}
    expected["ORVANE_JVM_ARGS"] = " ".join(TRICKY_VALUES)
    expected["ORVANE_JVM_ARGS_SIZE"] = str(len(TRICKY_VALUES))
    expected["ORVANE_ENGINE_DIR"] = world.bin
    expected["PATH"] = world.bin + ":" + path
    expected["LD_LIBRARY_PATH"] = world.bin
    return expected


def env_after(shell_command, cwd):
    done = subprocess.run(shell_command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env={"PATH": "/usr/bin:/bin", "HOME": cwd})
    check_equal(done.returncode, 0, "%s: %r" % (shell_command, done.stderr))
    pieces = done.stdout.split(b"\0")
    return dict(os.fsdecode(p).split("=", 1) for p in pieces if p)


def group_exports(root):
    world = World(root, "exports")
    fake = world.fake_java("fake", properties=JDK17_PROPERTIES)
    path = fake + ":/usr/bin:/bin"
    expected = expected_variables(world, path)
    shells = world.path("shells")
    os.makedirs(shells)

    sh = os.path.join(shells, "export.sh")
    with open(sh, "wb") as f:
        f.write(export(world, "sh", path))
    got = env_after(["dash", "-c", ". %s; exec env -0" % sh], shells)
    check_equal({k: got.get(k) for k in expected}, expected, "variables after dash")

    csh = os.path.join(shells, "export.csh")
    with open(csh, "wb") as f:
        f.write(export(world, "csh", path))
    got = env_after(["tcsh", "-f", "-c", "source %s; exec env -0" % csh], shells)
    check_equal({k: got.get(k) for k in expected}, expected, "variables after tcsh")
    check(not os.path.exists(os.path.join(shells, "PWNED")), "a shell ran part of a value")

    for fmt in ("c", "was"):
        data = export(world, fmt, path)
        check(data.endswith(b"\0"), "%s export ends with NUL" % fmt)
        pieces = [os.fsdecode(p).split("=", 1) for p in data.split(b"\0")[:-1]]
        check_equal([p[0] for p in pieces],
                    ["ORVANE_JVM_ARG_%d" % n for n in range(1, len(TRICKY_VALUES) + 1)]
                    + ["ORVANE_JVM_ARGS", "ORVANE_JVM_ARGS_SIZE", "ORVANE_ENGINE_DIR", "PATH",
                       "LD_LIBRARY_PATH"], "%s variable order" % fmt)
        check_equal(dict(pieces), expected, "%s values" % fmt)

    # The exported settings file serves later runs: no connection file of this
    # run in it, and only the options the engine reads.
    entries = dict(read_with_utility_library(world.path("export-c.ovl")))
    check("-ov_connection_file" not in entries, "exported settings name a connection file")
    check("-ov_export_settings" not in entries and "-ov_export_env" not in entries,
          "launcher-only options exported")

    # -ov_export_all_settings: the seven lines on standard error, no environment
    # on standard output; with -ov_export_settings too, both.
    target = world.path("all.ovl")
    r = world.run(["-ov_export_all_settings=" + target, "-ov_export_env=sh", "App"], path=path)
    check_equal((r.rc, r.out), (0, b""), "export all: status and standard output")
    lines = ("\nOrvane settings saved to \"%s\".\nJVM arguments may require modification.\n"
             "Refer to \"%s\" for JVM argument changes.\nRegenerate settings if any of the "
             "following are updated:\n\n1. JVM (specified with -ov_java);\n2. Different JVM "
             "arguments;\n3. Different Orvane product;\n4. Different Orvane arguments.\n\n"
             % (target, target))
    check(r.text().endswith(lines), "export all: %r" % r)
    r = world.run(["-ov_export_all_settings=" + target, "-ov_export_settings=" + target,
                   "-ov_export_env=c", "App"], path=path)
    check(r.rc == 0 and r.out.endswith(b"LD_LIBRARY_PATH=" + os.fsencode(world.bin) + b"\0"),
          "export all with the environment: %r" % r)

    # Exports of the settings as given and expanded.
    given = world.path("given.ovl")
    r = world.run(["-ov_export_ovl=" + given, "-ov_function=performance",
                   "-Dhome=${HOME}", "App", "a"], path=path)
    check_equal(r.rc, 0, "export as given")
    entries = dict(read_with_utility_library(given))
    check_equal((entries.get("jvm_args_1"), entries.get("-ov_function"),
                 entries.get("app_args_1")), ("-Dhome=${HOME}", "performance", "a"), "as given")
    check("-ov_export_ovl" not in entries and "orvane.ovlauncher.present" not in entries,
          "export as given: what it leaves out")
    expanded = world.path("expanded.ovl")
    r = world.run(["-ov_export_expanded_ovl=" + expanded, "-Dhome=${HOME}", "App"], path=path)
    check_equal(r.rc, 0, "export expanded")
    check_equal(dict(read_with_utility_library(expanded)).get("jvm_args_1"),
                "-Dhome=" + world.dir, "expanded reference")
    # A settings file written by an export is read back as the input of a run.
    r = world.run(["-ov_input=" + given, "-ov_info_only=true"], path=path)
    check_equal(r.rc, 0, "info run from an exported file\n%r" % r)
    check("[1] -Dhome=${HOME}" not in r.text() and "[1] -Dhome=" + world.dir in r.text(),
          "the file's JVM argument, expanded: %r" % r)


# ---- Group exits: every exit code by a real road -------------------------------------------


def group_exits(root):
    world = World(root, "exits")
    good = world.fake_java("good", properties=JDK17_PROPERTIES)
    on_path = good + ":/usr/bin:/bin"

    r = world.run([], path=on_path)
    check_equal((r.rc, r.text()), (0, "The Orvane Engine is started with the ovlauncher "
                                   "application.\nRun \"ovlauncher -ov_help\" for additional "
                                   "help.\n"), "no arguments")
    for help_form in ("-ov_help", "-?", "/?", "-HELP", "/help"):
        r = world.run(["-Xmx1m", help_form, "App"], path=on_path)
        with open(USAGE, "rb") as f:
            check_equal((r.rc, r.out, r.err), (52, f.read(), b""), "help " + help_form)

    strict = catalogue(world, "strict.xml", '<jvm.info id="only-25">'
                       '<jvm.property name="java.class.version" value="69\.0"/>'
                       '</jvm.info>')
    format_catalogue = catalogue(world, "format.xml", '<jvm.info id="any">'
                                 '<jvm.executable format="nosuch"/>'
                                 '<jvm.interface type="jvmti"/></jvm.info>')
    with open(os.path.join(world.bin, "support", "jvminfo.xml")) as f:
        shipped = f.read()
    edited = world.write("edited.xml", shipped.replace('value="amd64"', 'value="arm64"'))
    intact = world.write("intact.xml", shipped)
    failing = world.fake_java("failing", properties=JDK17_PROPERTIES, probe_exit=3)
    jdk11 = world.fake_java("jdk11", properties=JDK11_PROPERTIES)
    unexec = world.fake_java("unexec", properties=JDK17_PROPERTIES, unexec_after_probe=True)
    empty = world.path("empty")
    os.makedirs(empty)
    no_defaults = World(root, "no-defaults", support=("jvminfo.xml", "jvminfo.dtd"))
    perf = "-ov_function=performance"

    # (name, world, arguments, PATH, status, texts standard error must hold)
    cases = [
        ("option without value", world, ["-ov_function", "App"], on_path, 11,
         ["No value for argument on command line: \"-ov_function\".", HINT]),
        ("-ov_input missing", world, ["-ov_input=" + world.path("none.ovl"), "App"], on_path,
         12, [HINT]),
        ("defaults file missing", no_defaults, [perf, "App"], on_path, 12,
         ["error reading defaults file \"%s/support/profiler.engine\"" % no_defaults.bin, HINT]),
        ("value refused", world, ["-ov_exit_prompt=sometimes", "App"], on_path, 13, [HINT]),
        ("early -ov_quiet refused", world, ["-ov_quiet=maybe", "App"], on_path, 13, [HINT]),
        ("validate without function", world, ["-ov_validate_only=true", "App"], on_path, 13,
         ["The \"-ov_function\" option must be specified", HINT]),
        ("probe fails", world, [perf, "App"], failing + ":/usr/bin:/bin", 14,
         ["command failed with exit code 3"]),
        ("JVM not in the catalogue", world, [perf, "-ov_jvminfo=" + strict, "App"], on_path, 14,
         ["JVM not recognized"]),
        ("unsupported JVM", world, [perf, "App"], jdk11, 15,
         ["Unsupported JVM for this product: \"%s/java\"." % jdk11,
          "JVM information: Eclipse Adoptium 11.0.2 (Debian OpenJDK 64-Bit Server VM "
          "11.0.2+9)"]),
        ("format directory missing", world, [perf, "-ov_jvminfo=" + format_catalogue, "App"],
         on_path, 15, ["Specified executable format directory \"%s/nosuch\" not found"
                       % world.bin]),
        ("no java", world, [perf, "App"], empty, 18, ["Unable to locate JVM; use \"-ov_java\"."]),
        # A java in the current directory is not looked at (the run's folder
        # holds the stand-in javas' folders; this one runs from inside one).
        ("no java on PATH, one here", world, [perf, "App"], empty, 18, ["Unable to locate JVM"]),
        ("no catalogue", world, [perf, "-ov_jvminfo=" + world.path("missing.xml"), "App"],
         on_path, 19, ["error parsing jvminfo.xml file"]),
        ("catalogue changed", world, ["-ov_validate_jvminfo_only=true", "-ov_jvminfo=" + edited],
         on_path, 20, ["has been modified"]),
        ("catalogue intact", world, ["-ov_validate_jvminfo_only=true", "-ov_jvminfo=" + intact],
         on_path, 0, []),
        ("started as a probe's java", world, ["-Dorvane.validation=true", "-cp", "x", "Main"],
         on_path, 51, ["Replacement java should not be used for validation."]),
        ("JVM cannot be started", world, [perf, "App"], unexec, 1,
         ["Unable to execute JVM \"%s/java\"." % unexec, HINT]),
        ("settings export fails", world, ["-ov_export_ovl=" + world.path("no/dir/x.ovl"), "App"],
         on_path, 255, ["Unable to write OVL file."]),
        ("info only", world, [perf, "-ov_info_only=true", "App"], on_path, 0,
         ["Invoking '%s/java' with the following arguments:" % good]),
        ("export settings", world, [perf, "-ov_export_settings=" + world.path("s.ovl"), "App"],
         on_path, 0, []),
    ]
    for name, w, arguments, path, status, texts in cases:
        r = w.run(arguments, path=path, cwd=good if "here" in name else None)
        check(r.rc == status, "%s: status %d, expected %d\n%r" % (name, r.rc, status, r))
        for text in texts:
            check(text in r.text(), "%s: %r missing\n%r" % (name, text, r))
        check(not r.text().endswith(HINT) or HINT in texts, "%s: unexpected hint\n%r" % (name, r))

    # The exit prompt: on a failure with "error", always with "always".
    prompt = "\nPress ENTER to exit...\n"
    for mode, path, shown in [("error", jdk11, True), ("error", on_path, False),
                              ("always", on_path, True), ("never", jdk11, False)]:
        r = world.run(["-ov_exit_prompt=" + mode, perf, "App"], path=path)
        check_equal(r.text().endswith(prompt), shown, "prompt %s %s: %r" % (mode, path, r))

    # The JVM's own status, passed through or (with -ov_exit_value=launcher)
    # replaced by 50 after a warning; 0 and 255 are normal ends; a JVM killed by
    # a signal is a failure with 128 + its number.
    for status, mode, expected, warned in [(0, "jvm", 0, False), (3, "jvm", 3, False),
                                           (255, "jvm", 255, False), (3, "launcher", 50, True),
                                           (255, "launcher", 255, False)]:
        fake = world.fake_java("exit-%d-%s" % (status, mode), properties=JDK17_PROPERTIES,
                               exit=status)
        r = world.run([perf, "-ov_exit_value=" + mode, "App"], path=fake)
        check_equal(r.rc, expected, "JVM status %d with -ov_exit_value=%s" % (status, mode))
        check_equal("JVM exited with return value of %d" % status in r.text(), warned,
                    "warning for %d (%s)" % (status, mode))
    killed = world.fake_java("killed", properties=JDK17_PROPERTIES, kill=signal.SIGKILL)
    r = world.run([perf, "App"], path=killed)
    check_equal(r.rc, 128 + signal.SIGKILL, "JVM killed by a signal")
    r = world.run([perf, "-ov_exit_value=launcher", "App"], path=killed)
    check_equal(r.rc, 50, "JVM killed by a signal, -ov_exit_value=launcher")
    # A real JVM without the engine.
    r = world.run(["-cp", ARGS.classes, "ExitWith", "3"], path=os.path.dirname(JDK17))
    check_equal(r.rc, 3, "the real JVM's status")


# ---- Group signals: an interrupt reaches the JVM --------------------------------------------


def wait_for(condition, what, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise Failure("timed out waiting for " + what)


def group_signals(root):
    world = World(root, "signals")
    for number in (signal.SIGINT, signal.SIGTERM):
        fake = world.fake_java("wait-%d" % number, properties=JDK17_PROPERTIES, wait=True)
        process, tmp = world.start(["-ov_function=performance", "App"], fake)
        wait_for(lambda: any(r["kind"] == "waiting" for r in world.records(fake)),
                 "the stand-in JVM to run")
        process.send_signal(number)
        out, err = process.communicate(timeout=60)
        check_equal(process.returncode, 100 + number,
                    "status after signal %d: %r" % (number, err))
        launch = [r for r in world.records(fake) if r["kind"] == "launch"]
        check_equal(launch[0]["signal"], number, "the signal the JVM received")
        check(not [n for n in os.listdir(tmp) if n.startswith("ov")], "files left after a signal")

    # A real JVM ended by SIGTERM through the launcher: 143, a failure.
    for mode, expected in (("jvm", 128 + signal.SIGTERM), ("launcher", 50)):
        process, tmp = world.start(["-ov_exit_value=" + mode, "-cp", ARGS.classes, "Sleeper"],
                                   os.path.dirname(JDK17))
        check_equal(process.stdout.readline(), b"sleeping\n", "the JVM's first line")
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=60)
        check_equal(process.returncode, expected, "real JVM after SIGTERM (%s): %r" % (mode, err))


# ---- Group run: an analysis run through the launcher ------------------------------------------


def group_run(root):
    work = os.path.join(root, "run")
    os.makedirs(work)
    tmp = os.path.join(work, "tmp")
    snapshots = os.path.join(work, "snapshots")
    os.makedirs(tmp)
    os.makedirs(snapshots)
    transcript = os.path.join(work, "transcript.txt")
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write("strict\nstart after 300\nsnapshot after 301\nfinish after 260\n")
    env = {"PATH": os.path.dirname(JDK17) + ":/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8",
           "TMPDIR": tmp, "ORVANE_DEBUG": "logfile(%s/engine.log),launcher:2,init:2" % work}
    command = [os.path.join(STAGE, "bin", "ovlauncher"), "-ov_function=performance",
               "-ov_cm_java_option=\"-Dorvane.cm.transcript=%s\" \"-Dorvane.cm.script=%s\""
               % (transcript, script),
               "-ov_snapshot_dir=" + snapshots, "-cp", ARGS.demo_classes, "DemoApp", "3"]
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    check_equal(done.returncode, 0, "analysis run status: %r" % done.stderr)
    check(b"DemoApp: 3 rounds" in done.stdout, "the application ran: %r" % done.stdout)
    with open(transcript) as f:
        records = f.read().splitlines()
    check("handshake product 1 ok" in records, "the engine connected as performance")
    announced = [r for r in records if r.startswith("frame 260 SnapshotAvailable")]
    check_equal(len(announced), 2, "snapshots announced")
    for r in announced:
        path = re.search(r'path="([^"]*)"', r).group(1)
        check(os.path.getsize(path) > 0, "snapshot %s written" % path)
    check_equal(records[-1], "exit 0 engine", "the Connection Manager's end")
    check(not [n for n in os.listdir(tmp) if n.startswith("ov")], "files left after the run")

    # The application's own status comes back through the engine and the launcher.
    done = subprocess.run([os.path.join(STAGE, "bin", "ovlauncher"), "-ov_function=performance",
                           "-cp", ARGS.classes, "ExitWith", "3"], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    check_equal(done.returncode, 3, "status of an analysed program: %r" % done.stderr)


# ---- Group programs: ovlauncher and ovlauncherw ----------------------------------------------


def group_programs(root):
    world = World(root, "programs")
    fake = world.fake_java("fake", properties=JDK17_PROPERTIES)
    icons = {}
    for program in ("ovlauncher", "ovlauncherw"):
        for function in ("performance", "memory", "heapdump", "coverage", "none"):
            if os.path.exists(world.log):
                os.remove(world.log)
            defaults = [] if function == "none" else ["-ov_function=" + function]
            r = world.run(defaults + ["App"], path=fake, program=program)
            check_equal(r.rc, 0, "%s %s: %r" % (program, function, r))
            with open(world.log) as f:
                log = f.read()
            icons[(program, function)] = re.findall(r"console icon (\d+)", log)
            titles = re.findall(r"console title '([^']*)'", log)
            # The title while the JVM runs, then the one found at start (a
            # terminal's title cannot be read: empty).
            check("Orvane Execution Console: App" in titles and titles[-1] == "",
                  "%s titles: %r" % (program, titles))
    check_equal(icons, {("ovlauncher", "performance"): ["105"], ("ovlauncher", "memory"): ["104"],
                        ("ovlauncher", "heapdump"): ["104"], ("ovlauncher", "coverage"): ["103"],
                        ("ovlauncher", "none"): [],
                        ("ovlauncherw", "performance"): ["104"], ("ovlauncherw", "memory"): ["103"],
                        ("ovlauncherw", "heapdump"): ["103"], ("ovlauncherw", "coverage"): ["102"],
                        ("ovlauncherw", "none"): []}, "icons of the analysis kinds")
    r = world.run(["-ov_help"], program="ovlauncherw")
    with open(USAGE, "rb") as f:
        check_equal((r.rc, r.out), (52, f.read()), "ovlauncherw usage")

    # The log setting: -ov_debug on the command line wins over one in an
    # -ov_input file given before it; the file's applies without one; the
    # environment's is taken first.
    logs = {name: world.path(name + ".log") for name in ("file", "line", "environment")}
    settings = world.write("debug.ovl", "ovl_version=2.0\norvane_version=7.0.1\n"
                           "jvm_args_1=-Xmx8m\njvm_args_2=-ov_debug=logfile(%s),launcher\n"
                           "-ov_debug=logfile(%s),launcher\n" % (logs["file"], logs["line"]))
    for arguments, written in [(["-ov_input=" + settings, "-ov_debug=logfile(%s),launcher"
                                 % logs["line"]], "line"),
                               (["-ov_input=" + settings], "file")]:
        for log in logs.values():
            if os.path.exists(log):
                os.remove(log)
        r = world.run(arguments + ["-ov_info_only=true", "App"], path=fake,
                      env={"ORVANE_DEBUG": "logfile(%s),version" % logs["environment"]})
        check_equal(r.rc, 0, "run with a log setting %s: %r" % (arguments, r))
        check_equal(sorted(n for n, path in logs.items() if os.path.exists(path)),
                    sorted(["environment", written]), "logs written for %s" % arguments)
        with open(logs[written]) as f:
            check("launcher: Starting launcher" in f.read(), "the launcher's log")


GROUPS = {"validate": group_validate, "fakejava": group_fakejava, "exports": group_exports,
          "exits": group_exits, "signals": group_signals, "run": group_run,
          "programs": group_programs}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--classes", required=True, help="the test's Java helpers")
    parser.add_argument("--demo-classes", required=True, help="the folder of DemoApp.class")
    parser.add_argument("--update", action="store_true", help="rewrite the golden files")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    ARGS = parser.parse_args()
    ARGS.classes = os.path.abspath(ARGS.classes)
    ARGS.demo_classes = os.path.abspath(ARGS.demo_classes)
    if not STAGE:
        sys.exit("OV_STAGE_DIR is not set")
    root = tempfile.mkdtemp(prefix="ovlauncher-test-")
    try:
        GROUPS[ARGS.group](root)
    except Exception as e:
        if not isinstance(e, Failure):
            traceback.print_exc()
        print("FAILED: %s: %s\n(the work folder %s is kept)" % (ARGS.group, e, root))
        return 1
    if not ARGS.keep:
        shutil.rmtree(root, ignore_errors=True)
    print("PASSED: " + ARGS.group)
    return 0


if __name__ == "__main__":
    sys.exit(main())
