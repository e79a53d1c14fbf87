#!/usr/bin/env python3
"""The command-line host halvorix.exe as a script author uses it: one call
from the command line, many calls from standard input, help, and clear
errors for a mistyped command line and for a library that cannot be used."""
import contextlib
import os
import shutil
import subprocess
import sys
import unittest

WINE_RUN, HOST, VERSION, NULL_ANSWER_DLL = sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4]
KEYWORDS = ("PHYSMEM VIRMEM PAGEFILE SWAPFILE MEMLOAD PROCESSMEM DRVTYPE DISKIN DIRSIZE DELTREE SHRED DELONREBOOT "
            "LONGNAME TYPENAME MAKETEMP CRC32 MAKEDUMMY ISOPEN SETFILEDT").split()


def host(*args, stdin=b""):
    result = subprocess.run([WINE_RUN, HOST, *args], input=stdin, capture_output=True, timeout=120)
    # Standard error is a text stream: CR LF line ends on Windows.
    return result.returncode, result.stdout, result.stderr.replace(b"\r\n", b"\n")


@contextlib.contextmanager
def sandbox_file(name, data):
    """A file on S: of the test prefix (tools/make-test-prefixes) for the
    length of a with block."""
    sandbox = os.path.join(os.path.dirname(os.path.dirname(HOST)), "wine", "sandbox-default")
    with open(os.path.join(sandbox, name), "wb") as file:
        file.write(data)
    try:
        yield
    finally:
        os.remove(os.path.join(sandbox, name))


