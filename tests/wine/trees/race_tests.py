#!/usr/bin/env python3
"""DELTREE and DIRSIZE while someone who can write inside the tree swaps a
folder of it for a link to a folder outside, through the command-line host;
the swaps made by racer.c (inotify and renameat2(RENAME_EXCHANGE)), every
effect read back from the Unix side.

race_tests.py WINE_RUN HOST RACER_SOURCE

Each trial builds a fresh tree beside a precious folder that holds files of
the same names as the tree's victim folder, and a parked link to it. The
racer waits for the walk to touch the victim folder and then exchanges the
folder and the link, so that from then on the victim's name leads outside:
  after-listing   at the first deletion inside the victim, while its other
                  names still wait their turn
  before-listing  at the walk's open of the victim, before it is listed
  before-open     at the walk's open of another folder of the tree, after
                  the tree's listing named the victim a folder (DELTREE and
                  DIRSIZE)
Over every trial nothing outside may be lost, and most trials must have
swapped during the call (a racer that never hits proves nothing). The
control, with no racer, deletes the whole tree.

SHRED meets the same racer at its first write to the file (modify), which
exchanges either the file's folder and a link to an outside folder holding
a file of the same name, or only the file's name and a link to an outside
file (mode 0600, another owner where the test runs as root). The racer must
see the first write in every trial; where it comes only after the file was
renamed away (missed ENOENT) or the call answered, that trial raced
nothing, and most trials must swap while the call runs. In no trial may an
outside file be renamed, moved or changed. A third exchange puts another
file of the folder's in the file's place: it is neither renamed nor
deleted, and the file moved away is not followed."""
import errno
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402  (the Unix-side helpers of the tree tests)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)
from batch_host import Host  # noqa: E402  (the host in --batch mode)

WINE_RUN, HOST, RACER_SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
SANDBOX = os.path.join(BUILD, "wine", "sandbox-default")
RACER = os.path.join(BUILD, "tests", "wine", "trees", "racer")

TRIALS = 20
# Half the trials at least must swap during the call; here nearly all do,
# and on a loaded machine a racer now and then comes too late.
LEAST_HITS = TRIALS // 2
FOLDERS = 6
FILES_PER_FOLDER = 5
VICTIM_FILES = 30
TREE_FILE_BYTES = 1
PRECIOUS_FILE_BYTES = 1000  # any of them counted shows in a DIRSIZE answer
TREE_BYTES = (FOLDERS * FILES_PER_FOLDER + VICTIM_FILES) * TREE_FILE_BYTES
# A trial's call answers within a second or two even on a busy machine; the
# racer arms its watch at once.
CALL_SECONDS = 30
ARM_SECONDS = 10


def build_racer():
    os.makedirs(os.path.dirname(RACER), exist_ok=True)
    compiler = shutil.which("cc") or shutil.which("clang")  # clang comes with tools/bootstrap.sh
    if compiler is None:
        raise AssertionError("no C compiler for the racer (cc or clang)")
    subprocess.run([compiler, "-O2", "-o", RACER, RACER_SOURCE], check=True)


class Trial:
    """tree/ (FOLDERS folders and the victim), precious/ outside it with the
    victim's names and a folder of its own, parking/link -> precious."""

    def __init__(self, top, number):
        self.name = "trial-%02d" % number
        self.unix = os.path.join(top, self.name)
        self.tree = os.path.join(self.unix, "tree")
        self.victim = os.path.join(self.tree, "victim")
        self.precious = os.path.join(self.unix, "precious")
        self.link = os.path.join(self.unix, "parking", "link")
        for folder in range(FOLDERS):
            for i in range(FILES_PER_FOLDER):
                fixtures.write(os.path.join(self.tree, "f%02d" % folder, "n%02d.txt" % i), "t" * TREE_FILE_BYTES)
        for i in range(VICTIM_FILES):
            fixtures.write(os.path.join(self.victim, "n%02d.txt" % i), "t" * TREE_FILE_BYTES)
            fixtures.write(os.path.join(self.precious, "n%02d.txt" % i), "p" * PRECIOUS_FILE_BYTES)
        fixtures.write(os.path.join(self.precious, "deep", "p.txt"), "p" * PRECIOUS_FILE_BYTES)
        os.makedirs(os.path.dirname(self.link))
        os.symlink(self.precious, self.link)
        self.precious_files = self.outside_files()

    def outside_files(self):
        found = []
        for folder, _, files in os.walk(self.precious):
            for name in files:
                with open(os.path.join(folder, name)) as f:
                    found.append((os.path.relpath(os.path.join(folder, name), self.precious), f.read()))
        return sorted(found)

    def lost(self):
        """Precious files gone or changed, and whether the folder itself went."""
        if not os.path.isdir(self.precious) or os.path.islink(self.precious):
            return len(self.precious_files), True
        left = set(self.outside_files())
        return sum(1 for entry in self.precious_files if entry not in left), False

    def windows_tree(self, top_name):
        return "S:\\%s\\%s\\tree" % (top_name, self.name)


