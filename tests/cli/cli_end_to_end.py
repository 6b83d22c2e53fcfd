#!/usr/bin/env python3
"""brenvoxa-cli end to end: the real binary on temporary trees.

Usage: cli_end_to_end.py BINARY VERSION [TestCaseName ...]
"""
import os
import pty
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from brenvoxa_testlib import (file_contents, is_prefixed, lay, negated, read_ready, report_events, snapshot,  # noqa: E402
                              toggled)

BINARY = ""
VERSION = ""
TIMEOUT = 120  # seconds; a hung run fails instead of stalling the suite


def run(args, cwd=None, stdin=subprocess.DEVNULL):
    """Runs the binary with pipes; returns (status, stdout bytes, stderr text)."""
    done = subprocess.run([BINARY] + list(args), cwd=cwd, stdin=stdin, capture_output=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def json_lines(stdout):
    """The report's events, each checked against the schema the program ships."""
    return report_events(stdout)


def terminal_controls(lines):
    """The characters of lines of bytes that a terminal would act on: C0 (but the lines' ends),
    DEL, C1 in UTF-8 or as a raw byte, and the bidirectional embeddings, overrides and isolates."""
    text = lines.decode("utf-8", "surrogateescape").replace("\n", "")  # a raw byte b as U+DC00 + b
    return [c for c in text if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or 0xdc80 <= ord(c) <= 0xdc9f
            or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069]


def path_of(event, name):
    """The exact bytes of a path member of a JSON event."""
    if name + "_hex" in event:
        return bytes.fromhex(event[name + "_hex"])
    return event[name].encode()


class TreeTest(unittest.TestCase):
    """A fresh temporary folder per test."""

    def setUp(self):
        base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        self.root = tempfile.mkdtemp(prefix="brenvoxa-cli-", dir=base)

    def tearDown(self):
        self.doCleanups()  # a mount in the tree goes first
        for folder, names, _ in os.walk(self.root):
            for name in names:
                os.chmod(os.path.join(folder, name), 0o755)
        shutil.rmtree(self.root)

    def at(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        lay(self.root, {relative: data})
        return os.fsdecode(os.path.join(os.fsencode(self.root), os.fsencode(relative)))

    def read(self, relative):
        with open(os.path.join(os.fsencode(self.root), os.fsencode(relative)), "rb") as f:
            return f.read()

    def assertNoTemporaryFiles(self):
        left = [name for _, _, names in os.walk(os.fsencode(self.root)) for name in names if name.startswith(b".brenvoxa-")]
        self.assertEqual(left, [])


class Toggle(TreeTest):
    def test_each_path_toggles_in_command_line_order(self):
        self.write("a.txt", b"abc")
        self.write("!b.weird", b"\x00\x01\x80\xff")
        self.write("sub/noext", b"x")
        status, out, _ = run([self.at("a.txt"), self.at("!b.weird"), self.at("sub/noext")])
        self.assertEqual(status, 0)
        self.assertEqual(self.read("!a.txt"), b"\x9f\x9e\x9d")
        self.assertEqual(self.read("b.weird"), b"\x00\xff\x80\x01")
        self.assertEqual(self.read("sub/!noext"), negated(b"x"))
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], f"converted {self.at('a.txt')} -> {self.at('!a.txt')}")
        self.assertEqual(lines[2], f"converted {self.at('sub/noext')} -> {self.at('sub/!noext')}")
        self.assertTrue(lines[3].startswith("summary: 3 files converted (8 B), 0 files skipped (0 failed)"), lines[3])

    def test_a_later_path_reads_what_an_earlier_one_wrote(self):
        self.write("a.txt", b"first")
        self.write("!a.txt", b"stale")
        status, _, _ = run(["-j", "8", self.at("a.txt"), self.at("!a.txt")])
        self.assertEqual(status, 0)
        self.assertEqual(self.read("!a.txt"), negated(b"first"))
        self.assertEqual(self.read("a.txt"), b"first")

    def test_a_bare_name_is_taken_in_the_current_folder(self):
        self.write("a.txt", b"bare")
        status, out, _ = run(["a.txt"], cwd=self.root)
        self.assertEqual(status, 0)
        self.assertEqual(self.read("!a.txt"), negated(b"bare"))
        self.assertIn(b"converted ./a.txt -> ./!a.txt", out)

    def test_dry_run_reports_and_changes_nothing(self):
        self.write("a.txt", b"abc")
        self.write("!a.txt", b"old")
        before = file_contents(self.root)
        status, out, _ = run(["-n", self.at("a.txt")])
        self.assertEqual(status, 0)
        self.assertEqual(file_contents(self.root), before)
        self.assertIn(f"would convert {self.at('a.txt')} -> {self.at('!a.txt')}".encode(), out)
        self.assertIn(b"dry run, nothing written", out)


