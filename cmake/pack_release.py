#!/usr/bin/env python3
"""pack_release.py MANIFEST OUT_DIR: packs the release the build describes in
MANIFEST into OUT_DIR:

  NAME.zip          the stripped binaries and the documents under NAME/
  NAME-symbols.zip  BINARY.debug for each binary, also under NAME/, so that
                    both archives unpacked in one place put each symbols file
                    beside its binary, where its debug link points
  SHA256SUMS        both archives and every file inside NAME.zip

The same inputs give the same bytes on every run and in every folder: entries
in name order, each dated with the last commit's time (SOURCE_DATE_EPOCH when
set), fixed permissions, no extra fields; nothing is read from the clock or
from the files' own times and modes.

MANIFEST has one entry per line, a word and its value split by one space:
name NAME, version VERSION, objcopy PATH, cmark PATH (cmark-gfm), source
FOLDER (the clone, for the commit time), strip NAME-IN-ARCHIVE PATH (a binary
shipped stripped), add NAME-IN-ARCHIVE PATH (a file shipped as it is), text
NAME-IN-ARCHIVE PATH (a text file shipped with CR LF line ends, as Windows
programs expect), changes NAME-IN-ARCHIVE PATH (the release notes, closed by
the list of what the library does on purpose, taken from the page that
becomes docs/index.html) and page NAME-IN-ARCHIVE PATH (a Markdown page of the
reference, shipped as an HTML page whose links lead to the other pages in the
archive)."""
import hashlib
import html
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import time
import zipfile

# The zip format dates entries in local time of no stated zone; UTC is the
# only choice that reads the same on every machine. It cannot go before 1980.
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
# Unix permissions as if unpacked by a shell user: programs executable.
EXECUTABLE_MODE = 0o100755
FILE_MODE = 0o100644
UNIX_HOST = 3
# PE headers keep a link time; objcopy writes SOURCE_DATE_EPOCH there (the
# clock otherwise). The linker writes none (--no-insert-timestamp): keep that.
PE_TIME = "0"


