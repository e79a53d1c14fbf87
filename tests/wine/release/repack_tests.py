#!/usr/bin/env python3
"""Packing the release again from the same build gives the same bytes: the
archives and SHA256SUMS do not depend on the clock, the time zone, the umask,
the folder the inputs lie in or their own times and modes; entries are dated
with the last commit's time."""
import calendar
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

PACK, MANIFEST, BUILT_RELEASE, SOURCE_DIR = sys.argv[1:5]
A_DAY = 24 * 3600


def pack(manifest, out, env=None, umask=None):
    def child_umask():
        if umask is not None:
            os.umask(umask)
    subprocess.run([sys.executable, PACK, manifest, out], check=True, env=env, preexec_fn=child_umask)


def contents(folder):
    """The files of a folder by name (an older build's staging folder aside)."""
    result = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as data:
                result[name] = data.read()
    return result


def commit_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"], check=True, capture_output=True, text=True).stdout
    return int(epoch)


class RepackTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="repack-")
        cls.first = os.path.join(cls.work, "first")
        pack(MANIFEST, cls.first)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def moved_inputs(self):
        """A manifest naming copies of every input in another folder, with
        other times and modes than the build gave them."""
        copies = os.path.join(self.work, "elsewhere", "with a longer name")
        os.makedirs(copies)
        lines = []
        with open(MANIFEST, encoding="utf-8") as manifest:
            for index, line in enumerate(manifest.read().splitlines()):
                word, value = line.split(" ", 1)
                if word in ("strip", "add"):
                    member, path = value.split(" ", 1)
                    copy = os.path.join(copies, f"{index}-{os.path.basename(path)}")
                    shutil.copyfile(path, copy)
                    os.utime(copy, (time.time() + A_DAY, time.time() - 400 * A_DAY + index))
                    os.chmod(copy, stat.S_IRUSR | stat.S_IWUSR | stat.S_IXUSR if index % 2 else stat.S_IRUSR)
                    line = f"{word} {member} {copy}"
                lines.append(line)
        moved = os.path.join(self.work, "moved-manifest.txt")
        with open(moved, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        return moved

    def test_second_pack_elsewhere_gives_the_same_bytes_as_the_first_and_the_build(self):
        first = contents(self.first)
        self.assertEqual(sorted(first), sorted(contents(BUILT_RELEASE)))
        second = os.path.join(self.work, "second")
        time.sleep(2.1)  # the zip format's time steps are two seconds
        pack(self.moved_inputs(), second, env=dict(os.environ, TZ="Pacific/Kiritimati"), umask=0o077)
        for name, data in contents(second).items():
            self.assertTrue(data == first[name], f"{name} differs between two packs")
        for name, data in contents(BUILT_RELEASE).items():
            self.assertTrue(data == first[name], f"the build's {name} differs from a new pack (build it again?)")

    def test_entries_are_in_name_order_dated_with_the_commit_with_fixed_attributes(self):
        committed = time.gmtime(commit_time())
        expected_time = committed[:5] + (committed.tm_sec // 2 * 2,)
        for archive_name in (n for n in os.listdir(self.first) if n.endswith(".zip")):
            with zipfile.ZipFile(os.path.join(self.first, archive_name)) as archive:
                entries = archive.infolist()
            self.assertTrue(entries)
            self.assertEqual([e.filename for e in entries], sorted(e.filename for e in entries))
            for entry in entries:
                with self.subTest(entry.filename):
                    self.assertEqual(entry.date_time, expected_time)
                    self.assertEqual(entry.extra, b"")
                    self.assertEqual(entry.compress_type, zipfile.ZIP_DEFLATED)
                    mode = 0o100755 if entry.filename.endswith((".exe", ".dll")) else 0o100644
                    self.assertEqual(entry.external_attr >> 16, mode)

    def test_source_date_epoch_dates_the_entries(self):
        # Before 1980 the zip format has no date: the earliest one it has.
        for epoch, expected in ((calendar.timegm((2031, 5, 6, 7, 8, 10)), (2031, 5, 6, 7, 8, 10)),
                                (0, (1980, 1, 1, 0, 0, 0))):
            with self.subTest(epoch=epoch):
                out = os.path.join(self.work, f"epoch-{epoch}")
                pack(MANIFEST, out, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
                with zipfile.ZipFile(os.path.join(out, os.path.basename(
                        next(n for n in os.listdir(out) if n.endswith("-symbols.zip"))))) as archive:
                    self.assertEqual({e.date_time for e in archive.infolist()}, {expected})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
