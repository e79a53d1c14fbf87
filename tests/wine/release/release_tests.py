#!/usr/bin/env python3
"""The release as a script author receives it: the archive holds the stripped
library and host, a read-me, the licence, the release notes and the whole
function reference as HTML pages under one top folder, every text file with
Windows line ends; the symbols archive holds their symbols files; SHA256SUMS vouches for
both archives and everything in the first. Unpacked on the sandbox drive, the
host loads its own copy of the library under Wine and answers calls."""
import argparse
import hashlib
import html.parser
import posixpath
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

parser = argparse.ArgumentParser()
for option in ("release", "version", "wine-dir", "built-dll", "built-host", "objdump", "addr2line",
               "check-exports", "source-dir", "binary-dir"):
    parser.add_argument("--" + option, required=True)
ARGS = parser.parse_args()
TOP = f"halvorix-{ARGS.version}-win32"
ZIP = os.path.join(ARGS.release, TOP + ".zip")
SYMBOLS_ZIP = os.path.join(ARGS.release, TOP + "-symbols.zip")
KEYWORDS = ("PHYSMEM VIRMEM PAGEFILE SWAPFILE MEMLOAD PROCESSMEM DRVTYPE DISKIN DIRSIZE DELTREE "
            "SHRED DELONREBOOT LONGNAME TYPENAME MAKETEMP CRC32 MAKEDUMMY ISOPEN SETFILEDT").split()
BINARIES = {"Halvorix.dll": ARGS.built_dll, "halvorix.exe": ARGS.built_host}

PE_SIGNATURE_OFFSET = 0x3C
COFF_HEADER = struct.Struct("<4sHHIIIHH")
SECTION_HEADER = struct.Struct("<8sIIII16x")
COFF_SYMBOL_SIZE = 18


def pe_image(path):
    """The COFF symbol count and the sections of a PE file, name -> (address, contents)."""
    with open(path, "rb") as image:
        data = image.read()
    header = struct.unpack_from("<I", data, PE_SIGNATURE_OFFSET)[0]
    signature, _, count, _, symbol_table, symbols, optional_size, _ = COFF_HEADER.unpack_from(data, header)
    assert signature == b"PE\0\0", path
    strings = symbol_table + symbols * COFF_SYMBOL_SIZE
    sections = {}
    for index in range(count):
        raw_name, size, address, raw_size, raw_at = SECTION_HEADER.unpack_from(
            data, header + COFF_HEADER.size + optional_size + index * SECTION_HEADER.size)
        name = raw_name.rstrip(b"\0")
        if name.startswith(b"/"):  # a long name, kept in the string table
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)]
        sections[name.decode()] = (address, data[raw_at:raw_at + min(size, raw_size)])
    return symbols, sections


class PageReader(html.parser.HTMLParser):
    """The anchors, links, headings and text of one HTML page, and the items
    of its list of what the library does on purpose."""

    def __init__(self):
        super().__init__()
        self.ids, self.links, self.headings = set(), [], []
        self.text, self.links_text = "", ""
        self.purpose_items = []
        self.labels = {}  # second-level heading -> the bold texts under it, in order
        self._section = None
        self._label = None
        self._heading = None
        self._in_purpose = False
        self._item = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
            self.links_text += attrs["href"] + "\n"
        if re.fullmatch(r"h[1-6]", tag):
            self._heading = ""
        if tag == "strong" and self._section is not None:
            self._label = ""
        if tag == "li" and self._in_purpose:
            self._item = ""

    def handle_endtag(self, tag):
        if tag == "strong" and self._label is not None:
            self.labels[self._section].append(self._label.strip())
            self._label = None
        if re.fullmatch(r"h[1-6]", tag) and self._heading is not None:
            self.headings.append(self._heading.strip())
            if tag in ("h1", "h2"):
                self._section = self._heading.strip() if tag == "h2" else None
                if self._section is not None:
                    self.labels.setdefault(self._section, [])
            self._in_purpose = self._heading.startswith("What the library does on purpose")
            self._heading = None
        if tag == "li" and self._item is not None:
            self.purpose_items.append(self._item.strip())
            self._item = None

    def handle_data(self, data):
        self.text += data
        if self._heading is not None:
            self._heading += data
        if self._item is not None:
            self._item += data
        if self._label is not None:
            self._label += data


class ReleaseTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sandbox = os.path.join(ARGS.wine_dir, "sandbox-default")
        cls.unpacked = tempfile.mkdtemp(prefix="release-", dir=sandbox)
        with zipfile.ZipFile(ZIP) as archive:
            cls.names = set(archive.namelist())
            archive.extractall(cls.unpacked)
        with zipfile.ZipFile(SYMBOLS_ZIP) as archive:
            cls.symbol_names = set(archive.namelist())
            cls.symbols = cls.unpacked + "-symbols"
            archive.extractall(cls.symbols)
        cls.folder = os.path.join(cls.unpacked, TOP)
        cls.windows_folder = "S:\\" + os.path.basename(cls.unpacked) + "\\" + TOP

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)
        shutil.rmtree(cls.symbols, ignore_errors=True)

    def host(self, *args, stdin=b""):
        env = dict(os.environ, WINEPREFIX=os.path.join(ARGS.wine_dir, "default"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        result = subprocess.run(["wine", os.path.join(self.folder, "halvorix.exe"), *args], input=stdin,
                                capture_output=True, timeout=120, env=env)
        return result.returncode, result.stdout

    def read(self, *parts):
        with open(os.path.join(*parts), "rb") as data:
            return data.read()

    def test_archive_holds_the_library_host_readme_and_reference(self):
        files = {name for name in self.names if not name.endswith("/")}
        for required in ("Halvorix.dll", "halvorix.exe", "README.txt", "LICENSE.txt", "CHANGES.txt", "docs/index.html"):
            self.assertIn(f"{TOP}/{required}", files)
        # No Markdown: Windows has no program that opens it.
        self.assertEqual([name for name in files if not name.endswith((".dll", ".exe", ".txt", ".html"))], [])
        self.assertTrue(all(name.startswith(TOP + "/") for name in self.names), sorted(self.names))
        self.assertEqual(self.symbol_names, {f"{TOP}/{name}.debug" for name in BINARIES})

    def test_packed_binaries_are_the_built_ones_without_debug_information(self):
        for name, built in BINARIES.items():
            with self.subTest(name):
                packed_symbols, packed = pe_image(os.path.join(self.folder, name))
                built_symbols, loaded = pe_image(built)
                self.assertGreater(built_symbols, 0)
                self.assertEqual(packed_symbols, 0, "the COFF symbol table was shipped")
                debug = {section for section in loaded if section.startswith(".debug_")}
                self.assertIn(".debug_info", debug)
                for section in debug:
                    del loaded[section]
                # Every section the loader maps, at its address and with its
                # bytes: a stale or damaged library differs here.
                self.assertTrue(packed.pop(".gnu_debuglink", None), "no debug link")
                self.assertEqual(sorted(packed), sorted(loaded))
                for section, (address, data) in loaded.items():
                    self.assertEqual(packed[section][0], address, section)
                    self.assertTrue(packed[section][1] == data, f"{section} differs from the built one")

    def test_debug_link_names_the_symbols_file_and_its_crc(self):
        for name in BINARIES:
            with self.subTest(name):
                link = pe_image(os.path.join(self.folder, name))[1][".gnu_debuglink"][1]
                target = link.split(b"\0", 1)[0]
                self.assertEqual(target.decode(), name + ".debug")
                symbols = self.read(self.symbols, TOP, name + ".debug")
                crc_at = (len(target) + 1 + 3) // 4 * 4
                self.assertEqual(struct.unpack_from("<I", link, crc_at)[0], zlib.crc32(symbols))

    def test_exports_resolve_to_source_lines_only_with_the_symbols_file(self):
        # Both archives unpacked in one place put each symbols file beside its
        # binary, where a debugger follows the debug link; without it, nothing
        # of the library's own code has a name.
        together = tempfile.mkdtemp(prefix="together-", dir=self.unpacked)
        for folder in (self.folder, os.path.join(self.symbols, TOP)):
            for name in os.listdir(folder):
                if name.endswith((".dll", ".debug")):
                    shutil.copy(os.path.join(folder, name), together)
        dump = subprocess.run([ARGS.objdump, "-p", os.path.join(self.folder, "Halvorix.dll")],
                              check=True, capture_output=True, text=True).stdout
        base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", dump, re.M).group(1), 16)
        exported = re.findall(r"^\s*\[\s*\d+\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", dump, re.M)
        self.assertEqual(len(exported), 4)
        addresses = [hex(base + int(rva, 16)) for rva in exported]

        def lines(folder):
            return subprocess.run([ARGS.addr2line, "-f", "-e", os.path.join(folder, "Halvorix.dll"), *addresses],
                                  check=True, capture_output=True, text=True).stdout.split("\n")

        resolved = lines(together)
        self.assertEqual(sorted(resolved[0:8:2]), ["CommandProc", "FuncProc", "Init", "StatProc"])
        for line in resolved[1:8:2]:
            # A path in the clone, under the name the build gives its root.
            source = re.fullmatch(r"/halvorix/(\S+\.cpp):\d+( \(discriminator \d+\))?", line)
            self.assertTrue(source, line)
            self.assertTrue(os.path.isfile(os.path.join(ARGS.source_dir, source.group(1))), line)
        self.assertEqual(lines(self.folder)[0:8:2], ["??"] * 4)

    def test_no_file_names_the_folder_it_was_built_in(self):
        folders = {ARGS.source_dir.encode(), ARGS.binary_dir.encode(), os.path.realpath(ARGS.source_dir).encode()}
        for root in (self.folder, self.symbols):
            for parent, _, names in os.walk(root):
                for name in names:
                    data = self.read(parent, name)
                    for folder in folders:
                        self.assertTrue(folder not in data, f"{name} names {folder.decode()}")

    def test_stripped_binaries_keep_their_exports_and_import_only_system_libraries(self):
        result = subprocess.run([sys.executable, ARGS.check_exports, ARGS.objdump,
                                 os.path.join(self.folder, "Halvorix.dll"), os.path.join(self.folder, "halvorix.exe")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_checksums_vouch_for_both_archives_and_every_packed_file(self):
        with open(os.path.join(ARGS.release, "SHA256SUMS"), "rb") as sums:
            text = sums.read()
        listed = {}
        for line in text.decode("ascii").splitlines():
            match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
            self.assertTrue(match, f"not a sha256sum line: {line!r}")
            listed[match.group(2)] = match.group(1)
        self.assertNotIn(b"\r", text)
        packed = {name for name in self.names if not name.endswith("/")}
        self.assertEqual(set(listed), packed | {TOP + ".zip", TOP + "-symbols.zip"})
        for name, digest in listed.items():
            where = self.unpacked if name.startswith(TOP + "/") else ARGS.release
            self.assertEqual(hashlib.sha256(self.read(where, name)).hexdigest(), digest, name)

    def pages(self):
        """Every HTML page of the archive: name -> its PageReader (ids, links, headings, text)."""
        pages = {}
        for name in sorted(self.names):
            if name.endswith(".html"):
                reader = PageReader()
                reader.feed(self.read(self.unpacked, name).decode("utf-8"))
                pages[name] = reader
        return pages

    def test_reference_pages_link_to_each_other_offline_and_every_keyword_has_a_section(self):
        pages = self.pages()
        index = f"{TOP}/docs/index.html"
        self.assertIn(index, pages)
        self.assertGreater(len(pages), 2, "one page per topic")
        for name, page in pages.items():
            for link in page.links:
                with self.subTest(page=name, link=link):
                    self.assertNotRegex(link, r"^[a-z]+:", "a page must read offline")
                    path, _, fragment = link.partition("#")
                    target = posixpath.normpath(posixpath.join(posixpath.dirname(name), path)) if path else name
                    self.assertIn(target, pages)
                    if fragment:
                        self.assertIn(fragment, pages[target].ids)
        # Every topic page is reached from the index.
        reached = {posixpath.normpath(posixpath.join(posixpath.dirname(index), link.partition("#")[0]))
                   for link in pages[index].links}
        self.assertEqual(set(pages) - reached, set())
        sections = {}
        for name, page in pages.items():
            for heading in page.headings:
                for keyword in re.findall(r"\b[A-Z][A-Z0-9]+\b", heading):
                    sections.setdefault(keyword, name)
        for keyword in KEYWORDS:
            self.assertIn(keyword, pages[index].text, f"{keyword} is not in the keyword table")
            self.assertIn(keyword, sections, f"no section for {keyword}")
            self.assertIn(f"reference/{posixpath.basename(sections[keyword])}", pages[index].links_text,
                          f"the index does not link to the page of {keyword}")
        self.assertIn("Host contract", pages[index].headings)

    def test_the_index_links_to_every_functions_own_entry_in_the_tables_order(self):
        pages = self.pages()
        index = f"{TOP}/docs/index.html"
        entries = []
        for link in pages[index].links:
            path, _, fragment = link.partition("#")
            target = posixpath.normpath(posixpath.join(posixpath.dirname(index), path))
            if fragment.upper() in KEYWORDS and fragment.upper() not in [keyword for keyword, _ in entries]:
                entries.append((fragment.upper(), target))
        self.assertEqual([keyword for keyword, _ in entries], KEYWORDS)
        for keyword, target in entries:
            with self.subTest(keyword):
                # The entry is a heading of the function's name alone, with its own anchor.
                self.assertIn(keyword, pages[target].headings)
                self.assertIn(keyword.lower(), pages[target].ids)

    def test_every_entry_follows_the_one_template(self):
        template = ["Syntax:", "Parameters:", "Return value:", "Answer on failure:", "Examples", "Requirements:",
                    "Remarks:"]
        entries = {}
        for name, page in self.pages().items():
            for heading, labels in page.labels.items():
                if heading in KEYWORDS:
                    entries[heading] = [label.rstrip(":") + ":" if label.rstrip(":") != "Examples" else "Examples"
                                        for label in labels]
        self.assertEqual(sorted(entries), sorted(KEYWORDS))
        for keyword, labels in entries.items():
            with self.subTest(keyword):
                # Other bold text (a remark's lead) may follow; the template's
                # labels come each once, in its order.
                self.assertEqual([label for label in labels if label in template], template)

    def test_the_index_has_install_and_call_and_a_failure_column(self):
        index = self.pages()[f"{TOP}/docs/index.html"]
        self.assertIn("Install and call", index.headings)
        self.assertIn("answer on failure", index.text)
        flat = " ".join(index.text.split())
        self.assertNotRegex(flat, r"(?i)every failure answers the empty text|empty answer is how every failure")

    def test_the_index_says_where_it_runs_once(self):
        index = self.pages()[f"{TOP}/docs/index.html"]
        self.assertEqual(index.text.count("Runs on:"), 1)
        # Windows 11 has no 32-bit edition.
        self.assertNotIn("Windows 11 (32-bit", index.text)

    def test_every_see_of_the_release_notes_names_a_shipped_page(self):
        notes = self.read(self.folder, "CHANGES.txt").decode("utf-8-sig")
        flat = " ".join(notes.split())
        pages = self.pages()
        sees = re.findall(r"\bSee (.*?)\.(?:\s|$)", flat)
        self.assertGreater(len(sees), 3)
        for see in sees:
            with self.subTest(see):
                targets = re.findall(r"\((docs/[^)#\s]+)(?:#([^)\s]+))?\)", see)
                self.assertTrue(targets, "a See without the page it leads to")
                for path, fragment in targets:
                    self.assertIn(f"{TOP}/{path}", pages)
                    if fragment:
                        self.assertIn(fragment, pages[f"{TOP}/{path}"].ids)

    def test_end_user_pages_hold_no_test_bed_material(self):
        for name, page in self.pages().items():
            # The launcher is the source tree's: zip users do not have it.
            for word in ("tools/", "tests/", "bench.sh", "test prefix", "test-media", ".md", "./halvorix", "launcher"):
                with self.subTest(page=name, word=word):
                    self.assertFalse(word in page.text + page.links_text, f"{name} mentions {word}")

    def test_only_the_design_notes_speak_of_wine(self):
        # A Windows user's pages say what Windows does; what Wine does
        # differently, and why the library chose each behaviour, is in the notes.
        for name, page in self.pages().items():
            if name.endswith("/design-notes.html"):
                continue
            with self.subTest(name):
                self.assertNotRegex(page.text, r"\bWine\b|GNU|\bdu\b|\.c\b")

    def test_text_files_have_windows_line_ends(self):
        for name in sorted(self.names):
            if name.endswith((".txt", ".html")):
                with self.subTest(name):
                    text = self.read(self.unpacked, name)
                    self.assertIn(b"\r\n", text)
                    self.assertNotRegex(text, rb"[^\r]\n|^\n")

    def test_licence_and_both_version_resources_name_one_copyright(self):
        licence = self.read(self.folder, "LICENSE.txt").decode("ascii")
        self.assertIn("MIT License", licence)
        line = re.search(r"^Copyright \(c\) .+$", licence, re.M).group(0).rstrip("\r")
        self.assertEqual(line, "Copyright (c) 2026 The Halvorix developers")
        for name in BINARIES:
            with self.subTest(name):
                resources = pe_image(os.path.join(self.folder, name))[1][".rsrc"][1]
                self.assertIn("LegalCopyright\0".encode("utf-16-le"), resources)
                self.assertIn((line + "\0").encode("utf-16-le"), resources)

    def test_release_notes_say_where_it_runs_and_what_the_library_does_on_purpose(self):
        notes = self.read(self.folder, "CHANGES.txt").decode("utf-8-sig")
        self.assertIn(f"\r\n{ARGS.version}\r\n", notes)
        self.assertIn("Runs on: Windows 98 and Me (the 9x family); of the NT family, 32-bit Windows NT 4.0 to "
                      "Windows 10, and 64-bit Windows XP x64 to Windows 11, there in 32-bit processes (WOW64); on "
                      "any i686 processor or later.", notes)
        purpose = notes[notes.index("What the library does on purpose"):]
        # Each item of the index page's list, as plain text.
        index = self.pages()[f"{TOP}/docs/index.html"]
        self.assertGreater(len(index.purpose_items), 3)
        for item in index.purpose_items:
            self.assertIn(" ".join(item.split()[:6]), " ".join(purpose.split()))

    def test_readme_names_this_version_with_windows_line_ends(self):
        text = self.read(self.folder, "README.txt")
        self.assertIn(f"Halvorix {ARGS.version} ".encode(), text)
        self.assertNotRegex(text, rb"[^\r]\n")

    def test_unpacked_host_reports_both_versions(self):
        # Both read from the stripped files' version resources.
        code, out = self.host("--version")
        self.assertEqual(code, 0)
        self.assertEqual(out, f"halvorix {ARGS.version}\nHalvorix.dll {ARGS.version}\n".encode())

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
