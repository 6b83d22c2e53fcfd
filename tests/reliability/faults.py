#!/usr/bin/env python3
"""Real faults of the host, provoked around a real process that converts files.

Usage: faults.py CASE --driver PROGRAM [--cli PROGRAM]

PROGRAM is tests/reliability's reliability_convert (the conversion library in a process of its
own); --cli is brenvoxa-cli, for the cases that need the real binary. Each case lays out a tree
in a fresh temporary folder, provokes its fault, runs the program with a timeout and then checks:
every source is byte-identical, every output is absent, unchanged or exactly the negation of its
source, nothing else appeared, no temporary file is left, nothing outside the tree changed, and
the run ended by itself. Exit 0: held; 1: did not; 77: the case cannot run here (not root, or the
file system lacks the feature).
"""

import argparse
import os
import random
import resource
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from brenvoxa_testlib import lay, negated, snapshot, toggled  # noqa: E402

SKIP = 77
TIMEOUT = 60
TEMPORARY_PREFIX, TEMPORARY_SUFFIX = b".brenvoxa-", b".tmp"
NOBODY = 65534


class Skip(Exception):
    pass


class Failed(Exception):
    pass


def is_temporary(name):
    return (name.startswith(TEMPORARY_PREFIX) and name.endswith(TEMPORARY_SUFFIX)
            and len(name) > len(TEMPORARY_PREFIX) + len(TEMPORARY_SUFFIX))


def pattern(size, seed):
    return random.Random(seed).randbytes(size)


def check_tree(before, after, allow_temporaries=False):
    """The invariants of a tree after a run, from its snapshots before and after."""
    problems = []
    for rel, item in after.items():
        folder, name = os.path.split(rel)
        if is_temporary(name):
            if not allow_temporaries:
                problems.append(f"temporary file left: {rel!r}")
            continue
        if before.get(rel) == item:
            continue
        source = before.get(os.path.join(folder, toggled(name)))
        if item[0] == "file" and source and source[0] == "file" and source[1] and item[1] == negated(source[1]):
            continue
        if item[0] == "file" and source and source[0] == "link":
            continue  # the negation of what the link named: checked by the case
        problems.append(f"{rel!r} is neither as it was nor the negation of its source")
    for rel, item in before.items():
        folder, name = os.path.split(rel)
        if rel not in after and os.path.join(folder, toggled(name)) not in before:
            problems.append(f"{rel!r} vanished")
    if problems:
        raise Failed("; ".join(problems[:8]))


