#!/usr/bin/env python3
"""CRC32 through the command-line host, run as an unprivileged Unix user so
that file permissions hold: files and folders that user may not read answer
as an empty file, readable ones their checksum from Python's zlib."""
import os
import random
import shutil
import subprocess
import sys
import unittest
import zlib

WINE_RUN, HOST = sys.argv[1], sys.argv[2]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
SANDBOX = os.path.join(BUILD, "wine", "sandbox-unprivileged")
UNPRIVILEGED = 65534


def batch(lines):
    """One host process, one answer per call."""
    stdin = "".join("\t".join(fields) + "\n" for fields in lines).encode("ascii")
    result = subprocess.run([WINE_RUN, "--as", "unprivileged", HOST, "--batch"], input=stdin,
                            capture_output=True, timeout=240)
    if result.returncode != 0:
        raise AssertionError("host failed: %r" % result.stderr)
    return result.stdout.decode("ascii").split("\n")[:len(lines)]


def hex_answer(crc):
    return "%06X" % crc


def int_answer(crc):
    return str(crc - (1 << 32) if crc >= 1 << 31 else crc)


class UnprivilegedCrcTests(unittest.TestCase):
    def setUp(self):
        self.name = "crc-host-%d" % os.getpid()
        self.folder = os.path.join(SANDBOX, self.name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.folder):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.folder, ignore_errors=True)

    def windows(self, *parts):
        return "S:\\" + "\\".join((self.name,) + parts)

    def write(self, relative, data, mode=0o644):
        path = os.path.join(self.folder, relative)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def test_unreadable_files_answer_as_empty_and_readable_ones_match_zlib(self):
        rng = random.Random(4)
        large = bytes(rng.getrandbits(8) for _ in range(3 * 65521 + 17))
        self.write("check.txt", b"123456789")
        self.write("large.bin", large)
        self.write("no-read.txt", b"123456789", mode=0o200)
        self.write("no-access.txt", b"123456789", mode=0o000)
        closed = os.path.join(self.folder, "closed")
        os.makedirs(closed)
        self.write(os.path.join("closed", "inside.txt"), b"123456789")
        os.chmod(closed, 0o000)

        cases = [
            (self.windows("check.txt"), "", "CBF43926"),
            (self.windows("large.bin"), "", hex_answer(zlib.crc32(large))),
            (self.windows("large.bin"), "INT", int_answer(zlib.crc32(large))),
            (self.windows("no-read.txt"), "", "000000"),
            (self.windows("no-read.txt"), "INT", "0"),
            (self.windows("no-access.txt"), "", "000000"),
            (self.windows("closed", "inside.txt"), "", "000000"),
            # The failures above leave nothing behind for the next call.
            (self.windows("check.txt"), "INT", "-873187034"),
        ]
        answers = batch([("CRC32", name, option) for name, option, _ in cases])
        for (name, option, expected), answer in zip(cases, answers):
            self.assertEqual(answer, expected, "%s %r" % (name, option))

    @unittest.skipUnless(os.getuid() == 0, "permissions hold only for another user when run as root")
    def test_a_file_only_its_owner_may_read_is_checksummed_for_its_owner(self):
        # Control: as the unprivileged user's own files the same modes are
        # readable, so the answers above come from the permissions.
        path = self.write("mine.txt", b"123456789", mode=0o400)
        os.chown(path, UNPRIVILEGED, UNPRIVILEGED)
        self.assertEqual(batch([("CRC32", self.windows("mine.txt"), "")]), ["CBF43926"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