def read_manifest(path):
    manifest = {"strip": [], "add": [], "text": [], "changes": [], "page": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line:
                continue
            word, value = line.split(" ", 1)
            if word in ("strip", "add", "text", "changes", "page"):
                manifest[word].append(tuple(value.split(" ", 1)))
            else:
                manifest[word] = value
    return manifest


def release_time(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        try:
            epoch = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                   check=True, capture_output=True, text=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError) as failure:
            sys.exit(f"pack_release: no commit time in {source} ({failure}); set SOURCE_DATE_EPOCH")
    return max(EARLIEST_ZIP_TIME, time.gmtime(int(epoch))[:6])


def split_debug(objcopy, binary, stage, name):
    """Writes stage/NAME (stripped, with a debug link) and stage/NAME.debug."""
    debug = os.path.join(stage, name + ".debug")
    stripped = os.path.join(stage, name)
    env = dict(os.environ, SOURCE_DATE_EPOCH=PE_TIME)
    subprocess.run([objcopy, "--only-keep-debug", binary, debug], check=True, env=env)
    # The COFF symbol table goes with the debug sections (the symbols file
    # keeps it): Windows binaries ship without one. The link records the
    # symbols file's name and CRC-32, so its bytes settle the binary's.
    subprocess.run([objcopy, "--strip-all", "--add-gnu-debuglink=" + debug, binary, stripped],
                   check=True, env=env)
    return stripped, debug


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def write_text(path, text):
    """CR LF line ends; a text beyond ASCII starts with the UTF-8 mark, by which
    Windows editors tell UTF-8 from the ANSI code page (HTML says it itself)."""
    mark = "\ufeff" if not text.isascii() and not path.endswith(".html") else ""
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(mark + crlf(text))


# The reference as HTML: rendered by cmark-gfm (tables through its table
# extension), each heading given the anchor GitHub gives it, links between
# pages turned into links between the shipped pages, one navigation line and
# a style sheet inside each page, so that the pages read offline in any browser.
PAGE_STYLE = """body { font-family: Segoe UI, Tahoma, Verdana, sans-serif; max-width: 58em; margin: 1em auto;
       padding: 0 1em; line-height: 1.45; color: #1b1b1b; }
nav { border-bottom: 1px solid #ccc; padding-bottom: .5em; margin-bottom: 1em; font-size: 95%; }
nav a { margin-right: 1em; }
table { border-collapse: collapse; margin: .5em 0; }
th, td { border: 1px solid #bbb; padding: .25em .5em; vertical-align: top; text-align: left; }
th { background: #eee; }
code, pre { font-family: Consolas, Lucida Console, monospace; background: #f4f4f4; }
pre { padding: .5em; overflow-x: auto; }
h2 { border-bottom: 1px solid #ddd; }"""
HEADING = re.compile(r"<h([1-6])>(.*?)</h\1>", re.S)
LINK = re.compile(r'href="([^"]*)"')
TAG = re.compile(r"<[^>]+>")


def heading_anchor(text, taken):
    """GitHub's anchor for a heading: lower case, punctuation dropped, spaces as hyphens."""
    anchor = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
    unique, number = anchor, 0
    while unique in taken:
        number += 1
        unique = f"{anchor}-{number}"
    taken.add(unique)
    return unique


def page_title(markdown):
    first = re.search(r"^# (.+)$", markdown, re.M)
    return first.group(1).replace("`", "") if first else "Halvorix"


def render_pages(cmark, pages, version):
    """pages: (name in archive, Markdown file). Returns name -> HTML text."""
    by_source = {os.path.realpath(source): member for member, source in pages}
    titles = {}
    for member, source in pages:
        with open(source, encoding="utf-8") as text:
            titles[member] = page_title(text.read())
    index = next(member for member, _ in pages if member.endswith("/index.html"))
    # The navigation line follows the index: its pages in the order it first
    # links to them (the keyword table's), then any page it does not link to.
    index_source = next(source for member, source in pages if member == index)
    with open(index_source, encoding="utf-8") as text:
        linked = [by_source.get(os.path.realpath(os.path.join(os.path.dirname(index_source), target)))
                  for target in re.findall(r"\]\(([^)#:]+)", text.read())]
    order = [index]
    for member in linked + sorted(member for member, _ in pages):
        if member and member not in order:
            order.append(member)
    rendered = {}
    for member, source in pages:
        body = subprocess.run([cmark, "--extension", "table", "--to", "html", source],
                              check=True, capture_output=True, text=True, encoding="utf-8").stdout
        taken = set()

        def anchored(match):
            text = html.unescape(TAG.sub("", match.group(2)))
            return f'<h{match.group(1)} id="{heading_anchor(text, taken)}">{match.group(2)}</h{match.group(1)}>'

        def relinked(match, member=member, source=source):
            target = html.unescape(match.group(1))
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I) or target.startswith("#"):
                return match.group(0)
            path, _, fragment = target.partition("#")
            linked = by_source.get(os.path.realpath(os.path.join(os.path.dirname(source), path)))
            if linked is None:
                sys.exit(f"pack_release: {source} links to {target}, which the release does not hold")
            relative = posixpath.relpath(linked, posixpath.dirname(member))
            return 'href="' + html.escape(relative + ("#" + fragment if fragment else "")) + '"'

        body = LINK.sub(relinked, HEADING.sub(anchored, body))
        here = posixpath.dirname(member)
        nav = " ".join(f'<a href="{html.escape(posixpath.relpath(other, here))}">{html.escape(titles[other])}</a>'
                       for other in order)
        rendered[member] = (
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{html.escape(titles[member])} - Halvorix {html.escape(version)}</title>\n"
            f"<style>\n{PAGE_STYLE}\n</style>\n</head>\n<body>\n<nav>{nav}</nav>\n{body}</body>\n</html>\n")
    return rendered


ON_PURPOSE_HEADING = "## What the library does on purpose"


