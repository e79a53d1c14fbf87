#!/usr/bin/env python3
r"""./halvorix reaches only the folder it is run from: its prefix has C: (its
own) and H: (the working directory, or the folder named with -C), no drive
on the Unix root or above H:, and no user folder linked to the home folder,
also when an older prefix had them. Wine's own \\?\unix\ and \\.\unix\ paths
reach the Unix tree, but nothing outside H: and the prefix can be changed
through them, also when the prefix's server was started outside the
launcher. Its first run says in one line what it sets up; later runs are
silent."""
import os
import shutil
import subprocess
import sys
import unittest
import zlib

LAUNCHER, BUILD_ROOT, WORK = sys.argv[1:4]
PREFIX = os.path.join(WORK, "prefix")
HERE = os.path.join(WORK, "here")          # H: of most runs
OUTSIDE = os.path.join(WORK, "outside.txt")  # beside H:, never reachable
INSIDE = {"inside.txt": b"12345", os.path.join("sub", "deep.txt"): b"1234567"}
INSIDE_BYTES = sum(len(data) for data in INSIDE.values())


def launch(*args, cwd=HERE, stdin=b"", timeout=240):
    env = dict(os.environ, HALVORIX_WINEPREFIX=PREFIX, HALVORIX_BUILD_DIR=BUILD_ROOT)
    result = subprocess.run([LAUNCHER, *args], cwd=cwd, input=stdin, capture_output=True, timeout=timeout, env=env)
    return result.returncode, result.stdout, result.stderr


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


def plant(top, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
        with open(os.path.join(top, name), "wb") as out:
            out.write(data)


def batch(lines, **where):
    code, out, err = launch("--batch", stdin="".join(line + "\n" for line in lines).encode(), **where)
    assert code == 0, (code, err)
    return out.decode().split("\n")[:-1]


class LauncherTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        plant(HERE, INSIDE)
        with open(OUTSIDE, "wb") as out:
            out.write(b"outside of H:")
        cls.first_run = launch("MEMLOAD")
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
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=PREFIX), capture_output=True)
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
        subprocess.run(["wineserver", "-k"], env=server, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=server, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-p"], env=server, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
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
        calls += ["DELTREE\tdoomed", "MAKEDUMMY\tmade.bin\t10", "SHRED\tshred.txt",
                  "CRC32\t" + unix_path(os.path.join(outside, "a.txt"))]   # reading stays possible
        # An unconfined server has been seen to stall on these calls: a short
        # timeout makes that a failure within the test's time.
        code, out, err = launch("-C", writable, "--batch", cwd=WORK, timeout=90,
                                stdin="".join(line + "\n" for line in calls).encode())
        self.assertEqual(code, 0, err)
        answers = out.decode().split("\n")[:-1]
        self.assertEqual(tree(outside), before, "a file outside H: changed")
        self.assertEqual(answers[-4:], ["1", "10", "", format(zlib.crc32(b"alpha"), "06X")])
        self.assertEqual(tree(writable), {"made.bin": tree(writable).get("made.bin")})
        self.assertEqual(len(tree(writable)["made.bin"] or b""), 10)

    def test_the_unix_root_is_never_a_drive(self):
        for args, cwd in ((("MEMLOAD",), "/"), (("-C", "/", "MEMLOAD"), HERE), (("-C", "/tmp/..", "MEMLOAD"), HERE)):
            with self.subTest(args=args, cwd=cwd):
                code, out, err = launch(*args, cwd=cwd)
                self.assertEqual((code, out), (2, b""))
                self.assertIn(b"whole Unix tree", err)

    def test_help_names_the_drive(self):
        code, out, _ = launch("--help")
        self.assertEqual(code, 0)
        self.assertIn(b"KEYWORD", out)
        self.assertIn(b"H:, the folder ./halvorix is run from", out)
        self.assertIn(b"\\\\?\\unix\\PATH reaches the Unix tree read-only", out)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