def run(command, timeout=TIMEOUT, preexec=None, **kwargs):
    """Runs a program; the run must end by itself (in time, not by a signal)."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              preexec_fn=preexec, **kwargs)
    except subprocess.TimeoutExpired:
        raise Failed(f"{command[0]} did not end within {timeout} s")
    if done.returncode < 0:
        raise Failed(f"{command[0]} was ended by signal {-done.returncode}: {done.stderr[-500:]!r}")
    return done


def need_root():
    if os.geteuid() != 0:
        raise Skip("needs root")


class Case:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.tree = os.path.join(work, "tree")
        self.outside = os.path.join(work, "outside")
        os.makedirs(self.tree)
        os.makedirs(self.outside)
        lay(self.outside, {"secret.txt": b"outside the tree", "!secret.txt": b"old"})

    def convert(self, mode, *paths, preexec=None, timeout=TIMEOUT):
        driver = self.args.driver
        if preexec is drop_privileges:
            # The build folder may lie where the unprivileged user cannot reach (under /root, say).
            driver = os.path.join(self.work, "driver")
            if not os.path.exists(driver):
                shutil.copy2(self.args.driver, driver)
        return run([driver, mode, *paths], preexec=preexec, timeout=timeout)

    def checked(self, action, allow_temporaries=False):
        """Runs action() and checks the tree and the folder outside it."""
        before, outside = snapshot(self.tree), snapshot(self.outside)
        result = action()
        check_tree(before, snapshot(self.tree), allow_temporaries)
        if snapshot(self.outside) != outside:
            raise Failed("something outside the tree changed")
        return result


def in_private_namespace(args, case_name):
    """Runs this case again inside a private mount namespace; its mounts vanish with it."""
    need_root()
    if not shutil.which("unshare"):
        raise Skip("unshare missing")
    command = ["unshare", "--mount", "--propagation", "private", sys.executable, __file__, case_name,
               "--driver", args.driver, "--inside"]
    if args.cli:
        command += ["--cli", args.cli]
    if args.sanitized:
        command.append("--sanitized")
    done = run(command, timeout=TIMEOUT * 2)
    sys.stdout.write(done.stdout.decode(errors="replace"))
    sys.stderr.write(done.stderr.decode(errors="replace"))
    if done.returncode == SKIP:
        raise Skip("inside the namespace")
    if done.returncode != 0:
        raise Failed("inside the namespace")


def mount_tmpfs(folder, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0777", "tmpfs", folder], check=True)


# --- the cases -------------------------------------------------------------------------------

def case_disk_full(c):
    """A size-limited tmpfs, filled so that only the small outputs fit."""
    if not c.args.inside:
        return in_private_namespace(c.args, "disk_full")
    mount_tmpfs(c.tree, "1M")
    try:
        lay(c.tree, {"small.txt": pattern(1000, 1), "big.txt": pattern(300_000, 2),
                     "!big2.txt": pattern(200_000, 3), "big2.txt": pattern(250_000, 4),
                     "sub/tiny.dat": b"\x01\x02"})
        # Fill what is left but about 20 KiB.
        free = os.statvfs(c.tree)
        with open(os.path.join(c.tree, "filler"), "wb") as f:
            f.write(b"\0" * max(0, free.f_bavail * free.f_frsize - 20_000))
        out = c.checked(lambda: c.convert("decode", c.tree))
        if b"converted" not in out.stdout or b"skipped" not in out.stdout:
            raise Failed(f"expected some files to fit and some not: {out.stdout!r}")
    finally:
        subprocess.run(["umount", "-l", c.tree])


def case_read_only(c):
    """The tree on a read-only bind mount."""
    if not c.args.inside:
        return in_private_namespace(c.args, "read_only")
    lay(c.tree, {"a.txt": pattern(500, 5), "!b.txt": pattern(10, 6), "b.txt": b"old"})
    subprocess.run(["mount", "--bind", c.tree, c.tree], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", c.tree], check=True)
        c.checked(lambda: c.convert("decode", c.tree))
        c.checked(lambda: c.convert("toggle", os.path.join(c.tree, "a.txt"), os.path.join(c.tree, "!b.txt")))
        if len(snapshot(c.tree)) != 3:
            raise Failed("something was written to a read-only file system")
    finally:
        subprocess.run(["umount", "-l", c.tree])


def drop_privileges():
    """For preexec: the unprivileged user, no supplementary groups, no capabilities."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)  # leaving uid 0 clears every capability, CAP_DAC_OVERRIDE among them


def case_permission_denied(c):
    """As an unprivileged user: an unreadable source, a folder that cannot be written, an output
    folder that can."""
    need_root()
    lay(c.tree, {"closed/a.txt": pattern(100, 7), "secret/b.txt": pattern(100, 8),
                 "open/c.txt": pattern(100, 9), "open/!d.txt": b"old", "open/d.txt": pattern(50, 10)})
    os.chmod(c.tree, 0o755)
    os.chmod(os.path.join(c.tree, "closed"), 0o755)              # root's: no new file for nobody
    os.chmod(os.path.join(c.tree, "secret"), 0o777)
    os.chmod(os.path.join(c.tree, "secret/b.txt"), 0o600)        # root's: nobody cannot read it
    os.chmod(os.path.join(c.tree, "open"), 0o777)
    os.chmod(os.path.join(c.tree, "open/!d.txt"), 0o444)         # read-only: stays
    for path in (c.work, c.outside):
        os.chmod(path, 0o755)
    out = c.checked(lambda: c.convert("decode", c.tree, preexec=drop_privileges))
    after = snapshot(c.tree)
    if b"open/!c.txt" not in after or b"closed/!a.txt" in after or b"secret/!b.txt" in after:
        raise Failed(f"unexpected outcome: {out.stdout!r}")
    if after[b"open/!d.txt"] != ("file", b"old"):
        raise Failed("a read-only output was replaced")


def case_immutable_output(c):
    """chattr +i on an output and on a folder."""
    need_root()
    lay(c.tree, {"a.txt": pattern(100, 11), "!a.txt": b"old", "frozen/b.txt": pattern(10, 12)})
    frozen = [os.path.join(c.tree, "!a.txt"), os.path.join(c.tree, "frozen")]
    for path in frozen:
        if subprocess.run(["chattr", "+i", path], stderr=subprocess.DEVNULL).returncode != 0:
            raise Skip("the file system does not support chattr +i")
    try:
        c.checked(lambda: c.convert("decode", c.tree))
        if snapshot(c.tree).get(b"!a.txt") != ("file", b"old"):
            raise Failed("an immutable output changed")
    finally:
        for path in frozen:
            subprocess.run(["chattr", "-i", path])


