#!/usr/bin/env python3
"""DELONREBOOT for real, in the prefix that tests may restart: files are
scheduled on the NT family (the default persona) and on the 9x family (the
win98 persona, through C:\\windows\\WININIT.INI), then `wineboot -r`
simulates the restart, and only the scheduled files are gone.

Every Wine session start is a boot as well: when a prefix's wineserver
starts, the first process runs `wineboot --init`, which carries out pending
deletions and WININIT.INI just as `wineboot -r` does, and the server here
ends as soon as its last process does. So one host process is kept running
from before the first request until after the restart, and every step runs
inside that one session."""
import configparser
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)

WINE_RUN, HOST = sys.argv[1], sys.argv[2]
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(HOST)))
PREFIX = os.path.join(BUILD, "wine", "reboot")
SANDBOX = os.path.join(BUILD, "wine", "sandbox-reboot")
WINDOWS = os.path.join(PREFIX, "drive_c", "windows")
FOLDER = "delonreboot-%d" % os.getpid()
# A call of the session answers at once; its end takes the prefix's server
# a few seconds.
CALL_SECONDS = 60


def wait_for_boot():
    """Waits until no wineboot of this prefix runs: a boot that is still
    carrying out pending deletions could take a new request with it."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not any(booting(pid) for pid in os.listdir("/proc") if pid.isdigit()):
            return
        time.sleep(0.05)
    raise TimeoutError("wineboot of %s did not finish" % PREFIX)


def booting(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            if b"wineboot" not in f.read():
                return False
        with open("/proc/%s/environ" % pid, "rb") as f:
            return ("WINEPREFIX=" + PREFIX).encode() in f.read().split(b"\0")
    except OSError:
        return False


class Session:
    """A halvorix.exe --batch process that keeps the prefix's session alive
    and answers calls, one line each."""

    def __init__(self):
        self.process = subprocess.Popen([WINE_RUN, "--as", "reboot", HOST, "--batch"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.call("MEMLOAD")
        wait_for_boot()

    def call(self, *texts):
        self.process.stdin.write(("\t".join(texts) + "\n").encode("latin-1"))
        self.process.stdin.flush()
        return deadlines.read_line(self.process.stdout, CALL_SECONDS, "the session's answer to %s" % " ".join(texts))

    def close(self):
        self.process.stdin.close()
        deadlines.wait(self.process, CALL_SECONDS, "the session's end")
        self.process.stdout.close()


def delonreboot(path, persona=None, cwd=None):
    command = [WINE_RUN, "--as", "reboot"]
    if persona:
        command += ["--persona", persona]
    result = subprocess.run(command + [HOST, "DELONREBOOT", path], capture_output=True, timeout=120, cwd=cwd)
    return result.stdout


# A full short name, as the 9x start-up reads it: a drive, then 8.3 names.
SHORT_NAME = re.compile(r"^[A-Z]:(\\[^\\ .]{1,8}(\.[^\\ .]{1,3})?)+$")


def wininit_path():
    for name in os.listdir(WINDOWS):
        if name.lower() == "wininit.ini":
            return os.path.join(WINDOWS, name)
    return None


def rename_entries():
    """The NUL values of the [Rename] section, in order and with repeats, as
    the 9x start-up reads them (a parser of unique keys would hide repeats)."""
    path = wininit_path()
    if path is None:
        return []
    values = []
    in_rename = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                in_rename = line.lower() == "[rename]"
            elif in_rename and "=" in line:
                key, value = line.split("=", 1)
                if key.strip().upper() == "NUL":
                    values.append(value)
    return values


def restart():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineboot", "-r"], env=env, cwd="/", check=True, capture_output=True, timeout=120)


class DeleteOnReboot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.unix_folder = os.path.join(SANDBOX, FOLDER)
        os.makedirs(self.unix_folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, self.unix_folder, True)
        # No 9x request of a test that failed before its restart is left.
        if wininit_path():
            os.remove(wininit_path())

    def make(self, name):
        with open(os.path.join(self.unix_folder, name), "wb") as f:
            f.write(b"scheduled or not\r\n")
        return "S:\\%s\\%s" % (FOLDER, name)

    def exists(self, name):
        return os.path.exists(os.path.join(self.unix_folder, name))

    def long_names(self, entries):
        """The [Rename] entries, each checked to be a full short name, in
        their long form."""
        for entry in entries:
            self.assertRegex(entry, SHORT_NAME)
        return [self.session.call("LONGNAME", entry).decode("latin-1").rstrip("\n") for entry in entries]

    def test_scheduled_files_are_gone_after_a_restart(self):
        nt_file = self.make("nt doomed.txt")
        win98_file = self.make("win98 doomed.txt")
        win98_second = self.make("win98 second.txt")
        self.make("kept.txt")
        # A full name past MAX_PATH goes to the system in its wide form.
        long_folder = os.path.join(self.unix_folder, "L" * 200, "M" * 60)
        os.makedirs(long_folder)
        with open(os.path.join(long_folder, "long doomed.txt"), "wb") as f:
            f.write(b"scheduled\r\n")
        long_file = "S:\\%s\\%s\\%s\\long doomed.txt" % (FOLDER, "L" * 200, "M" * 60)

        self.assertEqual(self.session.call("DELONREBOOT", nt_file), b"1\n")
        self.assertEqual(self.session.call("DELONREBOOT", long_file), b"1\n")
        # The NT family registers the deletion with the system, not in WININIT.INI.
        self.assertNotIn(nt_file, rename_entries())
        self.assertEqual(delonreboot(win98_file, "win98"), b"1\n")
        self.assertIn(win98_file, self.long_names(rename_entries()))
        # A second request keeps the first one.
        self.assertEqual(delonreboot(win98_second, "win98"), b"1\n")
        entries = self.long_names(rename_entries())
        self.assertIn(win98_file, entries)
        self.assertIn(win98_second, entries)
        # Nothing is deleted before the restart.
        self.assertEqual(sorted(os.listdir(self.unix_folder)),
                         ["L" * 200, "kept.txt", "nt doomed.txt", "win98 doomed.txt", "win98 second.txt"])
        self.assertEqual(os.listdir(long_folder), ["long doomed.txt"])

        restart()
        self.assertFalse(self.exists("nt doomed.txt"))
        self.assertFalse(self.exists("win98 doomed.txt"))
        self.assertFalse(self.exists("win98 second.txt"))
        self.assertTrue(self.exists("kept.txt"))
        self.assertEqual(os.listdir(long_folder), [])
        self.assertEqual(rename_entries(), [])

    def test_requests_beyond_4_kib_of_rename_lines_are_all_kept(self):
        # The 9x family's requests are read back and written with the new
        # one; a section longer than a first read buffer of 4 KiB must come
        # back whole.
        earlier = [self.make("earlier request %02d, its name long enough to fill the section.txt" % i)
                   for i in range(60)]
        lines = "[Rename]\r\n" + "".join("NUL=%s\r\n" % path for path in earlier)
        self.assertGreater(len(lines), 4096 + 1024)
        with open(wininit_path() or os.path.join(WINDOWS, "wininit.ini"), "w", encoding="latin-1", newline="") as f:
            f.write(lines)
        last = self.make("the last request.txt")
        self.assertEqual(delonreboot(last, "win98"), b"1\n")
        entries = rename_entries()
        self.assertEqual(entries[:-1], earlier)
        self.assertEqual(self.long_names(entries[-1:]), [last])

        restart()
        self.assertEqual(os.listdir(self.unix_folder), [])
        self.assertEqual(rename_entries(), [])

    def test_the_9x_request_is_the_full_short_name_of_the_file(self):
        # A relative name is the current folder's file, not the Windows
        # folder's, where the start-up runs.
        relative = self.make("relative.tmp")
        windows_twin = os.path.join(WINDOWS, "relative.tmp")
        with open(windows_twin, "wb") as f:
            f.write(b"not scheduled\r\n")
        self.addCleanup(lambda: os.path.exists(windows_twin) and os.remove(windows_twin))
        self.assertEqual(delonreboot("relative.tmp", "win98", cwd=self.unix_folder), b"1\n")
        self.assertEqual(self.long_names(rename_entries()), [relative])
        # No file, no short name: nothing the start-up could carry out.
        self.assertEqual(delonreboot("S:\\%s\\no such file.txt" % FOLDER, "win98"), b"\n")
        self.assertEqual(self.long_names(rename_entries()), [relative])

        restart()
        self.assertFalse(self.exists("relative.tmp"))
        self.assertTrue(os.path.exists(windows_twin))

    def test_a_9x_request_holding_a_control_code_is_refused(self):
        # A CR or LF would write lines of its own into [Rename].
        doomed = self.make("doomed.txt")
        victim = self.make("victim.txt")
        for name in (doomed + "\r\nNUL=" + victim, doomed + "\nNUL=" + victim, doomed + "\x01", "\t" + doomed):
            with self.subTest(name=name):
                self.assertEqual(delonreboot(name, "win98"), b"\n")
        self.assertEqual(rename_entries(), [])

        restart()
        self.assertTrue(self.exists("doomed.txt"))
        self.assertTrue(self.exists("victim.txt"))

    def test_a_refused_request_answers_empty(self):
        # MoveFileExA refuses the empty name (error 3).
        self.assertEqual(self.session.call("DELONREBOOT", ""), b"\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
