#!/usr/bin/env python3
"""Both programs against a hostile host and a careless user: the real binaries on real files.

Usage: hostile.py GROUP --cli PROGRAM [--desktop PROGRAM] [--sanitized]

GROUP is one of the test classes below (outside_the_tree, permissions, chained_names,
unreadable_folders, short_reads, dry_run, crash_leftovers, large_files, twin_races, folder_flags). Each lays out its files
in a fresh temporary folder and runs brenvoxa-cli (and, where the case concerns it, the desktop
program: offscreen for named files, on Xvfb with a real click for a folder). Exit 0: held; 1: did
not; 77: no case of the group can run here (not root, no Xvfb, no unnamed temporary files).
"""

import argparse
import contextlib
import ctypes
import errno
import os
import platform
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from faults import NOBODY, Failed, check_tree, drop_privileges, pattern, run  # noqa: E402
from brenvoxa_testlib import lay, negated, open_files, snapshot  # noqa: E402
from brenvoxa_testlib import toggled as output_name  # noqa: E402

SKIP = 77
PACKAGING = os.path.join(HERE, "..", "..", "packaging")
PACKAGING_TESTS = os.path.join(HERE, "..", "packaging")
GIB = 1 << 30
ARGS = None  # the command line: --cli, --desktop, --sanitized


# --- the programs ------------------------------------------------------------------------------

def desktop_environment():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def copied(program, work):
    """The program copied into `work`: the build folder may lie where the unprivileged user cannot
    reach (under /root, say)."""
    target = os.path.join(work, os.path.basename(program))
    if not os.path.exists(target):
        shutil.copy2(program, target)
        os.chmod(target, 0o755)
    return target


def lines(done):
    return done.stdout.decode(errors="replace").splitlines()


def write_descriptors(pid, folder):
    """The files in `folder` that process `pid` holds open for writing, with their sizes: its
    outputs under way, named or not."""
    return {path: size for path, (access, size) in open_files(pid, folder).items()
            if access in (os.O_WRONLY, os.O_RDWR)}


def wait_for_output(process, folder, written=0, timeout=60):
    """Waits until `process` writes an output in `folder` and has written at least `written` bytes
    of it; fails when the process ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failed(f"the program ended ({process.returncode}) before it was seen writing in {folder}")
        if any(size >= written for size in write_descriptors(process.pid, folder).values()):
            return
        time.sleep(0.001)
    raise Failed(f"no output under way in {folder} within {timeout} s")


# --- files -------------------------------------------------------------------------------------

def sparse(path, size, bytes_at=()):
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, value in bytes_at:
            f.seek(offset)
            f.write(bytes([value]))


def remove_tree(path):
    """Removes a tree as shutil.rmtree does, also one deeper than the path limit (and than
    Python's recursion limit), with folders of any mode. One descriptor at a time."""
    if not os.path.lexists(path):
        return
    if not os.path.isdir(path) or os.path.islink(path):
        os.unlink(path)
        return
    os.chmod(path, 0o700)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    depth = 0
    while True:
        subfolders = [e.name for e in os.scandir(fd) if e.is_dir(follow_symlinks=False)]
        if subfolders:
            os.chmod(subfolders[0], 0o700, dir_fd=fd)
            inner = os.open(subfolders[0], os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            os.close(fd)
            fd, depth = inner, depth + 1
            continue
        for entry in os.scandir(fd):
            os.unlink(entry.name, dir_fd=fd)
        if depth == 0:
            break
        parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd, depth = parent, depth - 1
        for entry in os.scandir(fd):
            if entry.is_dir(follow_symlinks=False):
                try:
                    os.rmdir(entry.name, dir_fd=fd)
                except OSError:
                    pass  # not empty yet: descended into next
    os.close(fd)
    os.rmdir(path)


def folder_times(root):
    """The modification time of every folder under root: a file created and removed again, by
    any name, shows there."""
    times = {}
    for folder, _, _ in os.walk(root):
        times[folder] = os.lstat(folder).st_mtime_ns
    return times


def chown_tree(root, uid):
    for folder, dirs, files in os.walk(root):
        os.lchown(folder, uid, uid)
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), uid, uid)


# --- the swap of a folder and a link -----------------------------------------------------------

RENAME_EXCHANGE = 2
AT_FDCWD = -100
SYS_RENAMEAT2_X86_64 = 316
LIBC = ctypes.CDLL(None, use_errno=True)


