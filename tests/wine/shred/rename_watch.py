#!/usr/bin/env python3
"""SHRED's renames, watched from the Unix side with inotifywait: after the
passes the file takes names of its own name's length made of one repeated
character, then ever shorter ones, passing over names that are taken, and is
deleted under the last one; its own name is never the one deleted. A hard
link made before the call (in another folder, so the watched one holds only
the file and the test's bystanders) shows the last pass over the whole length.

    rename_watch.py WINE_RUN HOST
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)

WINE_RUN, HOST = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
SANDBOX = os.path.join(BUILD, "wine", "sandbox-default")
FOLDER = "shred-watch-%d" % os.getpid()
LAST_PASS = 0xC1
END_MARK = "end-of-watch"
# inotifywait sets up its watch, and ends when told, at once.
START_SECONDS = 10


class Watch:
    """inotifywait on one folder: the renames, deletions and creations in it,
    in order, up to the end mark the test makes after the call."""

    def __init__(self, folder):
        self.folder = folder
        self.process = subprocess.Popen(
            ["inotifywait", "-m", "-e", "moved_from", "-e", "moved_to", "-e", "delete", "-e", "create",
             "--format", "%e %f", folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            while True:
                line = deadlines.read_line(self.process.stderr, START_SECONDS, "inotifywait's watch")
                if not line:
                    raise RuntimeError("inotifywait did not start")
                if "Watches established" in line:
                    break
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        deadlines.wait(self.process, START_SECONDS, "inotifywait's end")
        self.process.stdout.close()
        self.process.stderr.close()

    def events(self):
        with open(os.path.join(self.folder, END_MARK), "w"):
            pass
        seen = []
        for line in self.process.stdout:
            kind, _, name = line.rstrip("\n").partition(" ")
            if name == END_MARK:
                break
            seen.append((kind.split(",")[0], name))
        self.close()
        os.remove(os.path.join(self.folder, END_MARK))
        return seen


class ShredRenames(unittest.TestCase):
    def setUp(self):
        self.root = os.path.join(SANDBOX, FOLDER)
        self.folder = os.path.join(self.root, "watched")
        self.witnesses = os.path.join(self.root, "witnesses")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.folder)
        os.makedirs(self.witnesses)
        self.addCleanup(shutil.rmtree, self.root, True)

    def shred_watched(self, name, size, relative=False):
        """Shreds folder/name (by a name relative to the host's current
        directory when asked) and returns the events seen."""
        victim = os.path.join(self.folder, name)
        with open(victim, "wb") as f:
            f.write(bytes(i % 251 for i in range(size)))
        witness = os.path.join(self.witnesses, "witness-%d" % len(name))
        if os.path.exists(witness):
            os.remove(witness)
        os.link(victim, witness)
        watch = Watch(self.folder)
        self.addCleanup(watch.close)
        path = name if relative else "S:\\%s\\watched\\%s" % (FOLDER, name)
        result = subprocess.run([WINE_RUN, HOST, "SHRED", path, "1"], cwd=self.folder, capture_output=True,
                                timeout=120)
        seen = watch.events()
        self.assertEqual(result.stdout, b"\n")
        with open(witness, "rb") as f:
            self.assertEqual(f.read(), bytes([LAST_PASS]) * size, "the last pass over the whole length")
        return seen

    def assert_renamed_down(self, original, seen, expected_names):
        """The events are the renames to expected_names in order, then the
        deletion of the last of them."""
        expected = []
        current = original
        for new in expected_names:
            expected += [("MOVED_FROM", current), ("MOVED_TO", new)]
            current = new
        expected.append(("DELETE", current))
        self.assertEqual(seen, expected)
        self.assertNotIn(("DELETE", original), seen, "the file's own name is never the one deleted")
        self.assertEqual(os.listdir(self.folder), [])

    def test_names_run_from_the_full_length_down(self):
        cases = [
            ("passwords-2026.txt", 300),
            ("a.b", 4096 + 17),
            ("x", 1),
            # Its own name is the first candidate: the next character's name.
            ("0", 10),
            ("0000", 10),
            ("empty.txt", 0),
        ]
        for name, size in cases:
            with self.subTest(name=name):
                seen = self.shred_watched(name, size)
                names = []
                current = name
                for length in range(len(name), 0, -1):
                    new = "0" * length if "0" * length != current else "1" * length
                    names.append(new)
                    current = new
                self.assert_renamed_down(name, seen, names)

    def test_names_of_255_characters(self):
        name = "n" * 255
        seen = self.shred_watched(name, 5000, relative=True)
        self.assert_renamed_down(name, seen, ["0" * length for length in range(255, 0, -1)])

    def test_taken_names_are_passed_over_and_kept(self):
        bystanders = {"0000": b"kept 0000", "1111": b"kept 1111", "00": b"kept 00", "0": b"kept 0",
                      "1": b"kept 1"}
        for name, content in bystanders.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(content)
        os.makedirs(os.path.join(self.folder, "000"))
        seen = self.shred_watched("abcd", 700)
        renames = [e for e in seen if e[0] != "DELETE"]
        expected = []
        current = "abcd"
        for new in ["2222", "111", "11", "2"]:
            expected += [("MOVED_FROM", current), ("MOVED_TO", new)]
            current = new
        self.assertEqual(renames, expected)
        self.assertEqual(seen[-1], ("DELETE", "2"))
        self.assertEqual(len(seen), len(expected) + 1)
        for name, content in bystanders.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(list(bystanders) + ["000"]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
