#!/usr/bin/env python3
"""Unix-side fixture of the access tests: what a Windows program cannot make.

unix_fixture.py setup SANDBOX
    makes SANDBOX/dummy-unix with sealed.bin (mode 0000) and the folder
    locked (mode 0555), owned by the sandbox's owner
unix_fixture.py cleanup SANDBOX
    removes SANDBOX/dummy-unix
"""
import os
import shutil
import stat
import sys

NAME = "dummy-unix"


def cleanup(sandbox):
    top = os.path.join(sandbox, NAME)
    if not os.path.lexists(top):
        return
    for folder, dirs, files in os.walk(top):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
    shutil.rmtree(top)


def setup(sandbox):
    cleanup(sandbox)
    info = os.stat(sandbox)
    top = os.path.join(sandbox, NAME)
    os.mkdir(top)
    sealed = os.path.join(top, "sealed.bin")
    with open(sealed, "w") as f:
        f.write("sealed")
    locked = os.path.join(top, "locked")
    os.mkdir(locked)
    for path in (top, sealed, locked):
        os.lchown(path, info.st_uid, info.st_gid)
    os.chmod(sealed, 0)
    os.chmod(locked, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("setup", "cleanup"):
        print(__doc__, file=sys.stderr)
        return 2
    sandbox = sys.argv[2]
    if not os.path.isdir(sandbox):
        print(f"no sandbox {sandbox}", file=sys.stderr)
        return 1
    {"setup": setup, "cleanup": cleanup}[sys.argv[1]](sandbox)
    return 0


if __name__ == "__main__":
    sys.exit(main())