def case_file_size_limit(c):
    """ulimit -f: outputs larger than the limit cannot be written."""
    lay(c.tree, {"small.txt": pattern(1000, 13), "big.txt": pattern(200_000, 14),
                 "!big2.txt": pattern(5000, 15), "big2.txt": pattern(300_000, 16)})
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100_000, 100_000))
    out = c.checked(lambda: c.convert("decode", c.tree, preexec=limit))
    after = snapshot(c.tree)
    if b"!small.txt" not in after or b"!big.txt" in after:
        raise Failed(f"unexpected outcome: {out.stdout!r}")
    if c.args.cli:
        done = c.checked(lambda: run([c.args.cli, "-d", "--no-progress", c.tree], preexec=limit))
        # The reason is the refused write's own, whatever the program did after it.
        refused = [line for line in done.stdout.splitlines() if b"big" in line]
        if len(refused) != 2 or not all(line.endswith(b"cannot be written: File too large") for line in refused):
            raise Failed(f"expected both large files refused as too large: {done.stdout!r}")


def case_few_descriptors(c):
    """prlimit --nofile, with the program left 0, 1, 2 or 3 free descriptors; and brenvoxa-cli,
    which may run several conversions at once, under small limits."""
    if not shutil.which("prlimit"):
        raise Skip("prlimit missing")
    lay(c.tree, {f"d{i}/s{j}/f{k}.txt": pattern(100 + i + j + k, i * 9 + j * 3 + k)
                 for i in range(3) for j in range(2) for k in range(2)})
    files = sorted(os.path.join(c.tree, rel.decode()) for rel, item in snapshot(c.tree).items() if item[0] == "file")
    # A sanitizer needs descriptors of its own (a pipe to probe memory) and misreports without.
    first_spare = 2 if c.args.sanitized else 0
    outcomes = set()
    for spare in range(first_spare, 4):
        for mode, targets in (("decode", [c.tree]), ("encode", [c.tree]), ("toggle", files)):
            done = c.checked(lambda: run(["prlimit", "--nofile=32", c.args.driver, "--spare", str(spare), mode,
                                          *targets]))
            outcomes.update(line.split(b" ")[0] for line in done.stdout.splitlines())
    if not c.args.sanitized and outcomes != {b"converted", b"skipped"}:
        raise Failed(f"expected both skipped and converted files, got {outcomes}")
    if c.args.cli and not c.args.sanitized:
        for limit in range(4, 16):
            c.checked(lambda: run(["prlimit", f"--nofile={limit}", c.args.cli, "-d", "-j", "8", "--no-progress",
                                   c.tree]))


def case_memory_limit(c):
    """ulimit -v: brenvoxa-cli, asked for many workers, under address-space limits from too small
    to enough. It never aborts: each run ends with its summary, status 1 exactly when a file or
    folder failed, and every failure says it had no memory."""
    if not c.args.cli:
        raise Skip("no brenvoxa-cli")
    if c.args.sanitized:
        raise Skip("a sanitizer reserves more address space than any limit leaves")
    lay(c.tree, {f"a{i % 5}/b{i}/f.txt": pattern(1000, i) for i in range(200)})
    for limit in range(20_000, 160_000, 5_000):  # KiB, as ulimit -v takes them
        for jobs in (15, 4096):
            def limited():
                resource.setrlimit(resource.RLIMIT_AS, (limit * 1024, limit * 1024))
            done = c.checked(lambda: run([c.args.cli, "-d", "-q", "--no-progress", "-j", str(jobs), c.tree],
                                         preexec=limited))
            out = done.stdout.decode(errors="replace").splitlines()
            failures = [line for line in out if line.startswith("skipped ")]
            where = f"under ulimit -v {limit} at -j{jobs}"
            if done.returncode != (1 if failures else 0) or not out or not out[-1].startswith("summary: "):
                raise Failed(f"{where}: status {done.returncode}, {out[-3:]!r}, {done.stderr[-300:]!r}")
            if any(not line.endswith(": Cannot allocate memory") for line in failures):
                raise Failed(f"{where}: {failures[:3]!r}")
            for folder, _, names in os.walk(c.tree):  # the next run starts clean
                for name in names:
                    if name.startswith("!"):
                        os.unlink(os.path.join(folder, name))


