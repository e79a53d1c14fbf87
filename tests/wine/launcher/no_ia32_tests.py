#!/usr/bin/env python3
"""Where the kernel runs no 32-bit program (an x86-64 kernel booted with
ia32_emulation=0), Wine cannot run the host, the library or any Windows test.
The launcher says so in one line with the remedy, before it installs or
builds anything, and ends with a status of its own; tools/test.sh runs the
tests that need no Wine and then fails naming the cause; the build makes no
Wine test prefixes. The question is put to the kernel by running a tiny
32-bit program, and only the kernel's ENOEXEC answers "no".

The tests stand in for such a kernel with HALVORIX_IA32_PROBE naming a file
of four NUL bytes, marked executable: no binary format the kernel knows, so
its execve fails with ENOEXEC, the same error a kernel without IA-32
emulation gives an i386 program."""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD_ROOT, WORK = sys.argv[1:4]
LAUNCHER = os.path.join(SOURCE, "halvorix")
IA32 = os.path.join(SOURCE, "tools", "lib", "ia32.sh")
CAUSE = "this kernel cannot run 32-bit programs (Exec format error)"
REMEDY = "boot it with ia32_emulation=on, or use another machine"
NO_IA32_STATUS = 123
ELFCLASS32, ELFDATA2LSB, ET_EXEC, EM_386 = 1, 1, 2, 3


def run(command, env=None, wait=120, **options):
    environment = dict(os.environ, **(env or {}))
    return subprocess.run(command, capture_output=True, timeout=wait, env=environment, **options)


def probe_answer(probe):
    """Whether ia32_runs counts the kernel's answer to probe as running."""
    script = f'. "{IA32}"; ia32_runs "$1"'
    env = {"HALVORIX_IA32_PROBE": probe} if probe else {}
    return run(["bash", "-c", script, "ia32", WORK], env=env).returncode == 0


class NoIa32Tests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.refused = os.path.join(WORK, "refused-by-the-kernel")
        with open(cls.refused, "wb") as data:
            data.write(b"\0\0\0\0")
        os.chmod(cls.refused, 0o755)
        cls.stand_in = {"HALVORIX_IA32_PROBE": cls.refused}

    def test_the_probe_is_a_32_bit_program_that_runs_here(self):
        probe = os.path.join(WORK, "probe")
        run(["bash", "-c", f'. "{IA32}"; ia32_write_probe "$1"', "ia32", probe], check=True)
        with open(probe, "rb") as data:
            header = data.read(20)
        self.assertEqual(header[:4], b"\x7fELF")
        self.assertEqual((header[4], header[5]), (ELFCLASS32, ELFDATA2LSB))
        self.assertEqual(struct.unpack_from("<HH", header, 16), (ET_EXEC, EM_386))
        # This machine runs 32-bit programs (the suite's Wine tests need it):
        # the probe must exit 0 itself, not merely fail in some other way.
        self.assertEqual(run([probe]).returncode, 0)
        self.assertTrue(probe_answer(None))

    def test_only_enoexec_says_no(self):
        failing = os.path.join(WORK, "fails")
        with open(failing, "w") as script:
            script.write("#!/bin/sh\necho 'could not start' >&2\nexit 126\n")
        os.chmod(failing, 0o755)
        unreadable = os.path.join(WORK, "not-executable")
        with open(unreadable, "wb") as data:
            data.write(b"\0\0\0\0")
        os.chmod(unreadable, 0o644)
        cases = {
            "the kernel refuses the format (ENOEXEC)": (self.refused, False),
            "a program that ran and failed with the status of a refused one": (failing, True),
            "a file that may not be executed (EACCES)": (unreadable, True),
            "no such file (ENOENT)": (os.path.join(WORK, "missing"), True),
        }
        for case, (probe, runs) in cases.items():
            with self.subTest(case):
                self.assertEqual(probe_answer(probe), runs)

    def test_the_launcher_says_why_in_one_line_before_setting_up(self):
        prefix = os.path.join(WORK, "prefix")
        build = os.path.join(WORK, "launcher-build")
        for args in (["MEMLOAD"], ["PHYSMEM", "free", "format"], ["--help"]):
            with self.subTest(args=args):
                result = run([LAUNCHER, *args], cwd=WORK,
                             env=dict(self.stand_in, HALVORIX_WINEPREFIX=prefix, HALVORIX_BUILD_DIR=build))
                self.assertEqual(result.returncode, NO_IA32_STATUS, result.stderr)
                self.assertEqual(result.stdout, b"")
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(CAUSE, lines[0])
                self.assertIn(REMEDY, lines[0])
                # Nothing was installed, built or made on the way.
                self.assertFalse(os.path.exists(prefix))
                self.assertEqual(os.listdir(build) if os.path.exists(build) else [], [])

    def test_no_test_prefixes_are_made_and_named_ones_fail(self):
        build = os.path.join(WORK, "prefixes-build")
        os.makedirs(build, exist_ok=True)
        tool = os.path.join(SOURCE, "tools", "make-test-prefixes")
        result = run([tool, build], env=self.stand_in)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(CAUSE, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(os.path.join(build, "wine"))), [], "no prefix, no stamp")
        result = run([tool, build, "default"], env=self.stand_in)
        self.assertEqual(result.returncode, NO_IA32_STATUS)
        self.assertIn(CAUSE, result.stderr.decode())

    def test_a_failed_wineboot_shows_its_last_lines(self):
        build = os.path.join(WORK, "wineboot-build")
        fake = os.path.join(WORK, "fake-wine")
        os.makedirs(build, exist_ok=True)
        os.makedirs(fake, exist_ok=True)
        programs = {
            "wineboot": "#!/bin/sh\nfor n in $(seq 1 40); do echo \"wineboot line $n\"; done\n"
                        "echo 'wine: could not exec wineserver' >&2\nexit 1\n",
            "wineserver": "#!/bin/sh\nexit 0\n",
        }
        for name, text in programs.items():
            with open(os.path.join(fake, name), "w") as script:
                script.write(text)
            os.chmod(os.path.join(fake, name), 0o755)
        result = run([os.path.join(SOURCE, "tools", "make-test-prefixes"), build, "default"],
                     env={"PATH": fake + os.pathsep + os.environ["PATH"]})
        err = result.stderr.decode()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Wine could not make the prefix default", err)
        self.assertIn("wine: could not exec wineserver", err)
        self.assertIn("wineboot line 40", err)
        self.assertNotIn("wineboot line 1\n", err, "only the last lines")
        with open(os.path.join(build, "wine", "wineboot-default.log")) as log:
            self.assertIn("wineboot line 1\n", log.read())

    def test_the_suite_runs_what_needs_no_wine_then_fails_naming_the_cause(self):
        # The suite's own build, up to date by now: the build is a no-op, and
        # one native test and one check of the Windows tree stand for the rest.
        result = run([os.path.join(SOURCE, "tools", "test.sh"), "-R", r"^UpperAscii\.|^layer_includes_caught$"],
                     env=dict(self.stand_in, HALVORIX_BUILD_DIR=BUILD_ROOT), wait=600)
        out, err = result.stdout.decode(), result.stderr.decode()
        self.assertEqual(result.returncode, NO_IA32_STATUS, out + err)
        self.assertIn("UpperAscii.", out)
        self.assertIn("layer_includes_caught", out)
        self.assertEqual(out.count("100% tests passed"), 2, out)
        last = err.rstrip("\n").splitlines()[-1]
        self.assertIn("the library was not tested", last)
        self.assertIn(CAUSE, last)
        self.assertIn(REMEDY, last)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
