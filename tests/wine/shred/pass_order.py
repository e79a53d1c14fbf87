#!/usr/bin/env python3
"""The order of SHRED's passes, watched from the Unix side: a hard link to
the file is read at its first and last byte while halvorix.exe shreds it, and
every change seen is kept. Each pass starts at the file's beginning and is
flushed before the next one, so the first byte shows every pass in turn."""
import os
import shutil
import subprocess
import sys
import threading
import unittest

WINE_RUN, HOST = sys.argv[1], sys.argv[2]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
SANDBOX = os.path.join(BUILD, "wine", "sandbox-default")
FOLDER = "shred-order-%d" % os.getpid()
SIZE = 32 * 1024 * 1024 + 17
ORIGINAL = 0x55


class Watcher(threading.Thread):
    """Records each new (first byte, last byte) pair the file shows."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDONLY)
        self.stop = threading.Event()
        self.seen = []

    def run(self):
        while not self.stop.is_set():
            pair = (os.pread(self.fd, 1, 0)[0], os.pread(self.fd, 1, SIZE - 1)[0])
            if not self.seen or self.seen[-1] != pair:
                self.seen.append(pair)

    def finish(self):
        self.stop.set()
        self.join()
        os.close(self.fd)
        return self.seen


class PassOrder(unittest.TestCase):
    def setUp(self):
        self.unix_folder = os.path.join(SANDBOX, FOLDER)
        os.makedirs(self.unix_folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, self.unix_folder, True)

    def shred_watched(self, passes):
        victim = os.path.join(self.unix_folder, "victim.bin")
        witness = os.path.join(self.unix_folder, "witness.bin")
        for name in (victim, witness):
            if os.path.exists(name):
                os.unlink(name)
        with open(victim, "wb") as f:
            f.write(bytes([ORIGINAL]) * SIZE)
        os.link(victim, witness)
        watcher = Watcher(witness)
        watcher.start()
        result = subprocess.run([WINE_RUN, HOST, "SHRED", "S:\\%s\\victim.bin" % FOLDER, passes],
                                capture_output=True, timeout=120)
        seen = watcher.finish()
        self.assertEqual(result.stdout, b"\n")
        self.assertFalse(os.path.exists(victim))
        with open(witness, "rb") as f:
            final = f.read()
        return seen, final

    def test_passes_alternate_from_0x3E_to_0xC1(self):
        cases = [
            ("", [0x3E, 0xC1]),
            ("1", [0x3E, 0xC1]),
            ("-5", [0x3E, 0xC1]),
            ("3", [0x3E, 0xC1, 0x3E, 0xC1, 0x3E, 0xC1]),
        ]
        for passes, expected in cases:
            with self.subTest(passes=passes):
                seen, final = self.shred_watched(passes)
                first_bytes = [first for first, _ in seen]
                collapsed = [b for i, b in enumerate(first_bytes) if i == 0 or first_bytes[i - 1] != b]
                self.assertEqual(collapsed, [ORIGINAL] + expected)
                # Each pass reaches the last byte before the next one begins.
                last_bytes = [last for _, last in seen]
                collapsed_last = [b for i, b in enumerate(last_bytes) if i == 0 or last_bytes[i - 1] != b]
                self.assertEqual(collapsed_last, [ORIGINAL] + expected)
                self.assertEqual(final, bytes([0xC1]) * SIZE)

    def test_zero_passes_write_nothing(self):
        seen, final = self.shred_watched("0")
        self.assertEqual(seen, [(ORIGINAL, ORIGINAL)])
        self.assertEqual(final, bytes([ORIGINAL]) * SIZE)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
