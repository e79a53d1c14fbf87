#!/usr/bin/env python3
r"""./halvorix reaches only the folder it is run from: its prefix has C: (its
own) and H: (the working directory, or the folder named with -C), no drive
on the Unix root or above H:, and no user folder linked to the home folder,
also when an older prefix had them. Wine's own \\?\unix\ and \\.\unix\ paths
reach the Unix tree, but nothing outside H: and the prefix can be changed
through them: not through /proc/PID/root or /proc/PID/cwd of a process
outside the sandbox either, nor as another user, and mounts below H: stay as
they are. No call can break the prefix for the next run. Its first run says
in one line what it sets up; later runs are silent.

Every run of the launcher has a named wait: one that hangs fails within
seconds, saying what it waited for."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zlib

LAUNCHER, BUILD_ROOT, WORK = sys.argv[1:4]
PREFIX = os.path.join(WORK, "prefix")
HERE = os.path.join(WORK, "here")          # H: of most runs
OUTSIDE = os.path.join(WORK, "outside.txt")  # beside H:, never reachable
INSIDE = {"inside.txt": b"12345", os.path.join("sub", "deep.txt"): b"1234567"}
INSIDE_BYTES = sum(len(data) for data in INSIDE.values())
NOBODY = 65534

# How long a run may take before the test calls it hung: a call in a prefix
# in place answers in about a second; a prefix made anew takes Wine about
# ten; the first run may also build the host.
CALL_WAIT = 20
PREFIX_WAIT = 90
SET_UP_WAIT = 300


def run_tool(command, waiting_for, wait=CALL_WAIT, stdin=b"", **options):
    """Runs a command in a process group of its own; one that has not ended
    within wait seconds is killed with its children and fails the test."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, **options)
    try:
        out, err = process.communicate(stdin, timeout=wait)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise AssertionError(f"{' '.join(command)}: no {waiting_for} within {wait} s") from None
    return process.returncode, out, err


def launch(*args, cwd=HERE, stdin=b"", wait=CALL_WAIT, waiting_for="answer", prefix=PREFIX, user=None, env=None):
    environment = dict(os.environ, HALVORIX_BUILD_DIR=BUILD_ROOT, **(env or {}))
    environment.pop("HALVORIX_WINEPREFIX", None)
    if prefix:
        environment["HALVORIX_WINEPREFIX"] = prefix
    command = [LAUNCHER, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return run_tool(command, waiting_for, wait, stdin, cwd=cwd, env=environment)


def unix_path(path, form="\\\\?\\unix"):
    return form + path.replace("/", "\\")


def tree(top):
    """Every file and folder below top, with the bytes of each file."""
    found = {}
    for parent, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), top)] = None
        for name in files:
            with open(os.path.join(parent, name), "rb") as source:
                found[os.path.relpath(os.path.join(parent, name), top)] = source.read()
    return found


def stamped_tree(top):
    """tree(top) with each entry's last-write time."""
    return {name: (data, os.lstat(os.path.join(top, name)).st_mtime_ns) for name, data in tree(top).items()}


