#!/usr/bin/env python3
"""SHRED while its folder is swapped for a link to a folder on another file
system that has the same file id, through the command-line host in the
faults prefix; the swaps made by the tree tests' racer (racer.c: inotify and
renameat2(RENAME_EXCHANGE)) at the first write to the file.

device_race.py WINE_RUN HOST RACER_SOURCE MEDIA

File ids under Wine are inode numbers, unique only within one device, and
a fresh tmpfs numbers its inodes from 1. The file's folder lies on F:
(MEDIA/full, a tmpfs that is the drive's root); the outside folder, with a
file of the same name, on MEDIA/spare (another tmpfs, which no drive letter
leads to), made with the very inode number of the file's folder. Before each
rename SHRED opens its folder's name again and compares what it finds with
the folder it holds: only the volume tells the two apart (Wine gives a file
the serial of the drive whose root lies on its device, and 0 where none
does). Wine renames by the path it resolved at the open, which after the swap
leads through the link: an outside file renamed or changed shows a check
that let the swap pass."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)
from batch_host import Host  # noqa: E402  (the host in --batch mode)

WINE_RUN, HOST, RACER_SOURCE, MEDIA = sys.argv[1:5]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
RACER = os.path.join(BUILD, "tests", "wine", "faults", "racer")
FULL = os.path.join(MEDIA, "full")
SPARE = os.path.join(MEDIA, "spare")
TOP_NAME = "device-race-%d" % os.getpid()

TRIALS = 10
# Half the trials at least must swap during the call; on a loaded machine
# the racer now and then comes only after the call has answered.
LEAST_HITS = TRIALS // 2
FILE_BYTES = 64 * 1024  # the media hold 1 MiB
# A thousand passes of 16 writes each before the first rename, some 10 ms
# under Wine on a tmpfs (ten passes took 0.2 ms, and the renames after them
# 5 ms): the racer's swap, made some 0.1 ms after the first write, or a few
# ms later on a loaded machine, lands before the folder's first check, not
# in the window between a check and its rename that Wine leaves open (see
# docs/reference/design-notes.md), which this test is not about.
PASSES = "500"
OUTSIDE_BYTES = b"outside, on another file system\n"
CALL_SECONDS = 30
ARM_SECONDS = 10


def build_racer():
    os.makedirs(os.path.dirname(RACER), exist_ok=True)
    compiler = shutil.which("cc") or shutil.which("clang")
    if compiler is None:
        raise AssertionError("no C compiler for the racer (cc or clang)")
    subprocess.run([compiler, "-O2", "-o", RACER, RACER_SOURCE], check=True)


def folder_with_inode(parent, name, inode):
    """A new folder parent/name whose inode number is inode: folders are made
    and removed until the file system hands out that number."""
    trial = os.path.join(parent, name + ".next")
    while True:
        os.mkdir(trial)
        got = os.stat(trial).st_ino
        if got == inode:
            os.rename(trial, os.path.join(parent, name))
            return
        os.rmdir(trial)
        if got > inode:
            raise AssertionError("%s hands out inode numbers past %d (%d): no folder of the same file id can be made"
                                 % (parent, inode, got))


def next_inode(parent):
    """The inode number the file system of parent has handed out last."""
    probe = os.path.join(parent, ".probe")
    os.mkdir(probe)
    inode = os.stat(probe).st_ino
    os.rmdir(probe)
    return inode


def twin_folders(first, second):
    """New folders first and second, on two file systems, with the same
    inode number: the next one that both can still hand out."""
    inode = max(next_inode(os.path.dirname(first)), next_inode(os.path.dirname(second))) + 1
    folder_with_inode(os.path.dirname(first), os.path.basename(first), inode)
    folder_with_inode(os.path.dirname(second), os.path.basename(second), inode)


class DeviceTrial:
    """F:\\TOP\\trial-N\\dir\\secret.bin to shred, parking/folder -> the outside
    folder on the spare medium, which has dir's inode number."""

    def __init__(self, number):
        self.name = "trial-%02d" % number
        self.unix = os.path.join(FULL, TOP_NAME, self.name)
        self.folder = os.path.join(self.unix, "dir")
        self.outside = os.path.join(SPARE, TOP_NAME, self.name)
        os.makedirs(self.unix)
        os.makedirs(os.path.dirname(self.outside), exist_ok=True)
        twin_folders(self.folder, self.outside)
        with open(os.path.join(self.folder, "secret.bin"), "wb") as f:
            f.write(b"v" * FILE_BYTES)
        with open(os.path.join(self.outside, "secret.bin"), "wb") as f:
            f.write(OUTSIDE_BYTES)
        self.link = os.path.join(self.unix, "parking", "folder")
        os.makedirs(os.path.dirname(self.link))
        os.symlink(self.outside, self.link)
        self.before = self.outside_state()

    def outside_state(self):
        state = []
        for name in sorted(os.listdir(self.outside)):
            path = os.path.join(self.outside, name)
            with open(path, "rb") as f:
                state.append((name, os.lstat(path).st_ino, f.read()))
        return state

    def windows_victim(self):
        return "F:\\%s\\%s\\dir\\secret.bin" % (TOP_NAME, self.name)

    def remove(self):
        shutil.rmtree(self.unix)
        shutil.rmtree(self.outside)


