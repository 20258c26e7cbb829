#!/usr/bin/env python3
"""The export checker against real libraries and maps that break one rule each.

    check_exports_test.py <check_exports.py> <libovutil.so> <ovutil.map>
                          <libhyla.so> <hyla.map>
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, OVUTIL, OVUTIL_MAP, HYLA, HYLA_MAP = sys.argv[1:6]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class CheckExports(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def map(self, text):
        path = os.path.join(self.dir.name, "lib.map")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_checker(self, library, map_path, *options):
        done = subprocess.run(
            [sys.executable, CHECKER, "--map", map_path, *options, library],
            capture_output=True,
            text=True,
        )
        return done.returncode, done.stdout + done.stderr

    def test_the_libraries_pass_with_their_own_maps(self):
        for library, map_path in ((OVUTIL, OVUTIL_MAP), (HYLA, HYLA_MAP)):
            status, out = self.run_checker(library, map_path)
            self.assertEqual(status, 0, out)

    def test_each_broken_rule_fails_with_its_reason(self):
        ovutil = read(OVUTIL_MAP)
        hyla = read(HYLA_MAP)
        cases = [
            # An export that no global pattern names (a C pattern taken out).
            (OVUTIL, ovutil.replace("ut_orvane_*;", ""), (),
             "matched by no global pattern: ut_orvane_"),
            # A C++ export that no extern "C++" pattern names.
            (HYLA, hyla.replace("operator*HY_*;", ""), (),
             "matched by no global pattern: operator<<"),
            # A literal name that is not exported, plain and quoted.
            (OVUTIL, ovutil.replace("UT_*;", "UT_*;\n    UT_NoSuchFunction;"), (),
             "not exported: UT_NoSuchFunction"),
            (HYLA, hyla.replace("HY_*;", 'HY_*;\n      "HY_Nothing::here()";', 1), (),
             'not exported: extern "C++" HY_Nothing::here()'),
            # A wildcard that matches nothing.
            (OVUTIL, ovutil.replace("UT_*;", "UT_*;\n    ZZ_*;"), (),
             "wildcard matches no export: ZZ_*"),
            # The extras.
            (OVUTIL, ovutil, ("--require", "UT_NoSuchFunction"),
             "required but not exported: UT_NoSuchFunction"),
            (OVUTIL, ovutil, ("--exactly", "UT_Error"), "exported but not expected: UT_Fatal"),
        ]
        for library, text, options, reason in cases:
            with self.subTest(reason=reason):
                status, out = self.run_checker(library, self.map(text), *options)
                self.assertEqual(status, 1, out)
                self.assertIn(reason, out)

    def test_declared_functions_are_the_whole_export_list(self):
        header = os.path.join(self.dir.name, "api.h")
        with open(header, "w", encoding="utf-8") as f:
            f.write("UT_API int UT_Error(const UT_Cmsg *table, int index, ...);\n"
                    "UT_API int UT_Missing(void);\n")
        status, out = self.run_checker(OVUTIL, OVUTIL_MAP, "--declared-in", header, "UT_")
        self.assertEqual(status, 1, out)
        self.assertIn("expected but not exported: UT_Missing", out)
        self.assertIn("exported but not expected: UT_Fatal", out)
        self.assertNotIn("expected: UT_Error\n", out)

    def test_unreadable_input_is_status_2(self):
        status, out = self.run_checker(OVUTIL, os.path.join(self.dir.name, "none.map"))
        self.assertEqual(status, 2, out)
        status, out = self.run_checker(OVUTIL, self.map("{ global: UT_*; "))
        self.assertEqual(status, 2, out)
        self.assertIn("unbalanced braces", out)
        status, out = self.run_checker(os.path.join(self.dir.name, "none.so"), OVUTIL_MAP)
        self.assertEqual(status, 2, out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