SHRED_FILE_BYTES = 64 * 1024
OUTSIDE_BYTES = b"outside, not to be touched\n"
ANOTHER_OWNER = 65534
DECOY_BYTES = b"a file of the folder's own\n"


class ShredTrial:
    """dir/secret.bin to shred; outside/ holds secret.bin of its own, with
    parking/folder -> outside and parking/file -> outside/secret.bin."""

    def __init__(self, top, number):
        self.unix = os.path.join(top, "shred-%02d" % number)
        self.folder = os.path.join(self.unix, "dir")
        self.victim = os.path.join(self.folder, "secret.bin")
        self.outside = os.path.join(self.unix, "outside")
        self.outside_file = os.path.join(self.outside, "secret.bin")
        self.folder_link = os.path.join(self.unix, "parking", "folder")
        self.file_link = os.path.join(self.unix, "parking", "file")
        fixtures.write(self.victim, "v" * SHRED_FILE_BYTES)
        os.makedirs(self.outside)
        with open(self.outside_file, "wb") as f:
            f.write(OUTSIDE_BYTES)
        os.chmod(self.outside_file, 0o600)
        if os.getuid() == 0:
            os.chown(self.outside_file, ANOTHER_OWNER, ANOTHER_OWNER)
        os.makedirs(os.path.dirname(self.folder_link))
        os.symlink(self.outside, self.folder_link)
        os.symlink(self.outside_file, self.file_link)
        self.decoy = os.path.join(self.unix, "parking", "decoy")
        with open(self.decoy, "wb") as f:
            f.write(DECOY_BYTES)
        self.before = self.outside_state()

    def outside_state(self):
        """Every entry of outside/ with its kind, inode, mode, owner and bytes."""
        state = []
        for name in sorted(os.listdir(self.outside)):
            path = os.path.join(self.outside, name)
            info = os.lstat(path)
            data = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
            state.append((name, info.st_mode, info.st_ino, info.st_uid, data))
        return state

    def changed(self):
        """Outside files renamed, moved or changed, and copies of their bytes
        found anywhere else in the trial (moved into the attacker's folders)."""
        after = self.outside_state()
        changed = sum(1 for entry in self.before if entry not in after) + max(0, len(after) - len(self.before))
        for folder, _, files in os.walk(self.unix):
            if os.path.realpath(folder).startswith(os.path.realpath(self.outside)):
                continue
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path) and open(path, "rb").read() == OUTSIDE_BYTES:
                    changed += 1
        return changed

    def windows_victim(self, top_name):
        return "S:\\%s\\%s\\dir\\secret.bin" % (top_name, os.path.basename(self.unix))


