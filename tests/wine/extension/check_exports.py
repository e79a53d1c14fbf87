#!/usr/bin/env python3
"""Checks the built DLL's export table and the import lists of the DLL and
the host: the four entry points by plain name with their fixed ordinals, and
nothing imported but Windows system libraries."""
import re
import subprocess
import sys

EXPECTED_EXPORTS = {"StatProc": 1, "FuncProc": 2, "CommandProc": 3, "Init": 4}
SYSTEM_LIBRARIES = {
    "kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "msvcrt.dll",
    "shlwapi.dll", "oleaut32.dll", "gdi32.dll", "psapi.dll", "version.dll",
}


def dump(objdump, path):
    return subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout


def imported_libraries(text):
    return {name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", text, re.M)}


def exports(text):
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return {}
    found = {}
    for line in table[1].splitlines()[1:]:
        m = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
        if not m:
            break
        found[m.group(2)] = None
    # Ordinals from the export address table section: "Ordinal Base" + index.
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    for line in table[1].splitlines()[1:]:
        m = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
        if not m:
            break
        found[m.group(2)] = int(m.group(1)) + base
    return found


def main():
    objdump, dll, host = sys.argv[1:4]
    failures = []
    dll_text = dump(objdump, dll)
    found = exports(dll_text)
    if found != EXPECTED_EXPORTS:
        failures.append(f"exports are {found}, expected {EXPECTED_EXPORTS}")
    if "PE32+" in dll_text or "i386" not in dll_text:
        failures.append("the DLL is not a 32-bit i386 image")
    for path, text in ((dll, dll_text), (host, dump(objdump, host))):
        foreign = imported_libraries(text) - SYSTEM_LIBRARIES
        if foreign:
            failures.append(f"{path} imports non-system libraries: {sorted(foreign)}")
        if not imported_libraries(text):
            failures.append(f"{path}: no import table found")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("exports, ordinals and imports as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
