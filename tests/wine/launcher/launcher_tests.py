#!/usr/bin/env python3
r"""./halvorix reaches only the folder it is run from: its prefix has C: (its
own) and H: (the working directory, or the folder named with -C), no drive
on the Unix root or above H:, and no user folder linked to the home folder,
also when an older prefix had them. Wine's own \\?\unix\ and \\.\unix\ paths
reach the Unix tree, but nothing outside H: and the prefix can be changed
through them: not through /proc/PID/root or /proc/PID/cwd of a process
outside the sandbox either, nor as another user, and mounts below H: stay as
they are. No call can break the prefix for the next run, nor change the
repository or the build tree. H: is never on the kernel's own file systems,
and the prefix is only one the launcher made. Its first run says in one
line what it sets up; later runs are silent.

Every run of the launcher has a named wait: one that hangs fails within
seconds, saying what it waited for."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

LAUNCHER, BUILD_ROOT = sys.argv[1:3]
# Outside the repository and the build tree, which are read-only to the
# calls where H: lies in them.
WORK = tempfile.mkdtemp(prefix="halvorix-launcher-")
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


def as_user(user, command):
    if user is None:
        return command
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]


def environment_of(prefix, env, build=BUILD_ROOT):
    environment = dict(os.environ, **(env or {}))
    for name, value in (("HALVORIX_WINEPREFIX", prefix), ("HALVORIX_BUILD_DIR", build)):
        environment.pop(name, None)
        if value:
            environment[name] = value
    return environment


def launch(*args, cwd=HERE, stdin=b"", wait=CALL_WAIT, waiting_for="answer", prefix=PREFIX, user=None, env=None,
           launcher=LAUNCHER, build=BUILD_ROOT):
    return run_tool(as_user(user, [launcher, *args]), waiting_for, wait, stdin, cwd=cwd,
                    env=environment_of(prefix, env, build))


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


def batch(lines, args=(), **where):
    code, out, err = launch(*args, "--batch", stdin="".join(line + "\n" for line in lines).encode(), **where)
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
        # With root's build tree the log is kept in the prefix, which the
        # calls can write: a link a call left at its name is not followed.
        kept = os.path.join(outside, "kept.txt")
        plant(outside, {"kept.txt": b"kept"})
        os.chown(kept, NOBODY, NOBODY)
        log = os.path.join(home, "prefix", "launcher.log")
        if os.path.lexists(log):
            os.remove(log)
        os.symlink(kept, log)
        code, out, err = launch("MEMLOAD", cwd=here, prefix=os.path.join(home, "prefix"), user=NOBODY, env=env)
        self.assertEqual(code, 0, err)
        with open(kept, "rb") as source:
            self.assertEqual(source.read(), b"kept", "the log was written through a link")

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
            ("SHRED\t" + unix_path(os.path.join(PREFIX, ".halvorix-prefix")), None),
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
            # Each run is one Windows session, whose end carries out what it
            # scheduled: the registry kept it until then.
            self.assertFalse(os.path.exists(os.path.join(HERE, "doomed-at-restart.txt")))
            self.assertRegex(batch(["MEMLOAD"])[0], r"^\d{1,3}$")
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
        self.assertIn(b"what DELONREBOOT schedules happens as the run ends, with its own H:", b" ".join(out.split()))


    def test_h_is_never_on_the_kernels_own_file_systems(self):
        # As root, the host's /proc as H: would be a way out: /proc/PID/root
        # of a process outside is the host's writable /.
        escape = os.path.join(WORK, "escaped.bin")
        shm_escape = f"/dev/shm/halvorix-escaped-{os.getpid()}.bin"
        planted = subprocess.Popen(["sleep", "300"])
        through_root = f"{planted.pid}\\root" + escape.replace("/", "\\")
        cases = [
            (("-C", "/proc", "MAKEDUMMY", "H:\\" + through_root, "1"), rb"/proc, within /proc"),
            (("-C", "/dev", "MAKEDUMMY", "H:" + shm_escape[4:].replace("/", "\\"), "1"), rb"/dev, within /dev"),
            (("-C", "/sys", "DIRSIZE", "\\"), rb"/sys, within /sys"),
            (("-C", "/dev/shm", "MAKEDUMMY", os.path.basename(shm_escape), "1"), rb"/dev/shm, within /dev"),
            (("-C", f"/proc/self/../{planted.pid}", "MAKEDUMMY", "root" + escape.replace("/", "\\"), "1"),
             rf"/proc/{planted.pid}, within /proc".encode()),
        ]
        held = os.path.join(WORK, "holds-proc")        # a chroot's folder, say
        bound = os.path.join(WORK, "bound-proc")
        mounted = []
        try:
            if os.geteuid() == 0:
                os.makedirs(os.path.join(held, "proc"), exist_ok=True)
                os.makedirs(bound, exist_ok=True)
                for command, point in ((["mount", "-t", "proc", "proc", os.path.join(held, "proc")], os.path.join(held, "proc")),
                                       (["mount", "--bind", "/proc", bound], bound)):
                    subprocess.run(command, check=True, timeout=CALL_WAIT)
                    mounted.append(point)
                cases += [(("-C", held, "MAKEDUMMY", "proc\\" + through_root, "1"),
                           re.escape(held.encode()) + rb", holding the kernel's proc file system at " + re.escape(held.encode()) + rb"/proc;"),
                          (("-C", os.path.join(bound, str(planted.pid)), "MAKEDUMMY", "root" + escape.replace("/", "\\"), "1"),
                           re.escape(os.path.join(bound, str(planted.pid)).encode()) +
                           rb", on the kernel's proc file system \(mounted at " + re.escape(bound.encode()) + rb"\);")]
            for user in ([None, NOBODY] if os.geteuid() == 0 else [None]):
                prefix = os.path.join(WORK if user is None else self.nobody_home(), "never-made")
                for args, said in cases:
                    with self.subTest(user=user, args=args):
                        code, out, err = launch(*args, user=user, prefix=prefix, waiting_for="refusal")
                        made = [leftover for leftover in (escape, shm_escape) if os.path.lexists(leftover)]
                        for leftover in made:
                            os.remove(leftover)
                        self.assertEqual(made, [], "a call made a file through the host's /proc or in its /dev/shm")
                        self.assertEqual((code, out), (2, b""), err)
                        self.assertRegex(err, rb"^halvorix: H: would be " + said + rb".*run it from a folder of your own or name one with -C FOLDER\n$")
                        self.assertFalse(os.path.exists(prefix))
        finally:
            planted.kill()
            planted.wait()
            for point in reversed(mounted):
                subprocess.run(["umount", "-l", point], capture_output=True, timeout=CALL_WAIT)
            for leftover in (escape, shm_escape):
                if os.path.lexists(leftover):
                    os.remove(leftover)

    def watch_a_run(self, user=None, prefix=PREFIX, cwd=HERE, env=None):
        """The processes of a run that waits for its next line: the host and
        the launcher itself, with what /proc says of them."""
        environment = environment_of(prefix, env)
        process = subprocess.Popen(as_user(user, [LAUNCHER, "--batch"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=cwd, env=environment, start_new_session=True)
        timer = threading.Timer(PREFIX_WAIT, lambda: os.killpg(process.pid, signal.SIGKILL))
        timer.start()
        try:
            process.stdin.write(b"MEMLOAD\n")
            process.stdin.flush()
            self.assertRegex(process.stdout.readline(), rb"^\d{1,3}\n$", "no answer from the watched run")
            children = {}
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        with open(f"/proc/{entry}/stat") as stat:
                            children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
                    except OSError:
                        pass
            run, todo = [], [process.pid]
            while todo:
                pid = todo.pop()
                run.append(pid)
                todo += children.get(pid, [])
            hosts = []
            for pid in run:
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                        if b"halvorix.exe" in cmdline.read() and os.readlink(f"/proc/{pid}/exe").find("wine") >= 0:
                            hosts.append(pid)
                except OSError:
                    pass
            self.assertTrue(hosts, "the host of the watched run is not among its processes")
            host = hosts[-1]
            with open(f"/proc/{host}/status") as status:
                capabilities = int(next(line for line in status if line.startswith("CapEff:")).split()[1], 16)
            with open(f"/proc/{host}/environ", "rb") as environ:
                names = dict(entry.split(b"=", 1) for entry in environ.read().split(b"\0") if b"=" in entry)
            run_seen = None
            try:
                run_seen = sorted(os.listdir(f"/proc/{host}/root/run"))
            except OSError:
                pass
            seen = {"capabilities": capabilities, "environment": names, "run": run_seen,
                    "session": os.getsid(host) != os.getsid(process.pid),
                    "net": os.readlink(f"/proc/{host}/ns/net") != os.readlink(f"/proc/{process.pid}/ns/net"),
                    "ipc": os.readlink(f"/proc/{host}/ns/ipc") != os.readlink(f"/proc/{process.pid}/ns/ipc")}
            _, err = process.communicate(b"", timeout=CALL_WAIT)
            self.assertEqual(process.returncode, 0, err)
            return seen
        finally:
            timer.cancel()
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def test_the_sandbox_keeps_only_what_the_calls_need(self):
        # Root keeps the override of file permissions only (DAC_OVERRIDE,
        # DAC_READ_SEARCH, FOWNER); a user keeps no capability.
        file_access = (1 << 1) | (1 << 2) | (1 << 3)
        kept = {"TZ": b"Europe/Oslo", "LANG": b"C.UTF-8", "LC_NUMERIC": b"C", "HOME": os.environ.get("HOME", "/").encode()}
        env = {"HALVORIX_NOT_FOR_THE_CALLS": "secret", "DISPLAY": ":99", "SSH_AUTH_SOCK": "/nonexistent/agent",
               **{name: value.decode() for name, value in kept.items()}}
        runs = [(None, PREFIX, HERE, {**env})]
        if os.geteuid() == 0:
            home = self.nobody_home()
            runs.append((NOBODY, os.path.join(home, "prefix"), os.path.join(home, "here"), {**env, "HOME": home}))
        for user, prefix, cwd, run_env in runs:
            with self.subTest(user=user):
                seen = self.watch_a_run(user, prefix, cwd, run_env)
                self.assertEqual(seen["capabilities"], file_access if user is None and os.geteuid() == 0 else 0)
                self.assertTrue(seen["session"], "the host shares the caller's session (and terminal)")
                self.assertTrue(seen["net"], "the host shares the caller's network")
                self.assertTrue(seen["ipc"], "the host shares the caller's System V IPC")
                environment = seen["environment"]
                for name in ("HALVORIX_NOT_FOR_THE_CALLS", "DISPLAY", "SSH_AUTH_SOCK"):
                    self.assertNotIn(name.encode(), environment)
                for name, value in kept.items():
                    self.assertEqual(environment.get(name.encode()), run_env[name].encode() if name == "HOME" else value, name)
                self.assertEqual(environment.get(b"WINEPREFIX"), os.path.realpath(prefix).encode())
                # /run holds the sockets of the system's daemons and of each
                # user's session, which connect() reaches through a read-only
                # tree: the calls see an empty one.
                self.assertEqual(seen["run"], [], "the calls see the system's /run")

    @unittest.skipUnless(os.geteuid() == 0, "files of another owner need root to make")
    def test_root_acts_on_files_of_others_and_a_user_does_not(self):
        # Root's calls override Unix permissions as a Windows administrator's
        # would; a user's calls obey them. Each set of files belongs to the
        # other one and grants nothing to others.
        home = self.nobody_home()
        runs = [(None, os.path.join(HERE, "theirs"), NOBODY, HERE, PREFIX),
                (NOBODY, os.path.join(home, "here", "roots"), 0, os.path.join(home, "here"), os.path.join(home, "prefix"))]
        for user, top, owner, cwd, prefix in runs:
            with self.subTest(user=user):
                shutil.rmtree(top, ignore_errors=True)
                plant(top, {"read.txt": b"read me", "dated.txt": b"dated", "shred.txt": b"shred me",
                            os.path.join("tree", "sub", "x.txt"): b"x"})
                for parent, folders, files in os.walk(top, topdown=False):
                    for name in files:
                        os.chown(os.path.join(parent, name), owner, owner)
                        os.chmod(os.path.join(parent, name), 0o600)
                    for name in folders:
                        os.chown(os.path.join(parent, name), owner, owner)
                        os.chmod(os.path.join(parent, name), 0o700)
                os.chown(top, owner, owner)
                os.chmod(top, 0o755)
                name = os.path.basename(top)
                before = stamped_tree(top)
                answers = batch([f"CRC32\t{name}\\read.txt", f"SETFILEDT\t{name}\\dated.txt\t2001\t2\t3\t4\t5\t6",
                                 f"SHRED\t{name}\\shred.txt", f"DELTREE\t{name}\\tree"], cwd=cwd, prefix=prefix, user=user,
                                env={"HOME": os.path.dirname(cwd)} if user is not None else None)
                if user is None:
                    self.assertEqual([answers[0], answers[1], answers[3]], [format(zlib.crc32(b"read me"), "06X"), "0", "1"])
                    self.assertEqual(sorted(os.listdir(top)), ["dated.txt", "read.txt"])
                    self.assertEqual(time.gmtime(os.stat(os.path.join(top, "dated.txt")).st_mtime).tm_year, 2001)
                else:
                    self.assertEqual([answers[0], answers[3]], ["000000", ""])
                    self.assertNotEqual(answers[1], "0")
                    self.assertEqual(stamped_tree(top), before, "a user's call changed root's files")
                shutil.rmtree(top, ignore_errors=True)

    def nobody_home(self):
        """A home of user 65534's own, with H: (here) and a prefix (prefix)
        made by the first test that needs them."""
        home = os.path.join(WORK, "nobody-runs")
        if not os.path.isdir(os.path.join(home, "prefix")):
            plant(os.path.join(home, "here"), {"mine.txt": b"mine"})
            os.makedirs(os.path.join(home, "prefix"))
            os.chmod(WORK, 0o755)
            for parent, folders, files in os.walk(home):
                for name in [parent, *(os.path.join(parent, entry) for entry in folders + files)]:
                    os.lchown(name, NOBODY, NOBODY)
            code, _, err = launch("MEMLOAD", cwd=os.path.join(home, "here"), prefix=os.path.join(home, "prefix"),
                                  user=NOBODY, env={"HOME": home}, wait=PREFIX_WAIT, waiting_for="a prefix of 65534's own")
            self.assertEqual(code, 0, err)
        return home

    def scratch_repository(self):
        """A clone as the README's first command finds it: the launcher, its
        tools (set-up stand-ins that change nothing), .git and a build tree
        holding the host, in a folder of the test's own."""
        repository = os.path.join(WORK, "clone")
        shutil.rmtree(repository, ignore_errors=True)
        stand_in = b"#!/usr/bin/env bash\nexit 0\n"
        plant(repository, {"tools/bootstrap.sh": stand_in, "tools/build.sh": stand_in,
                           ".git/HEAD": b"ref: refs/heads/main\n", ".git/config": b"[core]\n",
                           "build/win/build.ninja": b"# what ninja runs\n", "README.md": b"# Halvorix\n"})
        shutil.copy(LAUNCHER, os.path.join(repository, "halvorix"))
        shutil.copytree(os.path.join(os.path.dirname(LAUNCHER), "tools", "lib"), os.path.join(repository, "tools", "lib"))
        os.makedirs(os.path.join(repository, "build", "win", "bin"))
        for name in ("halvorix.exe", "Halvorix.dll"):
            shutil.copy(os.path.join(BUILD_ROOT, "win", "bin", name), os.path.join(repository, "build", "win", "bin", name))
        return repository

    def test_a_call_from_the_repository_root_changes_neither_it_nor_the_build_tree(self):
        repository = self.scratch_repository()
        launcher = os.path.join(repository, "halvorix")
        # The first run makes the default prefix, build/user-prefix.
        code, out, err = launch("MEMLOAD", cwd=repository, launcher=launcher, prefix=None, build=None, wait=PREFIX_WAIT,
                                waiting_for="the default prefix in the clone")
        self.assertEqual(code, 0, err)

        def kept():
            return {name: entry for name, entry in stamped_tree(repository).items()
                    if name != os.path.join("build", "launcher.log") and not name.startswith(os.path.join("build", "user-prefix"))}

        before = kept()
        calls = ["DELTREE\tH:\\tools", "DELTREE\tH:\\.git", "SHRED\tH:\\halvorix", "SHRED\tH:\\build\\win\\build.ninja",
                 "MAKEDUMMY\tH:\\build\\win\\bin\\planted.exe\t10", "MAKEDUMMY\tH:\\tools\\planted.sh\t10",
                 "SETFILEDT\tH:\\tools\\bootstrap.sh\t2001\t1\t1\t0\t0\t0", "DELTREE\tH:\\build\\win",
                 "MAKEDUMMY\t" + unix_path(os.path.join(repository, "build", "planted.bin")) + "\t10",
                 "MAKEDUMMY\tC:\\made-in-the-prefix.bin\t10"]
        answers = batch(calls, cwd=repository, launcher=launcher, prefix=None, build=None)
        self.assertEqual(kept(), before, "a call changed the repository, .git or the build tree")
        self.assertEqual(answers[-1], "10", "the prefix below the build tree is no longer writable")
        # An H: inside the repository or the build tree is read-only too.
        for inside in ("tools", os.path.join("build", "win")):
            with self.subTest(inside=inside):
                answers = batch(["DELTREE\tH:\\", "MAKEDUMMY\tplanted.bin\t10"], cwd=repository, launcher=launcher,
                                prefix=None, build=None, args=("-C", inside))
                self.assertEqual(kept(), before, f"a call with H: in {inside} changed it")
                self.assertEqual(answers[1], "")
        shutil.rmtree(repository, ignore_errors=True)

    def test_a_folder_of_path_that_h_holds_stays_as_it_is(self):
        # The launcher runs programs from PATH outside the sandbox: a call
        # could plant one there for the next launch to run.
        top = os.path.join(WORK, "path-in-h")
        shutil.rmtree(top, ignore_errors=True)
        plant(top, {os.path.join("bin", "tool"): b"the user's tool"})
        env = {"PATH": os.path.join(top, "bin") + ":" + os.environ["PATH"]}
        answers = batch(["MAKEDUMMY\tH:\\bin\\cmake\t10", "SHRED\tH:\\bin\\tool", "MAKEDUMMY\tmade.bin\t10"],
                        args=("-C", top), env=env)
        self.assertEqual(tree(os.path.join(top, "bin")), {"tool": b"the user's tool"})
        self.assertEqual(answers[0], "", "a program planted in a folder of PATH")
        self.assertEqual(answers[2], "10", "H: is no longer writable")
        shutil.rmtree(top, ignore_errors=True)

    def test_only_a_prefix_of_the_launchers_own_is_taken(self):
        runs = [(None, os.path.join(WORK, "roots-home"))]
        if os.geteuid() == 0:
            runs.append((NOBODY, os.path.join(self.nobody_home(), "home-of-its-own")))
        for user, home in runs:
            # A home with a Wine prefix of the user's own in it, ~/.wine.
            plant(home, {".profile": b"# mine\n", os.path.join(".wine", "system.reg"): b"WINE REGISTRY Version 2\n",
                         os.path.join(".wine", "drive_c", "windows", "win.ini"): b"[windows]\n",
                         os.path.join("notes", "todo.txt"): b"todo"})
            owner = NOBODY if user is not None else 0
            for parent, folders, files in os.walk(home):
                for name in [parent, *(os.path.join(parent, entry) for entry in folders + files)]:
                    os.lchown(name, owner, owner)
            os.chmod(WORK, 0o755)
            marked = PREFIX if user is None else os.path.join(self.nobody_home(), "prefix")
            cases = [
                (home, os.path.join(home, "notes"), BUILD_ROOT, rb"the Wine prefix \S+ holds H: "),
                (home, HERE if user is None else os.path.join(self.nobody_home(), "here"), BUILD_ROOT,
                 rb"\S+ is not empty and no Wine prefix of the launcher's own"),
                (os.path.join(home, ".wine"), os.path.join(home, "notes"), BUILD_ROOT,
                 rb"\S+/\.wine is not empty and no Wine prefix of the launcher's own"),
                (marked, os.path.join(marked, "drive_c"), BUILD_ROOT, rb"the Wine prefix \S+ holds H: "),
                (marked, os.path.join(home, "notes"), os.path.join(marked, "drive_c", "build"),
                 rb"the Wine prefix \S+ holds the build tree "),
            ]
            for prefix, cwd, build, said in cases:
                with self.subTest(user=user, prefix=prefix, cwd=cwd):
                    before = stamped_tree(home)
                    code, out, err = launch("MEMLOAD", cwd=cwd, prefix=prefix, user=user, env={"HOME": home},
                                            build=build, waiting_for="refusal", wait=PREFIX_WAIT)
                    self.assertEqual((code, out), (125, b""), err)
                    self.assertRegex(err, rb"^halvorix: " + said + rb".*HALVORIX_WINEPREFIX=FOLDER.*\n$")
                    self.assertEqual(stamped_tree(home), before)
                    self.assertFalse(os.path.exists(os.path.join(marked, "drive_c", "build")))
            shutil.rmtree(home)

    def test_delonreboot_is_carried_out_as_its_own_run_ends(self):
        first, second, third = (os.path.join(WORK, name) for name in ("session-a", "session-b", "session-c"))
        for folder in (first, second, third):
            plant(folder, {"x.txt": b"x", "y.txt": b"y"})
        code, out, err = launch("-C", first, "DELONREBOOT", "H:\\x.txt", cwd=WORK)
        self.assertEqual((code, out, err), (0, b"1\n", b""))
        self.assertEqual(sorted(os.listdir(first)), ["y.txt"], "the run that scheduled the deletion did not carry it out")
        self.assertEqual(batch(["DIRSIZE\tH:\\"], cwd=second), ["2"])
        self.assertEqual(sorted(os.listdir(second)), ["x.txt", "y.txt"], "the next run deleted a file of its own H:")
        # A deletion left pending outside the launcher (a wine command of the
        # user's, a run that was stopped) names an H: it cannot know.
        server = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all")
        run_tool(["wine", "C:\\halvorix\\halvorix.exe", "DELONREBOOT", "H:\\y.txt"], "a plain wine run", env=server,
                 cwd=WORK, wait=PREFIX_WAIT)
        run_tool(["wineserver", "-w"], "end of the plain wine run's server", env=server)
        code, out, err = launch("-C", third, "MEMLOAD", cwd=WORK, wait=PREFIX_WAIT)
        self.assertEqual(code, 0, err)
        self.assertRegex(err, rb"^halvorix: dropped the deletions and renames an earlier run left pending .*\n$")
        for folder in (second, third):
            self.assertEqual(sorted(os.listdir(folder)), ["x.txt", "y.txt"], f"{folder} lost a file")
        self.assertEqual(launch("-C", third, "MEMLOAD", cwd=WORK)[2], b"")
        for folder in (first, second, third):
            shutil.rmtree(folder)

    def test_a_folder_name_is_never_an_option_nor_looked_up_in_cdpath(self):
        home = os.path.join(WORK, "cd-home")          # where "cd -P" would lead
        elsewhere = os.path.join(WORK, "cd-elsewhere")
        plant(home, {"kept.txt": b"home"})
        plant(elsewhere, {os.path.join("sub", "other.txt"): b"elsewhere"})
        plant(HERE, {os.path.join("-P", "dash.txt"): b"dash"})
        try:
            cases = [(("-C", "-P"), {}, os.path.join(HERE, "-P")),
                     (("-C", "sub"), {"CDPATH": elsewhere}, os.path.join(HERE, "sub"))]
            for args, env, where in cases:
                with self.subTest(args=args, env=env):
                    code, out, err = launch(*args, "MAKEDUMMY", "made.bin", "3", env={"HOME": home, **env})
                    self.assertEqual((code, out, err), (0, b"3\n", b""))
                    self.assertTrue(os.path.isfile(os.path.join(where, "made.bin")), f"H: was not {where}")
                    os.remove(os.path.join(where, "made.bin"))
                    self.assertEqual(tree(home), {"kept.txt": b"home"})
                    self.assertEqual(tree(elsewhere), {"sub": None, os.path.join("sub", "other.txt"): b"elsewhere"})
        finally:
            shutil.rmtree(os.path.join(HERE, "-P"), ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=1)