class DeviceRace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build_racer()

    def setUp(self):
        for medium in (FULL, SPARE):
            if not os.path.ismount(medium):
                self.fail("%s is no mount point: the test media of tools/test-media are missing" % medium)
        self.addCleanup(lambda: [shutil.rmtree(os.path.join(m, TOP_NAME), ignore_errors=True) for m in (FULL, SPARE)])
        self.host = Host([WINE_RUN, "--as", "faults", HOST], CALL_SECONDS)
        self.addCleanup(self.host.close)

    def test_shred_with_its_folder_swapped_for_one_of_the_same_id_on_another_device(self):
        during, changed, results = 0, 0, []
        for number in range(TRIALS):
            trial = DeviceTrial(number)
            self.assertEqual(os.stat(trial.folder).st_ino, os.stat(trial.outside).st_ino)
            self.assertNotEqual(os.stat(trial.folder).st_dev, os.stat(trial.outside).st_dev)
            racer = subprocess.Popen([RACER, trial.folder, "modify", trial.folder, trial.link, "10"],
                                     stdout=subprocess.PIPE, text=True)
            self.addCleanup(lambda p=racer: (p.poll() is None and p.kill(), p.communicate()))
            self.assertEqual(deadlines.read_line(racer.stdout, ARM_SECONDS, "the racer's watch").strip(), "armed")
            start = time.monotonic_ns()
            answer = self.host.call("SHRED", trial.windows_victim(), PASSES)
            end = time.monotonic_ns()
            try:
                out, _ = racer.communicate(timeout=2)
            except subprocess.TimeoutExpired:
                racer.kill()
                out, _ = racer.communicate()
            words = out.split()
            # The folder is there to exchange in every trial, once written to.
            self.assertEqual(words[:1], ["swapped"], "trial %d" % number)
            swapped = start < int(words[-1]) < end
            during += swapped
            after = trial.outside_state()
            changed += sum(1 for entry in trial.before if entry not in after) + max(0, len(after) - len(trial.before))
            results.append((answer, words[0] if words else "quiet"))
            trial.remove()
        print("SHRED, folder swapped for one of the same file id on another device: %d of %d trials swapped during "
              "the call, %d outside files renamed or changed; %s" % (during, TRIALS, changed, sorted(set(results))),
              file=sys.stderr)
        self.assertEqual(changed, 0, "outside files renamed or changed")
        self.assertGreaterEqual(during, LEAST_HITS, "the racer hardly ever swapped during the call: %s" % results)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
