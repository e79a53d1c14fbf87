#!/usr/bin/env python3
"""The release package as a script author receives it: the archive holds the
library, the host, a read-me and the whole function reference under one top
folder; unpacked on the sandbox drive, its host loads its own copy of the
library under Wine and answers calls."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ZIP, VERSION, WINE_DIR, BUILT_DLL = sys.argv[1:5]
TOP = f"halvorix-{VERSION}-win32"
KEYWORDS = ("PHYSMEM VIRMEM PAGEFILE SWAPFILE MEMLOAD PROCESSMEM DRVTYPE DISKIN DIRSIZE DELTREE "
            "SHRED DELONREBOOT LONGNAME TYPENAME MAKETEMP CRC32 MAKEDUMMY ISOPEN SETFILEDT").split()


class ReleasePackageTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sandbox = os.path.join(WINE_DIR, "sandbox-default")
        cls.unpacked = tempfile.mkdtemp(prefix="release-", dir=sandbox)
        with zipfile.ZipFile(ZIP) as archive:
            cls.names = set(archive.namelist())
            archive.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, TOP)
        cls.windows_folder = "S:\\" + os.path.basename(cls.unpacked) + "\\" + TOP

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def host(self, *args, stdin=b""):
        env = dict(os.environ, WINEPREFIX=os.path.join(WINE_DIR, "default"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        result = subprocess.run(["wine", os.path.join(self.folder, "halvorix.exe"), *args], input=stdin,
                                capture_output=True, timeout=120, env=env)
        return result.returncode, result.stdout

    def test_archive_holds_the_library_host_readme_and_reference(self):
        files = {name for name in self.names if not name.endswith("/")}
        for required in ("Halvorix.dll", "halvorix.exe", "README.txt", "docs/functions.md"):
            self.assertIn(f"{TOP}/{required}", files)
        self.assertTrue(all(name.startswith(TOP + "/") for name in self.names), sorted(self.names))
        with open(os.path.join(self.folder, "Halvorix.dll"), "rb") as packed, open(BUILT_DLL, "rb") as built:
            self.assertEqual(packed.read(), built.read(), "the package holds a stale library")

    def test_reference_links_resolve_and_every_keyword_has_a_section(self):
        docs = os.path.join(self.folder, "docs")
        with open(os.path.join(docs, "functions.md"), encoding="utf-8") as page:
            index = page.read()
        linked = set(re.findall(r"\]\((reference/[^)#]+\.md)", index))
        self.assertTrue(linked)
        for link in linked:
            self.assertTrue(os.path.isfile(os.path.join(docs, link)), link)
        sections = ""
        for link in linked:
            with open(os.path.join(docs, link), encoding="utf-8") as page:
                sections += "\n".join(line for line in page if line.startswith("#"))
        for keyword in KEYWORDS:
            self.assertTrue(f"`{keyword}`" in index, f"{keyword} is not in the keyword table")
            self.assertRegex(sections, rf"\b{keyword}\b", f"no section for {keyword}")
        self.assertTrue("## Host contract" in index, "the reference lacks the host contract")

    def test_readme_names_this_version_with_windows_line_ends(self):
        with open(os.path.join(self.folder, "README.txt"), "rb") as readme:
            text = readme.read()
        self.assertIn(f"Halvorix {VERSION} ".encode(), text)
        self.assertNotRegex(text, rb"[^\r]\n")

    def test_unpacked_host_reports_both_versions(self):
        code, out = self.host("--version")
        self.assertEqual(code, 0)
        self.assertEqual(out, f"halvorix {VERSION}\nHalvorix.dll {VERSION}\n".encode())

    def test_unpacked_host_answers_calls_through_its_own_library(self):
        with open(os.path.join(self.folder, "check.txt"), "wb") as data:
            data.write(b"123456789")
        check = self.windows_folder + "\\check.txt"
        code, out = self.host("--batch", stdin=f"CRC32\t{check}\nCRC32\t{check}\tINT\nDRVTYPE\tcd\nMEMLOAD\n".encode())
        self.assertEqual(code, 0)
        lines = out.split(b"\n")
        self.assertEqual(lines[:3], [b"CBF43926", b"-873187034", b"M|N"])
        self.assertRegex(lines[3], rb"^\d{1,3}$")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