@contextlib.contextmanager
def sandbox_folder(name, files):
    """A folder on S: holding the named files, for the length of a with
    block; yields its Unix path."""
    folder = os.path.join(os.path.dirname(os.path.dirname(HOST)), "wine", "sandbox-default", name)
    os.makedirs(folder)
    for file in files:
        with open(os.path.join(folder, file), "wb") as out:
            out.write(b"kept")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class HostTests(unittest.TestCase):
    def test_help_explains_both_forms_and_lists_every_keyword(self):
        code, out, _ = host("--help")
        self.assertEqual(code, 0)
        self.assertIn(b"--batch", out)
        self.assertIn(b"KEYWORD", out)
        self.assertIn(b"docs\\index.html", out)
        listed = [line.split()[0].decode() for line in out.split(b"Keywords")[1].split(b"\n\n")[0].splitlines()[1:]]
        self.assertEqual(listed, KEYWORDS)
        for line in (b"  SETFILEDT   FILE YEAR MONTH DAY HOUR MINUTE SECOND\n", b"  PROCESSMEM  PROCESS-ID [FORMAT]\n",
                     b"  MEMLOAD\n"):
            self.assertIn(line, out)

    def test_no_arguments_is_a_usage_error_of_one_line_and_a_pointer(self):
        code, out, err = host()
        self.assertEqual((code, out), (2, b""))
        self.assertEqual(err, b"usage: halvorix [--dll PATH] [--] KEYWORD [ARGUMENT ...]\nTry 'halvorix --help'.\n")

    def test_usage_errors_exit_2_with_a_message(self):
        cases = [
            (("DRVTYPE",) + ("cd",) * 12, b"at most 11 arguments"),
            (("--batch", "DRVTYPE"), b"--batch takes no further arguments"),
            (("--version", "DRVTYPE"), b"--version takes no further arguments"),
            (("--frobnicate",), b"unknown option --frobnicate"),
            (("-x",), b"unknown option -x"),
            (("/x",), b"unknown option /x"),
            (("--HELP",), b"unknown option --HELP"),
            (("--dll",), b"--dll takes a path"),
            (("--utf8", "MEMLOAD"), b"--utf8 goes with --batch"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = host(*args)
                self.assertEqual((code, out), (2, b""))
                self.assertIn(message, err)
        # One argument fewer is a call.
        self.assertEqual(host("DRVTYPE", *(("cd",) * 11))[:2], (0, b"M|N\n"))

    def test_options_as_unix_and_windows_users_type_them(self):
        for spelling in ("--help", "-h", "-?", "/?", "/h", "/H", "/help", "/HELP"):
            with self.subTest(spelling):
                code, out, err = host(spelling)
                self.assertEqual((code, err), (0, b""))
                self.assertIn(b"usage: halvorix", out)
        versions = b"halvorix " + VERSION + b"\nHalvorix.dll " + VERSION + b"\n"
        for spelling in ("--version", "-V", "/V", "/v", "/Version"):
            with self.subTest(spelling):
                self.assertEqual(host(spelling), (0, versions, b""))
        self.assertEqual(host("/BATCH", stdin=b"DRVTYPE\tcd\n")[:2], (0, b"M|N\n"))
        self.assertEqual(host("/dll", "T:\\Halvorix.dll", "DRVTYPE", "cd")[:2], (0, b"M|N\n"))
        # After --, an option's spelling is a keyword, and no keyword.
        self.assertEqual(host("--", "--batch")[:2], (0, b"\n"))
        self.assertEqual(host("--", "drvtype", "cd")[:2], (0, b"M|N\n"))

    def test_calls_whose_answer_is_empty_for_a_mistake_are_named_on_stderr(self):
        code, out, err = host("NOSUCH", "x")
        self.assertEqual((code, out), (0, b"\n"))
        self.assertEqual(err, b'halvorix: warning: "NOSUCH" is no keyword of Halvorix.dll; the answer is empty\n')
        # A keyword in any case is a keyword: no warning.
        self.assertEqual(host("drvtype", "cd"), (0, b"M|N\n", b""))
        lines = b"DRVTYPE cd\nDRVTYPE\tcd\nNOSUCH\tcd\n\nDRVTYPE \tcd\nmemload extra\nDIRSIZE\tC:\\Program Files\n"
        code, out, err = host("--batch", stdin=lines)
        self.assertEqual(code, 0)
        # One answer line per input line: scripts keep their count.
        self.assertEqual(out.split(b"\n")[:5], [b"", b"M|N", b"", b"", b""])
        self.assertEqual(len(out.split(b"\n")), 8)
        self.assertEqual(err.decode().splitlines(), [
            'halvorix: line 1: warning: "DRVTYPE cd" has spaces where tabs seem meant: --batch fields are '
            'separated by tab characters; the answer is empty',
            'halvorix: line 3: warning: "NOSUCH" is no keyword of Halvorix.dll; the answer is empty',
            'halvorix: line 4: warning: "" is no keyword of Halvorix.dll; the answer is empty',
            'halvorix: line 5: warning: "DRVTYPE " has spaces where tabs seem meant: --batch fields are '
            'separated by tab characters; the answer is empty',
            'halvorix: line 6: warning: "memload extra" has spaces where tabs seem meant: --batch fields are '
            'separated by tab characters; the answer is empty',
        ])

    def test_an_unknown_keyword_is_told_the_nearest_one(self):
        suggestion = b"; the answer is empty (did you mean %s?)\n"
        cases = [
            ("PHYSMEN", suggestion % b"PHYSMEM"),
            ("physmen", suggestion % b"PHYSMEM"),
            ("DIRSZE", suggestion % b"DIRSIZE"),
            ("CRC23", suggestion % b"CRC32"),
            ("DELTRE", suggestion % b"DELTREE"),
            ("SETFILEDATE", suggestion % b"SETFILEDT"),
            ("MAKETMP", suggestion % b"MAKETEMP"),
            # Nothing is that close: no guess.
            ("NOSUCH", b"; the answer is empty\n"),
            ("DIR", b"; the answer is empty\n"),
            ("X", b"; the answer is empty\n"),
        ]
        for keyword, ending in cases:
            with self.subTest(keyword):
                code, out, err = host(keyword, "free")
                self.assertEqual((code, out), (0, b"\n"))
                self.assertEqual(err, b'halvorix: warning: "%s" is no keyword of Halvorix.dll' % keyword.encode() + ending)
        code, out, err = host("--batch", stdin=b"DRVTYPE\tcd\nDRVTPYE\tcd\n")
        self.assertEqual((code, out), (0, b"M|N\n\n"))
        self.assertEqual(err, b'halvorix: line 2: warning: "DRVTPYE" is no keyword of Halvorix.dll; the answer is empty '
                              b'(did you mean DRVTYPE?)\n')

    def test_an_argument_holding_a_quote_is_named_with_cmds_trap(self):
        # cmd hands DIRSIZE "C:\My Data\" format over as one argument: the
        # backslash escapes the closing quote.
        code, out, err = host("DIRSIZE", 'C:\\My Data" format')
        self.assertEqual((code, out), (0, b"-1\n"))
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertIn(b'argument 1 (C:\\My Data" format) holds a double quote', err)
        self.assertIn(b'cmd reads \\" as a quote inside the argument; write "C:\\My Data" or "C:\\My Data\\\\"', err)
        self.assertEqual(host("DIRSIZE", "S:\\", "format")[2], b"")
        code, out, err = host("--batch", stdin=b'DRVTYPE\tcd\nDIRSIZE\t"S:\\"\n')
        self.assertEqual((code, out), (0, b"M|N\n-1\n"))
        self.assertEqual(err, b"halvorix: line 2: warning: argument 1 holds a double quote: --batch fields are taken "
                              b"as they stand, without quotes\n")

    def test_batch_files_with_a_byte_order_mark(self):
        name = "\u00fcber-mark.txt"  # in code page 1252, the ANSI code page of the test prefix
        with sandbox_file(name, b"123456789"):
            text = f"DRVTYPE\tcd\r\nCRC32\tS:\\{name}\r\nLONGNAME\tS:\\{name}\r\n"
            answers = b"M|N\nCBF43926\n" + f"S:\\{name}\n".encode("cp1252")
            cases = [
                ("UTF-8 with its mark, as Notepad saves it", b"\xef\xbb\xbf" + text.encode()),
                ("UTF-16 LE, as Windows PowerShell 5 writes with >", b"\xff\xfe" + text.encode("utf-16-le")),
                ("UTF-16 BE", b"\xfe\xff" + text.encode("utf-16-be")),
            ]
            for what, data in cases:
                with self.subTest(what):
                    self.assertEqual(host("--batch", stdin=data), (0, answers, b""))
            # With --utf8 the answers are UTF-8 whatever the input's form.
            self.assertEqual(host("--utf8", "--batch", stdin=b"\xff\xfe" + text.encode("utf-16-le")),
                             (0, answers.replace(name.encode("cp1252"), name.encode()), b""))
        # A mark's first bytes alone are text of the line.
        self.assertEqual(host("--batch", stdin=b"\xef\xbbDRVTYPE\tcd\n")[:2], (0, b"\n"))

    def test_batch_lines_without_an_ansi_form_are_refused_one_by_one(self):
        code, out, err = host("--batch", stdin=b"\xff\xfe" + "DRVTYPE\tcd\nCRC32\tS:\\\u65e5.txt\nMEMLOAD".encode("utf-16-le"))
        self.assertEqual(code, 2)
        self.assertEqual(out.split(b"\n")[:2], [b"M|N", b""])
        self.assertRegex(out.split(b"\n")[2], rb"^\d+$")
        self.assertEqual(err, b"halvorix: line 2: a character outside the ANSI code page (1252), or no UTF-16; not called\n")
        # UTF-16 without its mark: every line holds NUL bytes (the last one
        # is the NUL after the last line feed), none is called.
        code, out, err = host("--batch", stdin="DRVTYPE\tcd\r\nMEMLOAD\r\n".encode("utf-16-le"))
        self.assertEqual((code, out), (2, b"\n\n\n"))
        self.assertEqual(err.count(b"UTF-16 without a byte-order mark? Save the file as UTF-8 or ANSI"), 3, err)

    def test_a_batch_line_whose_ansi_text_holds_a_nul_is_refused_in_every_form(self):
        # A NUL would end the field inside the parameter block: the first
        # half, a folder of its own, would be the argument deleted.
        lines = "DELTREE\tS:\\kept\0\\old\r\nMEMLOAD\r\n"
        cases = [
            ("UTF-16 LE", [], b"\xff\xfe" + lines.encode("utf-16-le")),
            ("UTF-16 BE", [], b"\xfe\xff" + lines.encode("utf-16-be")),
            ("UTF-16 LE with --utf8", ["--utf8"], b"\xff\xfe" + lines.encode("utf-16-le")),
            ("UTF-8 with its mark", [], b"\xef\xbb\xbf" + lines.encode()),
            ("UTF-8 with --utf8", ["--utf8"], lines.encode()),
            ("UTF-8's overlong form of NUL", ["--utf8"], lines.encode().replace(b"\0", b"\xc0\x80")),
            ("ANSI", [], lines.encode("cp1252")),
        ]
        for what, options, data in cases:
            with self.subTest(what), sandbox_folder("kept", ["a.txt"]) as folder:
                code, out, err = host(*options, "--batch", stdin=data)
                self.assertTrue(os.path.isdir(folder), "the folder before the NUL was deleted")
                self.assertEqual(os.listdir(folder), ["a.txt"])
                self.assertEqual(code, 2)
                self.assertRegex(out, rb"^\n\d+\n$")
                self.assertRegex(err, rb"^halvorix: line 1: [^\n]*; not called\n$")

    def test_batch_lines_and_arguments_share_one_field_limit(self):
        code, out, err = host("DRVTYPE", *(["cd"] * 12))
        self.assertEqual((code, out, err), (2, b"", b"halvorix: at most 11 arguments\n"))
        twelve = b"\t".join([b"DRVTYPE"] + [b"cd"] * 12)
        eleven = b"\t".join([b"DRVTYPE"] + [b"cd"] * 11)
        code, out, err = host("--batch", stdin=eleven + b"\n" + twelve + b"\nDRVTYPE\tnetwork\n")
        # The refused line answers an empty line; the lines after it are called.
        self.assertEqual((code, out), (2, b"M|N\n\nQ\n"))
        self.assertEqual(err, b"halvorix: line 2: at most 11 arguments; not called\n")

    def test_utf8_batch_lines_reach_the_library_in_the_ansi_code_page(self):
        name = "\u00fcn\u00ef-utf8.txt"  # in code page 1252, the ANSI code page of the test prefix
        with sandbox_file(name, b"123456789"):
            lines = (f"CRC32\tS:\\{name}\nLONGNAME\tS:\\{name}\nCRC32\tS:\\\u65e5.txt\n").encode() + b"CRC32\tS:\\\xff\n"
            code, out, err = host("--utf8", "--batch", stdin=lines)
            self.assertEqual(code, 2)
            self.assertEqual(out.split(b"\n"), [b"CBF43926", f"S:\\{name}".encode(), b"", b"", b""])
            self.assertEqual(err.count(b"outside the ANSI code page (1252); not called"), 2, err)
            self.assertIn(b"line 3:", err)
            self.assertIn(b"line 4:", err)
            # Without --utf8 the bytes are taken as they are: UTF-8 bytes name another file.
            self.assertEqual(host("--batch", stdin=lines.split(b"\n")[0] + b"\n")[:2], (0, b"000000\n"))

    def test_command_line_arguments_reach_the_library_as_typed_or_not_at_all(self):
        # Best fit would make the fullwidth reverse solidus and full stops
        # "\..": the call would delete the folder itself.
        lookalike = "S:\\kept\\x\uff3c\uff0e\uff0e"
        for options in ([], ["--"]):
            with self.subTest(options=options), sandbox_folder("kept", ["a.txt"]) as folder:
                code, out, err = host(*options, "DELTREE", lookalike)
                self.assertTrue(os.path.isdir(folder), "the folder above the look-alike name was deleted")
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err, b"halvorix: command-line argument %d has no form in the ANSI code page (1252); "
                                      b"nothing called\n" % (len(options) + 2))
        # A character the code page lacks would arrive as "?", a pattern.
        self.assertEqual(host("LONGNAME", "S:\\\u65e5.txt")[:2], (2, b""))
        self.assertEqual(host("--dll", "T:\\\u65e5.dll", "MEMLOAD")[:2], (2, b""))
        # What the code page holds arrives whole, the C runtime's quoting
        # rules undone as it would undo them (LONGNAME of a name that does
        # not exist answers it unchanged).
        for text in ("\u00fcber", "two  blanks", "tab\there", "a\"quote", "back\\\"slash", "tail\\", "tail\\\\",
                     "a\\\\b", "\"", ""):
            with self.subTest(text=text):
                self.assertEqual(host("LONGNAME", text, "ignored")[:2], (0, text.encode("cp1252") + b"\n"))

    def test_one_call_prints_its_answer_and_a_newline(self):
        code, out, _ = host("DRVTYPE", "cd")
        self.assertEqual(code, 0)
        self.assertEqual(out, b"M|N\n")

    def test_empty_answer_is_an_empty_line(self):
        code, out, _ = host("DRVTYPE", "nosuchkind")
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
        # The number and the system's text for it.
        self.assertRegex(err, rb"^halvorix: cannot load C:\\no\\such\\Halvorix.dll \(Windows error 126: \w[^\n]*\)\n$")
        code, out, err = host("--dll", "C:\\windows\\win.ini", "MEMLOAD")
        self.assertEqual((code, out), (3, b""))
        self.assertRegex(err, rb"\(Windows error 193: \w[^\n]*\)\n$")
        self.assertNotIn(b"%1", err, "the text's insert stands for the file")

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