def exchange(a, b):
    """Swaps the names a and b in one step (renameat2 with RENAME_EXCHANGE); False where the
    system or the file system has no such rename."""
    a, b = os.fsencode(a), os.fsencode(b)
    try:
        result = LIBC.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
    except AttributeError:
        if platform.machine() != "x86_64":
            return False
        result = LIBC.syscall(SYS_RENAMEAT2_X86_64, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
    if result == 0:
        return True
    error = ctypes.get_errno()
    if error in (errno.EINVAL, errno.ENOSYS):
        return False
    raise OSError(error, os.strerror(error), a)


class SwapLoop(threading.Thread):
    """Swaps the subfolder `folder` with a link to `outside` again and again until stopped: with
    a rename exchange against the link `folder`+".link", or, where there is none, by moving the
    folder aside and putting the link at its name. Leaves the folder at its name."""

    def __init__(self, folder, outside):
        super().__init__(daemon=True)
        self.folder, self.link = folder, folder + ".link"
        self.aside = folder + ".moved"
        os.symlink(outside, self.link)
        self.atomic = exchange(self.folder, self.link)
        if self.atomic:
            exchange(self.folder, self.link)
        else:
            os.unlink(self.link)
        self.outside = outside
        self.stopping = threading.Event()
        self.swaps = 0

    def run(self):
        while not self.stopping.is_set():
            if self.atomic:
                exchange(self.folder, self.link)
            else:
                os.rename(self.folder, self.aside)
                os.symlink(self.outside, self.folder)
                os.unlink(self.folder)
                os.rename(self.aside, self.folder)
            self.swaps += 1

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.join()
        if os.path.islink(self.folder):
            exchange(self.folder, self.link)
        return False


# --- the cases ---------------------------------------------------------------------------------

class Case(unittest.TestCase):
    """A fresh work folder with `tree` and `outside` in it, removed afterwards."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="brenvoxa-hostile-")
        os.chmod(self.work, 0o755)
        self.tree = os.path.join(self.work, "tree")
        self.outside = os.path.join(self.work, "outside")
        os.makedirs(self.tree)
        os.makedirs(self.outside)

    def tearDown(self):
        remove_tree(self.work)

    def cli(self, *arguments, unprivileged=False, preexec=None, timeout=120, program=None):
        program = program or ARGS.cli
        if unprivileged:
            program, preexec = copied(ARGS.cli, self.work), drop_privileges
        done = run([program, "--no-progress", *arguments], preexec=preexec, timeout=timeout)
        if done.returncode not in (0, 1):
            raise Failed(f"brenvoxa-cli ended with {done.returncode}: {done.stderr[-500:]!r}")
        return done

    def desktop_files(self, *paths, preexec=None):
        """The desktop program with file arguments: the progress window converts them at once."""
        if not ARGS.desktop:
            self.skipTest("the desktop program is not built")
        done = run([ARGS.desktop, *paths], preexec=preexec, env=desktop_environment())
        self.assertEqual(done.returncode, 0, done.stderr[-500:])
        return done

    @contextlib.contextmanager
    def desktop_on_xvfb(self):
        """A real X server; gives run(folder, button), which drops the folder onto the desktop
        program and clicks the button of its dialog, and waits for the program's end."""
        if not ARGS.desktop:
            self.skipTest("the desktop program is not built")
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb or xdotool missing")
        sys.path.insert(0, PACKAGING_TESTS)
        from xvfb import Program, XServer, run as x_client
        entry = os.path.join(PACKAGING, "io.github.brenvoxa.Brenvoxa.desktop")
        with XServer() as server:
            def run_once(folder, button="Decode"):
                # Each dialog comes up where the last one was: the pointer must move to click.
                x_client(["xdotool", "mousemove", "0", "0"], server.env)
                with Program(server, entry, os.path.dirname(ARGS.desktop), [folder]) as program:
                    _, geometry = program.wait_for_window()
                    program.click(geometry, button)
                    self.assertEqual(program.wait_for_end(timeout=120), 0, program.log())
            yield run_once

    def need_root(self, why="to act as an unprivileged user"):
        if os.geteuid() != 0:
            self.skipTest(f"needs root ({why})")

    def make_unprivileged_tree(self):
        """The tree owned by the unprivileged user, who may reach the work folder."""
        self.need_root()
        chown_tree(self.tree, NOBODY)


class OutsideTheTree(Case):
    """Issue 14, 2: a subfolder swapped for a link to a folder outside the tree during a walk leads
    no conversion out of the tree."""

    SECONDS = 4

    def lay_swapped_tree(self):
        files = {f"z/f{i}.txt": pattern(300 + i % 50, i) for i in range(800)}
        files.update({f"z/deeper/g{i}.txt": pattern(200, 5000 + i) for i in range(200)})
        files.update({f"top{i}.dat": pattern(100, 9000 + i) for i in range(100)})
        lay(self.tree, files)
        # What the walk would convert if it were led outside: the same names.
        lay(self.outside, {rel[2:]: b"outside " + rel.encode() for rel in files if rel.startswith("z/")})

    def assert_nothing_outside(self, action, check_the_tree=True):
        """Runs action(); then nothing outside has changed, nor was anything made there and
        removed again, and the tree holds its sources and their negations only."""
        before_tree, before_outside = snapshot(self.tree), snapshot(self.outside)
        times = folder_times(self.outside)
        action()
        after = snapshot(self.outside)
        changed = sorted(rel for rel in set(after) | set(before_outside) if after.get(rel) != before_outside.get(rel))
        self.assertEqual(changed, [], "written outside the tree")
        self.assertEqual(folder_times(self.outside), times, "a file was made (and removed) outside the tree")
        if check_the_tree:
            check_tree(before_tree, snapshot(self.tree))

    def swapping(self, one_run):
        """Runs one_run() again and again while the swap loop runs for SECONDS."""
        loop = SwapLoop(os.path.join(self.tree, "z"), self.outside)

        def action():
            with loop:
                runs = 0
                deadline = time.monotonic() + self.SECONDS
                while time.monotonic() < deadline or runs == 0:
                    one_run()
                    runs += 1
            self.assertGreater(loop.swaps, 100)
            converted = [rel for rel in snapshot(self.tree) if rel.startswith(b"z/!")]
            self.assertTrue(converted, "the runs never got into the swapped folder")
            print(f"{self.id()}: {runs} runs, {loop.swaps} swaps ({'exchange' if loop.atomic else 'mv + ln -s'})")
        self.assert_nothing_outside(action)

    def test_cli_walk_against_swap_loop(self):
        self.lay_swapped_tree()
        self.swapping(lambda: self.cli("-d", "-j", "8", self.tree))

    def test_desktop_folder_run_against_swap_loop(self):
        with self.desktop_on_xvfb() as desktop_run:
            self.lay_swapped_tree()
            self.swapping(lambda: desktop_run(self.tree))

    def test_folder_replaced_by_link_while_a_large_file_holds_the_worker(self):
        # mv tree/z tree/z.moved; ln -s OUTSIDE tree/z, once the run is busy with big.dat.
        lay(self.tree, {"z/notes.txt": b"private notes", "z/more.dat": pattern(100, 1)})
        lay(self.outside, {"notes.txt": b"outside notes", "more.dat": pattern(100, 2)})
        sparse(os.path.join(self.tree, "big.dat"), 512 << 20, [(0, 1), ((512 << 20) - 1, 2)])
        z = os.path.join(self.tree, "z")

        def action():
            process = subprocess.Popen([ARGS.cli, "--no-progress", "-d", "-j", "1", self.tree],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                wait_for_output(process, self.tree)
                os.rename(z, z + ".moved")
                os.symlink(self.outside, z)
                _, err = process.communicate(timeout=120)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            self.assertIn(process.returncode, (0, 1), err[-500:])
        self.assert_nothing_outside(action, check_the_tree=False)  # the tree's names have changed


class Permissions(Case):
    """Issue 14, 3: an output takes its source's permission bits, never more, whatever the umask,
    also when it replaces a wider counterpart; and, as root, its source's owner."""

    MODES = (0o600, 0o640, 0o604, 0o750, 0o400)

    def lay_sources(self, folder, name, counterpart=False):
        """One source per mode in `folder`, owned by the unprivileged user where we may; with
        `counterpart`, a 0644 file at each output name."""
        pairs = []
        for mode in self.MODES:
            base = name.format(mode=f"{mode:o}")
            source, output = os.path.join(folder, base), os.path.join(folder, self.output_name(base))
            lay(folder, {base: pattern(500, mode)})
            if counterpart:
                lay(folder, {self.output_name(base): b"old counterpart"})
                os.chmod(output, 0o644)
            if os.geteuid() == 0:
                os.chown(source, NOBODY, NOBODY)
            os.chmod(source, mode)
            pairs.append((source, output))
        return pairs

    @staticmethod
    def output_name(name):
        return os.fsdecode(output_name(os.fsencode(name)))

    def assert_like_sources(self, pairs, how):
        for source, output in pairs:
            with self.subTest(how=how, source=os.path.basename(source)):
                want, got = os.stat(source), os.stat(output)
                with open(source, "rb") as s, open(output, "rb") as o:
                    self.assertEqual(o.read(), negated(s.read()))
                self.assertEqual(oct(stat.S_IMODE(got.st_mode)), oct(stat.S_IMODE(want.st_mode)))
                self.assertEqual((got.st_uid, got.st_gid), (want.st_uid, want.st_gid))

    def test_outputs_take_the_sources_mode_and_owner(self):
        umask_zero = lambda: os.umask(0)  # noqa: E731: the widest creation mode
        folder = {name: os.path.join(self.tree, name) for name in ("decode", "encode", "named", "desktop")}
        decoded = self.lay_sources(folder["decode"], "plain{mode}.txt")
        # Links to private files outside: their outputs are as private as the files they name.
        for target, _ in self.lay_sources(self.outside, "private{mode}.txt"):
            link = os.path.join(folder["decode"], "linked-" + os.path.basename(target))
            os.symlink(target, link)
            decoded.append((link, os.path.join(folder["decode"], self.output_name(os.path.basename(link)))))
        encoded = self.lay_sources(folder["encode"], "!back{mode}.txt", counterpart=True)
        named = self.lay_sources(folder["named"], "named{mode}.bin", counterpart=True)
        desktop = self.lay_sources(folder["desktop"], "!desk{mode}.dat", counterpart=True)
        self.cli("-d", folder["decode"])
        self.assert_like_sources(decoded, "brenvoxa-cli -d")
        self.cli("-e", folder["encode"], preexec=umask_zero)
        self.assert_like_sources(encoded, "brenvoxa-cli -e over 0644 counterparts, umask 0")
        self.cli(*(source for source, _ in named), preexec=umask_zero)
        self.assert_like_sources(named, "brenvoxa-cli FILE..., umask 0")
        if ARGS.desktop:
            self.desktop_files(*(source for source, _ in desktop), preexec=umask_zero)
            self.assert_like_sources(desktop, "brenvoxa FILE..., umask 0")

    MEMBER_GROUP = 20001  # any group number will do: the unprivileged user is made a member

    # An unprivileged process may not give its file away, but may give it any group it is a
    # member of: the output must not land in another group with the source's group bits, where
    # members of that group could read what only the source's group could.
    def test_unprivileged_output_opens_to_no_other_group(self):
        """As an unprivileged member of the source's group: the output is in that group, or its
        group may not read it."""
        self.need_root()
        lay(self.tree, {"shared.txt": pattern(100, 1), "!shared.dat": pattern(100, 2)})
        os.chmod(self.tree, 0o777)
        pairs = []
        for name, mode in (("shared.txt", 0o640), ("!shared.dat", 0o660)):
            source = os.path.join(self.tree, name)
            os.chown(source, 0, self.MEMBER_GROUP)
            os.chmod(source, mode)
            pairs.append((source, os.path.join(self.tree, self.output_name(name))))

        def member():
            os.setgroups([self.MEMBER_GROUP])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        done = self.cli(*(source for source, _ in pairs), preexec=member, program=copied(ARGS.cli, self.work))
        self.assertEqual(done.returncode, 0, done.stdout)
        for source, output in pairs:
            with self.subTest(source=os.path.basename(source)):
                want, got = os.stat(source), os.stat(output)
                self.assertEqual(stat.S_IMODE(got.st_mode) & 0o007, stat.S_IMODE(want.st_mode) & 0o007)
                if got.st_gid != want.st_gid:
                    self.assertEqual(oct(stat.S_IMODE(got.st_mode) & 0o070), "0o0", f"readable by group {got.st_gid}")


    DAEMON = 1  # a second unprivileged user, named in the ACLs

    @staticmethod
    def readable_by(path, uid, groups):
        """True when a real process of user `uid`, in `groups` (the first its own), reads `path`."""
        def become():
            os.setgroups(groups)
            os.setgid(groups[0])
            os.setuid(uid)
        return subprocess.run(["cat", path], preexec_fn=become, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def setfacl(self, *arguments):
        if not shutil.which("setfacl"):
            self.skipTest("setfacl missing (Debian's acl)")
        if subprocess.run(["setfacl", *arguments], stderr=subprocess.PIPE).returncode != 0:
            self.skipTest("the file system holds no ACLs")

    def test_an_acl_protected_source_gets_no_readable_twin(self):
        """A source whose ACL shuts out its own group (the mode's group bits are then the mask)
        gives outputs that carry that ACL; a source without one gives outputs without one, also in
        a folder whose default ACL would give new files one."""
        self.need_root("to own files as other users and read as them")
        acl = "u::rw,g::---,u:daemon:r,m::r,o::---"
        guarded = {}
        for folder in ("named", "decode", "desktop"):
            source = os.path.join(self.tree, folder, "s.txt")
            lay(os.path.dirname(source), {"s.txt": b"the secret"})
            os.chown(source, 0, NOBODY)
            self.setfacl("--set", acl, source)
            guarded[folder] = (source, os.path.join(self.tree, folder, "!s.txt"))
        shared = os.path.join(self.tree, "shared")
        lay(shared, {"plain.txt": b"not for daemon"})
        os.chmod(os.path.join(shared, "plain.txt"), 0o640)
        self.setfacl("-d", "--set", "u::rwx,g::r-x,u:daemon:r,m::r-x,o::---", shared)
        self.cli(guarded["named"][0])
        self.cli("-d", os.path.dirname(guarded["decode"][0]))
        self.cli("-d", shared)
        if ARGS.desktop:
            self.desktop_files(guarded["desktop"][0])
        else:
            del guarded["desktop"]
        for how, (source, output) in guarded.items():
            with self.subTest(how=how):
                self.assertEqual(os.getxattr(output, "system.posix_acl_access"),
                                 os.getxattr(source, "system.posix_acl_access"))
                self.assertFalse(self.readable_by(output, NOBODY, [NOBODY]), "the owning group reads the output")
                self.assertTrue(self.readable_by(output, self.DAEMON, [self.DAEMON]), "the ACL was not carried")
        plain = os.path.join(shared, "!plain.txt")
        self.assertNotIn("system.posix_acl_access", os.listxattr(plain))
        self.assertEqual(oct(stat.S_IMODE(os.stat(plain).st_mode)), "0o640")
        self.assertFalse(self.readable_by(plain, self.DAEMON, [self.DAEMON]), "the folder's ACL opened the output")

    def test_mirror_folders_take_their_source_folders_acl_not_dirs(self):
        """Issue 31, 12: under --into, a mirror folder follows the rule of outputs: its source
        folder's access ACL, or none where it has none, and no default ACL, whatever DIR's default
        ACL would give; a user that DIR's default ACL names lists no mirror its source hides."""
        self.need_root("to list folders as other users")
        src = os.path.join(self.tree, "src")
        lay(src, {"hidden/a.txt": b"a", "shared/b.txt": b"b", "shared/deep/c.txt": b"c"})
        for folder in ("hidden", "shared", "shared/deep"):
            os.chmod(os.path.join(src, folder), 0o750)
        self.setfacl("--set", "u::rwx,g::r-x,u:daemon:r-x,m::r-x,o::---", os.path.join(src, "shared"))
        into = os.path.join(self.work, "into")
        os.mkdir(into)
        self.setfacl("-d", "--set", "u::rwx,g::rwx,u:nobody:rwx,m::rwx,o::---", into)
        done = self.cli("--into", into, "-d", src)
        self.assertEqual(done.returncode, 0, done.stdout[-500:])

        def lists(path, uid):
            return subprocess.run(["ls", path], preexec_fn=lambda: (os.setgroups([]), os.setgid(uid), os.setuid(uid)),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        for folder in ("hidden", "shared", "shared/deep"):
            with self.subTest(folder=folder):
                source, mirror = os.path.join(src, folder), os.path.join(into, "src", folder)
                self.assertEqual(oct(stat.S_IMODE(os.stat(mirror).st_mode)), "0o750")
                self.assertNotIn("system.posix_acl_default", os.listxattr(mirror))
                if "system.posix_acl_access" in os.listxattr(source):
                    self.assertEqual(os.getxattr(mirror, "system.posix_acl_access"),
                                     os.getxattr(source, "system.posix_acl_access"))
                    self.assertTrue(lists(mirror, self.DAEMON), "the source folder's ACL was not carried")
                else:
                    self.assertNotIn("system.posix_acl_access", os.listxattr(mirror))
                self.assertFalse(lists(mirror, NOBODY), "DIR's default ACL opened the mirror")


    def test_update_narrows_a_twin_to_what_its_source_allows(self):
        """Issue 31, 8: sources given another owner, another group or a private ACL after their
        twins were written: --check reports each twin as more open, --update narrows it in place
        (same node, same time), and as an unprivileged user, who may not narrow root's twin,
        writes it anew."""
        self.need_root("to own files as other users and read as them")
        lay(self.tree, {"owner.txt": b"owner", "group.txt": b"group", "acl.txt": b"the secret"})
        for name in ("owner.txt", "group.txt", "acl.txt"):
            os.chmod(os.path.join(self.tree, name), 0o640)
        self.cli("-d", self.tree)
        os.chown(os.path.join(self.tree, "owner.txt"), NOBODY, -1)
        os.chown(os.path.join(self.tree, "group.txt"), -1, self.MEMBER_GROUP)
        os.chown(os.path.join(self.tree, "acl.txt"), -1, NOBODY)
        os.chown(os.path.join(self.tree, "!acl.txt"), -1, NOBODY)  # the group reads it, as it read the source
        self.setfacl("--set", "u::rw,g::---,u:daemon:r,m::r,o::---", os.path.join(self.tree, "acl.txt"))
        twins = {name: os.path.join(self.tree, "!" + name) for name in ("owner.txt", "group.txt", "acl.txt")}
        was = {name: os.stat(twin) for name, twin in twins.items()}
        done = self.cli("--check", "-d", self.tree)
        self.assertEqual(done.returncode, 1)
        for name, twin in twins.items():
            self.assertIn(f"differs {self.tree}/{name} -> {twin}: is more open than its source", lines(done))
        done = self.cli("--update", "-d", self.tree)
        self.assertEqual(done.returncode, 0, done.stdout)
        for name, twin in twins.items():
            with self.subTest(twin=name):
                self.assertIn(f"up to date {self.tree}/{name} -> {twin}: access narrowed", lines(done))
                now, source = os.stat(twin), os.stat(os.path.join(self.tree, name))
                self.assertEqual((now.st_ino, now.st_mtime_ns), (was[name].st_ino, was[name].st_mtime_ns))
                self.assertEqual((now.st_uid, now.st_gid), (source.st_uid, source.st_gid))
        self.assertEqual(os.getxattr(twins["acl.txt"], "system.posix_acl_access"),
                         os.getxattr(os.path.join(self.tree, "acl.txt"), "system.posix_acl_access"))
        self.assertFalse(self.readable_by(twins["acl.txt"], NOBODY, [NOBODY]), "the owning group reads the twin")
        self.assertTrue(self.readable_by(twins["acl.txt"], self.DAEMON, [self.DAEMON]), "the ACL was not carried")
        self.assertEqual(self.cli("--check", "-d", self.tree).returncode, 0)

        # Unprivileged: root's twin of nobody's private source cannot be narrowed, only replaced.
        private = os.path.join(self.work, "private")
        lay(private, {"p.txt": b"private"})
        self.cli("-d", private)
        os.chmod(private, 0o777)
        os.chown(os.path.join(private, "p.txt"), NOBODY, NOBODY)
        os.chmod(os.path.join(private, "p.txt"), 0o600)
        done = self.cli("--check", "-d", private, unprivileged=True)
        self.assertIn(f"differs {private}/p.txt -> {private}/!p.txt: is more open than its source", lines(done))
        done = self.cli("--update", "-d", private, unprivileged=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        now = os.stat(os.path.join(private, "!p.txt"))
        self.assertEqual((now.st_uid, oct(stat.S_IMODE(now.st_mode))), (NOBODY, "0o600"))
        with open(os.path.join(private, "!p.txt"), "rb") as f:
            self.assertEqual(f.read(), negated(b"private"))


class ChainedNames(Case):
    """Issue 14, 4: when a file's output is another listed file's source, a parallel run gives the
    bytes of a run with one job."""

    RUNS = 50

    def layout(self):
        files = {}
        for folder in ("", "sub/", "sub/deeper/"):
            files.update({f"{folder}!!a.txt": pattern(700, 1), f"{folder}!a.txt": pattern(600, 2),
                          f"{folder}!!!!b.dat": pattern(900, 3), f"{folder}!!!b.dat": pattern(800, 4),
                          f"{folder}!!b.dat": pattern(300, 5), f"{folder}!b.dat": pattern(200, 6),
                          f"{folder}b.dat": b"the old end of the chain",
                          f"{folder}!!c.bmp": pattern(100_000, 7), f"{folder}!c.bmp": pattern(50, 8)})
            files.update({f"{folder}!x{i}.tga": pattern(2000, 100 + i) for i in range(30)})
        return files

    def encoded(self, jobs):
        remove_tree(self.tree)
        os.makedirs(self.tree)
        lay(self.tree, self.layout())
        self.cli("-e", "-j", str(jobs), self.tree)
        return snapshot(self.tree)

    def test_parallel_runs_give_the_bytes_of_one_job(self):
        expected = self.encoded(1)
        original = self.layout()
        for folder in ("", "sub/", "sub/deeper/"):  # one job: each output made from the one before, in order
            for end, start in (("a.txt", "!!a.txt"), ("b.dat", "!!!!b.dat"), ("c.bmp", "!!c.bmp")):
                self.assertEqual(expected[f"{folder}{end}".encode()][1], original[f"{folder}{start}"])
        for jobs in (2, 8):
            different = [attempt for attempt in range(self.RUNS) if self.encoded(jobs) != expected]
            self.assertEqual(different, [], f"-j {jobs}: runs whose bytes differ from -j 1")


class UnreadableFolders(Case):
    """Issue 14, 5: folders that cannot be listed are reported and fail the run; a tree deeper than
    the path limit is converted whole."""

    def test_unreadable_subfolders_are_reported(self):
        lay(self.tree, {"open/a.txt": pattern(10, 1), "closed/b.txt": pattern(10, 2),
                        "search_only/c.txt": pattern(10, 3), "closed_deeper/d/e.txt": pattern(10, 4)})
        self.make_unprivileged_tree()
        os.chmod(os.path.join(self.tree, "closed"), 0o000)
        os.chmod(os.path.join(self.tree, "closed_deeper/d"), 0o000)
        search_only = os.path.join(self.tree, "search_only")
        os.chown(search_only, 0, 0)
        os.chmod(search_only, 0o711)
        for mode in ("-d", "-e"):
            with self.subTest(mode=mode):
                done = self.cli(mode, self.tree, unprivileged=True)
                for folder in ("closed", "closed_deeper/d", "search_only"):
                    self.assertIn(f"skipped {self.tree}/{folder}: cannot be read: Permission denied", lines(done))
                self.assertEqual(done.returncode, 1, done.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.tree, "open/!a.txt")))

    def test_named_folder_that_cannot_be_listed_is_reported(self):
        self.need_root()
        lay(self.tree, {"a.txt": pattern(10, 5)})
        os.chmod(self.tree, 0o711)  # root's: the unprivileged user may pass, not list
        done = self.cli("-d", self.tree, unprivileged=True)
        self.assertIn(f"skipped {self.tree}: cannot be read: Permission denied", lines(done))
        self.assertEqual(done.returncode, 1)

    DEPTH = 2500  # 5,000 bytes of path below the tree: more than PATH_MAX (4,096)
    FEW_DESCRIPTORS = 256  # fewer than the levels: a walk holding every level open runs out

    @staticmethod
    def levels(root, depth):
        """Goes down the chain root/d/d/... of `depth` folders below root: yields each level's
        number and folder descriptor (valid until the next step)."""
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for level in range(depth + 1):
                yield level, fd
                if level < depth:
                    inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
                    os.close(fd)
                    fd = inner
        finally:
            os.close(fd)

    @staticmethod
    def content(level):
        return level.to_bytes(2, "little") + b"\x80\x01\xff level"

    def lay_deep_tree(self, root):
        """a.txt at every level of root/d/d/..., each holding its level's number."""
        os.mkdir(root)
        for level, fd in self.levels(root, self.DEPTH):
            source = os.open("a.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(source, self.content(level))
            os.close(source)
            if level < self.DEPTH:
                os.mkdir("d", dir_fd=fd)

    def assert_deep_tree_converted(self, root):
        for level, fd in self.levels(root, self.DEPTH):
            names = set(os.listdir(fd))
            self.assertEqual(names, {"a.txt", "!a.txt"} | ({"d"} if level < self.DEPTH else set()), f"level {level}")
            output = os.open("!a.txt", os.O_RDONLY, dir_fd=fd)
            try:
                self.assertEqual(os.read(output, 100), negated(self.content(level)), f"level {level}")
            finally:
                os.close(output)

    def test_tree_deeper_than_the_path_limit_is_converted_whole(self):
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.FEW_DESCRIPTORS, self.FEW_DESCRIPTORS))
        for jobs in ("1", "8"):
            with self.subTest(program="brenvoxa-cli", jobs=jobs):
                root = os.path.join(self.tree, f"cli{jobs}")
                self.lay_deep_tree(root)
                started = time.monotonic()
                done = self.cli("-d", "-j", jobs, root, preexec=few_descriptors, timeout=120)
                print(f"{self.id()}: brenvoxa-cli -j {jobs}, {self.DEPTH} levels: {time.monotonic() - started:.2f} s")
                self.assertEqual(done.returncode, 0, lines(done)[-3:])
                self.assert_deep_tree_converted(root)
        with self.subTest(program="brenvoxa"), self.desktop_on_xvfb() as desktop_run:
            root = os.path.join(self.tree, "desktop")
            self.lay_deep_tree(root)
            started = time.monotonic()
            desktop_run(root)
            print(f"{self.id()}: brenvoxa's folder run, {self.DEPTH} levels: {time.monotonic() - started:.2f} s")
            self.assert_deep_tree_converted(root)


class ShortReads(Case):
    """Issue 14, 6: a source that delivers less than its reported size gives no output."""

    CANDIDATES = ("/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/mm/transparent_hugepage/defrag",
                  "/sys/power/state", "/sys/kernel/profiling", "/sys/module/kernel/parameters/panic")

    @classmethod
    def short_file(cls):
        for path in cls.CANDIDATES:
            try:
                with open(path, "rb") as f:
                    if 0 < len(f.read()) < os.stat(path).st_size:
                        return path
            except OSError:
                pass
        return None

    def test_short_read_is_changed_during_the_run(self):
        short = self.short_file()
        if not short:
            self.skipTest("no /sys file here reports more than it delivers")
        link = os.path.join(self.tree, "kernel.txt")
        os.symlink(short, link)
        output = os.path.join(self.tree, "!kernel.txt")
        for how, command in (("FILE", [link]), ("-d", ["-d", self.tree])):
            with self.subTest(how=how):
                done = self.cli(*command)
                self.assertIn(f"skipped {link}: changed during the run", lines(done))
                self.assertEqual(done.returncode, 1)
                self.assertFalse(os.path.lexists(output))
        if ARGS.desktop:
            self.desktop_files(link)
            self.assertFalse(os.path.lexists(output))
        self.assertEqual(sorted(os.listdir(self.tree)), ["kernel.txt"])


class DryRun(Case):
    """Issue 14, 7: a dry run says what the real run does, with the same reasons, also where the
    user cannot write."""

    def assert_dry_run_as_real_run(self, command, *arguments, **how):
        """`command -n ARGUMENTS` and then `command ARGUMENTS` report the same lines (but "would
        convert" for "converted") and end with the same status; the dry run writes nothing."""
        before = snapshot(self.tree)
        dry = command("-n", *arguments, **how)
        self.assertEqual(snapshot(self.tree), before, "the dry run wrote")
        real = command(*arguments, **how)
        reports = [sorted(line.replace("would convert ", "converted ", 1) for line in lines(done)
                          if not line.startswith("summary")) for done in (dry, real)]
        self.assertEqual(reports[0], reports[1])
        self.assertEqual(dry.returncode, real.returncode)
        return reports[1]

    def test_same_report_as_the_real_run_for_an_unprivileged_user(self):
        long_name = "n" * 251 + ".txt"  # its output's name would be 256 bytes
        lay(self.tree, {"rw/a.txt": pattern(10, 1), "rw/secret.txt": pattern(10, 2), "rw/ro.txt": pattern(10, 3),
                        "rw/!ro.txt": b"read-only", "rw/dir.txt": pattern(10, 4), "rw/!dir.txt/x": b"",
                        f"rw/{long_name}": pattern(10, 5), "no_search/b.txt": pattern(10, 6),
                        "closed/c.txt": pattern(10, 7)})
        self.make_unprivileged_tree()
        lay(self.tree, {"roots/d.txt": pattern(10, 8), "roots/sub/e.dat": pattern(10, 9), "roots/!f.txt": b"f"})
        for path, mode in (("rw/secret.txt", 0o000), ("rw/!ro.txt", 0o444), ("no_search", 0o444), ("closed", 0o000)):
            os.chmod(os.path.join(self.tree, path), mode)
        report = self.assert_dry_run_as_real_run(self.cli, "-d", self.tree, unprivileged=True)
        expected = [f"converted {self.tree}/rw/a.txt -> {self.tree}/rw/!a.txt",
                    f"skipped {self.tree}/closed: cannot be read: Permission denied",
                    f"skipped {self.tree}/no_search/b.txt: cannot be read: Permission denied",
                    f"skipped {self.tree}/roots/d.txt: output {self.tree}/roots/!d.txt cannot be written: Permission denied",
                    f"skipped {self.tree}/roots/sub/e.dat: output {self.tree}/roots/sub/!e.dat cannot be written: "
                    "Permission denied",
                    f"skipped {self.tree}/rw/dir.txt: output {self.tree}/rw/!dir.txt is a folder",
                    f"skipped {self.tree}/rw/ro.txt: output {self.tree}/rw/!ro.txt is read-only: make it writable or "
                    "remove it to have it replaced",
                    f"skipped {self.tree}/rw/secret.txt: cannot be read: Permission denied",
                    f"skipped {self.tree}/rw/{long_name}: output name {self.tree}/rw/!{long_name} is too long for the "
                    "file system"]
        self.assertEqual(report, sorted(expected))
        named = self.assert_dry_run_as_real_run(self.cli, os.path.join(self.tree, "roots/!f.txt"), unprivileged=True)
        self.assertEqual(named, [f"skipped {self.tree}/roots/!f.txt: output {self.tree}/roots/f.txt cannot be written: "
                                 "Permission denied"])

    def test_same_report_as_the_real_run_in_a_sticky_folder(self):
        """In a 1777 folder (/tmp's rule) an unprivileged user may replace only outputs it owns."""
        self.need_root()
        sticky = os.path.join(self.tree, "sticky")
        lay(sticky, {"a.txt": pattern(10, 1), "!a.txt": b"daemon's", "b.txt": pattern(10, 2), "!b.txt": b"own"})
        os.chmod(sticky, 0o1777)
        for name, owner in (("a.txt", NOBODY), ("!a.txt", 1), ("b.txt", NOBODY), ("!b.txt", NOBODY)):
            os.chown(os.path.join(sticky, name), owner, owner)
        expected = [f"converted {sticky}/b.txt -> {sticky}/!b.txt",
                    f"skipped {sticky}/a.txt: output {sticky}/!a.txt cannot be written: Operation not permitted"]
        for arguments in (("-d", sticky), (os.path.join(sticky, "a.txt"), os.path.join(sticky, "b.txt"))):
            with self.subTest(arguments=arguments[0]):
                report = self.assert_dry_run_as_real_run(self.cli, *arguments, unprivileged=True)
                self.assertEqual(report, sorted(expected))
                self.assertEqual(snapshot(sticky)[b"!a.txt"], ("file", b"daemon's"))
                lay(sticky, {"!b.txt": b"own"})
                os.chown(os.path.join(sticky, "!b.txt"), NOBODY, NOBODY)

    # The dry run names the cause the real run meets: "Operation not permitted" for an immutable
    # folder, "Read-only file system" for a read-only mount, not "Permission denied" for all.
    def test_same_reason_as_the_real_run_where_root_cannot_write(self):
        self.need_root("to make a folder immutable and to mount")
        lay(self.tree, {"frozen/a.txt": pattern(10, 1), "mounted/b.txt": pattern(10, 2)})
        with self.subTest("an immutable folder"):
            frozen = os.path.join(self.tree, "frozen")
            if subprocess.run(["chattr", "+i", frozen], capture_output=True).returncode != 0:
                self.skipTest("the file system has no immutable folders")
            try:
                self.assert_dry_run_as_real_run(self.cli, "-d", frozen)
            finally:
                subprocess.run(["chattr", "-i", frozen])
        with self.subTest("a read-only mount"):
            if not shutil.which("unshare"):
                self.skipTest("unshare missing")
            mounted = os.path.join(self.tree, "mounted")
            read_only = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                         'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', mounted,
                         ARGS.cli, "--no-progress"]

            def on_read_only_mount(*arguments):
                done = run([*read_only, *arguments])
                if done.returncode not in (0, 1):
                    self.skipTest(f"no read-only mount here: {done.stderr[-300:]!r}")
                return done
            self.assert_dry_run_as_real_run(on_read_only_mount, "-d", mounted)


class CrashLeftovers(Case):
    """Issue 14, 10: a program killed in the middle of writing an output leaves no file behind
    where outputs are unnamed until they take their place."""

    def test_killed_mid_file_leaves_nothing(self):
        try:
            os.close(os.open(self.tree, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("this file system has no unnamed temporary files")
        source = os.path.join(self.tree, "big.dat")
        sparse(source, GIB, [(0, 1), (GIB - 1, 2)])
        runs = [("brenvoxa-cli", [ARGS.cli, "--no-progress", source], None, signal.SIGKILL),
                ("brenvoxa-cli", [ARGS.cli, "--no-progress", source], None, signal.SIGTERM)]
        if ARGS.desktop:
            runs += [("brenvoxa", [ARGS.desktop, source], desktop_environment(), sig)
                     for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGHUP)]
        for name, command, env, sig in runs:
            with self.subTest(program=name, signal=sig.name):
                process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    wait_for_output(process, self.tree, written=32 << 20)
                    process.send_signal(sig)
                    process.wait(timeout=60)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    process.stderr.close()
                left = sorted(os.listdir(self.tree))
                output = os.path.join(self.tree, "!big.dat")
                if sig != signal.SIGKILL and left == ["!big.dat", "big.dat"]:
                    # brenvoxa-cli lets the file under way finish on SIGTERM: then it is whole.
                    self.assertEqual(os.stat(output).st_size, GIB)
                    with open(output, "rb") as f:
                        self.assertEqual((f.read(1), f.seek(GIB - 1), f.read(1)), (b"\xff", GIB - 1, b"\xfe"))
                    left.remove("!big.dat")
                for name in set(os.listdir(self.tree)) - {"big.dat"}:  # the next run starts clean
                    os.unlink(os.path.join(self.tree, name))
                self.assertEqual(left, ["big.dat"])


    # The calls by which an output gets its name, and those around them.
    NAMING_CALLS = ("linkat", "renameat", "renameat2", "rename", "unlinkat", "fchmod", "fchown")

    # Where no file stands at the output's name, the unnamed output is linked under that name
    # directly: there is no moment at which a kill leaves a whole hidden copy (.brenvoxa-*.tmp).
    def test_killed_at_each_naming_call_leaves_nothing(self):
        """SIGKILL on entering each call (each time it is made) that names, renames or removes a
        file: the folder then holds the source and at most its whole output."""
        if not shutil.which("strace"):
            self.skipTest("strace missing")
        source = os.path.join(self.tree, "a.txt")
        output = os.path.join(self.tree, "!a.txt")
        content = pattern(300_000, 1)
        lay(self.tree, {"a.txt": content})
        programs = [("brenvoxa-cli", [ARGS.cli, "--no-progress", source], None)]
        if ARGS.desktop:
            programs.append(("brenvoxa", [ARGS.desktop, source], desktop_environment()))
        trace = os.path.join(self.work, "trace")
        calls = ",".join(self.NAMING_CALLS)
        for name, command, env in programs:
            strace = ["strace", "-f", "-qq", "-e", f"trace={calls}"]
            done = subprocess.run([*strace, "-o", trace, *command], env=env, capture_output=True, timeout=60)
            if done.returncode != 0:
                self.skipTest(f"strace cannot trace here: {done.stderr[-300:]!r}")
            os.unlink(output)
            with open(trace) as f:
                made = [line.split()[1].split("(")[0] for line in f if "(" in line]
            for call in sorted(set(made)):
                for time_made in range(1, made.count(call) + 1):
                    with self.subTest(program=name, killed_on=f"{call} #{time_made}"):
                        inject = f"inject={call}:signal=SIGKILL:when={time_made}"
                        subprocess.run([*strace, "-o", "/dev/null", "-e", inject, *command], env=env,
                                       capture_output=True, timeout=60)
                        left = sorted(os.listdir(self.tree))
                        if "!a.txt" in left:
                            with open(output, "rb") as f:
                                self.assertEqual(f.read(), negated(content))
                            left.remove("!a.txt")
                        for extra in set(os.listdir(self.tree)) - {"a.txt"}:  # the next run starts clean
                            os.unlink(os.path.join(self.tree, extra))
                        self.assertEqual(left, ["a.txt"])


    def test_killed_replacing_leaves_nothing_after_the_next_walk(self):
        """Where an output already stands, the new one is named for a moment before it replaces
        it. SIGKILL on entering each naming call of a run that replaces (a walk, and a named
        file): the old output or the whole new one is in place, and the next walk of the folder
        removes the hidden file the kill left; a dry run removes nothing."""
        if not shutil.which("strace"):
            self.skipTest("strace missing")
        try:
            os.close(os.open(self.tree, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("this file system has no unnamed temporary files")
        content, old = pattern(300_000, 2), b"old output"
        source, output = os.path.join(self.tree, "a.txt"), os.path.join(self.tree, "!a.txt")
        trace = os.path.join(self.work, "trace")
        calls = ",".join(self.NAMING_CALLS)
        strace = ["strace", "-f", "-qq", "-e", f"trace={calls}"]
        walk = [ARGS.cli, "--no-progress", "-q", "-d", self.tree]
        for how, command in (("-d", walk), ("FILE", [ARGS.cli, "--no-progress", source])):
            lay(self.tree, {"a.txt": content, "!a.txt": old})
            done = subprocess.run([*strace, "-o", trace, *command], capture_output=True, timeout=60)
            if done.returncode != 0:
                self.skipTest(f"strace cannot trace here: {done.stderr[-300:]!r}")
            with open(trace) as f:
                made = [line.split()[1].split("(")[0] for line in f if "(" in line]
            for call in sorted(set(made)):
                for time_made in range(1, made.count(call) + 1):
                    with self.subTest(how=how, killed_on=f"{call} #{time_made}"):
                        lay(self.tree, {"!a.txt": old})
                        inject = f"inject={call}:signal=SIGKILL:when={time_made}"
                        subprocess.run([*strace, "-o", "/dev/null", "-e", inject, *command], capture_output=True,
                                       timeout=60)
                        with open(output, "rb") as f:
                            self.assertIn(f.read(), (old, negated(content)))
                        left = sorted(os.listdir(self.tree))
                        self.assertEqual(run([*walk[:-1], "-n", self.tree]).returncode, 0)
                        self.assertEqual(sorted(os.listdir(self.tree)), left, "the dry run changed the folder")
                        self.assertEqual(self.cli("-q", "-d", self.tree).returncode, 0)
                        self.assertEqual(sorted(os.listdir(self.tree)), ["!a.txt", "a.txt"])

    def test_walk_removes_only_what_no_live_run_holds(self):
        """A hidden file a live run holds (locked, as the program holds its own) stays through a
        walk of its folder; one nobody holds goes; files that only look alike stay."""
        import fcntl
        lay(self.tree, {"a.txt": b"abc", ".brenvoxa-0000000a.tmp": b"dead", ".brenvoxa-0000000b.tmp": b"live",
                        ".brenvoxa-x.txt": b"mine", "sub/.brenvoxa-0000000c.tmp": b"dead too"})
        os.mkdir(os.path.join(self.tree, ".brenvoxa-0000000d.tmp"))
        held = os.open(os.path.join(self.tree, ".brenvoxa-0000000b.tmp"), os.O_RDONLY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.assertEqual(self.cli("-q", "-d", self.tree).returncode, 0)
        finally:
            os.close(held)
        self.assertEqual(sorted(os.listdir(self.tree)),
                         ["!.brenvoxa-x.txt", "!a.txt", ".brenvoxa-0000000b.tmp", ".brenvoxa-0000000d.tmp",
                          ".brenvoxa-x.txt", "a.txt", "sub"])
        self.assertEqual(os.listdir(os.path.join(self.tree, "sub")), [])


class TwinRaces(Case):
    """Issue 31, 5: --clean against a racer that swaps a user's edit and the exact twin, in one
    step (RENAME_EXCHANGE), as fast as it can: the edit is never removed."""

    RUNS = 2000
    PAUSE = 0.0001  # seconds between swaps
    EDIT = b"the user's edit"

    def test_clean_never_removes_a_file_swapped_in_before_the_removal(self):
        folder = os.path.join(self.tree, "t")
        lay(folder, {"a.txt": b"abc", "!a.txt": negated(b"abc"), "edit.keep": self.EDIT})
        twin, edit = os.path.join(folder, "!a.txt"), os.path.join(folder, "edit.keep")
        if not exchange(twin, edit):
            self.skipTest("no RENAME_EXCHANGE here")
        racing, stop = threading.Event(), threading.Event()
        swapping = threading.Lock()  # held for each swap, so that a pause waits for the last one
        swaps = [0]

        def racer():
            while not stop.is_set():
                if not racing.wait(0.1):
                    continue
                with swapping:
                    if not racing.is_set():
                        continue
                    try:
                        exchange(twin, edit)
                        swaps[0] += 1
                    except OSError:
                        pass  # the twin was removed: nothing to swap until the next run
                time.sleep(self.PAUSE)  # so that most comparisons see one file from start to end
        thread = threading.Thread(target=racer, daemon=True)
        thread.start()
        removed = 0
        try:
            for number in range(self.RUNS):
                racing.set()
                done = self.cli("--clean", "-d", folder)
                with swapping:  # the racer's last swap is over
                    racing.clear()
                held = {name: data for name, data in
                        ((name, open(os.path.join(folder, name), "rb").read()) for name in os.listdir(folder))}
                # Where each file stands and what the run said of it, should one ever be lost.
                seen = f"{dict(sorted(held.items()))}, after {done.stdout.decode(errors='replace')!r}"
                self.assertIn(self.EDIT, held.values(), f"run {number}: the edit is gone: {seen}")
                self.assertEqual(sorted(held), sorted(set(held) & {"a.txt", "!a.txt", "edit.keep"}),
                                 f"run {number}: something was left beside the twin: {seen}")
                free = twin if "!a.txt" not in held else edit if "edit.keep" not in held else None
                if free:  # removed, as it was exact: laid again
                    removed += 1
                    lay(folder, {os.path.basename(free): negated(b"abc")})
        finally:
            stop.set()
            racing.set()
            thread.join()
        print(f"{self.id()}: {self.RUNS} runs, {swaps[0]} swaps, {removed} exact twins removed")
        self.assertGreater(removed, 0)


class FolderFlags(Case):
    """Issue 31, 14: an append-only folder (chattr +a) on an ext4 image, where a file can be
    added but never renamed or removed: every run refuses to replace its twins with the reason, and
    none leaves a temporary file there for good."""

    @contextlib.contextmanager
    def ext4_folder(self):
        self.need_root("to mount an ext4 image and set a folder's flags")
        for tool in ("mkfs.ext4", "mount", "umount", "chattr"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} missing")
        image, mounted = os.path.join(self.work, "ext4.img"), os.path.join(self.work, "ext4")
        os.makedirs(mounted)
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        if subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True).returncode != 0:
            self.skipTest("mkfs.ext4 failed")
        done = subprocess.run(["mount", "-o", "loop", image, mounted], capture_output=True)
        if done.returncode != 0:
            self.skipTest(f"no loop mount here: {done.stderr[-200:]!r}")
        try:
            yield mounted
        finally:
            subprocess.run(["umount", "-l", mounted])

    def test_an_append_only_folder_collects_no_temporary_files(self):
        with self.ext4_folder() as root:
            folder = os.path.join(root, "a")
            lay(folder, {"a.txt": pattern(100_000, 1), "b.txt": pattern(10, 2)})
            self.cli("-d", folder)
            lay(folder, {"a.txt": pattern(100_000, 3)})  # edited since: its twin is to be replaced
            old_twin = open(os.path.join(folder, "!a.txt"), "rb").read()
            subprocess.run(["chattr", "+a", folder], check=True)
            try:
                source = os.path.join(folder, "a.txt")
                for args in (["-d", folder], ["--update", "-d", folder], ["-n", "-d", folder], [source]) * 3:
                    with self.subTest(args=args[:-1]):
                        done = self.cli(*args)
                        self.assertEqual(done.returncode, 1)
                        self.assertIn(f"skipped {source}: output {folder}/!a.txt cannot be replaced: "
                                      "its folder is append-only", lines(done))
                done = self.cli("--clean", "-d", folder)  # the exact twin of b.txt cannot go either
                self.assertEqual(done.returncode, 1)
                lay(folder, {"c.txt": b"new"})  # a new twin is only added: that works
                self.assertIn(f"converted {folder}/c.txt -> {folder}/!c.txt", lines(self.cli("-d", folder)))
                self.assertEqual(sorted(os.listdir(folder)), ["!a.txt", "!b.txt", "!c.txt", "a.txt", "b.txt", "c.txt"])
                self.assertEqual(open(os.path.join(folder, "!a.txt"), "rb").read(), old_twin)
            finally:
                subprocess.run(["chattr", "-a", folder])


class LargeFiles(Case):
    """Issue 14, 11 and issue 13: a file over 2 GiB and over 4 GiB (sparse, with bytes at the
    edges) converts, and its output is the exact negation."""

    SIZE = 5 * GIB
    MARKS = [(0, 0x01), (2 * GIB - 1, 0x80), (4 * GIB + 7, 0xFF), (5 * GIB - 1, 0x7F)]

    def test_five_gib_file_converts_exactly(self):
        source = os.path.join(self.tree, "huge.dat")
        output = os.path.join(self.tree, "!huge.dat")
        sparse(source, self.SIZE, self.MARKS)
        done = self.cli(source, timeout=600)
        self.assertNotIn(b"too large", done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(os.stat(output).st_size, self.SIZE)
        chunk = 8 << 20
        zeros = bytes(chunk)  # the holes, whose negation is themselves
        with open(source, "rb") as s, open(output, "rb") as o:
            for offset in range(0, self.SIZE, chunk):
                piece, out = s.read(chunk), o.read(chunk)
                if out != (piece if piece == zeros else negated(piece)):
                    self.fail(f"the output differs within {chunk} bytes from offset {offset}")
            for offset, value in self.MARKS:
                o.seek(offset)
                self.assertEqual(o.read(1), bytes([256 - value]))


GROUPS = {"outside_the_tree": OutsideTheTree, "permissions": Permissions, "chained_names": ChainedNames,
          "unreadable_folders": UnreadableFolders, "short_reads": ShortReads, "dry_run": DryRun,
          "crash_leftovers": CrashLeftovers, "large_files": LargeFiles, "twin_races": TwinRaces,
          "folder_flags": FolderFlags}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--cli", required=True)
    parser.add_argument("--desktop")
    parser.add_argument("--sanitized", action="store_true",
                        help="the programs are built with sanitizers (taken as the other suites take it; no case differs)")
    ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    return SKIP if len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
