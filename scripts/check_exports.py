#!/usr/bin/env python3
"""Checks a shared library's exports against the version script it was linked with.

    check_exports.py --map <file.map> [--require <name>]... [--exactly <name>]...
                     [--declared-in <header> <prefix>] <library>

The version script's global patterns are the interface:
  - every defined dynamic symbol of the library is matched by a global pattern
    (a pattern inside extern "C++" { } against the demangled name, any other
    against the symbol as it stands);
  - every literal name of the map (no wildcard, or quoted) is exported;
  - every wildcard pattern matches at least one export.
The options add what the map alone cannot say:
  --require <name>      this symbol (demangled) is exported;
  --exactly <name>      the exports are exactly the names given (repeat it);
  --declared-in <h> <p> the exports are exactly the functions <p>... that the
                        header <h> declares.
Exit status 0 when every check holds, 1 with each failure listed, 2 when the
library, the map or the header cannot be read.
"""

import argparse
import fnmatch
import re
import subprocess
import sys


class MapError(Exception):
    pass


class Pattern:
    def __init__(self, text, cplusplus, quoted):
        self.text = text
        self.cplusplus = cplusplus  # matched against the demangled name
        self.literal = quoted or not any(c in text for c in "*?[")
        self.used = False

    def matches(self, name, demangled):
        subject = demangled if self.cplusplus else name
        if self.literal:
            return subject == self.text
        return fnmatch.fnmatchcase(subject, self.text)

    def __str__(self):
        return ('extern "C++" ' if self.cplusplus else "") + self.text


def tokens(text):
    """The version script's tokens: braces, semicolons, quoted strings, words."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"#[^\n]*", " ", text)
    at = 0
    while at < len(text):
        c = text[at]
        if c.isspace():
            at += 1
        elif c in "{};":
            yield c
            at += 1
        elif c == '"':
            end = text.find('"', at + 1)
            if end < 0:
                raise MapError("unterminated quoted name")
            yield text[at : end + 1]
            at = end + 1
        else:
            m = re.compile(r"[^\s{};\"]+").match(text, at)
            yield m.group(0)
            at = m.end()


def global_patterns(text):
    """The patterns of the global sections of an anonymous version node."""
    patterns = []
    section = None
    language = []  # a stack: "C" or "C++" for each open extern block
    depth = 0
    items = list(tokens(text))
    i = 0
    while i < len(items):
        t = items[i]
        if t == "{":
            depth += 1
        elif t == "}":
            if language:
                language.pop()
            depth -= 1
        elif t == ";":
            pass
        elif t in ("global:", "local:"):
            section = t[:-1]
        elif t == "extern":
            if i + 2 >= len(items) or items[i + 2] != "{":
                raise MapError("extern without a block")
            language.append(items[i + 1].strip('"'))
            i += 2
            depth += 1
        elif section == "global":
            quoted = t.startswith('"')
            patterns.append(Pattern(t.strip('"'), bool(language) and language[-1] == "C++", quoted))
        elif section is None:
            raise MapError("name outside a global or local section: " + t)
        i += 1
    if depth != 0:
        raise MapError("unbalanced braces")
    return patterns


def exports(library):
    """The defined dynamic symbols of the library, each with its demangled name."""
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", "--format=posix", library],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    names = [line.split()[0] for line in listing.splitlines() if line.strip()]
    demangled = subprocess.run(
        ["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True
    ).stdout.splitlines()
    if len(demangled) != len(names):
        raise OSError("c++filt gave a different number of names")
    return list(zip(names, demangled))


def declared(header, prefix):
    with open(header, encoding="utf-8") as f:
        return set(re.findall(r"\b(" + re.escape(prefix) + r"[A-Za-z0-9_]*)\(", f.read()))


def check(args):
    with open(args.map, encoding="utf-8") as f:
        patterns = global_patterns(f.read())
    symbols = exports(args.library)
    failures = []

    for name, demangled in symbols:
        matched = [p for p in patterns if p.matches(name, demangled)]
        for p in matched:
            p.used = True
        if not matched:
            failures.append("exported but matched by no global pattern: " + demangled)
    for p in patterns:
        if not p.used:
            failures.append(
                ("not exported: " if p.literal else "wildcard matches no export: ") + str(p)
            )

    shown = {d for _, d in symbols}
    for name in args.require:
        if name not in shown:
            failures.append("required but not exported: " + name)
    wanted = set(args.exactly)
    if args.declared_in:
        header, prefix = args.declared_in
        wanted |= declared(header, prefix)
        if not wanted:
            failures.append("the header declares no " + prefix + "* function: " + header)
    if args.exactly or args.declared_in:
        for name in sorted(shown - wanted):
            failures.append("exported but not expected: " + name)
        for name in sorted(wanted - shown):
            failures.append("expected but not exported: " + name)

    for f in failures:
        print(args.library + ": " + f)
    if not failures:
        print("%s: %d exports, as %s says" % (args.library, len(symbols), args.map))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description="Check a library's exports against its map.")
    parser.add_argument("--map", required=True)
    parser.add_argument("--require", action="append", default=[])
    parser.add_argument("--exactly", action="append", default=[])
    parser.add_argument("--declared-in", nargs=2, metavar=("HEADER", "PREFIX"))
    parser.add_argument("library")
    args = parser.parse_args()
    try:
        return check(args)
    except (OSError, subprocess.CalledProcessError, MapError) as e:
        print("check_exports: " + str(e), file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
