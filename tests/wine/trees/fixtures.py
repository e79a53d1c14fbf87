#!/usr/bin/env python3
"""Unix-side fixtures of the tree tests: what a Windows program cannot make.

fixtures.py setup SANDBOX ROOTDRIVE
    makes symlinks in SANDBOX/trees-links-walk, -named and -shred (a folder
    of trees for each LinkTrap test, which run side by side) and
    folders with Unix permissions in SANDBOX/trees-unix, and notes the
    folder ROOTDRIVE behind drive W:
fixtures.py cleanup SANDBOX ROOTDRIVE
    removes both trees (links as links) and fails unless the very folder
    ROOTDRIVE is still there
fixtures.py deep SANDBOX / deep-cleanup SANDBOX
    makes (removes) a tree of DEEP_LEVELS one-letter folders in
    SANDBOX/trees-deep
fixtures.py locale DIR
    compiles the ja_JP.UTF-8 locale into DIR

Everything made in a sandbox belongs to the sandbox's owner, so that the
unprivileged user's tests meet their own files.
"""
import os
import shutil
import stat
import subprocess
import sys


def owner_of(path):
    info = os.stat(path)
    return info.st_uid, info.st_gid


def fresh(sandbox, name):
    top = os.path.join(os.path.realpath(sandbox), name)
    remove(sandbox, name)
    os.mkdir(top)
    return top


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def hide(path):
    # Wine keeps the DOS attributes of a file in this extended attribute.
    os.setxattr(path, "user.DOSATTRIB", b"0x2")


def hand_over(top, uid, gid):
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), uid, gid)
    os.lchown(top, uid, gid)


LINK_TREES = ("trees-links-walk", "trees-links-named", "trees-links-shred")


def links_setup(sandbox):
    """LinkTrapTests.cpp: links inside a tree, and links named as the tree."""
    top = fresh(sandbox, "trees-links-walk")
    write(os.path.join(top, "outside", "p1.txt"), "precious one\n")
    write(os.path.join(top, "outside", "deep", "p2.txt"), "precious two\n")
    write(os.path.join(top, "outside-file.txt"), "precious file\n")
    os.mkdir(os.path.join(top, "empty-outside"))
    write(os.path.join(top, "walk", "a.txt"), "a" * 10)
    write(os.path.join(top, "walk", "sub", "b.txt"), "b" * 20)
    os.symlink("../../outside", os.path.join(top, "walk", "sub", "out"))
    os.symlink("..", os.path.join(top, "walk", "sub", "loop"))
    os.symlink("..", os.path.join(top, "walk", "up"))
    os.symlink("../../outside-file.txt", os.path.join(top, "walk", "sub", "file-link.txt"))
    os.symlink("../empty-outside", os.path.join(top, "walk", "empty-link"))
    hide(os.path.join(top, "outside"))
    hand_over(top, *owner_of(sandbox))

    top = fresh(sandbox, "trees-links-named")
    write(os.path.join(top, "outside2", "q.txt"), "qqqqq")
    os.mkdir(os.path.join(top, "empty-outside2"))
    os.symlink("outside2", os.path.join(top, "named"))
    os.symlink("empty-outside2", os.path.join(top, "named-empty"))
    hide(os.path.join(top, "outside2"))
    hand_over(top, *owner_of(sandbox))

    top = fresh(sandbox, "trees-links-shred")
    write(os.path.join(top, "precious.txt"), "precious shred\n")
    os.symlink("precious.txt", os.path.join(top, "shred-link.txt"))
    hand_over(top, *owner_of(sandbox))


SHRED_FIXED_BYTES = 5000


def unix_setup(sandbox):
    top = fresh(sandbox, "trees-unix")
    write(os.path.join(top, "denied-tree", "a.bin"), "a" * 100)
    write(os.path.join(top, "denied-tree", "open", "b.bin"), "b" * 20)
    write(os.path.join(top, "denied-tree", "denied", "keep.bin"), "k" * 7)
    write(os.path.join(top, "readonly-tree", "top.bin"), "t" * 3)
    write(os.path.join(top, "readonly-tree", "ro", "f1.bin"), "f" * 5)
    write(os.path.join(top, "readonly-tree", "ro", "inner", "f2.bin"), "g" * 6)
    write(os.path.join(top, "fixed-names", "target.bin"), "t" * SHRED_FIXED_BYTES)
    hand_over(top, *owner_of(sandbox))
    os.chmod(os.path.join(top, "fixed-names"), 0o555)
    os.chmod(os.path.join(top, "denied-tree", "denied"), 0o300)
    os.chmod(os.path.join(top, "readonly-tree", "ro", "inner"), 0o555)
    os.chmod(os.path.join(top, "readonly-tree", "ro"), 0o555)