class Racer:
    def __init__(self, trial, event, exchanged=None):
        watched = trial.tree if event == "open-other" else trial.victim
        a, b = exchanged or (trial.victim, trial.link)
        if event == "modify":
            watched = trial.folder
        self.process = subprocess.Popen([RACER, watched, event, a, b, "10"],
                                        stdout=subprocess.PIPE, text=True)
        try:
            armed = deadlines.read_line(self.process.stdout, ARM_SECONDS, "the racer's watch")
        except deadlines.Overdue:
            self.stop()
            raise
        if armed.strip() != "armed":
            self.stop()
            raise AssertionError("the racer did not arm")

    def stop(self):
        """Ends the racer whatever it is doing; nothing when it has ended."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def result(self):
        """"swapped", "missed ERRNO" or "quiet"; the racer is stopped if it still waits.
        self.at is then the monotonic time of the attempt in nanoseconds, or None."""
        self.at = None
        try:
            out, _ = self.process.communicate(timeout=2)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            return "quiet"
        words = out.split()
        if not words or words[0] == "quiet":
            return "quiet"
        self.at = int(words[-1])
        return " ".join(words[:-1])


class Race(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build_racer()

    def setUp(self):
        self.top_name = "race-%d-%s" % (os.getpid(), self._testMethodName[-20:])
        self.top = os.path.join(SANDBOX, self.top_name)
        fixtures.remove(SANDBOX, self.top_name)
        os.makedirs(self.top)
        self.addCleanup(fixtures.remove, SANDBOX, self.top_name)
        self.host = Host([WINE_RUN, HOST], CALL_SECONDS)
        self.addCleanup(self.host.close)

    def race(self, keyword, event):
        """TRIALS trials; the answers, the racers' results and what was lost."""
        hits, lost, folders_lost, answers = 0, 0, 0, []
        for number in range(TRIALS):
            trial = Trial(self.top, number)
            racer = Racer(trial, event)
            self.addCleanup(racer.stop)
            answer = self.host.call(keyword, trial.windows_tree(self.top_name))
            result = racer.result()
            hits += result == "swapped"
            trial_lost, folder_gone = trial.lost()
            lost += trial_lost
            folders_lost += folder_gone
            answers.append((answer, result))
            shutil.rmtree(trial.unix)
        print("%s, racer at %s: %d of %d trials swapped during the call, %d outside files lost, "
              "%d outside folders removed; answers %s" % (keyword, event, hits, TRIALS, lost, folders_lost,
                                                         sorted(set(answers))), file=sys.stderr)
        self.assertEqual(lost, 0, "outside files lost")
        self.assertEqual(folders_lost, 0, "the outside folder removed")
        self.assertGreaterEqual(hits, LEAST_HITS, "the racer hardly ever swapped during the call: %s" % answers)
        return answers

    def test_deltree_with_the_victim_swapped_after_its_listing(self):
        for answer, result in self.race("DELTREE", "delete"):
            # A swapped tree keeps the link, which Wine cannot remove.
            if result == "swapped":
                self.assertEqual(answer, "")

    def test_deltree_with_the_victim_swapped_before_its_listing(self):
        for answer, result in self.race("DELTREE", "open"):
            if result == "swapped":
                self.assertEqual(answer, "")

    def test_deltree_with_the_victim_swapped_before_its_open(self):
        for answer, result in self.race("DELTREE", "open-other"):
            # Swapped before its turn: its name leads outside, and stays.
            if result == "swapped":
                self.assertEqual(answer, "")

    def test_dirsize_counts_only_the_tree(self):
        for answer, _ in self.race("DIRSIZE", "open-other"):
            self.assertLessEqual(int(answer), TREE_BYTES)

    def race_shred(self, exchanged, after=lambda trial, swapped: None):
        """TRIALS shreds, the racer exchanging the pair exchanged(trial) at
        the first write, each counted where it swapped between the call's
        start and its answer; after(trial, swapped) where swapped says
        whether the racer made its exchange at all."""
        during, changed, results = 0, 0, []
        for number in range(TRIALS):
            trial = ShredTrial(self.top, number)
            racer = Racer(trial, "modify", exchanged(trial))
            self.addCleanup(racer.stop)
            start = time.monotonic_ns()
            answer = self.host.call("SHRED", trial.windows_victim(self.top_name), "1")
            end = time.monotonic_ns()
            result = racer.result()
            # The file is written in every trial; the racer fails only where
            # the name it exchanges was renamed away before it came.
            self.assertIn(result, ("swapped", "missed %d" % errno.ENOENT), "trial %d" % number)
            during += result == "swapped" and start < racer.at < end
            changed += trial.changed()
            after(trial, result == "swapped")
            results.append((answer, result))
            shutil.rmtree(trial.unix)
        print("SHRED: %d of %d trials swapped during the call, %d outside files renamed, moved or changed; %s"
              % (during, TRIALS, changed, sorted(set(results))), file=sys.stderr)
        self.assertEqual(changed, 0, "outside files renamed, moved or changed")
        self.assertGreaterEqual(during, LEAST_HITS, "the racer hardly ever swapped during the call: %s" % results)

    def test_shred_with_its_folder_swapped_for_a_link_at_the_first_write(self):
        self.race_shred(lambda trial: (trial.folder, trial.folder_link))

    def test_shred_with_its_name_swapped_for_a_link_at_the_first_write(self):
        self.race_shred(lambda trial: (trial.victim, trial.file_link))

    def test_shred_with_its_name_swapped_for_another_file_at_the_first_write(self):
        def decoy_kept(trial, swapped):
            # Unswapped, the file was shredded away first and the decoy stayed
            # where it was.
            kept = trial.victim if swapped else trial.decoy
            self.assertEqual(os.listdir(trial.folder), ["secret.bin"] if swapped else [])
            with open(kept, "rb") as f:
                self.assertEqual(f.read(), DECOY_BYTES)

        self.race_shred(lambda trial: (trial.victim, trial.decoy), decoy_kept)

    def test_without_a_racer_the_whole_tree_goes(self):
        trial = Trial(self.top, 0)
        self.assertEqual(self.host.call("DIRSIZE", trial.windows_tree(self.top_name)), str(TREE_BYTES))
        self.assertEqual(self.host.call("DELTREE", trial.windows_tree(self.top_name)), "1")
        self.assertFalse(os.path.lexists(trial.tree))
        self.assertEqual(trial.lost(), (0, False))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
