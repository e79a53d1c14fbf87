#!/usr/bin/env python3
"""The library and the host load and run on every Windows from Windows 98
and NT 4.0 on, and on any i686 processor: every function they import is on
the floor lists, and no instruction past the i686 is found outside the
vector kernels that run only where CPUID (and the system) allow them."""
import argparse
import re
import subprocess
import sys
import unittest

parser = argparse.ArgumentParser()
for option in ("check-imports", "floor", "objdump", "dll", "host", "off-floor-sample"):
    parser.add_argument("--" + option, required=True)
ARGS, UNITTEST_ARGS = parser.parse_known_args()
BINARIES = (ARGS.dll, ARGS.host)


def check_imports(*arguments):
    return subprocess.run([sys.executable, ARGS.check_imports, *arguments], capture_output=True, text=True)


def objdump_imports(path):
    dump = subprocess.run([ARGS.objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    found, library = set(), None
    for line in dump.splitlines():
        if m := re.match(r"^\tDLL Name: (\S+)", line):
            library = m.group(1).lower()
        elif library and (m := re.match(r"^\t[0-9a-f]+\t +\d+ +(\S+)", line)):
            found.add((library, m.group(1)))
    return found


class ImportFloor(unittest.TestCase):
    def test_library_and_host_import_only_floor_functions(self):
        result = check_imports(ARGS.floor, *BINARIES)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.count("every one on the floor"), 2, result.stdout)

    def test_each_import_off_the_floor_is_named(self):
        result = check_imports(ARGS.floor, ARGS.off_floor_sample)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        named = re.findall(r"imports (\S+), which", result.stdout)
        self.assertEqual(sorted(named), ["kernel32.dll!GetTickCount64", "psapi.dll!GetProcessMemoryInfo"],
                         result.stdout)

    def test_the_reader_sees_every_import_objdump_sees(self):
        for path in (*BINARIES, ARGS.off_floor_sample):
            with self.subTest(path=path):
                listed = check_imports("--list", ARGS.floor, path)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                own = {tuple(line.split(" ", 1)) for line in listed.stdout.splitlines()}
                self.assertEqual(own, objdump_imports(path))
                self.assertGreater(len(own), 10)

    def test_the_floor_lists_leave_out_what_those_systems_lack(self):
        with open(f"{ARGS.floor}/kernel32.txt", encoding="utf-8") as f:
            kernel32 = {line.strip() for line in f if not line.startswith("#")}
        self.assertIn("CloseHandle", kernel32)
        self.assertIn("IsDebuggerPresent", kernel32)  # what mingw-w64's startup code imports
        for later in ("GetTickCount64", "GlobalMemoryStatusEx", "SetFilePointerEx", "GetDiskFreeSpaceExA",
                      "GetLongPathNameA", "IsProcessorFeaturePresent", "AddVectoredExceptionHandler",
                      "TryEnterCriticalSection", "GetErrorMode"):
            self.assertNotIn(later, kernel32)


# Registers and instructions that no i686 has: MMX, SSE and AVX registers,
# AVX-512 masks, and the instructions of later extensions that use none.
LATER_REGISTER = re.compile(r"%(?:[xyz]mm\d+|mm[0-7]|k[0-7])\b")
LATER_INSTRUCTIONS = {
    "emms", "femms", "fxsave", "fxrstor", "ldmxcsr", "stmxcsr", "sfence", "lfence", "mfence", "clflush",
    "clflushopt", "movnti", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "prefetchw",
    "sysenter", "sysexit", "syscall", "sysret", "popcnt", "lzcnt", "movbe", "crc32b", "crc32w", "crc32l",
    "andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "pdep", "pext", "rorx", "sarx", "shlx", "shrx",
    "adcx", "adox", "rdrand", "rdseed", "rdtscp", "xgetbv", "xsave", "xrstor", "monitor", "mwait",
    "fisttp", "fisttps", "fisttpl", "fisttpll",  # the x87 truncating store came with SSE3
}
# tzcnt is not among them: GCC writes "rep bsf" for a count of trailing zeros
# whose input is never zero, which objdump shows as tzcnt and every processor
# without BMI1 runs as bsf.

# The functions that may use later instructions, each reached only where the
# processor (CPUID) and the system say they run, and what they use.
CHOSEN_BY_CPUID = {
    r"halvorix::\(anonymous namespace\)::Clmul(128|256|512)\(": "the carry-less CRC-32 kernels",
    r"halvorix::\(anonymous namespace\)::(FirstRowAvx2|RowsAvx2|RowsAvx512)\(": "the byte generator's vector kernels",
    r"halvorix::DetectCpuFeatures\(": "xgetbv, only where CPUID reports OSXSAVE",
    r"std::random_device::_M_init|__x86_rd(rand|seed)": "the C++ runtime's rdrand, behind its own CPUID check",
}
# Data that the linker keeps among the code, which objdump decodes as if it
# were instructions.
DATA_AMONG_CODE = re.compile(r"^(\.gcc_except_table|\.ctors|\.dtors|__CTOR_LIST__|__DTOR_LIST__|_CTOR_LIST__|_DTOR_LIST__)")


def later_instructions(path):
    """{function: [instruction text, ...]} of every function using a later instruction."""
    dump = subprocess.run([ARGS.objdump, "-d", "-C", "--no-show-raw-insn", path],
                          check=True, capture_output=True, text=True).stdout
    found, function = {}, None
    for line in dump.splitlines():
        if m := re.match(r"^[0-9a-f]+ <(.*)>:$", line):
            function = m.group(1)
        elif (m := re.match(r"^\s*[0-9a-f]+:\t(\S+)\s*(.*)$", line)) and not DATA_AMONG_CODE.match(function or ""):
            mnemonic, operands = m.groups()
            if mnemonic in LATER_INSTRUCTIONS or LATER_REGISTER.search(operands):
                found.setdefault(function, []).append(f"{mnemonic} {operands}".strip())
    return found


class InstructionFloor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.found = {path: later_instructions(path) for path in BINARIES}

    def test_no_later_instruction_outside_the_kernels_chosen_by_cpuid(self):
        for path, functions in self.found.items():
            outside = {f: uses for f, uses in functions.items()
                       if not any(re.search(pattern, f) for pattern in CHOSEN_BY_CPUID)}
            self.assertEqual({f: uses[:3] for f, uses in outside.items()}, {}, f"{path}: functions past the i686")

    def test_the_scan_sees_the_kernels(self):
        # Each kernel the library holds is found using vector registers: the
        # scan reads the instructions it is meant to refuse elsewhere.
        functions = self.found[ARGS.dll]
        for pattern in (r"Clmul128\(", r"Clmul512\(", r"RowsAvx2\(", r"RowsAvx512\("):
            with self.subTest(kernel=pattern):
                uses = [u for f, us in functions.items() if re.search(pattern, f) for u in us]
                self.assertTrue(any(LATER_REGISTER.search(u) for u in uses), uses[:3])

    def test_every_exception_names_a_function_present(self):
        every = {f for functions in self.found.values() for f in functions}
        for pattern, what in CHOSEN_BY_CPUID.items():
            with self.subTest(what=what):
                self.assertTrue(any(re.search(pattern, f) for f in every), f"no function matches {pattern}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *UNITTEST_ARGS], verbosity=2)