# As deep as Wine reaches: it stops near 4,000 characters, the Unix path
# limit, and these 1,500 levels take 3,000 of them. A file at the first, the
# middle and the last level, of 1, 2 and 4 bytes (DeepTreeTests.cpp).
DEEP_LEVELS = 1500
DEEP_FILES = {1: 1, DEEP_LEVELS // 2: 2, DEEP_LEVELS: 4}


def deep_setup(sandbox):
    """Made level by level through folder descriptors: os.walk and
    shutil.rmtree recurse per level and stop near 1,000."""
    top = fresh(sandbox, "trees-deep")
    uid, gid = owner_of(sandbox)
    folder = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fchown(folder, uid, gid)
        for depth in range(1, DEEP_LEVELS + 1):
            os.mkdir("a", dir_fd=folder)
            below = os.open("a", os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = below
            os.fchown(folder, uid, gid)
            if depth in DEEP_FILES:
                file = os.open("f.bin", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder)
                os.write(file, b"f" * DEEP_FILES[depth])
                os.fchown(file, uid, gid)
                os.close(file)
    finally:
        os.close(folder)


def remove(sandbox, name):
    top = os.path.join(os.path.realpath(sandbox), name)
    if not os.path.lexists(top):
        return
    if name == "trees-deep":
        # Deeper than os.walk and shutil.rmtree go; it holds no locked folder.
        subprocess.run(["rm", "-rf", top], check=True)
        return
    for folder, dirs, _ in os.walk(top):
        for entry in dirs:
            path = os.path.join(folder, entry)
            if not os.path.islink(path):
                os.chmod(path, stat.S_IRWXU)
    os.chmod(top, stat.S_IRWXU)
    shutil.rmtree(top)


def root_mark(folder):
    return os.path.join(os.path.dirname(os.path.realpath(folder)),
                        "." + os.path.basename(os.path.realpath(folder)) + ".inode")


def root_setup(folder):
    real = os.path.realpath(folder)
    if not os.path.isdir(real):
        sys.exit(f"fixtures.py: {folder} is no folder: the test prefixes have no drive W:")
    with open(root_mark(folder), "w") as f:
        f.write(str(os.stat(real).st_ino))


def root_check(folder):
    real = os.path.realpath(folder)
    with open(root_mark(folder)) as f:
        inode = int(f.read())
    if not os.path.isdir(real):
        sys.exit(f"fixtures.py: the folder behind W: ({real}) is gone")
    if os.stat(real).st_ino != inode:
        sys.exit(f"fixtures.py: the folder behind W: ({real}) was removed and made again")
    print(f"{real} is still there")


def locale(directory):
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, "ja_JP.UTF-8")
    # localedef exits with 1 for warnings about the locale's own sources.
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", target], check=False)
    if not os.path.isfile(os.path.join(target, "LC_CTYPE")):
        sys.exit("fixtures.py: localedef made no ja_JP.UTF-8 locale (is the Debian package locales installed?)")


def setup(sandbox, rootdrive):
    remove(sandbox, "trees-links")  # the one folder of both tests, before each had its own
    links_setup(sandbox)
    unix_setup(sandbox)
    root_setup(rootdrive)


def cleanup(sandbox, rootdrive):
    for name in LINK_TREES:
        remove(sandbox, name)
    remove(sandbox, "trees-unix")
    root_check(rootdrive)


def main():
    actions = {"setup": setup, "cleanup": cleanup, "locale": locale, "deep": deep_setup,
               "deep-cleanup": lambda sandbox: remove(sandbox, "trees-deep")}
    if len(sys.argv) < 2 or sys.argv[1] not in actions:
        sys.exit(__doc__)
    actions[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
