#!/usr/bin/env python3
"""DIRSIZE, DELTREE and the file keywords on names the ANSI calls cannot
reach, through the command-line host: every tree is made from the Unix side
(names outside the code page, device names, names ending in dots or spaces,
Unix names holding characters the path syntax reserves, trees deeper than
MAX_PATH, a directory link), and every effect is read back from there.

every_name_tests.py WINE_RUN HOST

As the default persona (the NT family) the walks and long names go wide;
as win98 the ANSI calls run as they always have, and what only the wide
calls reach stays out of reach (Wine's wide calls work under every persona,
so the answers show which route ran)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402  (the Unix-side helpers of the tree tests)

WINE_RUN, HOST = sys.argv[1], sys.argv[2]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
SANDBOX = os.path.join(BUILD, "wine", "sandbox-default")
SHRED_ODD_PASS_BYTE = b"\xc1"


def batch(lines, persona=None):
    """One host process, one answer per call."""
    command = [WINE_RUN] + (["--persona", persona] if persona else []) + [HOST, "--batch"]
    stdin = "".join("\t".join(fields) + "\n" for fields in lines).encode("ascii")
    result = subprocess.run(command, input=stdin, capture_output=True, timeout=240)
    if result.returncode != 0:
        raise AssertionError("host failed: %r" % result.stderr)
    return result.stdout.decode("latin-1").split("\n")[:len(lines)]


def call(*fields, persona=None):
    return batch([fields], persona)[0]


def put(path, size):
    fixtures.write(path, "x" * size)


def listing(top):
    """Everything below top, relative, folders with a final slash, links
    listed and not entered."""
    found = []
    for folder, dirs, files in os.walk(top):
        relative = os.path.relpath(folder, top)
        prefix = "" if relative == "." else relative + "/"
        found += [prefix + d + "/" for d in dirs]
        found += [prefix + f for f in files]
    return sorted(found)


def deep_folders(count, width):
    """Folder names of width characters each, one per level."""
    return ["level-%02d-" % i + "x" * (width - 9) for i in range(count)]


class EveryName(unittest.TestCase):
    def setUp(self):
        self.name = "every-name-%d-%s" % (os.getpid(), self._testMethodName[-24:])
        self.top = os.path.join(SANDBOX, self.name)
        fixtures.remove(SANDBOX, self.name)
        os.makedirs(self.top)
        self.addCleanup(fixtures.remove, SANDBOX, self.name)

    def unix(self, *parts):
        return os.path.join(self.top, *parts)

    def windows(self, *parts):
        return "S:\\" + "\\".join((self.name,) + parts)

    def foreign_tree(self, below):
        put(self.unix(below, "日本語フォルダ", "inner.txt"), 4)
        put(self.unix(below, "ünï😀.txt"), 6)
        put(self.unix(below, "plain.txt"), 2)
        put(self.unix(below, "Ελληνικά", "αρχείο.txt"), 20)

    def test_names_outside_the_code_page(self):
        self.foreign_tree("tree")
        self.assertEqual(batch([("DIRSIZE", self.windows("tree")), ("DIRSIZE", self.windows("tree") + "\\", "format")]),
                         ["32", "32 B"])
        self.assertEqual(call("DELTREE", self.windows("tree")), "1")
        self.assertFalse(os.path.lexists(self.unix("tree")))

    def count_and_delete(self, sizes):
        """A tree of the named files is counted whole and deleted whole."""
        for name, size in sizes.items():
            put(self.unix("tree", name), size)
        self.assertEqual(call("DIRSIZE", self.windows("tree")), str(sum(sizes.values())))
        self.assertEqual(call("DELTREE", self.windows("tree")), "1")
        self.assertFalse(os.path.lexists(self.unix("tree")))

    def test_device_names_and_names_ending_in_dots_or_spaces(self):
        self.count_and_delete({"con": 1, "aux.txt": 2, "nul": 4, "com1.log": 8, "lpt9": 16, "name.": 32, "name ": 64,
                               os.path.join("aux", "con"): 128, os.path.join("prn.", "lpt1 "): 256})

    def test_unix_names_with_reserved_characters_are_reached_by_their_short_names(self):
        self.count_and_delete({"back\\slash": 1, "q?m": 2, "st*r": 4, "lt<": 8, "gt>": 16, "pi|pe": 32, 'qu"ote': 64,
                               os.path.join("dir|x", "inner.txt"): 128})

    def test_names_no_path_can_hold_are_reached_by_their_file_ids(self):
        # Wine keeps the colon (a stream's mark) and the backslash of these
        # in their short names as well ("CO:L~GRW", "__\\V~R2K.TXT"), so no
        # name reaches them: their file ids do. Joined as it stands,
        # "..\\victim.txt" would name a file outside.
        put(self.unix("tree", "co:lon"), 5)
        put(self.unix("tree", "fo:lder", "inner.bin"), 11)
        put(self.unix("tree", "fo:lder", "de:eper", "x"), 13)
        put(self.unix("tree", "..\\victim.txt"), 7)
        put(self.unix("tree", "..\\up", "h"), 17)
        put(self.unix("tree", "sub", "plain.txt"), 3)
        fixtures.write(self.unix("victim.txt"), "outside the tree")
        os.makedirs(self.unix("up"))
        # Opened by their ids, the colon names are the listed entries. Wine
        # reads the backslash of a Unix name as a separator in the name a
        # handle shows ("tree\\..\\up" is "up"), so "..\\up" and
        # "..\\victim.txt" fail the check: the folder is not walked, and
        # neither is deleted. The file's listed size counts.
        self.assertEqual(call("DIRSIZE", self.windows("tree")), str(5 + 11 + 13 + 7 + 3))
        self.assertEqual(call("DELTREE", self.windows("tree")), "")
        self.assertEqual(listing(self.unix("tree")), ["..\\up/", "..\\up/h", "..\\victim.txt"])
        self.assertEqual(listing(self.unix("up")), [])
        with open(self.unix("victim.txt")) as f:
            self.assertEqual(f.read(), "outside the tree")

    def test_names_with_a_colon_that_a_script_names(self):
        # Under Wine MAKEDUMMY "57r:q%M" makes a file of that name (Windows
        # would make a stream of "57r"); what a script names so is found by
        # its folder's listing and reached by its file id.
        put(self.unix("tree", "fo:lder", "sub", "x"), 5)
        self.assertEqual(batch([("MAKEDUMMY", self.windows("tree", "57r:q%M"), "100"),
                                ("DIRSIZE", self.windows("tree", "fo:lder")),
                                ("SHRED", self.windows("tree", "57r:q%M"))]),
                         ["100", "5", ""])
        self.assertEqual(listing(self.unix("tree")), ["fo:lder/", "fo:lder/sub/", "fo:lder/sub/x"])
        self.assertEqual(call("DELTREE", self.windows("tree", "fo:lder")), "1")
        self.assertEqual(listing(self.unix("tree")), [])

    def test_a_tree_deeper_than_max_path(self):
        levels = deep_folders(40, 29)  # 1,200 characters of folders
        depths = {1: 1, 10: 2, 20: 4, 30: 8, 40: 16}
        for depth, size in depths.items():
            put(self.unix("tree", *levels[:depth], "f%d.bin" % depth), size)
        put(self.unix("tree", *levels, "ünï😀.txt"), 32)
        at20 = self.windows("tree", *levels[:20])
        at30 = self.windows("tree", *levels[:30])
        self.assertGreater(len(at20), 600)
        self.assertEqual(batch([("DIRSIZE", self.windows("tree")), ("DIRSIZE", at20), ("DIRSIZE", at20 + "\\", "FORMAT"),
                                ("DIRSIZE", at30 + "\\" + "missing")]),
                         ["63", "60", "60 B", "-1"])
        self.assertEqual(call("DELTREE", at30 + "\\"), "1")
        self.assertFalse(os.path.lexists(self.unix("tree", *levels[:30])))
        self.assertTrue(os.path.isdir(self.unix("tree", *levels[:29])))
        self.assertEqual(call("DIRSIZE", self.windows("tree")), "7")
        self.assertEqual(call("DELTREE", self.windows("tree")), "1")
        self.assertFalse(os.path.lexists(self.unix("tree")))

    def test_a_directory_link_deep_in_a_long_tree(self):
        levels = deep_folders(12, 25)
        fixtures.write(self.unix("outside", "p1.txt"), "precious one\n")
        fixtures.write(self.unix("outside", "deep", "p2.txt"), "precious two\n")
        put(self.unix("tree", *levels[:6], "a.bin"), 10)
        put(self.unix("tree", *levels, "b.bin"), 20)
        os.symlink(self.unix("outside"), self.unix("tree", *levels, "out"))
        outside = listing(self.unix("outside"))
        self.assertEqual(call("DIRSIZE", self.windows("tree")), "30")
        # Wine cannot remove a Unix symlink to a folder: the link stays, with
        # the folders above it; everything else goes, and nothing behind it.
        self.assertEqual(call("DELTREE", self.windows("tree")), "")
        self.assertEqual(listing(self.unix("tree")),
                         ["/".join(levels[:i]) + "/" for i in range(1, 13)] + ["/".join(levels) + "/out/"])
        self.assertTrue(os.path.islink(self.unix("tree", *levels, "out")))
        self.assertEqual(listing(self.unix("outside")), outside)
        with open(self.unix("outside", "deep", "p2.txt")) as f:
            self.assertEqual(f.read(), "precious two\n")

    def test_the_9x_family_keeps_the_ansi_calls(self):
        self.foreign_tree("tree")
        levels = deep_folders(12, 29)
        put(self.unix("deep", "top.bin"), 1)
        put(self.unix("deep", *levels, "far.bin"), 2)
        long_folder = self.unix("long", "L" * 200, "M" * 60)
        fixtures.write(os.path.join(long_folder, "crc.txt"), "123456789")
        long_crc = self.windows("long", "L" * 200, "M" * 60, "crc.txt")
        self.assertGreater(len(long_crc), 260)
        calls = [("DIRSIZE", self.windows("tree")), ("DIRSIZE", self.windows("deep")), ("CRC32", long_crc),
                 ("MAKEDUMMY", self.windows("long", "L" * 200, "M" * 60, "new.bin"), "10")]
        self.assertEqual(batch(calls, "win98"), ["8", "1", "000000", ""])
        self.assertEqual(batch(calls), ["32", "3", "CBF43926", "10"])
        self.assertEqual(call("DELTREE", self.windows("tree"), persona="win98"), "")
        self.assertEqual(listing(self.unix("tree")),
                         sorted(["Ελληνικά/", "Ελληνικά/αρχείο.txt", "ünï😀.txt", "日本語フォルダ/", "日本語フォルダ/inner.txt"]))
        self.assertEqual(call("DELTREE", self.windows("tree")), "1")
        self.assertFalse(os.path.lexists(self.unix("tree")))


class LongFileNames(unittest.TestCase):
    """The file keywords on files whose full names are MAX_PATH characters
    or longer, in a folder named by more than 259 characters."""

    def setUp(self):
        self.name = "long-names-%d-%s" % (os.getpid(), self._testMethodName[-20:])
        fixtures.remove(SANDBOX, self.name)
        self.parts = ("L" * 200, "M" * 100)
        self.folder = os.path.join(SANDBOX, self.name, *self.parts)
        os.makedirs(self.folder)
        self.addCleanup(fixtures.remove, SANDBOX, self.name)
        self.assertGreater(len(self.windows("")), 259)

    def unix(self, name):
        return os.path.join(self.folder, name)

    def windows(self, name):
        return "S:\\" + "\\".join((self.name,) + self.parts + (name,))

    def test_crc32_reads_the_file(self):
        fixtures.write(self.unix("check.txt"), "123456789")
        self.assertEqual(batch([("CRC32", self.windows("check.txt")), ("CRC32", self.windows("check.txt"), "INT"),
                                ("CRC32", self.windows("missing.txt"))]),
                         ["CBF43926", "-873187034", "000000"])

    def test_shred_overwrites_and_deletes_the_file(self):
        size = 2 * 4096 + 17
        with open(self.unix("doomed.bin"), "wb") as f:
            f.write(b"secret" * (size // 6) + b"s" * (size % 6))
        witness = os.path.join(SANDBOX, self.name, "witness.bin")
        os.link(self.unix("doomed.bin"), witness)
        self.assertEqual(call("SHRED", self.windows("doomed.bin"), "2"), "")
        self.assertFalse(os.path.lexists(self.unix("doomed.bin")))
        with open(witness, "rb") as f:
            self.assertEqual(f.read(), SHRED_ODD_PASS_BYTE * size)

    def test_setfiledt_sets_the_last_write_time(self):
        fixtures.write(self.unix("stamp.txt"), "stamp")
        self.assertEqual(call("SETFILEDT", self.windows("stamp.txt"), "2008", "2", "29", "12", "34", "57"), "0")
        # Two-second steps: 57 is written as 56, in the local time of both sides.
        expected = time.mktime((2008, 2, 29, 12, 34, 56, 0, 0, -1))
        self.assertEqual(os.stat(self.unix("stamp.txt")).st_mtime, expected)
        self.assertEqual(call("SETFILEDT", self.windows("missing.txt"), "2008", "2", "29", "12", "34", "57"), "2")

    def test_makedummy_creates_the_file_once(self):
        self.assertEqual(batch([("MAKEDUMMY", self.windows("dummy.bin"), "1000"),
                                ("MAKEDUMMY", self.windows("dummy.bin"), "10")]), ["1000", "-1"])
        self.assertEqual(os.path.getsize(self.unix("dummy.bin")), 1000)

    def test_isopen_finds_a_free_file_free(self):
        # Held open, the same file answers "1": LongFileNameTests.cpp, where a
        # Windows handle can hold it.
        fixtures.write(self.unix("free.txt"), "free")
        self.assertEqual(batch([("ISOPEN", self.windows("free.txt")), ("ISOPEN", self.windows("missing.txt")),
                                ("ISOPEN", self.windows(""))]), ["", "", ""])
        with open(self.unix("free.txt")) as f:
            self.assertEqual(f.read(), "free")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