def changes_text(notes_path, index_source, pages):
    """The release notes and, after them, the index page's list of what the
    library does on purpose, as plain text: code marks dropped, each link
    written as its text and, in parentheses, the shipped page it leads to."""
    with open(notes_path, encoding="utf-8") as notes:
        text = notes.read().rstrip("\n") + "\n"
    with open(index_source, encoding="utf-8") as index:
        markdown = index.read()
    start = markdown.find(ON_PURPOSE_HEADING)
    if start < 0:
        sys.exit(f"pack_release: {index_source} has no section '{ON_PURPOSE_HEADING}'")
    section = markdown[start:]
    following = re.search(r"^#{1,2} ", section[len(ON_PURPOSE_HEADING):], re.M)
    if following:
        section = section[:len(ON_PURPOSE_HEADING) + following.start()]
    lines = section.rstrip("\n").split("\n")
    title = lines[0].lstrip("# ").strip()
    body = "\n".join(lines[1:]).strip("\n")
    by_source = {os.path.realpath(source): member for member, source in pages}

    def shipped(match):
        path, _, fragment = match.group(2).partition("#")
        member = by_source.get(os.path.realpath(os.path.join(os.path.dirname(index_source), path or
                                                             os.path.basename(index_source))))
        if member is None:
            sys.exit(f"pack_release: {index_source} links to {match.group(2)}, which the release does not hold")
        return f"{match.group(1)} ({member}{'#' + fragment if fragment else ''})"

    body = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", shipped, body).replace("`", "")
    return f"{text}\n{title}\n{'-' * len(title)}\n{body}\n"


def write_zip(path, date_time, entries):
    """entries: (name in archive, file); written in name order."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, source in sorted(entries):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = UNIX_HOST
            mode = EXECUTABLE_MODE if name.endswith((".exe", ".dll")) else FILE_MODE
            info.external_attr = mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(source, "rb") as data:
                archive.writestr(info, data.read(), compresslevel=9)


def stage_documents(manifest, stage):
    """The text files, release notes and HTML pages, written into stage."""
    documents = {}
    for member, path in manifest["text"]:
        with open(path, encoding="utf-8") as text:
            documents[member] = text.read()
    if manifest["page"]:
        documents.update(render_pages(manifest["cmark"], manifest["page"], manifest["version"]))
    for member, path in manifest["changes"]:
        index = next(source for page, source in manifest["page"] if page.endswith("/index.html"))
        documents[member] = changes_text(path, index, manifest["page"])
    staged = []
    for member, text in documents.items():
        path = os.path.join(stage, "documents", member)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_text(path, text)
        staged.append((f"{manifest['name']}/{member}", path))
    return staged


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def main():
    manifest_path, out_dir = sys.argv[1:3]
    manifest = read_manifest(manifest_path)
    name = manifest["name"]
    date_time = release_time(manifest["source"])
    os.makedirs(out_dir, exist_ok=True)
    main_zip = os.path.join(out_dir, name + ".zip")
    symbols_zip = os.path.join(out_dir, name + "-symbols.zip")
    sums = os.path.join(out_dir, "SHA256SUMS")

    with tempfile.TemporaryDirectory(dir=out_dir) as stage:
        shipped, symbols = [], []
        for member, binary in manifest["strip"]:
            stripped, debug = split_debug(manifest["objcopy"], binary, stage, member)
            shipped.append((f"{name}/{member}", stripped))
            symbols.append((f"{name}/{member}.debug", debug))
        shipped += [(f"{name}/{member}", path) for member, path in manifest["add"]]
        shipped += stage_documents(manifest, stage)

        write_zip(main_zip + ".new", date_time, shipped)
        write_zip(symbols_zip + ".new", date_time, symbols)
        lines = [f"{sha256(main_zip + '.new')}  {name}.zip",
                 f"{sha256(symbols_zip + '.new')}  {name}-symbols.zip"]
        lines += [f"{sha256(path)}  {member}" for member, path in sorted(shipped)]
        with open(sums + ".new", "w", encoding="ascii", newline="\n") as out:
            out.write("\n".join(lines) + "\n")
    for path in (main_zip, symbols_zip, sums):
        os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
