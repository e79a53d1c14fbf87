#!/usr/bin/env python3
"""The walks and SHRED on a folder right below the Unix root, named through
Wine's \\\\?\\unix\\ device, as /tmp on a tmpfs is on many systems: a tmpfs
mounted on a folder of the root's own for the test, through the
command-line host in the faults prefix (no drive leads there).

unix_root.py WINE_RUN HOST

Its folder part, "\\\\?\\unix", names nothing that opens under Wine; the root
of the Unix tree is "\\\\?\\unix\\", as the root of C: is "\\\\?\\C:\\"."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)

WINE_RUN, HOST = sys.argv[1:3]
CALL_SECONDS = 60


def call(*fields):
    process = subprocess.Popen([WINE_RUN, "--as", "faults", HOST, "--batch"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    out, _ = process.communicate(("\t".join(fields) + "\n").encode("ascii"), timeout=CALL_SECONDS)
    return out.decode("latin-1").rstrip("\r\n")


@unittest.skipUnless(os.geteuid() == 0, "a folder of the Unix root and a tmpfs on it need root")
class BelowTheUnixRoot(unittest.TestCase):
    def setUp(self):
        self.name = "halvorix-unix-root-%d" % os.getpid()
        self.top = os.path.join("/", self.name)
        os.mkdir(self.top)
        self.addCleanup(os.rmdir, self.top)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.top], check=True, timeout=CALL_SECONDS)
        self.addCleanup(subprocess.run, ["umount", "-l", self.top], check=True, timeout=CALL_SECONDS)
        os.makedirs(os.path.join(self.top, "sub"))
        with open(os.path.join(self.top, "a.bin"), "wb") as f:
            f.write(b"a" * 1000)
        with open(os.path.join(self.top, "sub", "b.bin"), "wb") as f:
            f.write(b"b" * 234)
        self.windows = "\\\\?\\unix\\" + self.name

    def test_a_folder_right_below_the_unix_root_is_reached(self):
        for form in ("", "\\"):
            self.assertEqual(call("DIRSIZE", self.windows + form), "1234", form)
        self.assertEqual(call("SHRED", self.windows + "\\a.bin", "1"), "")
        self.assertFalse(os.path.exists(os.path.join(self.top, "a.bin")))
        # A mount point named as the tree is a folder of no drive's: DELTREE
        # leaves it as it is.
        self.assertEqual(call("DELTREE", self.windows), "")
        self.assertEqual(sorted(os.listdir(self.top)), ["sub"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
