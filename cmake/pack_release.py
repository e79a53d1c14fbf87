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
name NAME, objcopy PATH, source FOLDER (the clone, for the commit time),
strip NAME-IN-ARCHIVE PATH (a binary shipped stripped) and add NAME-IN-ARCHIVE
PATH (a file shipped as it is)."""
import hashlib
import os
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
    manifest = {"strip": [], "add": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line:
                continue
            word, value = line.split(" ", 1)
            if word in ("strip", "add"):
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