def case_special_files(c):
    """A FIFO, a /proc file and devices, named directly and met in a walk: nothing blocks and
    nothing is written beside them."""
    fifo = os.path.join(c.tree, "pipe.txt")
    os.mkfifo(fifo)
    if os.geteuid() == 0:
        os.mknod(os.path.join(c.tree, "null.dat"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    lay(c.tree, {"a.txt": pattern(10, 17)})
    targets = [fifo, "/proc/self/status", "/proc/cpuinfo", "/proc/self/cmdline", "/dev/null", "/dev/zero",
               "/sys/kernel/mm/transparent_hugepage/enabled"]
    c.checked(lambda: c.convert("toggle", *targets, timeout=20))
    c.checked(lambda: c.convert("decode", c.tree, timeout=20))
    for path in targets[1:]:
        folder, name = os.path.split(path)
        if os.path.lexists(os.path.join(folder, "!" + name)):
            raise Failed(f"an output appeared beside {path}")


def case_links(c):
    """Links at the output name (to a file, to a folder, dangling), a loop, a link to the parent
    folder and one out of the tree."""
    lay(c.tree, {"a.txt": pattern(10, 18), "b.txt": pattern(11, 19), "c.txt": pattern(12, 20),
                 "sub/d.txt": pattern(13, 21)})
    os.symlink(os.path.join(c.outside, "secret.txt"), os.path.join(c.tree, "!a.txt"))
    os.symlink(c.outside, os.path.join(c.tree, "!b.txt"))
    os.symlink("/nonexistent/brenvoxa", os.path.join(c.tree, "!c.txt"))
    os.symlink("loop2.txt", os.path.join(c.tree, "loop1.txt"))
    os.symlink("loop1.txt", os.path.join(c.tree, "loop2.txt"))
    os.symlink("..", os.path.join(c.tree, "sub/up"))
    os.symlink(c.outside, os.path.join(c.tree, "sub/out"))
    os.symlink(os.path.join(c.outside, "secret.txt"), os.path.join(c.tree, "linked.txt"))
    c.checked(lambda: c.convert("decode", c.tree, timeout=20))
    after = snapshot(c.tree)
    for name in (b"!a.txt", b"!b.txt", b"!c.txt"):
        source = after[toggled(name)]
        if after.get(name) != ("file", negated(source[1])):
            raise Failed(f"the link at {name!r} was not replaced by the output")
    if after.get(b"!linked.txt") != ("file", negated(b"outside the tree")):
        raise Failed("a link to a file was not read as that file")
    if any(rel.startswith(b"sub/up/") or rel.startswith(b"sub/out/") for rel in after):
        raise Failed("the walk followed a link to a folder")
    c.checked(lambda: c.convert("toggle", os.path.join(c.tree, "loop1.txt"), os.path.join(c.tree, "sub/up"),
                                os.path.join(c.tree, "sub/out"), timeout=20))


def case_names(c):
    """Names of 255 bytes, not UTF-8, holding newlines, beginning with "-", and an output name
    that is a folder."""
    long_name = b"n" * 251 + b".txt"           # 255 bytes: its output name would be 256
    almost = b"m" * 250 + b".txt"              # 254 bytes: its output name is 255
    files = {long_name: pattern(20, 22), almost: pattern(21, 23), b"\xff\xfe\x80.txt": pattern(22, 24),
             b"line\nbreak.txt": pattern(23, 25), b"-n.txt": pattern(24, 26), b"--json.txt": pattern(25, 27),
             b"dir.txt": pattern(26, 28), b"!dir.txt/inside": b"kept"}
    lay(os.fsencode(c.tree), files)
    c.checked(lambda: c.convert("decode", c.tree))
    after = snapshot(c.tree)
    expected = {almost, b"\xff\xfe\x80.txt", b"line\nbreak.txt", b"-n.txt", b"--json.txt"}
    for name in expected:
        if b"!" + name not in after:
            raise Failed(f"{name!r} was not converted")
    if after.get(b"!dir.txt") != ("dir",) or after.get(b"!dir.txt/inside") != ("file", b"kept"):
        raise Failed("a folder at the output name changed")
    tree = os.fsencode(c.tree)
    c.checked(lambda: run([os.fsencode(c.args.driver), b"toggle", *(os.path.join(tree, n) for n in files)]))
    if c.args.cli:
        c.checked(lambda: run([c.args.cli, "-e", "--no-progress", c.tree]))
        c.checked(lambda: run([os.fsencode(c.args.cli), b"--no-progress", b"--",
                               *(os.path.join(tree, n) for n in (b"-n.txt", b"line\nbreak.txt"))]))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--driver", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--sanitized", action="store_true", help="the programs are built with sanitizers")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="brenvoxa-fault-")
    os.chmod(work, 0o755)
    try:
        CASES[args.case](Case(args, work))
        print(f"{args.case}: held")
        return 0
    except Skip as reason:
        print(f"{args.case}: skipped ({reason})")
        return SKIP
    except Failed as problem:
        print(f"{args.case}: FAILED: {problem}")
        return 1
    finally:
        subprocess.run(["chattr", "-R", "-i", work], stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