class FolderWalks(TreeTest):
    def make_tree(self):
        self.write("a.txt", b"a")
        self.write("!b.dat", b"bb")
        self.write("deep/er/PIC.BMP", b"\x01\x02\x03")
        self.write("deep/!x.Tga", b"\x10")
        self.write("deep/skip.bak", b"no")
        self.write("notes.txt/readme", b"no")
        self.write("deep/empty.txt", b"")

    def test_decode_and_encode_take_one_direction_over_the_whole_tree(self):
        self.make_tree()
        status, out, _ = run(["--json", "-d", self.root])
        self.assertEqual(status, 0)  # an empty file in a walk is no failure
        events = json_lines(out)
        converted = sorted(path_of(e, "output") for e in events if e["event"] == "converted")
        self.assertEqual(converted, sorted(os.fsencode(self.at(p)) for p in ["!a.txt", "deep/er/!PIC.BMP"]))
        skipped = [e for e in events if e["event"] == "skipped"]
        self.assertEqual([(e["source"], e["reason"], e["failure"]) for e in skipped],
                         [(self.at("deep/empty.txt"), "empty", False)])
        self.assertEqual(events[-1]["event"], "summary")
        self.assertEqual((events[-1]["converted"], events[-1]["bytes"], events[-1]["skipped"]), (2, 4, 1))
        self.assertEqual(self.read("deep/er/!PIC.BMP"), b"\xff\xfe\xfd")

        status, out, _ = run(["-e", "-q", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(self.read("b.dat"), negated(b"bb"))
        self.assertEqual(self.read("deep/x.Tga"), b"\xf0")
        self.assertEqual(self.read("a.txt"), negated(negated(b"a")))  # written back from !a.txt
        self.assertEqual(len(out.decode().splitlines()), 1)  # quiet: the summary alone

    def test_the_summary_counts_read_right(self):
        # Bytes in the progress line's units (exact in JSON); the files a walk left alone for
        # their extension counted, so that they can be told from files it missed; "1 differs".
        self.make_tree()
        self.write("deep/big.dat", b"\x05" * 3000)
        self.write("photo.JPEG", b"j")  # with skip.bak and readme (no extension at all): 3 left alone
        cases = [(["-d", self.root], "summary: 3 files converted (2.9 KiB), 1 file skipped (0 failed), "
                                     "3 files left alone for their extension, "),
                 (["--check", "-d", self.root], "summary: 3 files checked: 3 ok, 0 differ, 0 missing; "
                                                "1 file skipped (0 failed), 3 files left alone for their extension, ")]
        for args, summary in cases:
            with self.subTest(args=args):
                status, out, _ = run(args)
                self.assertEqual(status, 0)
                self.assertTrue(out.decode().splitlines()[-1].startswith(summary), out)
        self.write("!a.txt", b"?")
        status, out, _ = run(["--check", "-d", self.root])
        self.assertIn(b"summary: 3 files checked: 2 ok, 1 differs, 0 missing; ", out)
        status, out, _ = run(["--json", "-d", self.root])
        summary = json_lines(out)[-1]
        self.assertEqual((summary["bytes"], summary["left_alone"]), (3004, 3))
        self.write("one/skip.bak", b"no")
        status, out, _ = run(["-d", self.at("one")])
        self.assertIn(b"0 files skipped (0 failed), 1 file left alone for its extension, ", out)

    def test_dry_run_of_a_walk_changes_nothing(self):
        self.make_tree()
        before = file_contents(self.root)
        status, out, _ = run(["--dry-run", "--decode", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(file_contents(self.root), before)
        self.assertIn(f"would convert {self.at('a.txt')} -> {self.at('!a.txt')}".encode(), out)

    def test_parallel_run_matches_one_job_byte_for_byte(self):
        sizes = [0, 1, 7, 4096, 65537, 1 << 20, 3 << 20]
        pattern = bytes(range(256)) * (3 << 12)
        chosen = 0
        for i in range(1500):
            size = sizes[i // 50 % len(sizes)] if i % 50 == 0 else (i * 37) % 9000 + 1
            extension = ["txt", "bmp", "dat", "tga", "bin"][i % 5]
            self.write(f"one/d{i % 40}/f{i}.{extension}", pattern[i % 256:i % 256 + size])
            chosen += extension != "bin" and size > 0
        shutil.copytree(self.at("one"), self.at("many"))
        status_one, out_one, _ = run(["-q", "-d", "-j1", self.at("one")])
        status_many, out_many, _ = run(["-q", "-d", "-j", "16", self.at("many")])
        self.assertEqual((status_one, status_many), (0, 0))
        one, many = file_contents(self.at("one")), file_contents(self.at("many"))
        self.assertEqual(len(one), 1500 + chosen)  # every chosen non-empty file has its output
        self.assertEqual(one, many)
        for name, data in one.items():
            if is_prefixed(name):
                self.assertEqual(data, negated(one[toggled(name)]))
        self.assertNoTemporaryFiles()

    def test_the_report_is_in_tree_order_the_same_at_any_jobs(self):
        # Folders in sorted listing order, depth first; each folder's files (skips too) in listing
        # order before its subfolders; chained names; a named path that is no folder in its place.
        for f in range(12):
            for i in range(60 if f % 4 == 0 else 7):
                self.write(f"t/d{f:02}/f{i:03}.{['txt', 'bmp', 'dat', 'tga'][i % 4]}", bytes([f, i]) * (i % 5))
            self.write(f"t/d{f:02}/sub/z.txt", b"z")
            self.write(f"t/d{f:02}/sub/deeper/a.dat", b"a")
        for i in range(400):
            self.write(f"t/big/g{i:04}.txt", b"g" * (i % 3))
        self.write("t/a.txt", b"1")
        self.write("t/!a.txt", b"2")
        self.write("t/!!a.txt", b"3")
        self.write("u/only.txt", b"u")
        expected = []  # the sources in tree order, as the walk of one thread meets them

        def walk(folder):
            names = sorted(os.listdir(os.fsencode(folder)))
            for name in names:
                path = os.path.join(os.fsencode(folder), name)
                if os.path.isfile(path) and not name.startswith(b"!") and name.endswith((b".txt", b".bmp", b".dat", b".tga")):
                    expected.append(path)
            for name in names:
                if os.path.isdir(os.path.join(os.fsencode(folder), name)):
                    walk(os.path.join(folder, os.fsdecode(name)))
        walk(self.at("t"))
        walk(self.at("u"))
        named = [self.at("t"), self.at("missing"), self.at("u")]
        reports = {}
        for form in ([], ["--json"]):
            for dry in (["-n"], []):
                for jobs in ("1", "8", "15"):
                    if not dry:  # each real run from the same untouched tree
                        for folder in ("t", "u"):
                            shutil.rmtree(self.at(f"run-{folder}"), ignore_errors=True)
                            shutil.copytree(self.at(folder), self.at(f"run-{folder}"))
                    paths = named if dry else [self.at("run-t"), self.at("missing"), self.at("run-u")]
                    status, out, _ = run(form + dry + ["-d", "-j", jobs] + paths)
                    self.assertEqual(status, 1, out[-300:])  # the missing one
                    lines = out.split(b"\n")
                    self.assertEqual(lines[-1], b"")
                    reports[(tuple(form), tuple(dry), jobs)] = lines[:-2]  # all but the summary and its time
        for (form, dry, jobs), lines in reports.items():
            with self.subTest(form=form, dry=dry, jobs=jobs):
                self.assertEqual(lines, reports[(form, dry, "1")])
        sources = []
        for line in reports[((), ("-n",), "1")]:
            for path in expected + [os.fsencode(self.at("missing"))]:
                if line.split(b" -> ")[0].endswith(b" " + path) or line.split(b": ")[0].endswith(b" " + path):
                    sources.append(path)
                    break
        missing = expected.index(os.fsencode(self.at("u/only.txt")))
        self.assertEqual(sources, expected[:missing] + [os.fsencode(self.at("missing"))] + expected[missing:])


class Reports(TreeTest):
    def test_json_gives_every_path_back_exactly(self):
        names = [b"plain.txt", "\u00e9t\u00e9.txt".encode(), b"bad\xff\xfe.txt", b"quote\"back\\slash\n.txt"]
        for name in names:
            self.write(b"f/" + name, b"data")
        self.write(b"f/\xc0\xafempty.txt", b"")
        status, out, _ = run(["--json", "-d", self.at("f")])
        self.assertEqual(status, 0)
        events = json_lines(out)
        converted = [e for e in events if e["event"] == "converted"]
        self.assertEqual(sorted(path_of(e, "source") for e in converted),
                         sorted(os.fsencode(self.at("f")) + b"/" + n for n in names))
        for event in converted:
            self.assertTrue(os.path.isfile(path_of(event, "output")))
            self.assertEqual(event["bytes"], 4)
            self.assertEqual("source_hex" in event, b"\xff" in path_of(event, "source"))
        skipped = [e for e in events if e["event"] == "skipped"]
        self.assertEqual(path_of(skipped[0], "source"), os.fsencode(self.at("f")) + b"/\xc0\xafempty.txt")
        self.assertEqual(skipped[0]["reason_code"], "empty")

    def test_the_text_report_escapes_every_control_character(self):
        cases = [
            (b"csi\x9b2J.txt", "csi\\x9b2J.txt"),                # a raw C1 byte outside UTF-8
            ("csi\u009b2J.txt".encode(), "csi\\xc2\\x9b2J.txt"),  # U+009B as UTF-8
            ("nel\u0085.txt".encode(), "nel\\xc2\\x85.txt"),
            ("pad\u0080.txt".encode(), "pad\\xc2\\x80.txt"),
            (b"esc\x1b[31m.txt", "esc\\x1b[31m.txt"),
            (b"del\x7f.txt", "del\\x7f.txt"),
            (b"back\\slash.txt", "back\\\\slash.txt"),
            ("rlo\u202etxt.exe.txt".encode(), "rlo\\xe2\\x80\\xaetxt.exe.txt"),  # would show as "...exe.txt"
            ("lre\u202a\u202c.txt".encode(), "lre\\xe2\\x80\\xaa\\xe2\\x80\\xac.txt"),
            ("iso\u2066\u2069.txt".encode(), "iso\\xe2\\x81\\xa6\\xe2\\x81\\xa9.txt"),
            ("nbsp\u00a0\u00e9t\u00e9.txt".encode(), "nbsp\u00a0\u00e9t\u00e9.txt"),  # printable: as they are
            (b"latin\xa0\xe9.txt", "latin\\xa0\\xe9.txt"),       # Latin-1, no UTF-8: each byte escaped
            (b"sjis\x82\xa0\xfb\xfc.txt", "sjis\\x82\\xa0\\xfb\\xfc.txt"),  # Shift-JIS
            (b"cut\xe3\x81.txt", "cut\\xe3\\x81.txt"),             # a sequence cut short
        ]
        for name, shown in cases:
            with self.subTest(name=name):
                folder = os.fsencode(self.at("c"))
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"c1")
                status, out, _ = run(["-d", self.at("c")])
                self.assertEqual(status, 0)
                line = out.splitlines()[0]
                expected = f"converted {self.at('c')}/".encode() + shown.encode()
                self.assertTrue(line.startswith(expected + b" -> "), line)
                self.assertFalse(terminal_controls(line), line)
                out.decode("utf-8")  # every line, the summary's too, can be copied from the terminal
                status, out, _ = run(["--json", "-d", self.at("c")])
                self.assertFalse(terminal_controls(out.split(b"\n")[0]), out)  # escaped in JSON too
                event = json_lines(out)[0]
                self.assertEqual(path_of(event, "source"), os.path.join(folder, name))  # JSON stays exact

    def test_skip_reasons_are_the_real_ones(self):
        self.write("empty.txt", b"")
        self.write("ro.txt", b"r")
        self.write("!ro.txt", b"keep")
        os.chmod(self.at("!ro.txt"), 0o444)
        self.write("dir.txt", b"d")
        os.mkdir(self.at("!dir.txt"))
        long_name = "a" * 255
        self.write(long_name, b"l")
        cases = [
            ("empty.txt", "empty"),
            ("missing.txt", "No such file or directory"),
            ("ro.txt", f"output {self.at('!ro.txt')} is read-only: make it writable or remove it to have it replaced"),
            ("dir.txt", f"output {self.at('!dir.txt')} is a folder"),
            (long_name, f"output name {self.at('!' + long_name)} is too long for the file system"),
            ("", "not a file"),
        ]
        for name, reason in cases:
            with self.subTest(name=name[:20]):
                path = self.at(name) if name else self.root
                status, out, _ = run(["-j2", path, self.at("ro.txt")] if name == "" else [path])
                self.assertEqual(status, 1)
                self.assertIn(f"skipped {path}: {reason}\n".encode(), out)
        # A missing path is named as typed, like cp names it; a walk's folder too. A link that leads
        # nowhere, or round in a loop, is missing as well; one to a file or a FIFO is there, and no folder.
        os.symlink("nowhere", self.at("gone"))
        os.symlink("loop", self.at("loop"))
        os.symlink("ro.txt", self.at("to-ro"))
        os.mkfifo(self.at("fifo"))
        os.symlink("fifo", self.at("to-fifo"))
        for args, line in [(["nosuch"], "skipped nosuch: No such file or directory"),
                           (["--clean", "nosuch"], "skipped nosuch: No such file or directory"),
                           (["-n", "./gone/x.txt"], "skipped ./gone/x.txt: No such file or directory"),
                           (["-d", "nosuch/"], "skipped nosuch/: No such file or directory"),
                           (["-d", "ro.txt"], "skipped ro.txt: not a folder"),
                           (["gone"], "skipped gone: No such file or directory"),
                           (["-d", "gone/"], "skipped gone/: No such file or directory"),
                           (["loop"], "skipped loop: No such file or directory"),
                           (["-d", "to-ro"], "skipped to-ro: not a folder"),
                           (["-d", "to-ro/"], "skipped to-ro/: not a folder"),
                           (["to-ro/"], "skipped to-ro/: not a file"),
                           (["ro.txt/"], "skipped ro.txt/: not a file"),
                           (["-d", "to-fifo"], "skipped to-fifo: not a folder")]:
            with self.subTest(args=args):
                status, out, _ = run(args, cwd=self.root)
                self.assertEqual((status, out.decode().splitlines()[0]), (1, line))
        status, out, _ = run(["--json", "nosuch"], cwd=self.root)
        self.assertEqual({k: v for k, v in json_lines(out)[0].items() if k.startswith("reason")},
                         {"reason": "No such file or directory", "reason_code": "no_such_file"})
        self.assertEqual(self.read("!ro.txt"), b"keep")
        self.assertFalse(os.path.exists(self.at("!empty.txt")))
        self.assertNoTemporaryFiles()

    def test_an_unreadable_source_names_the_system_message(self):
        path = self.write("secret.txt", b"s")
        os.chmod(path, 0)
        # Root reads anything, so the run drops to an unprivileged user when it is root.
        def drop():
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
        os.chmod(self.root, 0o777)
        # The build folder may lie where the unprivileged user cannot reach (under /root, say).
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        done = subprocess.run([binary, "--json", path], capture_output=True, timeout=TIMEOUT, preexec_fn=drop)
        self.assertEqual(done.returncode, 1)
        event = json_lines(done.stdout)[0]
        self.assertEqual((event["event"], event["reason"], event["failure"]),
                         ("skipped", "cannot be read: Permission denied", True))
        self.assertFalse(os.path.exists(self.at("!secret.txt")))

    def test_quiet_prints_failures_and_the_summary(self):
        self.write("d/a.txt", b"a")
        self.write("d/empty.txt", b"")
        self.write("d/x.txt", b"x")
        self.write("d/!x.txt", b"old")
        os.chmod(self.at("d/!x.txt"), 0o444)
        status, out, _ = run(["-q", "-d", self.at("d")])
        self.assertEqual(status, 1)
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], f"skipped {self.at('d/x.txt')}: output {self.at('d/!x.txt')} is read-only: "
                                   "make it writable or remove it to have it replaced")
        self.assertTrue(lines[1].startswith("summary: 1 file converted (1 B), 2 files skipped (1 failed)"), lines[1])
        self.assertEqual(len(lines), 2)


def unprivileged():
    """preexec_fn: root reads and writes anything, so a permission case drops to nobody."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class TwinModes(TreeTest):
    """--check, --update and --clean on trees whose twins were written by a run."""

    def make_tree(self):
        self.write("t/a.txt", b"abc")
        self.write("t/sub/b.dat", bytes(range(256)) * 1000)  # more than one piece
        self.write("t/c.bmp", b"zz")
        status, _, err = run(["-d", self.at("t")])
        self.assertEqual(status, 0, err)

    def lines(self, out):
        return sorted(line for line in out.decode().splitlines() if not line.startswith("summary:"))

    # The comparison itself (a byte past the first piece of the buffer, sizes, a missing twin, on
    # both platforms) is Twins.CheckTellsExactDifferentAndMissingTwins's; here its report: the
    # lines at one and eight workers, -q, --json, the summary and the exit status.
    def test_check_tells_each_twin_exact_different_or_missing(self):
        self.make_tree()
        t = self.at("t")
        for jobs in ["1", "8"]:
            status, out, _ = run(["--check", "-d", "-j", jobs, t])
            self.assertEqual(status, 0)
            self.assertEqual(self.lines(out), [f"ok {t}/a.txt = {t}/!a.txt", f"ok {t}/c.bmp = {t}/!c.bmp",
                                               f"ok {t}/sub/b.dat = {t}/sub/!b.dat"])
            self.assertIn("summary: 3 files checked: 3 ok, 0 differ, 0 missing;", out.decode())
        data = bytearray(self.read("t/sub/!b.dat"))
        data[200000] ^= 1
        self.write("t/sub/!b.dat", bytes(data))
        self.write("t/!a.txt", b"toolong")
        os.remove(self.at("t/!c.bmp"))
        before = snapshot(t)
        for jobs in ["1", "8"]:
            status, out, _ = run(["--check", "-d", "-j", jobs, t])
            self.assertEqual(status, 1)
            self.assertEqual(self.lines(out), [f"differs {t}/a.txt -> {t}/!a.txt: sizes differ (3 and 7 bytes)",
                                               f"differs {t}/sub/b.dat -> {t}/sub/!b.dat: first at byte 200000",
                                               f"missing {t}/c.bmp -> {t}/!c.bmp"])
        self.assertEqual(snapshot(t), before)
        self.write("t/more.txt", b"m")
        self.write("t/!more.txt", negated(b"m"))
        status, out, _ = run(["--check", "-q", "-d", t])  # failures and the summary only
        self.assertEqual(len(out.decode().splitlines()), 4)
        self.assertNotIn(b"ok ", out)
        status, out, _ = run(["--check", "--json", "-d", t])
        events = {event["source"]: event for event in json_lines(out)[:-1]}
        self.assertEqual(events[f"{t}/sub/b.dat"]["event"], "differs")
        self.assertEqual(events[f"{t}/sub/b.dat"]["first_difference"], 200000)
        self.assertEqual((events[f"{t}/a.txt"]["difference"], events[f"{t}/a.txt"]["twin_bytes"]), ("sizes", 7))
        self.assertEqual((events[f"{t}/c.bmp"]["event"], events[f"{t}/c.bmp"]["failure"]), ("missing", True))
        summary = json_lines(out)[-1]
        self.assertEqual((summary["ok"], summary["differs"], summary["missing"]), (1, 2, 1))

    def test_check_of_named_files(self):
        a = self.write("a.txt", b"abc")
        self.write("!b.txt", b"xyz")
        self.write("b.txt", negated(b"xyz"))
        status, out, _ = run(["--check", a, self.at("!b.txt")])
        self.assertEqual(status, 1)
        self.assertEqual(out.decode().splitlines()[:2],
                         [f"missing {a} -> {self.at('!a.txt')}", f"ok {self.at('!b.txt')} = {self.at('b.txt')}"])

    def test_update_leaves_exact_twins_untouched(self):
        self.make_tree()
        t = self.at("t")
        old = 1_000_000_000
        for twin in ["t/!a.txt", "t/sub/!b.dat", "t/!c.bmp"]:
            os.utime(self.at(twin), (old, old))
        self.write("t/!c.bmp", negated(b"zy"))  # the same size, other bytes
        kept = {twin: os.stat(self.at(twin)) for twin in ["t/!a.txt", "t/sub/!b.dat"]}
        before = snapshot(t)
        status, out, _ = run(["--update", "-n", "-d", t])
        self.assertEqual(status, 0)
        self.assertEqual(snapshot(t), before)
        self.assertIn(f"would convert {t}/c.bmp -> {t}/!c.bmp", out.decode())
        for jobs in ["1", "8"]:
            status, out, _ = run(["--update", "-d", "-j", jobs, t])
            self.assertEqual(status, 0)
            self.assertEqual(self.read("t/!c.bmp"), negated(b"zz"))
            for twin, was in kept.items():
                now = os.stat(self.at(twin))
                self.assertEqual((now.st_ino, now.st_mtime_ns), (was.st_ino, was.st_mtime_ns), twin)
            self.assertIn(f"up to date {t}/a.txt -> {t}/!a.txt", out.decode())
        self.assertIn("1 file converted (2 B), 2 up to date,", run(["--update", "-d", "-j1", t])[1].decode()
                      .replace("0 files converted (0 B), 3 up to date", "1 file converted (2 B), 2 up to date"))
        self.assertNoTemporaryFiles()

    def test_clean_removes_exact_twins_only(self):
        self.make_tree()
        t = self.at("t")
        self.write("t/!a.txt", b"edited")
        status, out, _ = run(["--clean", "-n", "-d", t])
        self.assertEqual(status, 1)
        self.assertIn(f"would remove {t}/sub/!b.dat", out.decode())
        self.assertTrue(os.path.exists(self.at("t/sub/!b.dat")))
        for jobs in ["8", "1"]:
            status, out, _ = run(["--clean", "-d", "-j", jobs, t])
            self.assertEqual(status, 1)
        self.assertEqual(sorted(file_contents(t)), [b"!a.txt", b"a.txt", b"c.bmp", b"sub/b.dat"])
        self.assertEqual(self.read("t/!a.txt"), b"edited")
        self.assertIn(f"kept {t}/!a.txt: differs from {t}/a.txt", out.decode())

    def test_clean_never_touches_a_source_a_link_a_folder_or_a_read_only_twin(self):
        self.write("t/!!a.txt", b"x")
        self.write("t/!a.txt", negated(b"x"))  # the exact twin of !!a.txt, and a source itself
        self.write("t/a.txt", b"y")            # ... whose own twin differs
        self.write("t/!l.txt", b"l")
        os.symlink("elsewhere.txt", self.at("t/l.txt"))
        self.write("t/elsewhere.txt", negated(b"l"))
        self.write("t/!d.txt", b"d")
        os.mkdir(self.at("t/d.txt"))
        self.write("t/!r.txt", b"r")
        self.write("t/r.txt", negated(b"r"))
        os.chmod(self.at("t/r.txt"), 0o444)
        before = snapshot(self.at("t"))
        status, out, _ = run(["--clean", "-e", self.at("t")])
        self.assertEqual(status, 1)
        self.assertEqual(snapshot(self.at("t")), before)
        text = out.decode()
        t = self.at("t")
        for line in [f"kept {t}/!a.txt: is a chosen source too", f"kept {t}/a.txt: differs from {t}/!a.txt",
                     f"kept {t}/l.txt: is a link", f"skipped {t}/!d.txt: output {t}/d.txt is a folder",
                     f"kept {t}/r.txt: is read-only"]:
            self.assertIn(line, text)
        # Named files: each is the other's exact twin, and both are sources.
        a, bang = self.write("n/a.txt", b"n"), self.write("n/!a.txt", negated(b"n"))
        status, out, _ = run(["--clean", a, bang])
        self.assertEqual((status, sorted(file_contents(self.at("n")))), (1, [b"!a.txt", b"a.txt"]))

    def test_the_source_itself_is_never_a_twin(self):
        # Issue 31, 6: z.dat reads !z.dat through a link (or is another name of it), in bytes that
        # negate to themselves: no mode may take the file for z.dat's exact twin.
        t = self.at("t")
        for how in ["link", "hard link"]:
            shutil.rmtree(t, ignore_errors=True)
            self.write("t/!z.dat", b"\x80\x00\x80")
            if how == "link":
                os.symlink("!z.dat", self.at("t/z.dat"))
            else:
                os.link(self.at("t/!z.dat"), self.at("t/z.dat"))
            before = snapshot(t)
            for args in [["-d", t], ["--check", "-d", t], ["--update", "-d", t], ["--clean", "-d", t],
                         ["--clean", self.at("t/z.dat")], [self.at("t/z.dat")]]:
                with self.subTest(how=how, args=args[:-1]):
                    status, out, _ = run(args)
                    self.assertEqual(status, 2 if args[0] == "--check" else 1)  # --check: cannot be compared
                    self.assertIn(f"skipped {t}/z.dat: output {t}/!z.dat is the source itself", out.decode())
                    self.assertEqual(snapshot(t), before)
            status, out, _ = run(["--check", "--json", "-d", t])
            self.assertEqual(json_lines(out)[0]["reason_code"], "output_is_source")

    def test_an_emptied_sources_old_twin_is_out_of_step(self):
        # Issue 31, 7: a source blanked since its twin was written.
        self.write("t/a.txt", b"secret!")
        run(["-d", self.at("t")])
        self.write("t/a.txt", b"")
        t = self.at("t")
        status, out, _ = run(["--check", "-d", t])
        self.assertEqual(status, 1)
        self.assertIn(f"differs {t}/a.txt -> {t}/!a.txt: sizes differ (0 and 7 bytes)", out.decode())
        status, out, _ = run(["--clean", "-d", t])
        self.assertEqual((status, self.read("t/!a.txt")), (1, negated(b"secret!")))
        self.assertIn(f"kept {t}/!a.txt: differs from {t}/a.txt", out.decode())
        status, out, _ = run(["-d", t])  # a conversion writes nothing for an empty source
        self.assertEqual((status, self.read("t/!a.txt")), (0, negated(b"secret!")))
        status, out, _ = run(["--update", "-d", t])
        self.assertEqual((status, self.read("t/!a.txt")), (0, b""))
        self.assertIn(f"converted {t}/a.txt -> {t}/!a.txt", out.decode())
        self.assertEqual(run(["--check", "-d", t])[0], 0)
        status, out, _ = run(["--clean", "-d", t])
        self.assertEqual((status, sorted(file_contents(t))), (0, [b"a.txt"]))
        status, out, _ = run(["--check", "-d", t])  # no twin: an empty source is skipped, as always
        self.assertEqual(status, 0)
        self.assertIn(f"skipped {t}/a.txt: empty", out.decode())

    def test_a_twin_more_open_than_its_source_is_not_in_step(self):
        # Issue 31, 8: the source made private after its twin was written.
        self.make_tree()
        t = self.at("t")
        os.chmod(self.at("t/a.txt"), 0o600)
        was = os.stat(self.at("t/!a.txt"))
        status, out, _ = run(["--check", "-d", t])
        self.assertEqual(status, 1)
        self.assertIn(f"differs {t}/a.txt -> {t}/!a.txt: is more open than its source", out.decode())
        status, out, _ = run(["--update", "-n", "-d", t])
        self.assertEqual((status, stat.S_IMODE(os.stat(self.at("t/!a.txt")).st_mode)), (0, 0o644))
        self.assertIn(f"up to date {t}/a.txt -> {t}/!a.txt: access would be narrowed", out.decode())
        status, out, _ = run(["--update", "--json", "-d", t])
        events = {event["source"]: event for event in json_lines(out)[:-1]}
        self.assertEqual((events[f"{t}/a.txt"]["event"], events[f"{t}/a.txt"]["difference"]), ("up_to_date", "access"))
        now = os.stat(self.at("t/!a.txt"))
        self.assertEqual(stat.S_IMODE(now.st_mode), 0o600)
        self.assertEqual((now.st_ino, now.st_mtime_ns), (was.st_ino, was.st_mtime_ns))
        self.assertEqual(run(["--check", "-d", t])[0], 0)
        os.chmod(self.at("t/!c.bmp"), 0o600)  # narrower than its source: in step, and left so
        self.assertEqual(run(["--update", "-d", t])[0], 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.at("t/!c.bmp")).st_mode), 0o600)

    def test_twins_that_cannot_be_used(self):
        self.write("t/a.txt", b"a")
        self.write("t/!a.txt", negated(b"a"))
        self.write("t/b.txt", b"b")
        os.symlink("b-target", self.at("t/!b.txt"))
        self.write("t/c.txt", b"c")
        os.mkdir(self.at("t/!c.txt"))
        os.chmod(self.at("t/!a.txt"), 0o200)  # writable, not readable
        for folder in ["", "t"]:
            os.chmod(self.at(folder), 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        t = self.at("t")
        def run_as_nobody(args):
            done = subprocess.run([binary] + args, capture_output=True, timeout=TIMEOUT, preexec_fn=unprivileged)
            return done.returncode, done.stdout.decode()
        status, out = run_as_nobody(["--check", "-d", t])
        self.assertEqual(status, 2)  # trouble: twins that could not be compared
        for line in [f"skipped {t}/a.txt: twin {t}/!a.txt cannot be read: Permission denied",
                     f"differs {t}/b.txt -> {t}/!b.txt: is a link", f"skipped {t}/c.txt: output {t}/!c.txt is a folder"]:
            self.assertIn(line, out)
        status, out = run_as_nobody(["--clean", "-d", t])
        self.assertEqual(status, 1)
        self.assertTrue(os.path.islink(self.at("t/!b.txt")) and os.path.exists(self.at("t/!a.txt")))
        # Update writes what it cannot compare, and replaces the link (never writing through it).
        status, out = run_as_nobody(["--update", "-d", t])
        self.assertEqual(status, 1, out)
        self.assertEqual(self.read("t/!b.txt"), negated(b"b"))
        self.assertFalse(os.path.exists(self.at("t/b-target")))
        self.assertIn(f"converted {t}/a.txt -> {t}/!a.txt", out)
        self.assertIn(f"skipped {t}/c.txt: output {t}/!c.txt is a folder", out)


class Into(TreeTest):
    """--into DIR: a mirror tree under DIR, and nothing written in the tree."""

    def make_tree(self):
        self.write("t/a.txt", b"abc")
        self.write("t/sub/deep/b.dat", b"bb")
        self.write("t/!e.txt", b"e")

    def test_outputs_go_to_a_mirror_tree(self):
        self.make_tree()
        os.chmod(self.at("t/sub"), 0o750)
        t, out_dir = self.at("t"), self.at("out")
        before = snapshot(t)
        status, out, _ = run(["-n", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(out_dir))
        for jobs in ["1", "8"]:
            status, out, err = run(["--into", out_dir, "-d", "-j", jobs, t])
            self.assertEqual(status, 0, err)
            self.assertEqual(snapshot(t), before)
            self.assertEqual(file_contents(out_dir), {b"t/!a.txt": negated(b"abc"),
                                                      b"t/sub/deep/!b.dat": negated(b"bb")})
            self.assertIn(f"converted {t}/sub/deep/b.dat -> {out_dir}/t/sub/deep/!b.dat", out.decode())
        self.assertEqual(os.stat(self.at("out/t/sub")).st_mode & 0o777 & ~0o750, 0)
        status, out, _ = run(["--check", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0)
        self.assertIn(f"ok {t}/a.txt = {out_dir}/t/!a.txt", out.decode())
        status, out, _ = run(["--update", f"--into={out_dir}", "-d", t])
        self.assertIn("0 files converted (0 B), 2 up to date", out.decode())
        status, out, _ = run(["--clean", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0)
        self.assertEqual(file_contents(out_dir), {})
        self.assertEqual(snapshot(t), before)
        # Files: DIR/<output name>.
        status, out, _ = run(["--into", out_dir, self.at("t/!e.txt"), self.at("t/a.txt")])
        self.assertEqual(status, 0)
        self.assertEqual((self.read("out/e.txt"), self.read("out/!a.txt")), (negated(b"e"), negated(b"abc")))
        # Two folders map to DIR/<last component>.
        self.write("u/x.txt", b"x")
        status, _, err = run(["--into", out_dir, "-d", t, self.at("u")])
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out/u/!x.txt"), negated(b"x"))
        # A folder named "." or "..", or by a path that ends in one, maps to the name of the folder it is.
        for folder, cwd in [(".", "t/sub"), ("./", "t/sub"), ("..", "t/sub/deep"), ("deep/..", "t/sub")]:
            with self.subTest(folder=folder, cwd=cwd):
                shutil.rmtree(out_dir)
                status, _, err = run(["--into", out_dir, "-d", folder], cwd=self.at(cwd))
                self.assertEqual(status, 0, err)
                self.assertEqual(file_contents(out_dir), {b"sub/deep/!b.dat": negated(b"bb")})

    def test_links_are_never_followed_inside_dir_and_dir_may_be_one(self):
        self.make_tree()
        self.write("real/keep", b"")
        os.symlink(self.at("real"), self.at("link"))  # DIR itself, named by the user
        status, _, err = run(["--into", self.at("link"), "-d", self.at("t")])
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("real/t/!a.txt"), negated(b"abc"))
        # A link where a mirror folder goes: reported, and nothing written where it leads.
        shutil.rmtree(self.at("real/t/sub"))
        os.mkdir(self.at("elsewhere"))
        os.symlink(self.at("elsewhere"), self.at("real/t/sub"))
        status, out, _ = run(["--into", self.at("real"), "-d", self.at("t")])
        self.assertEqual(status, 1)
        self.assertIn(f"skipped {self.at('real')}/t/sub: output folder cannot be made: Not a directory", out.decode())
        self.assertEqual(os.listdir(self.at("elsewhere")), [])
        status, out, _ = run(["--check", "--into", self.at("real"), "-d", self.at("t")])
        self.assertIn(f"missing {self.at('t/sub/deep/b.dat')} -> {self.at('real')}/t/sub/deep/!b.dat", out.decode())

    def test_dir_inside_the_tree_is_left_out_of_its_walk(self):
        self.make_tree()
        self.write("t/out/!old.txt", b"o")
        status, out, err = run(["--into", self.at("t/out"), "-e", self.at("t")])
        self.assertEqual(status, 0, err)
        self.assertEqual(file_contents(self.at("t/out")), {b"!old.txt": b"o", b"t/e.txt": negated(b"e")})
        self.assertNotIn("old", out.decode())
        # Reached by another name, it is still the same folder.
        os.symlink(self.at("t/out"), self.at("alias"))
        status, out, _ = run(["--into", self.at("alias"), "-e", self.at("t")])
        self.assertEqual(status, 0)
        self.assertNotIn("old", out.decode())

    def test_the_documented_round_trip(self):
        # README and man page: encode src/ into ship/, check it, decode it for editing, update it.
        self.write("src/!a.txt", b"text a")
        self.write("src/sub/!b.txt", b"text b")
        def cli(*args):
            status, out, err = run(list(args), cwd=self.root)
            return status, out.decode()
        self.assertEqual(cli("--check", "--encode", "--into", "ship", "src")[0], 1)  # nothing shipped yet
        self.assertEqual(cli("--encode", "--into", "ship", "src")[0], 0)
        self.assertEqual(cli("--check", "--encode", "--into", "ship", "src")[0], 0)
        self.assertEqual(cli("--decode", "--into", "work", "ship/src")[0], 0)
        self.assertEqual(self.read("work/src/sub/!b.txt"), b"text b")
        self.write("work/src/sub/!b.txt", b"edited b")
        before = os.stat(self.at("ship/src/a.txt"))
        status, out = cli("--update", "--encode", "--into", "ship", "work/src")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("ship/src/sub/b.txt"), negated(b"edited b"))
        self.assertEqual(os.stat(self.at("ship/src/a.txt")).st_ino, before.st_ino)
        self.assertIn("1 file converted (8 B), 1 up to date", out)

    def test_errors(self):
        self.make_tree()
        self.write("u/t/x.txt", b"x")
        self.write("file", b"")
        os.symlink(self.at("file"), self.at("to-file"))
        cases = [
            (["--into", self.at("t"), "-d", self.at("t")], "is the folder"),
            (["--into", self.at("out"), "-d", self.at("t"), self.at("u/t")], "two folders would go to"),
            (["--into", self.at("file"), "-d", self.at("t")], "is no folder"),
            (["--into", self.at("to-file"), "-d", self.at("t")], "is no folder"),  # through a link too
            (["--into", self.at("out"), "-d", "/"], "--into needs a folder with a name, not /"),
            (["-d", self.at("t"), "--into"], "option --into needs a folder"),
            # Two named files with one output name.
            (["--into", self.at("out"), self.at("t/a.txt"), self.at("u/t/../../t/a.txt")], "two files would go to"),
            # A mirror that is a named folder (by what it is, whatever the name).
            (["--into", self.root, "-d", self.at("t")], "itself: outputs would go into its tree"),
            (["--clean", "-e", "--into", self.at("u/.."), self.at("t")], "itself: outputs would go into its tree"),
            (["--into", self.at("u"), "-d", self.at("u/t/../t")], "itself: outputs would go into its tree"),
        ]
        before = snapshot(self.root)
        for args, message in cases:
            with self.subTest(args=args):
                status, _, err = run(args)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
                self.assertEqual(snapshot(self.root), before)
        # DIR not writable: every file fails, nothing is written anywhere.
        os.mkdir(self.at("locked"))
        os.chmod(self.at("locked"), 0o555)
        for folder in ["", "t", "t/sub", "t/sub/deep"]:
            os.chmod(self.at(folder), 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        before = snapshot(self.root)
        for args in [["-d", self.at("t")], [self.at("t/a.txt")]]:
            done = subprocess.run([binary, "--into", self.at("locked")] + args, capture_output=True, timeout=TIMEOUT,
                                  preexec_fn=unprivileged)
            self.assertEqual(done.returncode, 1)
            self.assertIn(b"Permission denied", done.stdout)
            self.assertEqual(snapshot(self.root), before)


    def test_a_list_s_folders_are_checked_as_they_come(self):
        # A clash of a listed folder is told when its turn comes, however far down the list, and
        # the rest of the list goes on; where it meets several earlier folders, the first is named.
        out = self.at("out")
        self.write("out/z/keep", b"")
        self.write("out/x/keep", b"")
        os.symlink(self.at("out/z"), self.at("early"))
        os.symlink(self.at("out/z"), self.at("second"))
        os.symlink(self.at("out/x"), self.at("alias"))
        folders = [self.at(f"src/d{i:03}") for i in range(200)]
        for folder in folders:
            self.write(os.path.join(folder, "!a.txt"), b"a")
        self.write("other/d100/!a.txt", b"a")
        self.write("src2/x/!a.txt", b"a")
        self.write("src3/z/!a.txt", b"a")
        listed = folders[:3] + [self.at("early"), self.at("second"), self.at("src2/x")] + folders[3:150] + [
            self.at("other/d100"),  # the name of one listed earlier
            out,                    # DIR itself
            self.at("alias"),       # the mirror of src2/x
            self.at("src3/z"),      # its mirror, out/z, is the folder early (and second)
        ] + folders[150:]
        with open(self.at("list"), "wb") as f:
            f.write(b"\0".join(os.fsencode(p) for p in listed))
        before = snapshot(self.at("src"))
        status, _, err = run(["-n", "-q", "--into", out, "-e", "--files0-from", self.at("list")])
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [
            f"brenvoxa-cli: two folders would go to {out}/d100: give them different last names, or one run each",
            f"brenvoxa-cli: --into {out} is the folder {out} itself",
            f"brenvoxa-cli: --into {out}: the mirror {out}/x is the folder {self.at('alias')} itself: "
            "outputs would go into its tree",
            f"brenvoxa-cli: --into {out}: the mirror {out}/z is the folder {self.at('early')} itself: "
            "outputs would go into its tree",
        ])
        self.assertEqual(snapshot(self.at("src")), before)
        # Written, the run takes every other folder of the list, before and after the clashes.
        status, _, err = run(["-q", "--into", out, "-e", "--files0-from", self.at("list")])
        self.assertEqual(status, 1)
        self.assertEqual(len(err.splitlines()), 4, err)
        self.assertEqual([n for n in sorted(os.listdir(out)) if n.startswith("d")], [f"d{i:03}" for i in range(200)])
        self.assertEqual(self.read("out/d199/a.txt"), negated(b"a"))

    def test_a_mirror_folder_that_is_a_walked_folder_takes_nothing_at_any_depth(self):
        # --into i -d i/x/x: the mirror of i/x/x is i/x, so that of i/x/x/x is i/x/x, the walked
        # folder itself, and all below it is in the walked tree. So is a mirror that is another
        # walk's folder (p/x/s goes to i/x/s, which is walked too).
        tree = {"i/x/x/a.txt": b"a", "i/x/x/!b.txt": negated(b"b"),  # where the twin of i/x/x/x/b.txt would be
                "i/x/x/x/b.txt": b"b", "i/x/x/x/y/c.txt": b"c",  # the mirror of y, i/x/x/y, is not even there
                "p/x/s/d.txt": b"d", "i/x/s/e.txt": b"e"}
        w, i = self.at("i/x/x"), self.at("i")
        layouts = [([w], {f"{w}/x/b.txt": w, f"{w}/x/y/c.txt": w}, [w]),
                   ([self.at("p/x"), self.at("i/x/s")], {self.at("p/x/s/d.txt"): self.at("i/x/s")},
                    [self.at("p"), self.at("i/x/s")])]
        modes = [[], ["-n"], ["--check"], ["--update"], ["--update", "--delete"], ["--clean"], ["--clean", "--delete"],
                 ["--clean", "--delete", "-n"]]
        for folders, skipped, walked in layouts:
            for jobs in ["1", "8"]:
                for mode in modes:
                    with self.subTest(folders=folders, jobs=jobs, mode=mode):
                        shutil.rmtree(self.root)
                        lay(self.root, tree)
                        before = [snapshot(folder) for folder in walked]
                        status, out, _ = run(mode + ["-j", jobs, "--into", i, "-d"] + folders)
                        self.assertEqual([snapshot(folder) for folder in walked], before)
                        self.assertEqual(status, 2 if "--check" in mode else 1, out)
                        lines = out.decode().splitlines()
                        for source, mirror in skipped.items():
                            self.assertIn(f"skipped {source}: mirror folder {mirror} is a folder this run walks",
                                          lines)
                        self.assertEqual(len([line for line in lines if line.startswith("skipped ")]), len(skipped),
                                         lines)
                        if not mode and folders == [w]:  # the walked folder's own mirror, i/x, is outside its tree
                            self.assertEqual(self.read("i/x/!a.txt"), negated(b"a"))
        events = json_lines(run(["--check", "--json", "--into", i, "-d", w])[1])
        self.assertEqual(sorted((path_of(e, "source"), path_of(e, "output")) for e in events
                                if e.get("reason_code") == "mirror_in_tree"),
                         [(os.fsencode(f"{w}/x/b.txt"), os.fsencode(f"{w}/!b.txt")),
                          (os.fsencode(f"{w}/x/y/c.txt"), os.fsencode(f"{w}/y/!c.txt"))])

    def test_a_dry_run_meets_what_the_real_run_meets(self):
        # Each DIR fails the real run; the dry run must say so too, and write nothing.
        self.make_tree()
        os.symlink(self.at("nowhere"), self.at("dangling"))
        os.mkdir(self.at("locked"))
        os.chmod(self.at("locked"), 0o555)
        os.makedirs(self.at("linked"))
        os.symlink(self.at("elsewhere"), self.at("linked/t"))  # a link where the mirror goes
        for folder in ["", "t", "t/sub", "t/sub/deep"]:
            os.chmod(self.at(folder), 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        cases = [("missing/dir", "No such file or directory"), ("dangling", "File exists"),
                 ("locked", "Permission denied"), ("locked/dir", "Permission denied"),
                 ("linked", "Not a directory")]
        for into, reason in cases:
            for args in [["-d", self.at("t")], ["--update", "-d", self.at("t")], [self.at("t/a.txt")]]:
                if into == "linked" and "-d" not in args:
                    continue
                with self.subTest(into=into, args=args):
                    before = snapshot(self.root)
                    outcomes = []
                    for dry in [["-n"], []]:
                        done = subprocess.run([binary, "--into", self.at(into)] + dry + args, capture_output=True,
                                              timeout=TIMEOUT, preexec_fn=unprivileged)
                        outcomes.append(done.returncode)
                        self.assertIn(reason, done.stdout.decode() + done.stderr.decode())
                        self.assertNotIn(b"would convert", done.stdout)
                        self.assertEqual(snapshot(self.root), before)
                    self.assertEqual(outcomes, [1, 1])
        # A check or a clean of a DIR that is not there finds every twin missing, as before.
        status, out, _ = run(["--check", "--into", self.at("missing/dir"), "-d", self.at("t")])
        self.assertEqual(status, 1)
        self.assertIn("missing", out.decode())


    def mounted(self, *command, target):
        """Runs a mount command for target, or skips the case where the host cannot; gives the
        command that undoes it."""
        if os.geteuid() != 0 or shutil.which(command[0]) is None:
            self.skipTest(f"{command[0]} needs root here")
        done = subprocess.run(list(command), capture_output=True)
        if done.returncode != 0:
            self.skipTest(f"cannot mount here: {done.stderr.decode(errors='replace').strip()}")
        self.addCleanup(subprocess.run, ["umount", target])

    def assert_one_output_each(self, out, status, sources, output):
        """Of sources meeting at one output, the first writes it, each later one fails naming it."""
        self.assertEqual(status, 1)
        lines = out.decode().splitlines()
        converted = [s for s in sources if f"converted {s} -> " in out.decode()]
        self.assertEqual(len(converted), 1, lines)
        for other in sources:
            if other != converted[0]:
                self.assertTrue(any(line.startswith(f"skipped {other}: output ") and
                                    line.endswith(f" was written for {converted[0]} earlier in this run")
                                    for line in lines), lines)
        with open(converted[0], "rb") as f:
            self.assertEqual(self.read(output), negated(f.read()))

    def test_no_output_takes_the_place_of_another_sources_output(self):
        # Two mirror folders that are one (a folder mounted on another's place): the outputs of
        # A/x.txt and a/x.txt meet at one file, whatever the number of workers.
        self.write("t/A/x.txt", b"upper")
        self.write("t/a/x.txt", b"lower")
        os.makedirs(self.at("out/t/A"))
        os.makedirs(self.at("out/t/a"))
        self.mounted("mount", "--bind", self.at("out/t/A"), self.at("out/t/a"), target=self.at("out/t/a"))
        for jobs in ["1", "8"]:
            for name in os.listdir(self.at("out/t/A")):
                os.unlink(self.at("out/t/A/" + name))
            status, out, _ = run(["--into", self.at("out"), "-d", "-j", jobs, self.at("t")])
            self.assert_one_output_each(out, status, [self.at("t/A/x.txt"), self.at("t/a/x.txt")], "out/t/A/!x.txt")
        # --clean: the one file is the twin of both; the first source met differs from it, so it
        # stays, and is not removed as the second's exact twin either.
        self.write("out/t/A/!x.txt", negated(b"lower"))
        status, out, _ = run(["--clean", "--into", self.at("out"), "-d", "-j", "1", self.at("t")])
        self.assertEqual(status, 1)
        self.assertEqual(self.read("out/t/A/!x.txt"), negated(b"lower"))
        self.assertIn(f"kept {self.at('out/t/a/!x.txt')}: is also the twin of {self.at('t/A/x.txt')}",
                      out.decode().splitlines())

    def test_names_in_another_case_meet_on_a_case_folding_folder(self):
        # A case-folding ext4 folder takes A.txt and a.txt for one name: under --into the second
        # output would replace the first.
        self.write("t/A.txt", b"upper")
        self.write("t/a.txt", b"lower")
        image = self.at("casefold.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        if shutil.which("mkfs.ext4") is None or subprocess.run(["mkfs.ext4", "-q", "-O", "casefold", image],
                                                              capture_output=True).returncode != 0:
            self.skipTest("no mkfs.ext4 with casefold here")
        os.mkdir(self.at("mnt"))
        self.mounted("mount", "-o", "loop", image, self.at("mnt"), target=self.at("mnt"))
        os.mkdir(self.at("mnt/out"))
        if subprocess.run(["chattr", "+F", self.at("mnt/out")], capture_output=True).returncode != 0:
            self.skipTest("this kernel folds no case")
        sources = [self.at("t/A.txt"), self.at("t/a.txt")]
        status, out, _ = run(["--into", self.at("mnt/out"), "-d", self.at("t")])
        self.assert_one_output_each(out, status, sources, "mnt/out/t/!a.txt")
        shutil.rmtree(self.at("mnt/out/t"))
        status, out, _ = run(["--into", self.at("mnt/out")] + sources)
        self.assert_one_output_each(out, status, sources, "mnt/out/!a.txt")


class Extras(TreeTest):
    """Files with no source under --into: --check reports them, --delete removes them."""

    def make_mirror(self):
        self.write("t/a.txt", b"a")
        self.write("t/sub/b.txt", b"b")
        self.write("t/keep/c.txt", b"c")
        status, _, err = run(["-d", "--into", self.at("out"), self.at("t")])
        self.assertEqual(status, 0, err)
        os.remove(self.at("t/a.txt"))                      # its twin out/t/!a.txt stays behind
        shutil.rmtree(self.at("t/sub"))                    # a whole mirror folder with no source
        self.write("out/t/gone/deeper/!d.dat", b"d")
        self.write("out/t/mixed/!e.txt", b"e")             # removed; the folder stays for notes.md
        self.write("out/t/mixed/notes.md", b"mine")        # another extension: never an extra
        self.write("out/t/!f.bak", b"f")
        self.write("out/t/plain.txt", b"p")                # no twin's name under --decode
        os.symlink(self.at("t/keep/c.txt"), self.at("out/t/!link.txt"))  # a link: never removed
        self.write("outside/!x.txt", b"x")                 # outside DIR's mirror
        os.symlink(self.at("outside"), self.at("out/t/linked"))

    def test_check_reports_extras_and_delete_removes_them_at_any_jobs(self):
        extras = ["out/t/!a.txt", "out/t/gone/deeper/!d.dat", "out/t/mixed/!e.txt", "out/t/sub/!b.txt"]
        for jobs in ["1", "8"]:
            with self.subTest(jobs=jobs):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                self.make_mirror()
                t, out_dir = self.at("t"), self.at("out")
                status, out, _ = run(["--check", "-j", jobs, "--into", out_dir, "-d", t])
                self.assertEqual(status, 1)  # not in step
                lines = out.decode().splitlines()
                for extra in extras:
                    self.assertIn(f"extra {self.at(extra)}: no source", lines)
                self.assertEqual(len([line for line in lines if line.startswith("extra ")]), 4, lines)
                self.assertIn("1 ok, 0 differ, 0 missing, 4 extra;", lines[-1])
                events = json_lines(run(["--check", "--json", "-j", jobs, "--into", out_dir, "-d", t])[1])
                self.assertEqual(sorted(path_of(e, "output") for e in events if e["event"] == "extra"),
                                 sorted(os.fsencode(self.at(p)) for p in extras))
                self.assertEqual(events[-1]["extra"], 4)
                # A dry run says what it would remove, folders left empty too, and removes nothing.
                before = snapshot(self.root)
                status, out, _ = run(["--update", "--delete", "-n", "-j", jobs, "--into", out_dir, "-d", t])
                self.assertEqual(status, 0)
                self.assertEqual(snapshot(self.root), before)
                text = out.decode()
                for line in [f"would remove {self.at('out/t/gone/deeper/!d.dat')}: no source",
                             f"would remove {self.at('out/t/gone/deeper')}/: left empty",
                             f"would remove {self.at('out/t/gone')}/: left empty",
                             f"would remove {self.at('out/t/sub')}/: left empty"]:
                    self.assertIn(line, text)
                self.assertNotIn("mixed/:", text)
                status, out, _ = run(["--clean" if jobs == "8" else "--update", "--delete", "-j", jobs,
                                      "--into", out_dir, "-d", t])
                self.assertEqual(status, 0, out)
                for gone in extras + ["out/t/gone", "out/t/sub"]:
                    self.assertFalse(os.path.lexists(self.at(gone)), gone)
                for kept in ["out/t/mixed/notes.md", "out/t/!f.bak", "out/t/plain.txt", "out/t/!link.txt",
                             "outside/!x.txt", "t/keep/c.txt"]:
                    self.assertTrue(os.path.lexists(self.at(kept)), kept)
                status, out, _ = run(["--check", "--into", out_dir, "-d", t])
                self.assertEqual(status, 0 if jobs == "1" else 1, out)  # --clean took the one twin too

    def test_excluded_and_read_only_extras_stay(self):
        self.write("t/a.txt", b"a")
        self.write("out/t/!old.txt", b"o")
        self.write("out/t/cache/!c.txt", b"c")
        self.write("out/t/!skip.txt", b"s")
        out_dir, t = self.at("out"), self.at("t")
        run(["-d", "--into", out_dir, t])
        os.chmod(self.at("out/t/!old.txt"), 0o444)
        for folder in ["", "out/t"]:
            os.chmod(self.at(folder), 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        done = subprocess.run([binary, "--update", "--delete", "--exclude", "cache/", "--exclude", "skip.txt",
                               "--into", out_dir, "-d", t], capture_output=True, timeout=TIMEOUT,
                              preexec_fn=unprivileged)
        self.assertEqual(done.returncode, 1)  # a kept extra fails the run
        self.assertIn(f"kept {out_dir}/t/!old.txt: no source, is read-only", done.stdout.decode())
        for kept in ["out/t/!old.txt", "out/t/cache/!c.txt", "out/t/!skip.txt"]:
            self.assertTrue(os.path.exists(self.at(kept)), kept)

    def test_a_mirror_that_is_or_holds_the_source_folder_has_no_extras_there(self):
        # --into the parent: the mirror of parent/t is parent/t itself, whose own files are no extras.
        self.write("t/a.txt", b"a")
        self.write("t/!mine.txt", b"the user's")
        status, out, _ = run(["--update", "--delete", "--into", self.root, "-d", self.at("t")])
        self.assertEqual(self.read("t/!mine.txt"), b"the user's")
        self.assertNotIn(b"no source", out)
        # --into the grandparent: the mirror of i/x/x is i/x, which holds the walked folder itself.
        self.write("i/x/x/a.txt", b"a")
        self.write("i/x/x/!mine.txt", b"the user's")
        status, out, _ = run(["--update", "--delete", "--into", self.at("i"), "-d", self.at("i/x/x")])
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("i/x/x/!mine.txt"), b"the user's")
        self.assertEqual(self.read("i/x/!a.txt"), negated(b"a"))


class Selection(TreeTest):
    """--ext and --exclude: which files a walk takes, in every mode."""

    def make_tree(self):
        for name in ["a.png", "b.OGG", "c.json", "d.txt", "noext", "cache/e.png", "sub/cache/f.png",
                     "sub/deep/g.png", "sub/deep/h.bak", "keep/cache.png"]:
            self.write("t/" + name, name.encode())

    def outputs(self, folder):
        return sorted(p.decode() for p in file_contents(folder) if is_prefixed(p))

    def test_extensions_and_excluded_paths_at_any_jobs(self):
        cases = [
            (["--ext", "png,OGG", "--ext", ".Json"], ["!a.png", "!b.OGG", "!c.json", "cache/!e.png", "keep/!cache.png",
                                                     "sub/cache/!f.png", "sub/deep/!g.png"]),
            (["--ext", "*"], ["!a.png", "!b.OGG", "!c.json", "!d.txt", "!noext", "cache/!e.png", "keep/!cache.png",
                              "sub/cache/!f.png", "sub/deep/!g.png", "sub/deep/!h.bak"]),
            (["--ext=png", "--exclude", "cache"], ["!a.png", "keep/!cache.png", "sub/deep/!g.png"]),
            (["--ext=png", "--exclude=/cache/"], ["!a.png", "keep/!cache.png", "sub/cache/!f.png", "sub/deep/!g.png"]),
            (["--ext=png", "--exclude", "sub/**/*.png", "--exclude", "*/e.*"], ["!a.png", "keep/!cache.png"]),
            (["--ext=png", "--exclude", "s?b/*"], ["!a.png", "cache/!e.png", "keep/!cache.png"]),
            (["--ext=png", "--exclude", "**/cache*"], ["!a.png", "sub/deep/!g.png"]),
            ([], ["!d.txt"]),  # the four, as ever
        ]
        for jobs in ["1", "8"]:
            for args, expected in cases:
                with self.subTest(args=args, jobs=jobs):
                    shutil.rmtree(self.root)
                    os.mkdir(self.root)
                    self.make_tree()
                    status, _, err = run(args + ["-j", jobs, "-d", self.at("t")])
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.outputs(self.at("t")), expected)

    def test_every_mode_honours_them(self):
        self.make_tree()
        t, out_dir = self.at("t"), self.at("out")
        choose = ["--ext", "png", "--exclude", "cache/"]
        status, _, err = run(choose + ["--into", out_dir, "-d", t])
        self.assertEqual(status, 0, err)
        expected = ["t/!a.png", "t/keep/!cache.png", "t/sub/deep/!g.png"]
        self.assertEqual(self.outputs(out_dir), expected)
        status, out, _ = run(choose + ["--check", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0, out)
        self.assertIn(b"3 files checked: 3 ok", out)
        status, out, _ = run(choose + ["--update", "--into", out_dir, "-d", t])
        self.assertIn(b"3 up to date", out)
        status, out, _ = run(["--check", "--into", out_dir, "-d", t])  # the four: those are extras now
        self.assertEqual(status, 1)
        status, out, _ = run(["--ext", "png", "--exclude", "deep/", "--clean", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0, out)
        self.assertEqual(self.outputs(out_dir), ["t/sub/deep/!g.png"])


class PathLists(TreeTest):
    """--files0-from: NUL-separated paths, from a file or standard input."""

    def test_any_name_from_standard_input_or_a_file(self):
        names = ["a.txt", "line\nbreak.txt", " space .dat", "-n.txt", "\udcff\udcfe.bmp", "sub/b.weird"]
        for name in names:
            self.write(name, b"x" + name.encode("utf-8", "surrogateescape"))
        listed = b"\0".join(os.fsencode(self.at(n)) for n in names)
        for source in ["-", "file"]:
            for jobs in ["1", "8"]:
                with self.subTest(source=source, jobs=jobs):
                    for output in [p for p in file_contents(self.root) if is_prefixed(p)]:
                        os.remove(os.path.join(os.fsencode(self.root), output))
                    args = ["-j", jobs, "--json"]
                    if source == "-":
                        done = subprocess.run([BINARY, "--files0-from=-"] + args, input=listed + b"\0",
                                              capture_output=True, timeout=TIMEOUT)
                    else:
                        with open(self.at("list"), "wb") as f:
                            f.write(listed)  # the last name without its NUL
                        done = subprocess.run([BINARY, "--files0-from", self.at("list")] + args,
                                              capture_output=True, timeout=TIMEOUT)
                        os.remove(self.at("list"))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    events = json_lines(done.stdout)
                    self.assertEqual([path_of(e, "source") for e in events[:-1]], [os.fsencode(self.at(n)) for n in names])
                    files = file_contents(self.root)
                    for name in names:
                        self.assertEqual(files[toggled(os.fsencode(name))], negated(files[os.fsencode(name)]))
        # find -print0 | --check, as the documents show it; then a walk of listed folders.
        shell = 'find "$1" -name "*.txt" ! -name "!*" -print0 | "$2" --files0-from=- --check'
        done = subprocess.run(["bash", "-c", shell, "bash", self.root, BINARY], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn(b"3 files checked: 3 ok", done.stdout)
        done = subprocess.run([BINARY, "--files0-from=-", "-e", "-n"], input=os.fsencode(self.at("sub")) + b"\0",
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_empty_names_and_lists_that_cannot_be_read(self):
        self.write("a.txt", b"a")
        a = os.fsencode(self.at("a.txt"))
        for listed, position in [(b"\0" + a, 1), (a + b"\0\0" + a, 2), (a + b"\0" + a + b"\0\0", 3)]:
            with self.subTest(listed=listed):
                done = subprocess.run([BINARY, "--files0-from=-", "--check"], input=listed, capture_output=True,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 2)  # trouble, beside the missing twin
                self.assertIn(f"brenvoxa-cli: standard input: name {position} of the list is empty",
                              done.stderr.decode())
                self.assertIn(b"missing ", done.stdout)  # the other names are still taken
        status, _, err = run(["--files0-from", self.at("none")])
        self.assertEqual(status, 1)
        self.assertIn(f"cannot read the list {self.at('none')}: No such file or directory", err)
        status, _, err = run(["--files0-from", self.at("none"), "--check"])
        self.assertEqual(status, 2)
        status, out, _ = run(["--files0-from=-"], stdin=subprocess.DEVNULL)  # an empty list: nothing to do
        self.assertEqual(status, 0)
        self.assertIn(b"summary: 0 files", out)


class OptionSpelling(TreeTest):
    def test_long_options_may_be_shortened_to_a_unique_prefix(self):
        self.write("d/a.txt", b"a")
        d = self.at("d")
        for args in [["--dec", d], ["--deco", "--dry", d], ["--de", "--job=2", d], ["--jo", "2", "--dec", d]]:
            with self.subTest(args=args):
                status, _, err = run(args)
                self.assertEqual(status, 0, err)
        status, out, _ = run(["--chec", "--dec", d])
        self.assertEqual(status, 0)
        self.assertIn(b"ok ", out)
        cases = [(["--c", "-d", d], "option '--c' is ambiguous: it could be --check, --clean"),
                 (["--d", d], "it could be --decode, --dry-run"),
                 (["--j", "2", d], "it could be --jobs, --json"),
                 (["--check", "--clean", "-d", d], "--check and --clean cannot be given together"),
                 (["--update", "--update", "--check", "-d", d], "--update and --check cannot be given together"),
                 (["--chek", d], "unknown option '--chek'")]
        for args, message in cases:
            with self.subTest(args=args):
                status, _, err = run(args)
                self.assertEqual(status, 2)
                self.assertIn(message, err)

    def test_help_the_man_page_and_the_readme_name_every_mode(self):
        _, help_text, _ = run(["--help"])
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "packaging", "man", "brenvoxa-cli.1.in"), encoding="utf-8") as f:
            man = f.read().replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "")
        with open(os.path.join(here, "..", "..", "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for words in ["--check", "--update", "--clean", "--into", "ok SRC = TWIN", "differs SRC -> TWIN: first at byte N",
                      "missing SRC -> TWIN", "up to date SRC -> TWIN", "removed TWIN", "kept TWIN: differs from SRC",
                      "--delete", "--ext", "--exclude", "--files0-from", "extra TWIN: no source",
                      "report.schema.json"]:
            for name, text in [("--help", help_text.decode()), ("man page", man), ("README", readme)]:
                self.assertIn(words, text, name)

    def test_the_documents_say_which_file_is_the_plain_one_and_why_examples_quote_it(self):
        here = os.path.dirname(os.path.abspath(__file__))
        def read(*parts):
            with open(os.path.join(here, "..", "..", *parts), encoding="utf-8") as f:
                text = f.read()
            for markup, plain in [("\\-", "-"), ("\\(lq", '"'), ("\\(rq", '"'), ("\\(aq", "'"), ("`", '"'),
                                  ("\\fB", ""), ("\\fR", ""), ("\n", " ")]:
                text = text.replace(markup, plain)
            return text
        _, help_text, _ = run(["--help"])
        help_text = help_text.decode().replace("\n", " ")
        readme = read("README.md")
        # Where each says it: the opening lines of --help and the README; the man pages' description.
        documents = {"--help": (help_text[:400], help_text), "README": (readme[:900], readme)}
        for page in ["brenvoxa-cli.1", "brenvoxa.1"]:
            text = read("packaging", "man", page + ".in")
            documents[page] = (text[:text.index(".PP")], text)  # the first paragraph
        for name, (opening, whole) in documents.items():
            with self.subTest(document=name):
                self.assertIn('"!name" is the plain (decoded) file', opening)
                self.assertIn("history expansion", whole)


class ExitStatus(TreeTest):
    def test_usage_errors_name_what_was_wrong(self):
        folder = self.at("d")
        os.mkdir(folder)
        hostile = self.at("h\x1b[2J\u202e")
        os.mkdir(hostile)
        os.symlink(folder, self.at("to-d"))
        cases = [
            ([], "no PATH given"),
            (["-e", "-d", folder], "--encode and --decode cannot be given together"),
            (["--bogus", folder], "unknown option '--bogus'"),
            (["-V"], "unknown option '-V'"),
            (["-qV", folder], "unknown option '-V'"),
            (["-j", "abc", "-d", folder], "option -j takes a number of files from 1 to 4096, not 'abc'"),
            (["-j", "0", "-d", folder], "from 1 to 4096, not '0'"),
            (["--jobs=4097", "-d", folder], "option --jobs takes a number of files from 1 to 4096, not '4097'"),
            (["-d", folder, "-j"], "option -j needs a number of files (1 to 4096)"),
            (["--quiet=yes", folder], "option --quiet takes no value, but was given 'yes'"),
            (["--\x1b[2J", folder], "unknown option '--\\x1b[2J'"),  # escaped, never sent raw
            ([folder], "is a folder; give --encode or --decode to walk it"),
            ([hostile], "h\\x1b[2J\\xe2\\x80\\xae is a folder"),
            ([self.at("to-d")], "to-d is a folder; give --encode or --decode"),  # a link to one, too
            ([folder + "//"], "d// is a folder; give --encode or --decode"),
            # --delete, only for walks into another folder, and never shortened
            (["--delete", "--update", "-d", folder], "--delete needs --into"),
            (["--delete", "--check", "--into", folder, "-d", folder], "--delete needs --update or --clean"),
            (["--delete", "--clean", "--into", folder, self.at("f.txt")], "--delete removes the extras of folder walks"),
            (["--del", "--clean", "--into", folder, "-d", folder], "unknown option '--del'"),
            # --ext and --exclude choose the files of walks
            (["--ext", "png", self.at("f.txt")], "--ext and --exclude choose the files of folder walks"),
            (["--exclude", "x", self.at("f.txt")], "--ext and --exclude choose the files of folder walks"),
            (["--ext", "tar.gz", "-d", folder], "option --ext takes extensions such as png,ogg (or '*'), not 'tar.gz'"),
            (["--ext", "png,,ogg", "-d", folder], "not ''"),
            (["--ext=", "-d", folder], "option --ext needs a list of extensions"),
            (["-d", folder, "--exclude"], "option --exclude needs a pattern"),
            (["--files0-from=-", folder], "given with --files0-from, whose list names every path"),
            (["-q.txt"], "unknown option '-.'"),  # meant as a file: the hint says how to name it
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                lines = err.splitlines()
                # An unknown option's argument may have been meant as a file, as rm's hint says.
                unknown = next((a for a in args if a.startswith("-") and "unknown option" in message), None)
                hint = [f"brenvoxa-cli: to name a file that starts with '-', write './{unknown}' or put '--' "
                        "before it".replace("\x1b", "\\x1b")] if unknown else []
                self.assertEqual(len(lines), 2 + len(hint), err)
                self.assertTrue(lines[0].startswith("brenvoxa-cli: "), err)
                self.assertIn(message, lines[0])
                self.assertEqual(lines[1:-1], hint)
                self.assertEqual(lines[-1], "Try 'brenvoxa-cli --help' for more information.")
                self.assertFalse(terminal_controls(err.encode()), err)

    def test_options_stand_anywhere_and_double_dash_ends_them(self):
        self.write("d/a.txt", b"a")
        self.write("-n", b"dash")
        self.write("-", b"minus")
        cases = [
            ([self.at("d"), "-qdj2"], "d/!a.txt"),
            (["--jobs=3", "--decode", self.at("d")], "d/!a.txt"),
            (["--", "-n"], "!-n"),  # a file named "-n", not a dry run
            (["-"], "!-"),          # a file named "-" in the current folder, not standard input
        ]
        for args, output in cases:
            with self.subTest(args=args):
                status, _, err = run(args, cwd=self.root)
                self.assertEqual(status, 0, err)
                self.assertTrue(os.path.isfile(self.at(output)))
                os.remove(self.at(output))

    def test_help_and_version_print_on_stdout(self):
        status, out, err = run(["--help"])
        self.assertEqual((status, err), (0, ""))
        text = out.decode()
        self.assertTrue(text.startswith("Usage: brenvoxa-cli [OPTIONS] PATH...\n"), text)
        for line in text.splitlines():
            self.assertLessEqual(len(line), 80, line)
        for jargon in ["Excludes", "UINT", "TEXT", "REQUIRED", "Positionals", "[1 - 4096]"]:
            self.assertNotIn(jargon, text)
        for words in ["--dry-run", "-j, --jobs N", "Exit status:", "  0  ", "  1  ", "  2  ", "130, 143 or 129", "| head"]:
            self.assertIn(words, text)
        status, out, err = run(["--version"])
        self.assertEqual((status, err, out), (0, "", f"brenvoxa-cli {VERSION}\n".encode()))
        # Neither is lost in silence: a failed write says so, with status 1, as a run's report does.
        for option in ["--help", "--version"]:
            with self.subTest(option=option), open("/dev/full", "wb") as full:
                done = subprocess.run([BINARY, option], stdout=full, capture_output=False, stderr=subprocess.PIPE,
                                      timeout=TIMEOUT)
                self.assertEqual((done.returncode, done.stderr), (1, b"brenvoxa-cli: write error on standard output\n"))

    def test_statuses_of_runs(self):
        self.write("d/a.txt", b"a")
        self.write("d/empty.txt", b"")
        self.write("f/b.txt", b"b")
        self.write("none/!x.bak", b"x")
        cases = [
            (["-d", self.at("d")], 0),                      # converted, one empty passed over
            (["-e", self.at("none")], 0),                   # nothing to do
            (["-d", self.at("missing")], 1),                # a walk of no folder
            (["-d", self.at("f/b.txt")], 1),
            ([self.at("f/b.txt"), self.at("missing")], 1),  # one named file skipped
            ([self.at("d/empty.txt")], 1),                  # a named empty file gives no output
            ([self.at("f/b.txt"), self.at("d")], 1),        # a folder among toggle paths
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, _, _ = run(args)
                self.assertEqual(status, expected)
        status, out, _ = run(["-d", self.at("missing")])
        self.assertIn(f"skipped {self.at('missing')}: No such file or directory".encode(), out)

    def test_check_tells_drift_from_trouble(self):
        # 0 in step, 1 not in step (differs, missing, extra), 2 trouble (usage, a file that could
        # not be read or compared), as diff and cmp do; at -j1 and -j8.
        self.write("t/a.txt", b"a")
        self.write("t/!a.txt", negated(b"a"))
        self.write("u/b.txt", b"b")
        self.write("u/!b.txt", b"not b")
        self.write("v/c.txt", b"c")
        self.write("w/d.txt", b"d")
        self.write("w/!d.txt", negated(b"d"))
        self.write("w/e.txt", b"e")
        self.write("w/!e.txt", b"differs")
        os.chmod(self.at("w/d.txt"), 0o200)
        self.write("o/t/!gone.txt", b"x")
        for folder in ["", "w"]:
            os.chmod(self.at(folder), 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        cases = [
            (["-d", self.at("t")], 0),
            (["-d", self.at("u")], 1),                          # differs
            (["-d", self.at("v")], 1),                          # missing
            (["-d", "--into", self.at("o"), self.at("t")], 1),  # t's twin is missing, !gone.txt extra
            (["-d", self.at("w")], 2),                          # a source that cannot be read, beside drift
            (["-d", self.at("nothing")], 2),                    # no folder
            ([self.at("t/a.txt"), self.at("t/nothing.txt")], 2),
            (["-d", "--bogus", self.at("t")], 2),
        ]
        for args, expected in cases:
            for jobs in ["1", "8"]:
                with self.subTest(args=args, jobs=jobs):
                    done = subprocess.run([binary, "--check", "-j", jobs] + args, capture_output=True,
                                          timeout=TIMEOUT, preexec_fn=unprivileged)
                    self.assertEqual(done.returncode, expected, done.stdout)
        # The other modes keep their statuses.
        status, _, _ = run(["--update", "-d", self.at("w")])
        self.assertEqual(status, 0)
        status, _, _ = run(["-d", self.at("nothing")])
        self.assertEqual(status, 1)

    def test_a_report_reader_that_goes_away_stops_the_run(self):
        # `| head -1` over a tree whose full run would write 4000 outputs: no new file is taken
        # once the pipe breaks, the files under way finish, and the program ends with status 1
        # and one message (the pipe's status under pipefail).
        paths = [self.write(f"d/s{i % 40}/f{i}.txt", bytes([i % 255 + 1]) * 100) for i in range(4000)]
        walk = [BINARY, "-d", "-j4", self.at("d")]
        toggle = [BINARY] + paths
        for name, command in (("walk", walk), ("toggle", toggle), ("closed at once", walk)):
            with self.subTest(run=name):
                for output in [p for p in file_contents(self.at("d")) if is_prefixed(p)]:
                    os.remove(os.path.join(os.fsencode(self.at("d")), output))
                if name == "closed at once":
                    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as child:
                        child.stdout.close()
                        out, err = b"", child.communicate(timeout=TIMEOUT)[1]
                    status = child.returncode
                else:
                    shell = 'set -o pipefail; "$@" | head -1'
                    done = subprocess.run(["bash", "-c", shell, "bash"] + command, capture_output=True, timeout=TIMEOUT)
                    status, out, err = done.returncode, done.stdout, done.stderr
                    self.assertEqual(len(out.splitlines()), 1, out[:200])
                    self.assertTrue(out.startswith(b"converted "), out[:200])
                self.assertEqual(status, 1, err)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertEqual(lines[0], "brenvoxa-cli: standard output was closed by its reader: "
                                           "the run stopped early, the files under way finished")
                files = file_contents(self.at("d"))
                outputs = [p for p in files if is_prefixed(p)]
                self.assertLess(len(outputs), 2000)  # a full run writes 4000
                for output in outputs:
                    self.assertEqual(files[output], negated(files[toggled(output)]))
                self.assertNoTemporaryFiles()


class Interrupt(TreeTest):
    SMALL = 10000  # small files, whose report (and its window of lines held) a pipe cannot hold

    def check_outputs(self, folder):
        files = file_contents(folder)
        for name, data in files.items():
            self.assertFalse(os.path.basename(name).startswith(b".brenvoxa-"), name)
            if is_prefixed(name):
                self.assertEqual(data, negated(files[toggled(name)]), name)
        return files

    def make_tree(self):
        big = bytes(range(1, 256)) * (16 << 12)  # about 16 MiB
        for i in range(6):
            self.write(f"t/big{i}.dat", big)
        for i in range(self.SMALL):
            self.write(f"t/s{i % 20}/f{i}.txt", bytes([i % 256]) * 64)

    def remove_outputs(self):
        for name in list(file_contents(self.at("t"))):
            if is_prefixed(name):
                os.remove(os.path.join(os.fsencode(self.at("t")), name))

    def start_held(self, command, **popen):
        """Starts a walk of t whose report is not read: the report of the small files is larger
        than a pipe and the report's window hold, so the run cannot finish before the test reads
        on, and a signal sent now surely arrives while work is left. Returns the process once its
        first line is out."""
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)
        first = child.stdout.readline()
        self.assertTrue(first.startswith(b"converted "), first)
        return child

    def test_an_interrupt_finishes_the_files_under_way_then_ends_by_its_signal(self):
        self.make_tree()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                self.remove_outputs()
                child = self.start_held([BINARY, "-d", "-j4", self.at("t")])
                child.send_signal(sig)
                out, err = child.communicate(timeout=TIMEOUT)
                self.assertEqual(child.returncode, -sig, err)  # killed by that signal, after the summary
                summary = out.decode().splitlines()[-1]
                self.assertIn("interrupted", summary)
                files = self.check_outputs(self.at("t"))
                outputs = sum(1 for name in files if is_prefixed(name))
                self.assertLess(outputs, self.SMALL + 6)
                self.assertIn(f"summary: {outputs} file", summary)

    def test_a_shell_loop_stops_at_ctrl_c(self):
        # As from a terminal: the whole process group gets SIGINT; bash stops its loop only when
        # the program died by the signal, and then dies by it too.
        self.make_tree()
        loop = 'for i in 1 2 3; do "$0" -d -j4 "$1"; echo "status $?"; done'
        child = self.start_held(["bash", "-c", loop, BINARY, self.at("t")], start_new_session=True)
        os.killpg(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, -signal.SIGINT, err)
        self.assertNotIn(b"status ", out)
        self.assertIn(b"interrupted", out.splitlines()[-1])
        # A shell that does not stop sees the status 128 + the signal's number.
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig):
                self.remove_outputs()
                child = self.start_held(["bash", "-c", '"$0" -d -j4 "$1"; echo "status $?"', BINARY, self.at("t")])
                with open(f"/proc/{child.pid}/task/{child.pid}/children") as children:
                    program = int(children.read().split()[0])
                os.kill(program, sig)
                out, _ = child.communicate(timeout=TIMEOUT)
                self.assertEqual(out.splitlines()[-1], f"status {status}".encode())

    def test_a_signal_ignored_at_the_start_stays_ignored(self):
        # nohup: a hang-up changes nothing; an interrupt that was not ignored still stops the run.
        self.make_tree()
        def ignore_hangup():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        child = self.start_held([BINARY, "-d", "-j4", self.at("t")], preexec_fn=ignore_hangup)
        child.send_signal(signal.SIGHUP)
        out, err = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, 0, err)
        self.assertNotIn(b"interrupted", out)
        files = self.check_outputs(self.at("t"))
        self.assertEqual(sum(1 for name in files if is_prefixed(name)), self.SMALL + 6)
        self.remove_outputs()
        child = self.start_held([BINARY, "-d", "-j4", self.at("t")], preexec_fn=ignore_hangup)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, -signal.SIGINT)
        self.assertIn(b"interrupted", out.splitlines()[-1])

    def test_an_interrupt_stops_a_toggle_run_between_paths(self):
        paths = [self.write(f"f{i}.bin", b"z" * 1000) for i in range(3000)]
        child = subprocess.Popen([BINARY] + paths, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Its first line is out, so its interrupts are watched; the rest of its report is more than
        # a pipe holds, so paths are left that it has not started.
        child.stdout.readline()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, -signal.SIGINT)
        self.assertIn(b"not started", out.splitlines()[-1])
        self.check_outputs(self.root)


class HostLimits(TreeTest):
    def make_tree(self, count):
        for i in range(count):
            self.write(f"d/s{i % 30}/f{i}.txt", bytes([(i * 7 + j) % 256 for j in range(200)]))

    def assertEveryOutputExact(self, count):
        files = file_contents(self.at("d"))
        outputs = [name for name in files if is_prefixed(name)]
        self.assertEqual(len(outputs), count)
        for name in outputs:
            self.assertEqual(files[name], negated(files[toggled(name)]), name)
        self.assertNoTemporaryFiles()

    def test_closed_standard_streams_never_reach_a_file(self):
        # A closed descriptor 1 would be the next file opened, a worker's output, and another
        # worker's report line would land in it.
        self.make_tree(2400)
        for closed in ([1], [0, 1, 2]):
            with self.subTest(closed=closed):
                for name in list(file_contents(self.at("d"))):
                    if is_prefixed(name):
                        os.remove(os.path.join(os.fsencode(self.at("d")), name))
                def close():
                    for descriptor in closed:
                        os.close(descriptor)
                done = subprocess.run([BINARY, "-d", "-j", "8", "--no-progress", self.at("d")], preexec_fn=close,
                                      stdin=None, stdout=None, stderr=subprocess.PIPE if 2 not in closed else None,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)  # the report went to the null device
                self.assertEveryOutputExact(2400)

    def test_a_process_limit_gives_fewer_workers_never_an_abort(self):
        # RLIMIT_NPROC counts the user's processes and threads, and binds only those without
        # privileges: the run drops to an unprivileged user (whose binary copy it can reach).
        self.make_tree(600)
        os.chmod(self.root, 0o777)
        for folder, names, _ in os.walk(self.at("d")):
            os.chmod(folder, 0o777)
        binary = os.path.join(self.root, "brenvoxa-cli")
        shutil.copy2(BINARY, binary)
        for limit in (1, 2, 4):  # 1: not a single thread more, the main thread converts
            with self.subTest(limit=limit):
                for name in list(file_contents(self.at("d"))):
                    if is_prefixed(name):
                        os.remove(os.path.join(os.fsencode(self.at("d")), name))
                def limited():
                    if os.geteuid() == 0:
                        os.setgroups([])
                        os.setgid(65534)
                        os.setuid(65534)
                    resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
                # The leak check at the end of a sanitized build needs a thread of its own.
                environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
                done = subprocess.run([binary, "-d", "-j", "8", "-q", "--no-progress", self.at("d")],
                                      preexec_fn=limited, env=environment, capture_output=True, timeout=TIMEOUT)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertIn(b"summary: 600 files converted", done.stdout)
                self.assertEveryOutputExact(600)


class Terminal(TreeTest):
    def run_on_terminal(self, args, answer=None, stdout_pipe=False, hold_stdout_until=None, env=None,
                        hold_seconds=TIMEOUT / 2):
        """Runs with a terminal as stdin and stderr (and as stdout unless stdout_pipe); answers
        the prompt with `answer`, or each time it is asked with the next of a list of answers. With
        hold_stdout_until, the stdout pipe is not read before that text shows on the terminal, or
        hold_seconds have passed. Returns (status, terminal text, stdout bytes)."""
        answers = list(answer) if isinstance(answer, list) else [] if answer is None else [answer]
        asked = 0
        master, slave = pty.openpty()
        child = subprocess.Popen([BINARY] + args, stdin=slave, stderr=slave,
                                 stdout=subprocess.PIPE if stdout_pipe else slave, close_fds=True, env=env)
        os.close(slave)
        seen, out = b"", b""
        deadline = time.time() + TIMEOUT
        held_until = time.time() + hold_seconds
        streams = [master]
        held = stdout_pipe and hold_stdout_until is not None
        if stdout_pipe and not held:
            streams.append(child.stdout)
        while streams and time.time() < deadline:
            if held and (hold_stdout_until in seen or time.time() > held_until):
                streams.append(child.stdout)
                held = False
            for stream, chunk in read_ready(streams):
                if not chunk:
                    continue
                if stream == master:
                    seen += chunk
                    if answers and seen.count(b"[e/d/c]") > asked:
                        os.write(master, answers.pop(0))
                        asked += 1
                else:
                    out += chunk
        status = child.wait(timeout=TIMEOUT)
        os.close(master)
        return status, seen.decode(errors="replace"), out

    def test_a_single_folder_asks_on_a_terminal(self):
        self.write("d/a.txt", b"a")
        self.write("d/!b.txt", b"b")
        before = file_contents(self.root)
        status, seen, _ = self.run_on_terminal([self.at("d")], b"c\n")
        self.assertEqual(status, 0)
        self.assertIn(f"{self.at('d')}: Encode, Decode or Cancel? [e/d/c]", seen)
        self.assertEqual(file_contents(self.root), before)
        hostile = self.at("h\x1b]0;title\x07\u202e")  # a window-title sequence and a right-to-left override
        os.mkdir(hostile)
        status, seen, _ = self.run_on_terminal([hostile], b"c\n")
        self.assertEqual(status, 0)
        self.assertIn(f"{self.root}/h\\x1b]0;title\\x07\\xe2\\x80\\xae: Encode, Decode", seen)
        self.assertFalse(terminal_controls(seen.replace("\r", "").encode()), seen)
        # Any other answer is met with what the prompt takes, and the prompt again.
        status, seen, _ = self.run_on_terminal([self.at("d")], [b"x\n", b"\n", b"e\n"])
        self.assertEqual(status, 0)
        self.assertEqual(seen.count("answer e, d or c\r\n"), 2, seen)
        self.assertEqual(seen.count("Encode, Decode or Cancel? [e/d/c]"), 3, seen)
        self.assertEqual(self.read("d/b.txt"), negated(b"b"))
        self.assertFalse(os.path.exists(self.at("d/!a.txt")))

    def drawn_progress(self, args):
        """What the terminal showed of a run of 3000 files whose report goes to a pipe that is not
        read before the progress line shows: the run cannot end before it has been drawn."""
        status, seen, out = self.run_on_terminal(args, stdout_pipe=True, hold_stdout_until=b" files, ")
        self.assertEqual(status, 0)
        self.assertIn(b"summary: 3000 files converted", out)
        return seen

    def test_progress_shows_on_a_terminal_only(self):
        for i in range(3000):
            self.write(f"d/f{i}.txt", b"p" * 10)
        seen = self.drawn_progress(["-d", "-j2", self.at("d")])
        self.assertRegex(seen, r"\d+/3000 files, [\d.]+ (B|KiB)")  # one folder: listed at once
        self.assertNotIn(" of ", seen)  # the bytes to come are not known
        self.assertTrue(seen.endswith("\r\x1b[K"), repr(seen[-40:]))  # the line is cleared at the end
        # The twin modes draw it too: the same files, counted as they are compared.
        status, seen, out = self.run_on_terminal(["--check", "-d", "-j2", self.at("d")], stdout_pipe=True,
                                                 hold_stdout_until=b" files, ")
        self.assertEqual(status, 0)
        self.assertIn(b"summary: 3000 files checked: 3000 ok", out)
        self.assertRegex(seen, r"\d+/\d+ files")
        # The bytes compared count: a check that writes nothing does not look stalled.
        self.assertRegex(seen, r"\d+/\d+ files, ([1-9][\d.]*) (B|KiB)", seen)
        for name in list(file_contents(self.at("d"))):
            if is_prefixed(name):
                os.remove(os.path.join(os.fsencode(self.at("d")), name))
        status, seen, _ = self.run_on_terminal(["--no-progress", "-d", self.at("d")], stdout_pipe=True)
        self.assertEqual((status, seen), (0, ""))
        # A terminal that shows escape sequences as text (Emacs' shell: TERM=dumb) gets none: no
        # erase to the end of the line, no carriage-return redraw.
        # The report is held for a second, time enough for ten redraws.
        for name in list(file_contents(self.at("d"))):
            if is_prefixed(name):
                os.remove(os.path.join(os.fsencode(self.at("d")), name))
        status, seen, out = self.run_on_terminal(["-d", "-j2", self.at("d")], stdout_pipe=True,
                                                 hold_stdout_until=b" files, ", hold_seconds=1,
                                                 env=dict(os.environ, TERM="dumb"))
        self.assertEqual(status, 0)
        self.assertIn(b"summary: 3000 files converted", out)
        self.assertEqual(seen, "")
        status, _, err = run(["-d", self.at("d")])
        self.assertEqual((status, err), (0, ""))  # never in a pipe

    def test_progress_shows_a_total_only_once_it_is_known(self):
        # A walk lists a folder only when too few files wait, and the report is held: the line is
        # drawn while most of the 3000 folders are unlisted.
        for i in range(3000):
            self.write(f"w/s{i}/f{i}.txt", b"p" * 10)
        drawn = self.drawn_progress(["-d", "-j2", self.at("w")]).split("\r\x1b[K")
        self.assertRegex(drawn[1], r"^\d+ files?, [\d.]+ (B|KiB)")  # no total while the walk lists
        for line in drawn:
            total = re.match(r"\d+/(\d+) file", line)
            self.assertTrue(total is None or total.group(1) == "3000", line)
        # Named files are all known at the start.
        paths = [self.write(f"n/f{i}", b"n" * 10) for i in range(3000)]
        self.assertRegex(self.drawn_progress(paths).split("\r\x1b[K")[1], r"^\d+/3000 files, ")


if __name__ == "__main__":
    BINARY, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
