#!/usr/bin/env python3
"""check_imports.py FLOOR_DIR BINARY...: checks that every function the
binaries import at load time is on the floor, the functions that every
Windows from Windows 98 and NT 4.0 on exports: FLOOR_DIR/kernel32.txt (one
kernel32 function a line) and FLOOR_DIR/others.txt ("LIBRARY FUNCTION" a
line); lines starting with # are comments. A function off the floor is bound
at run time instead. Reads the import tables itself (the ordinary and the
delay-load ones); prints each import off the floor by name and exits 1, or
one line per binary and exits 0. With --list, prints "LIBRARY FUNCTION" per
import of each binary instead."""
import os
import struct
import sys

IMPORT_DIRECTORY = 1
DELAY_IMPORT_DIRECTORY = 13
PE32_MAGIC = 0x10B
ORDINAL_FLAG = 0x80000000


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise ValueError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != PE32_MAGIC:
            raise ValueError(f"{path}: not a 32-bit image")
        directory_count = struct.unpack_from("<I", self.data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 96 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        for i in range(sections):
            header = optional + optional_size + 40 * i
            virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, header + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def dword(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def names_of_thunks(self, rva):
        names = []
        while (thunk := self.dword(rva)) != 0:
            names.append(f"#{thunk & 0xFFFF}" if thunk & ORDINAL_FLAG else self.text(thunk + 2))
            rva += 4
        return names

    def imports(self):
        """(library in lower case, function or #ordinal) per import."""
        found = []
        rva, _ = self.directory(IMPORT_DIRECTORY)
        while rva and self.dword(rva + 12) != 0:  # Name
            names_table, first_thunk = self.dword(rva), self.dword(rva + 16)
            library = self.text(self.dword(rva + 12)).lower()
            found += [(library, name) for name in self.names_of_thunks(names_table or first_thunk)]
            rva += 20
        rva, _ = self.directory(DELAY_IMPORT_DIRECTORY)
        while rva and self.dword(rva + 4) != 0:  # DllNameRVA (addresses are RVAs in mingw's images)
            library = self.text(self.dword(rva + 4)).lower()
            found += [(library, name) for name in self.names_of_thunks(self.dword(rva + 16))]
            rva += 32
        return found


def read_floor(folder):
    def lines(name):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            return [line.strip() for line in f if line.strip() and not line.startswith("#")]
    floor = {("kernel32.dll", name) for name in lines("kernel32.txt")}
    for line in lines("others.txt"):
        library, function = line.split()
        floor.add((library.lower(), function))
    return floor


def main(argv):
    listing = argv[:1] == ["--list"]
    if listing:
        argv = argv[1:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    floor = read_floor(argv[0])
    failed = False
    for path in argv[1:]:
        imports = PeImage(path).imports()
        if listing:
            for library, function in imports:
                print(library, function)
            continue
        name = os.path.basename(path)
        off_floor = [(library, function) for library, function in imports if (library, function) not in floor]
        for library, function in off_floor:
            print(f"{name} imports {library}!{function}, which Windows 98 or NT 4.0 lacks: bind it at run time")
        if not imports:
            print(f"{name}: no import table found")
        elif not off_floor:
            libraries = len({library for library, _ in imports})
            print(f"{name}: {len(imports)} imports from {libraries} libraries, every one on the floor")
        failed = failed or not imports or bool(off_floor)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