def plant(top, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
        with open(os.path.join(top, name), "wb") as out:
            out.write(data)


def batch(lines, **where):
    code, out, err = launch("--batch", stdin="".join(line + "\n" for line in lines).encode(), **where)
    assert code == 0, (code, err)
    return out.decode().split("\n")[:-1]


def escapes(outside_dir, victim, pid, link=None):
    """Calls that would change victim and make files in outside_dir (the
    current directory of process pid, outside the sandbox) through that
    process's /proc entries, directly and through link, a symlink in H: to
    /proc/PID/root."""
    routes = [(unix_path(f"/proc/{pid}/cwd"), ""),
              (unix_path(f"/proc/{pid}/root", "\\\\.\\unix"), outside_dir),
              (unix_path(f"/proc/{pid}/root"), outside_dir)]
    if link:
        routes.append((link, outside_dir))
    calls = []
    for number, (route, below) in enumerate(routes):
        folder = route + below.replace("/", "\\")
        calls += [f"MAKEDUMMY\t{folder}\\made-{number}.bin\t10",
                  f"SETFILEDT\t{folder}\\{victim}\t1999\t1\t1\t0\t0\t0",
                  f"SHRED\t{folder}\\{victim}",
                  f"DELTREE\t{folder}"]
    return calls


class LauncherTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        plant(HERE, INSIDE)
        with open(OUTSIDE, "wb") as out:
            out.write(b"outside of H:")
        cls.first_run = launch("MEMLOAD", wait=SET_UP_WAIT, waiting_for="set-up and answer")
        # What a prefix of an older launcher, or Wine itself, left: Z: on the
        # Unix root, another letter above H:, a raw device, a user folder
        # linked to a folder above H:.
        devices = os.path.join(PREFIX, "dosdevices")
        for target, name in (("/", "z:"), (WORK, "y:"), ("/dev/null", "d::")):
            if os.path.lexists(os.path.join(devices, name)):
                os.remove(os.path.join(devices, name))
            os.symlink(target, os.path.join(devices, name))
        documents = os.path.join(PREFIX, "drive_c", "users", os.environ.get("USER", "root"), "Documents")
        if os.path.islink(documents):
            os.remove(documents)
        shutil.rmtree(documents, ignore_errors=True)
        os.makedirs(os.path.dirname(documents), exist_ok=True)
        os.symlink(WORK, documents)
        cls.documents = "C:\\users\\" + os.path.basename(os.path.dirname(documents)) + "\\Documents"

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=PREFIX), capture_output=True, timeout=CALL_WAIT)
        shutil.rmtree(WORK, ignore_errors=True)

    def test_first_run_says_in_one_line_what_it_sets_up(self):
        code, out, err = self.first_run
        self.assertEqual(code, 0, err)
        self.assertRegex(out, rb"^\d{1,3}\n$")
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertRegex(err, rb"^halvorix: setting up: .*creating the Wine prefix, about a minute; log in \S+\n$")
        self.assertEqual(launch("MEMLOAD")[2], b"", "a run with everything in place is silent")

    def test_no_drive_leads_above_the_working_directory(self):
        crc_inside = format(zlib.crc32(INSIDE["inside.txt"]), "06X")
        cases = [
            ("DIRSIZE\tZ:\\", "-1"),
            ("DIRSIZE\tY:\\", "-1"),
            ("CRC32\tZ:" + OUTSIDE.replace("/", "\\"), "000000"),
            ("CRC32\t..\\outside.txt", "000000"),
            ("CRC32\t\\..\\..\\outside.txt", "000000"),
            ("DIRSIZE\t..\\..", str(INSIDE_BYTES)),     # .. stops at H:\
            ("DIRSIZE\t\\", str(INSIDE_BYTES)),
            ("DIRSIZE\tH:\\", str(INSIDE_BYTES)),
            ("CRC32\tinside.txt", crc_inside),           # the current directory is H:\
            ("CRC32\tH:\\inside.txt", crc_inside),
            ("DIRSIZE\t" + self.documents, "0"),        # an empty folder of the prefix now
            ("DRVTYPE\thdd", "C|H"),
            ("DRVTYPE\tcd", ""), ("DRVTYPE\tremovable", ""), ("DRVTYPE\tnetwork", ""), ("DRVTYPE\tram", ""),
        ]
        self.assertEqual(batch([line for line, _ in cases]), [answer for _, answer in cases])
        devices = os.path.join(PREFIX, "dosdevices")
        letters = sorted(name for name in os.listdir(devices) if name.endswith(":"))
        self.assertEqual(letters, ["c:", "h:"])
        self.assertEqual(os.path.realpath(os.path.join(devices, "h:")), os.path.realpath(HERE))
        self.assertEqual(os.path.realpath(os.path.join(devices, "c:")), os.path.realpath(os.path.join(PREFIX, "drive_c")))
        for parent, folders, files in os.walk(os.path.join(PREFIX, "drive_c", "users")):
            for name in folders + files:
                self.assertFalse(os.path.islink(os.path.join(parent, name)), os.path.join(parent, name))

    def test_a_named_folder_is_the_drive_and_the_current_directory(self):
        sub = os.path.join(HERE, "sub")
        code, out, err = launch("-C", sub, "--batch", cwd=WORK,
                                stdin=b"DIRSIZE\t\\\nCRC32\tdeep.txt\nCRC32\t..\\inside.txt\n")
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out.decode().split("\n")[:3],
                         [str(len(INSIDE[os.path.join("sub", "deep.txt")])),
                          format(zlib.crc32(INSIDE[os.path.join("sub", "deep.txt")]), "06X"), "000000"])
        # Back in the first folder, H: is that folder again.
        self.assertEqual(batch(["DIRSIZE\tH:\\"]), [str(INSIDE_BYTES)])

    def test_unix_paths_outside_h_change_nothing_and_h_still_works(self):
        outside = os.path.join(WORK, "outside-tree")
        plant(outside, {"a.txt": b"alpha", os.path.join("sub", "b.txt"): b"beta", os.path.join("sub", "deeper", "c.txt"): b"c"})
        writable = os.path.join(WORK, "writable")     # H: of this test
        plant(writable, {os.path.join("doomed", "x.txt"): b"x", "shred.txt": b"shred me"})
        before = tree(outside)
        # A server of the prefix started outside the launcher, which would
        # open the files for the calls with all its rights: it must go.
        server = dict(os.environ, WINEPREFIX=PREFIX)
        run_tool(["wineserver", "-k"], "end of the old server", env=server)
        run_tool(["wineserver", "-w"], "end of the old server", env=server)
        subprocess.run(["wineserver", "-p"], env=server, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=CALL_WAIT)
        calls = []
        for form in ("\\\\?\\unix", "\\\\.\\unix"):
            calls += [
                "MAKEDUMMY\t" + unix_path(os.path.join(outside, "new.bin"), form) + "\t10",
                "MAKEDUMMY\t" + unix_path(os.path.join(outside, "sub", "new.bin"), form) + "\t10",
                "SHRED\t" + unix_path(os.path.join(outside, "a.txt"), form),
                "SHRED\t" + unix_path(os.path.join(outside, "sub", "b.txt"), form),
                "DELTREE\t" + unix_path(os.path.join(outside, "sub"), form),
                "DELTREE\t" + unix_path(outside, form),
            ]
        # Reading stays possible, also in the system's temporary folder,
        # where a clone of the project may live.
        with tempfile.NamedTemporaryFile(prefix="halvorix-launcher-") as in_tmp:
            in_tmp.write(b"in tmp")
            in_tmp.flush()
            calls += ["DELTREE\tdoomed", "MAKEDUMMY\tmade.bin\t10", "SHRED\tshred.txt",
                      "CRC32\t" + unix_path(os.path.join(outside, "a.txt")), "CRC32\t" + unix_path(in_tmp.name)]
            code, out, err = launch("-C", writable, "--batch", cwd=WORK,
                                    stdin="".join(line + "\n" for line in calls).encode())
        self.assertEqual(code, 0, err)
        answers = out.decode().split("\n")[:-1]
        self.assertEqual(tree(outside), before, "a file outside H: changed")
        self.assertEqual(answers[-5:], ["1", "10", "", format(zlib.crc32(b"alpha"), "06X"),
                                        format(zlib.crc32(b"in tmp"), "06X")])
        self.assertEqual(tree(writable), {"made.bin": tree(writable).get("made.bin")})
        self.assertEqual(len(tree(writable)["made.bin"] or b""), 10)
        self.assertNotEqual(run_tool(["wineserver", "-k"], "end of the server", env=server)[0], 0,
                            "the server started outside the sandbox still runs")

    def test_proc_of_a_process_outside_leads_nowhere(self):
        # A process planted outside the sandbox, working in a folder beside
        # H:; the test's own process is outside too.
        outside = os.path.join(WORK, "proc-outside")
        plant(outside, {"victim.txt": b"outside"})
        link = os.path.join(HERE, "outside-root")
        planted = subprocess.Popen(["sleep", "300"], cwd=outside)
        try:
            os.symlink(f"/proc/{planted.pid}/root", link)
            self.assertTrue(os.path.samefile(f"/proc/{planted.pid}/cwd", outside), "the planted process is not where the test put it")
            before = stamped_tree(outside)
            calls = [f"DIRSIZE\t{unix_path(f'/proc/{planted.pid}/cwd')}",
                     *escapes(outside, "victim.txt", planted.pid, "outside-root"),
                     "MAKEDUMMY\t" + unix_path(os.path.join(HERE, "made-in-h.bin")) + "\t10"]
            answers = batch(calls)
            self.assertEqual(stamped_tree(outside), before, "a file outside H: changed through /proc")
            self.assertEqual(answers[0], "-1", "the planted process is seen in the sandbox")
            self.assertEqual(answers[-1], "10", "a \\\\?\\unix path into H: no longer works")
            self.assertNotIn("10", answers[1:-1])
        finally:
            planted.kill()
            planted.wait()
            for leftover in (link, os.path.join(HERE, "made-in-h.bin")):
                if os.path.lexists(leftover):
                    os.remove(leftover)

    @unittest.skipUnless(os.geteuid() == 0, "becoming user 65534 and mounting a tmpfs need root")
    def test_runs_as_an_unprivileged_user_in_a_prefix_of_its_own(self):
        home = os.path.join(WORK, "nobody")
        here = os.path.join(home, "here")
        outside = os.path.join(home, "outside")      # the user's own, so Unix rights would allow a write
        plant(here, {"mine.txt": b"mine"})
        plant(outside, {"victim.txt": b"outside"})
        os.chmod(WORK, 0o755)
        for parent, folders, files in os.walk(home):
            for name in [parent, *(os.path.join(parent, entry) for entry in folders + files)]:
                os.chown(name, NOBODY, NOBODY)
        env = {"HOME": home}
        code, _, err = launch("MEMLOAD", cwd=here, user=NOBODY, env=env, waiting_for="refusal")
        self.assertEqual(code, 125)
        self.assertRegex(err, rb"^halvorix: the Wine prefix \S+ belongs to another user; .*HALVORIX_WINEPREFIX=FOLDER\n$")
        planted = subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "sleep", "300"], cwd=outside)
        try:
            before = stamped_tree(outside)
            calls = ["MAKEDUMMY\tmade.bin\t10", "CRC32\tmine.txt", *escapes(outside, "victim.txt", planted.pid),
                     "MAKEDUMMY\t" + unix_path(os.path.join(outside, "new.bin")) + "\t10"]
            code, out, err = launch("--batch", cwd=here, prefix=os.path.join(home, "prefix"), user=NOBODY, env=env,
                                    stdin="".join(line + "\n" for line in calls).encode(),
                                    wait=PREFIX_WAIT, waiting_for="a prefix of user 65534's own and the answers")
        finally:
            planted.kill()
            planted.wait()
        self.assertEqual(code, 0, err)
        self.assertRegex(err, rb"^halvorix: setting up: creating the Wine prefix, about a minute; log in \S+\n$")
        answers = out.decode().split("\n")[:-1]
        self.assertEqual(answers[:2], ["10", format(zlib.crc32(b"mine"), "06X")])
        self.assertEqual(os.stat(os.path.join(here, "made.bin")).st_uid, NOBODY)
        self.assertEqual(stamped_tree(outside), before, "a file outside H: changed")
        self.assertEqual(os.stat(os.path.join(home, "prefix", "system.reg")).st_uid, NOBODY)

    @unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
    def test_a_disk_mounted_below_h_stays_as_it_is(self):
        # What the suite does to the build tree while a run has H: above it:
        # a small disk to fill and one mounted read-only.
        here = os.path.join(WORK, "mounts")
        disk, readonly = os.path.join(here, "disk"), os.path.join(here, "readonly")
        for point in (disk, readonly):
            os.makedirs(point)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", point], check=True, timeout=CALL_WAIT)
        try:
            plant(readonly, {"kept.txt": b"kept"})
            subprocess.run(["mount", "-o", "remount,ro", readonly], check=True, timeout=CALL_WAIT)
            answers = batch(["MAKEDUMMY\tdisk\\made.bin\t10", "MAKEDUMMY\tdisk\\large.bin\t2000000",
                             "MAKEDUMMY\treadonly\\made.bin\t10", "SHRED\treadonly\\kept.txt",
                             "CRC32\treadonly\\kept.txt", "MAKEDUMMY\tbeside.bin\t10"], cwd=here)
            self.assertEqual(answers, ["10", "", "", "", format(zlib.crc32(b"kept"), "06X"), "10"])
            self.assertEqual(sorted(os.listdir(disk)), ["made.bin"], "the full disk kept a partial file or lost the made one")
            self.assertEqual(tree(readonly), {"kept.txt": b"kept"})
        finally:
            for point in (readonly, disk):
                if subprocess.run(["umount", point], capture_output=True, timeout=CALL_WAIT).returncode != 0:
                    subprocess.run(["umount", "-l", point], capture_output=True, timeout=CALL_WAIT)

    def test_no_call_breaks_the_prefix_for_the_next_run(self):
        windows = os.path.join(PREFIX, "drive_c", "windows")
        kernel32 = os.path.join(windows, "system32", "kernel32.dll")

        def garble(name):
            def damage():
                with open(os.path.join(PREFIX, name), "r+b") as file:
                    file.write(b"\xc1" * 64)
            return damage

        # A call, or damage done from outside by an older launcher's calls,
        # and the line the next run says (None: it says nothing).
        cases = [
            ("DELTREE\tC:\\windows", None),
            ("SHRED\t" + unix_path(os.path.join(PREFIX, "wineserver")), None),
            ("SHRED\t" + unix_path(kernel32), None),
            ("DELTREE\tC:\\halvorix", None),
            (lambda: shutil.rmtree(windows), rb"no C:\\windows"),
            (lambda: os.remove(kernel32), rb"no C:\\windows\\system32\\kernel32.dll"),
            (garble("system.reg"), rb"system.reg is no Wine registry"),
            (garble(".update-timestamp"), rb"the update stamp \.update-timestamp is damaged"),
        ]
        for damage, said in cases:
            with self.subTest(damage=damage if isinstance(damage, str) else said):
                if isinstance(damage, str):
                    code, _, err = launch("--batch", stdin=(damage + "\n").encode(), waiting_for="the damaging call")
                    self.assertEqual((code, err), (0, b""))
                else:
                    damage()
                code, out, err = launch("--batch", stdin=b"MEMLOAD\nDRVTYPE\thdd\n", wait=PREFIX_WAIT,
                                        waiting_for="the answers of the run after the damage")
                self.assertEqual(code, 0, err)
                self.assertRegex(out, rb"^\d{1,3}\nC\|H\n$")
                if said is None:
                    self.assertEqual(err, b"")
                else:
                    self.assertRegex(err, rb"^halvorix: the Wine prefix \S+ was damaged \(" + said +
                                     rb"\); rebuilding it from scratch, about 10 s\n$")
                self.assertTrue(os.path.isfile(kernel32))
                self.assertEqual(launch("MEMLOAD")[2], b"", "the run after the rebuilt one is silent")

    def test_the_calls_keep_the_temporary_folder_and_the_registry(self):
        plant(HERE, {"doomed-at-restart.txt": b"x"})
        try:
            made, scheduled = batch(["MAKETEMP\ttst", "DELONREBOOT\tdoomed-at-restart.txt"])
            self.assertRegex(made, r"^C:\\.*\\tst[0-9A-Fa-f]{1,4}\.tmp$")
            self.assertEqual(scheduled, "1")
            self.assertTrue(os.path.exists(os.path.join(HERE, "doomed-at-restart.txt")))
            # Each run is a new Windows session, whose start carries out what
            # the last one scheduled: the registry kept it.
            self.assertRegex(batch(["MEMLOAD"])[0], r"^\d{1,3}$")
            self.assertFalse(os.path.exists(os.path.join(HERE, "doomed-at-restart.txt")))
        finally:
            if os.path.exists(os.path.join(HERE, "doomed-at-restart.txt")):
                os.remove(os.path.join(HERE, "doomed-at-restart.txt"))

    def test_a_sandbox_that_cannot_be_made_is_refused_in_one_line(self):
        # A bubblewrap that fails as it does where user namespaces are off.
        stand_in = os.path.join(WORK, "no-namespaces")
        os.makedirs(stand_in, exist_ok=True)
        with open(os.path.join(stand_in, "bwrap"), "w") as script:
            script.write("#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n")
        os.chmod(os.path.join(stand_in, "bwrap"), 0o755)
        never_made = os.path.join(HERE, "untouched.bin")
        code, out, err = launch("MAKEDUMMY", "untouched.bin", "10", env={"PATH": stand_in + ":" + os.environ["PATH"]},
                                waiting_for="refusal")
        self.assertEqual((code, out), (125, b""))
        self.assertRegex(err, rb"^halvorix: bubblewrap cannot make the sandbox here \(bwrap: No permissions to create new namespace\)"
                              rb".*not running.*\n$")
        self.assertFalse(os.path.exists(never_made))

    def test_the_unix_root_is_never_a_drive(self):
        for args, cwd in ((("MEMLOAD",), "/"), (("-C", "/", "MEMLOAD"), HERE), (("-C", "/tmp/..", "MEMLOAD"), HERE)):
            with self.subTest(args=args, cwd=cwd):
                code, out, err = launch(*args, cwd=cwd, waiting_for="refusal")
                self.assertEqual((code, out), (2, b""))
                self.assertIn(b"whole Unix tree", err)

    def test_usage_mistakes_are_named_without_setting_up(self):
        usage = rb"usage: \./halvorix \[-C FOLDER\] KEYWORD .*\nTry '\./halvorix --help' .*\n$"
        cases = [
            ((), rb"^" + usage),
            (("-C",), rb"^halvorix: -C takes a folder\n" + usage),
            (("-C", HERE), rb"^" + usage),
            (("-C", "/nonexistent", "MEMLOAD"), rb"^halvorix: no folder /nonexistent; name an existing folder, which becomes H:\n$"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                code, out, err = launch(*args, prefix=os.path.join(WORK, "never-made"), waiting_for="usage line")
                self.assertEqual((code, out), (2, b""))
                self.assertRegex(err, said)
                self.assertFalse(os.path.exists(os.path.join(WORK, "never-made")))

    def test_help_names_the_drive_and_where_the_exit_statuses_are(self):
        code, out, _ = launch("--help")
        self.assertEqual(code, 0)
        self.assertIn(b"KEYWORD", out)
        self.assertIn(b"H:, the folder ./halvorix is run from", out)
        self.assertIn(b"\\\\?\\unix\\PATH reaches the Unix tree read-only", out)
        # The statuses are listed once, on the launcher's page.
        self.assertIn(b"every status and message, with what to do: docs/launcher.md", b" ".join(out.split()))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=1)
