#!/usr/bin/env python3
"""check_layers.py TABLE SOURCE_DIR: every quoted include of the library
folders and the host against the layer table the build writes
(BUILD/layers/table.txt, one line per folder: "folder: entry ...", an entry
being a folder or a single file that folder may include). Prints each include
that reaches past its folder's entries as FILE:LINE and exits 1; exits 0 when
there is none. Includes that climb with ".." are refused wherever they point:
the compiler would find them beside the including file, past every root.
The folders of code that needs no Windows (portable/) include no header of
Windows either: their code builds natively whole."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
SYSTEM_FREE_FOLDERS = ("portable",)
# The headers of the Windows SDK as the toolchain spells them: windows.h and
# the win*.h it is made of, the native ones, and those of the system's DLLs.
WINDOWS_HEADER = re.compile(r"^(win[a-z0-9_]*|nt[a-z0-9_]*|psapi|shlobj|shellapi|objbase|ole2|tlhelp32)\.h$",
                            re.IGNORECASE)
EXTENSIONS = (".h", ".cpp", ".rc", ".in")


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if ":" not in line:
                continue
            folder, entries = line.split(":", 1)
            table[folder.strip()] = entries.split()
    return table


def allowed(include, entries):
    if ".." in include.split("/"):
        return False
    return any(include == entry or include.startswith(entry + "/") for entry in entries)


def violations(table, source_dir):
    found = []
    for folder, entries in sorted(table.items()):
        directory = os.path.join(source_dir, folder)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            if not name.endswith(EXTENSIONS):
                continue
            relative = f"{folder}/{name}"
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match and not allowed(match.group(1), entries):
                        found.append(f"{relative}:{number}: includes \"{match.group(1)}\", "
                                     f"outside {folder}'s layer ({' '.join(entries)})")
                    system = SYSTEM_INCLUDE.match(line)
                    if system and folder in SYSTEM_FREE_FOLDERS and WINDOWS_HEADER.match(system.group(1)):
                        found.append(f"{relative}:{number}: includes <{system.group(1)}>, "
                                     f"a header of Windows, in {folder}/, which builds without Windows")
    return found


def main():
    if len(sys.argv) != 3:
        print("usage: check_layers.py TABLE SOURCE_DIR", file=sys.stderr)
        return 2
    table = read_table(sys.argv[1])
    if not table:
        print(f"{sys.argv[1]}: no layer in the table", file=sys.stderr)
        return 2
    found = violations(table, sys.argv[2])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
