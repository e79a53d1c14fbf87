#!/usr/bin/env python3
"""The command-line host halvorix.exe as a script author uses it: one call
from the command line, many calls from standard input, help, and clear
errors for a mistyped command line and for a library that cannot be used."""
import subprocess
import sys
import unittest

WINE_RUN, HOST, VERSION, NULL_ANSWER_DLL = sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4]


def host(*args, stdin=b""):
    result = subprocess.run([WINE_RUN, HOST, *args], input=stdin, capture_output=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


class HostTests(unittest.TestCase):
    def test_help_explains_both_forms(self):
        code, out, _ = host("--help")
        self.assertEqual(code, 0)
        self.assertIn(b"--batch", out)
        self.assertIn(b"KEYWORD", out)

    def test_no_arguments_is_a_usage_error(self):
        code, out, err = host()
        self.assertEqual(code, 2)
        self.assertIn(b"usage", err)

    def test_usage_errors_exit_2_with_a_message(self):
        cases = [
            (("DRVTYPE",) + ("cd",) * 12, b"at most 11 arguments"),
            (("--batch", "DRVTYPE"), b"--batch takes no further arguments"),
            (("--version", "DRVTYPE"), b"--version takes no further arguments"),
            (("--frobnicate",), b"unknown option --frobnicate"),
            (("--dll", "Halvorix.dll", "--help"), b"unknown option --help"),
            (("--dll",), b"--dll takes a path"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = host(*args)
                self.assertEqual((code, out), (2, b""))
                self.assertIn(message, err)
        # One argument fewer is a call.
        self.assertEqual(host("DRVTYPE", *(("cd",) * 11))[:2], (0, b"M|N\n"))

    def test_one_call_prints_its_answer_and_a_newline(self):
        code, out, _ = host("DRVTYPE", "cd")
        self.assertEqual(code, 0)
        self.assertEqual(out, b"M|N\n")

    def test_empty_answer_is_an_empty_line(self):
        code, out, _ = host("NOSUCHKEYWORD")
        self.assertEqual((code, out), (0, b"\n"))

    def test_batch_answers_each_line_in_order_with_empty_fields(self):
        lines = b"DRVTYPE\tcd\nNOSUCH\ndrvtype\tNETWORK\r\nDRVTYPE\t\nDRVTYPE\tram\textra\n"
        code, out, _ = host("--batch", stdin=lines)
        self.assertEqual(code, 0)
        self.assertEqual(out.split(b"\n"), [b"M|N", b"", b"Q", b"", b"K", b""])

    def test_version_names_the_host_and_the_library_file(self):
        code, out, _ = host("--version")
        self.assertEqual(code, 0)
        self.assertEqual(out, b"halvorix " + VERSION + b"\nHalvorix.dll " + VERSION + b"\n")

    def test_version_of_a_file_without_version_resource_fails(self):
        code, out, err = host("--dll", "C:\\no\\such\\Halvorix.dll", "--version")
        self.assertEqual(code, 3)
        self.assertIn(b"no readable version resource", err)

    def test_missing_library_is_a_one_line_error(self):
        code, out, err = host("--dll", "C:\\no\\such\\Halvorix.dll", "MEMLOAD")
        self.assertEqual(code, 3)
        self.assertEqual(out, b"")
        self.assertEqual(err.count(b"\n"), 1)
        self.assertIn(b"cannot load", err)

    def test_a_null_answer_is_an_error_not_an_empty_line(self):
        code, out, err = host("--dll", NULL_ANSWER_DLL, "DRVTYPE", "cd")
        self.assertEqual((code, out), (4, b""))
        self.assertIn(b"FuncProc answered a null address for DRVTYPE", err)
        code, out, err = host("--dll", NULL_ANSWER_DLL, "--batch", stdin=b"MEMLOAD\nDRVTYPE\tcd\n")
        self.assertEqual((code, out), (4, b""))
        self.assertIn(b"FuncProc answered a null address for MEMLOAD", err)

    def test_library_without_the_entry_points_is_a_one_line_error(self):
        code, _, err = host("--dll", "C:\\windows\\system32\\version.dll", "MEMLOAD")
        self.assertEqual(code, 3)
        self.assertEqual(err.count(b"\n"), 1)
        self.assertIn(b"does not export Init", err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
