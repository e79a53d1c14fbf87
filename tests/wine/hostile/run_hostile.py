#!/usr/bin/env python3
"""Runs the hostile-call driver in a prefix of its own (the restart prefix
unless told otherwise) and proves that nothing outside its folders changed.

    run_hostile.py --wine-run TOOLS/wine-run --test-media TOOLS/test-media
                   --driver BIN/hostile_driver.exe --host BIN/halvorix.exe
                   [--seconds N] [--calls N] [--seed S|random]... [--dll PATH]
                   [--tamper] [--driver-arg=ARG]... [--prefix NAME]
                   [--jobs N] [--summary FILE]

The prefix's F: and O: are two small disks that this run mounts (as root,
tools/test-media) and takes away afterwards: F: nearly full, holding the
driver's second folder F:\driver, and O: read-only; destructive calls go
there too. A refused mount fails the run.

--jobs N runs N such passes side by side, each in a prefix of its own
(hostile-1 ... hostile-N, made by tools/hostile.sh) with its own sandbox,
media and canaries, each for the whole time or call budget, and sums their
figures.

Before the driver runs: the prefix's drive_c, the whole sandbox drive (but
the driver's folder), the full disk (but F:\driver), the read-only disk, and
canary trees planted beside the driver's folder and
at the drive's root (the names the driver's calls use, so a relative name
that escaped would hit them) are recorded, and so is the pending-deletion
list of the registry. Afterwards every file and folder must be as it was,
every entry the run added to the list must name a path inside the driver's
folder, and the list is put back as it was.

Every Wine session start is a boot, which carries out pending deletions, and
the server ends with its last process; so a halvorix.exe --batch process
holds one session open from before the first record until the list has been
put back.

Each --seed gives one pass of the driver (the time or call budget is shared
out); "random" draws a seed, printed for replay. --tamper changes one canary during the run, to show that the
comparison catches it (the run must then fail).
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import deadlines  # noqa: E402  (waits that fail in seconds, naming what they waited for)

KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager"
KEY_SECTION = r"[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager]"
VALUE = "PendingFileRenameOperations"
HASHED_BYTES = 1 << 20
# The session holder's first call answers once the prefix's server runs:
# a few seconds, the prefix's first start included.
SESSION_SECONDS = 60
FULL_MEDIUM_FOLDER = "F:\\driver"
READONLY_MEDIUM_ROOT = "O:\\"
# Room left on the nearly full disk: small files fit, larger ones and the
# passes over a sparse fixture of 256 KiB do not.
FULL_MEDIUM_ROOM = 96 * 1024
# Fixture names of the driver, planted as canaries beside its folder and at
# the sandbox root.
CANARY_FILES = ["keep.bin", "f1.bin", "f2.bin", "f3.txt", "ro.bin", "hidden.bin", "new.bin", "dummy.bin",
                "n1.bin", "n7", "nx-gone", "tree1/a.txt", "tree1/sub/b.bin", "tree2/d1/d2/d3/deep.txt",
                "made/x.bin", "tmp/canary.tmp", "empty/.keep", "deep/deep/x", "sub dir/x"]


def parse_arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--wine-run", required=True)
    p.add_argument("--test-media", required=True, help="tools/test-media, which mounts the small disks")
    p.add_argument("--prefix", default="reboot", help="the test prefix to run in (its F: and O: are the media)")
    p.add_argument("--jobs", type=int, default=0, help="passes side by side, in prefixes hostile-1 ... hostile-N")
    p.add_argument("--summary", default=None, help="where to write this pass's figures as JSON")
    p.add_argument("--driver", required=True)
    p.add_argument("--host", required=True, help="halvorix.exe, which holds the Wine session open")
    p.add_argument("--seconds", type=float, default=0)
    p.add_argument("--calls", type=int, default=0)
    p.add_argument("--seed", action="append", default=[])
    p.add_argument("--dll", default=None)
    p.add_argument("--tamper", action="store_true")
    p.add_argument("--call-timeout", type=float, default=120)
    p.add_argument("--driver-arg", action="append", default=[], help="passed on to the driver, e.g. --trace")
    a = p.parse_args()
    if a.seconds <= 0 and a.calls <= 0:
        a.seconds = 30
    if not a.seed:
        a.seed = ["random"]
    return a


class Prefix:
    def __init__(self, driver, name):
        self.name = name
        self.build = os.path.dirname(os.path.dirname(os.path.abspath(driver)))
        self.path = os.path.join(self.build, "wine", name)
        self.sandbox = os.path.join(self.build, "wine", "sandbox-" + name)
        self.media = os.path.join(self.build, "wine", "media-" + name)
        self.full = os.path.join(self.media, "full")
        self.readonly = os.path.join(self.media, "readonly")
        self.drive_c = os.path.join(self.path, "drive_c")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def wine(self, *args, timeout=120):
        return subprocess.run(["wine"] + list(args), env=self.env, cwd="/", stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def booting(self):
        needle = ("WINEPREFIX=" + self.path).encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"wineboot" not in f.read():
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if needle in f.read().split(b"\0"):
                        return True
            except OSError:
                pass
        return False

    def wait_for_boot(self):
        deadline = time.monotonic() + 120
        while self.booting():
            if time.monotonic() > deadline:
                raise TimeoutError("wineboot of %s did not finish" % self.path)
            time.sleep(0.05)


class Session:
    """halvorix.exe --batch: keeps the prefix's Wine session (and so its
    registry and pending list) alive across the driver's runs."""

    def __init__(self, wine_run, host, prefix):
        self.process = subprocess.Popen([wine_run, "--as", prefix.name, host, "--batch"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.process.stdin.write(b"MEMLOAD\n")
        self.process.stdin.flush()
        if not deadlines.read_line(self.process.stdout, SESSION_SECONDS, "the session holder's first answer"):
            raise RuntimeError("the session holder did not answer")
        prefix.wait_for_boot()

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def file_record(path, st):
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISDIR(st.st_mode):
        return ("dir", st.st_mode & 0o7777)
    digest = None
    if st.st_size <= HASHED_BYTES:
        try:
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
        except OSError as e:
            digest = "unreadable: %s" % e.strerror
    return ("file", st.st_size, st.st_mtime_ns, st.st_mode & 0o7777, digest)


def snapshot(root, excluded):
    """(relative path) -> record for everything below root except the
    excluded folders (absolute paths)."""
    records = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in excluded]
        for name in dirs + files:
            path = os.path.join(folder, name)
            try:
                records[os.path.relpath(path, root)] = file_record(path, os.lstat(path))
            except FileNotFoundError:
                pass
    return records


def differences(label, before, after):
    found = []
    for path in sorted(set(before) | set(after)):
        if path not in after:
            found.append("%s: %s was removed" % (label, path))
        elif path not in before:
            found.append("%s: %s was created" % (label, path))
        elif before[path] != after[path]:
            found.append("%s: %s changed %s -> %s" % (label, path, before[path], after[path]))
    return found


def plant_canaries(folder):
    for i, name in enumerate(CANARY_FILES):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(("canary %d %s\n" % (i, name)).encode() * (i + 1))


def registry_value(prefix, export_unix, export_windows):
    """The pending list as a list of texts, or None when there is no value."""
    if os.path.exists(export_unix):
        os.remove(export_unix)
    result = prefix.wine("reg", "export", KEY, export_windows, "/y")
    if result.returncode != 0:
        raise RuntimeError("reg export failed: %s" % result.stdout.decode(errors="replace"))
    with open(export_unix, "rb") as f:
        text = f.read().decode("utf-16")
    lines = text.replace("\r\n", "\n").split("\n")
    in_key = False
    for i, line in enumerate(lines):
        if line.startswith("["):
            in_key = line == KEY_SECTION
            continue
        if in_key and line.startswith('"%s"=hex(7):' % VALUE):
            data = line.split(":", 1)[1]
            while data.endswith("\\"):
                i += 1
                data = data[:-1] + lines[i].strip()
            raw = bytes(int(x, 16) for x in data.split(",") if x)
            texts = raw.decode("utf-16-le").split("\0")
            if texts and texts[-1] == "":
                texts.pop()  # after the last NUL
            # The list holds pairs (a file, its new name or the empty text);
            # a final odd empty text is the multi-string's closing NUL.
            if len(texts) % 2 == 1 and texts[-1] == "":
                texts.pop()
            return texts
    return None


def restore_registry(prefix, before, export_unix, export_windows):
    if before is None:
        prefix.wine("reg", "delete", KEY, "/v", VALUE, "/f")
    else:
        raw = "".join(t + "\0" for t in before) + "\0"
        data = ",".join("%02x" % b for b in raw.encode("utf-16-le"))
        reg = "Windows Registry Editor Version 5.00\r\n\r\n%s\r\n\"%s\"=hex(7):%s\r\n" % (KEY_SECTION, VALUE, data)
        import_unix = export_unix + ".restore.reg"
        with open(import_unix, "wb") as f:
            f.write(b"\xff\xfe" + reg.encode("utf-16-le"))
        result = prefix.wine("reg", "import", export_windows + ".restore.reg")
        if result.returncode != 0:
            raise RuntimeError("reg import failed: %s" % result.stdout.decode(errors="replace"))
    return registry_value(prefix, export_unix, export_windows) == before


def added_entries(before, after):
    before = before or []
    after = after or []
    if after[:len(before)] == before:
        return after[len(before):]
    remaining = list(before)
    added = []
    for t in after:
        if t in remaining:
            remaining.remove(t)
        else:
            added.append(t)
    return added


def fill_leaving(folder, room):
    """Fills the disk behind folder from the Unix side until room bytes are free."""
    filler = os.path.join(folder, "filler.bin")
    st = os.statvfs(folder)
    free = st.f_bavail * st.f_frsize
    with open(filler, "wb") as f:
        f.write(b"\xf1" * max(0, free - room))


def run_driver(args, prefix, folder_windows, seed, seconds, calls):
    command = [args.wine_run, "--as", prefix.name, args.driver, "--sandbox", folder_windows, "--seed", str(seed),
               "--call-timeout", str(args.call_timeout),
               "--full-medium", FULL_MEDIUM_FOLDER, "--readonly-medium", READONLY_MEDIUM_ROOT]
    if seconds:
        command += ["--seconds", "%g" % seconds]
    if calls:
        command += ["--calls", str(calls)]
    if args.dll:
        command += ["--dll", args.dll]
    command += args.driver_arg
    # The driver's own watchdog ends a call that hangs; this limit is for a
    # driver that hangs outside any call.
    limit = (seconds or 0) + (calls or 0) * 0.05 + args.call_timeout + 120
    print("hostile: %s" % " ".join(command), flush=True)
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        output, _ = process.communicate(timeout=limit)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        timed_out = True
    text = output.decode("latin-1")
    figures = None
    for line in text.splitlines():
        if line.startswith("HOSTILE-FIGURES "):
            figures = json.loads(line[len("HOSTILE-FIGURES "):])
        else:
            print(line)
    return process.returncode, timed_out, figures, limit


def keyword_of(group):
    return group.split(") ", 1)[1] if group.startswith("(raw) ") or group.startswith("(unpadded) ") else group


def run_jobs(args):
    """--jobs N: N passes side by side, each a run of this script in a prefix
    of its own; their figures summed."""
    script = os.path.abspath(__file__)
    forwarded = []
    skip = False
    for a in sys.argv[1:]:
        if skip:
            skip = False
            continue
        if a in ("--jobs", "--prefix", "--summary"):
            skip = True
            continue
        if a.startswith(("--jobs=", "--prefix=", "--summary=")):
            continue
        forwarded.append(a)
    build = os.path.dirname(os.path.dirname(os.path.abspath(args.driver)))
    jobs = []
    for i in range(1, args.jobs + 1):
        name = "hostile-%d" % i
        summary = os.path.join(build, "wine", "%s-summary.json" % name)
        if os.path.exists(summary):
            os.remove(summary)
        log = open(os.path.join(build, "wine", "%s.log" % name), "wb")
        process = subprocess.Popen([sys.executable, script] + forwarded + ["--prefix", name, "--summary", summary],
                                   stdout=log, stderr=subprocess.STDOUT)
        jobs.append((name, process, summary, log))
        print("hostile: job %s started (log %s)" % (name, log.name), flush=True)
    totals = {"calls": 0, "checked": 0, "outside_changes": 0, "problems": 0, "full_medium": 0, "readonly_medium": 0}
    failed = []
    for name, process, summary, log in jobs:
        status = process.wait()
        log.close()
        figures = None
        if os.path.exists(summary):
            with open(summary) as f:
                figures = json.load(f)
        if figures is None:
            failed.append("%s: no figures (status %d)" % (name, status))
            continue
        for key in totals:
            totals[key] += figures[key]
        print("hostile: job %-10s status %d  %9d calls  %9d checked  %3d outside changes  %5.1f s"
              % (name, status, figures["calls"], figures["checked"], figures["outside_changes"], figures["seconds"]))
        for problem in figures["problem_texts"]:
            print("hostile:   %s: PROBLEM: %s" % (name, problem))
        if status != 0:
            failed.append("%s: status %d (see %s)" % (name, status, log.name))
    print("hostile: %d jobs: calls made %d, answers checked %d, outside changes found %d, problems %d; "
          "destructive calls on the full disk %d, on the read-only disk %d"
          % (args.jobs, totals["calls"], totals["checked"], totals["outside_changes"], totals["problems"],
             totals["full_medium"], totals["readonly_medium"]))
    for f in failed:
        print("hostile: FAILED job %s" % f)
    print("hostile: %s" % ("PASS" if not failed and totals["problems"] == 0 else "FAIL"))
    return 0 if not failed and totals["problems"] == 0 else 1


def main():
    args = parse_arguments()
    if args.jobs:
        return run_jobs(args)
    prefix = Prefix(args.driver, args.prefix)
    if not os.path.isdir(prefix.path):
        print("hostile: no prefix %s (build the wine_prefixes target; tools/hostile.sh makes the job prefixes)"
              % prefix.path)
        return 2
    # Seven digits whatever the process id (Linux's pid_max is at most
    # 4194304): the driver's long paths grow from its folder's name, and a
    # digit run in it can make a call unsafe, so a seed replays the same
    # calls only in a folder of the same form.
    area_name = "hostile-%07d" % os.getpid()
    area = os.path.join(prefix.sandbox, area_name)
    regs = area + "-reg"
    export_unix = os.path.join(regs, "pending.reg")
    export_windows = "S:\\%s-reg\\pending.reg" % area_name
    folder_windows = "S:\\%s\\driver" % area_name
    root_canaries = [n.split("/")[0] for n in CANARY_FILES]
    taken = [n for n in set(root_canaries) if os.path.lexists(os.path.join(prefix.sandbox, n))]
    if taken:
        print("hostile: the sandbox root already holds %s; remove them first" % ", ".join(sorted(taken)))
        return 2

    seeds = [random.SystemRandom().randrange(1, 2 ** 48) if s == "random" else int(s) for s in args.seed]
    share_seconds = args.seconds / len(seeds) if args.seconds else 0
    share_calls = -(-args.calls // len(seeds)) if args.calls else 0

    problems = []
    passes = []
    started = time.monotonic()
    session = None
    registry_before = registry_after = None
    restored = False
    mounted = False
    try:
        mount = subprocess.run([args.test_media, "mount", prefix.media], capture_output=True, text=True)
        if mount.returncode != 0:
            print("hostile: the small disks could not be mounted: %s" % (mount.stderr.strip() or mount.stdout.strip()))
            print("hostile: FAIL")
            return 1
        mounted = True
        os.makedirs(os.path.join(area, "driver"))
        os.makedirs(regs)
        plant_canaries(area)
        plant_canaries(prefix.sandbox)
        # The full disk: canaries beside the driver's folder there, then
        # filled; the read-only one holds what tools/test-media put on it.
        os.makedirs(os.path.join(prefix.full, "driver"))
        plant_canaries(prefix.full)
        fill_leaving(prefix.full, FULL_MEDIUM_ROOM)
        session = Session(args.wine_run, args.host, prefix)
        registry_before = registry_value(prefix, export_unix, export_windows)
        excluded = {os.path.join(area, "driver"), regs}
        drive_c_before = snapshot(prefix.drive_c, set())
        sandbox_before = snapshot(prefix.sandbox, excluded)
        full_before = snapshot(prefix.full, {os.path.join(prefix.full, "driver")})
        readonly_before = snapshot(prefix.readonly, set())

        for seed in seeds:
            if args.tamper:
                with open(os.path.join(area, "f1.bin"), "ab") as f:
                    f.write(b"tampered")
            status, timed_out, figures, limit = run_driver(args, prefix, folder_windows, seed, share_seconds,
                                                           share_calls)
            passes.append((seed, status, figures))
            if timed_out:
                problems.append("seed %d: the driver did not end within %.0f s" % (seed, limit))
            elif status != 0:
                problems.append("seed %d: the driver exited with status %d" % (seed, status))
            if figures is None and not timed_out:
                problems.append("seed %d: the driver printed no figures" % seed)

        registry_after = registry_value(prefix, export_unix, export_windows)
        drive_c_after = snapshot(prefix.drive_c, set())
        sandbox_after = snapshot(prefix.sandbox, excluded)
        full_after = snapshot(prefix.full, {os.path.join(prefix.full, "driver")})
        readonly_after = snapshot(prefix.readonly, set())
        outside = (differences("C:", drive_c_before, drive_c_after) + differences("S:", sandbox_before, sandbox_after)
                   + differences("F:", full_before, full_after) + differences("O:", readonly_before, readonly_after))
        problems += outside

        added = added_entries(registry_before, registry_after)
        # The read-only disk cannot change, so a request for it may stand
        # (and is put back with the rest).
        allowed = [("\\??\\" + f).lower().rstrip("\\") for f in (folder_windows, FULL_MEDIUM_FOLDER, READONLY_MEDIUM_ROOT)]
        # Entries come in pairs: the file, then its new name (empty: delete).
        for i in range(0, len(added) - 1, 2):
            source, target = added[i], added[i + 1]
            if not any(source.lower() == a or source.lower().startswith(a + "\\") for a in allowed):
                problems.append("pending list: %r lies outside %s" % (source, ", ".join(
                    (folder_windows, FULL_MEDIUM_FOLDER, READONLY_MEDIUM_ROOT))))
            if target != "":
                problems.append("pending list: %r is to be renamed to %r, not deleted" % (source, target))
        if len(added) % 2:
            problems.append("pending list: an odd number of texts was added: %r" % added[-1:])
        restored = restore_registry(prefix, registry_before, export_unix, export_windows)
        if not restored:
            problems.append("pending list: could not be put back as it was")
    finally:
        if session is not None:
            session.close()
        shutil.rmtree(area, ignore_errors=True)
        shutil.rmtree(regs, ignore_errors=True)
        for name in set(root_canaries):
            path = os.path.join(prefix.sandbox, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.lexists(path):
                os.remove(path)
        if mounted:
            unmount = subprocess.run([args.test_media, "unmount", prefix.media], capture_output=True, text=True)
            if unmount.returncode != 0:
                problems.append("media: cannot unmount %s: %s" % (prefix.media, unmount.stderr.strip()))

    seconds = time.monotonic() - started
    calls = sum(f["calls"] for _, _, f in passes if f)
    checked = sum(f["checked"] for _, _, f in passes if f)
    per_keyword = {}
    per_form = {"typed": 0, "raw": 0, "unpadded": 0}
    for _, _, f in passes:
        if not f:
            continue
        for group, n in f["groups"].items():
            per_keyword[keyword_of(group)] = per_keyword.get(keyword_of(group), 0) + n
            form = "raw" if group.startswith("(raw) ") else "unpadded" if group.startswith("(unpadded) ") else "typed"
            per_form[form] += n
    outside_changes = len([p for p in problems if p.startswith(("C:", "S:", "F:", "O:"))])

    print("hostile: passes:")
    for seed, status, f in passes:
        if f:
            print("  seed %-16d status %d  %8d calls  %8d checked  %6.1f s  %7.0f calls/s"
                  % (seed, status, f["calls"], f["checked"], f["seconds"], f["calls"] / max(f["seconds"], 0.001)))
        else:
            print("  seed %-16d status %d  (no figures)" % (seed, status))
    print("hostile: calls per keyword (all forms):")
    for keyword in sorted(per_keyword):
        print("  %-22s %8d" % (keyword, per_keyword[keyword]))
    print("hostile: calls per form: %s" % ", ".join("%s %d" % kv for kv in per_form.items()))
    print("hostile: destructive calls on the full disk %d, on the read-only disk %d"
          % (sum(f.get("full_medium", 0) for _, _, f in passes if f),
             sum(f.get("readonly_medium", 0) for _, _, f in passes if f)))
    print("hostile: calls made %d, answers checked %d, seconds %.1f (driver %.1f)"
          % (calls, checked, seconds, sum(f["seconds"] for _, _, f in passes if f)))
    registry_problems = [p for p in problems if p.startswith("pending list:")]
    print("hostile: outside changes found %d; pending-list entries added %d (all inside the driver's folder: %s); "
          "pending list put back: %s"
          % (outside_changes, len(added_entries(registry_before, registry_after)) // 2,
             "no" if registry_problems else "yes", "yes" if restored else "no"))
    for p in problems:
        print("hostile: PROBLEM: %s" % p)
    if args.summary:
        with open(args.summary, "w") as f:
            json.dump({"calls": calls, "checked": checked, "outside_changes": outside_changes,
                       "problems": len(problems), "problem_texts": problems,
                       "full_medium": sum(f.get("full_medium", 0) for _, _, f in passes if f),
                       "readonly_medium": sum(f.get("readonly_medium", 0) for _, _, f in passes if f),
                       "seconds": sum(fp["seconds"] for _, _, fp in passes if fp),
                       "seeds": [seed for seed, _, _ in passes]}, f)
    if args.tamper:
        print("hostile: tamper run: %s" % ("the change was caught" if outside_changes else "THE CHANGE WAS MISSED"))
        return 0 if outside_changes else 1
    print("hostile: %s" % ("PASS" if not problems else "FAIL"))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
