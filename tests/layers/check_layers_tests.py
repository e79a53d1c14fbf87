#!/usr/bin/env python3
"""check_layers_tests.py CHECKER TABLE: the layer check on a small tree of
planted includes, with the build's own table: it names every include that
runs upward, sideways, past a single permitted file or up with "..", and
every Windows header in portable/, and nothing that looks down."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, TABLE = sys.argv[1], sys.argv[2]

PLANTED = {
    # file: (text, the lines the check must name)
    "base/Upward.h": ('#pragma once\n#include <windows.h>\n#include "extension/Dispatch.h"\n', [3]),
    "portable/Upward.cpp": ('#include "base/Failure.h"\n#include "files/Names.h"\n', [2]),
    "portable/System.cpp": ('#include "portable/NumberText.h"\n#include <windows.h>\n#include <cstdint>\n'
                            '#  include <WinBase.h>\n', [2, 4]),
    "drives/Sideways.cpp": ('#include "base/Failure.h"\n#include "files/Names.h"\n'
                            '#include "filesystem/PathOps.h"\n', [2]),
    "trees/Sideways.cpp": ('#include "portable/Crc32.h"\n#include "files/Shred.h"\n'
                           '#include "trees/Walk9x.h"\n', [2]),
    "filesystem/Upward.cpp": ('#include "filesystem/WidePath.h"\n#include "trees/Trees.h"\n'
                              '#include "base/Failure.h"\n', [2]),
    "files/Climbing.cpp": ('#include "../drives/PathOps.h"\n#include "files/Names.h"\n'
                           '#include "files/../drives/DelTree.h"\n', [1, 3]),
    "host/PastTheInterface.cpp": ('#include "extension/ExtensionInterface.h"\n#include "extension/Dispatch.h"\n'
                                  '#include "HalvorixVersion.h"\n', [2]),
    "extension/Downward.cpp": ('#include "memory/MemoryStatus.h"\n#include "drives/DriveInfo.h"\n'
                               '#include "files/Names.h"\n#include "portable/NumberText.h"\n'
                               '#include "trees/Trees.h"\n#include <windows.h>\n', []),
}


class LayerCheck(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for name, (text, _) in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as out:
                    out.write(text)
            return subprocess.run([sys.executable, CHECKER, TABLE, root], capture_output=True, text=True)

    def test_every_planted_include_is_named_by_file_and_line(self):
        result = self.run_check(PLANTED)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        named = sorted(line.split(": ", 1)[0] for line in result.stdout.splitlines())
        expected = sorted(f"{name}:{line}" for name, (_, lines) in PLANTED.items() for line in lines)
        self.assertEqual(named, expected, result.stdout)

    def test_includes_that_look_down_pass(self):
        result = self.run_check({"extension/Downward.cpp": PLANTED["extension/Downward.cpp"],
                                 "host/Version.rc": ('#include "HalvorixVersion.h"\n', [])})
        self.assertEqual((result.returncode, result.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
