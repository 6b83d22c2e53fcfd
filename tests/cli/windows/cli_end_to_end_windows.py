#!/usr/bin/env python3
"""brenvoxa-cli.exe end to end under Wine: the real program on temporary trees of the host, named
by Windows paths (drive Z: is the host's root), with the reports and exit statuses of the Linux
program.

Usage: cli_end_to_end_windows.py WINE_RUN BINARY VERSION [TestCaseName ...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from brenvoxa_testlib import report_events  # noqa: E402

WINE_RUN = ""
BINARY = ""
VERSION = ""
TIMEOUT = 120

NEGATION = bytes((256 - b) % 256 for b in range(256))


def negated(data):
    return data.translate(NEGATION)


def run(args, cwd=None, input=None):
    """Runs the program under Wine with pipes, in the host folder cwd (Wine's current folder is its
    Z: path), `input` (bytes) on its standard input; returns (status, stdout text, stderr text)."""
    stdin = subprocess.DEVNULL if input is None else None
    done = subprocess.run([WINE_RUN, BINARY] + list(args), stdin=stdin, input=input, capture_output=True,
                          timeout=TIMEOUT, cwd=cwd)
    # Text goes out in the console's text mode, with "\r\n" line ends; compared as lines.
    out = done.stdout.decode("utf-8").replace("\r\n", "\n")
    return done.returncode, out, done.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")


class TreeTest(unittest.TestCase):
    """A fresh temporary folder of the host per test, and its Windows names."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="brenvoxa-cli-windows-")

    def tearDown(self):
        for folder, names, files in os.walk(self.root):
            for name in names + files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(self.root)

    def host(self, relative):
        return os.path.join(self.root, relative)

    def windows(self, relative, separator="\\"):
        """The Windows path of `relative`: drive Z: and the separator given."""
        return "Z:" + (self.root + "/" + relative).replace("/", separator)

    def write(self, relative, data):
        os.makedirs(os.path.dirname(self.host(relative)), exist_ok=True)
        with open(self.host(relative), "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(self.host(relative), "rb") as f:
            return f.read()

    def assertNoTemporaryFiles(self):
        for folder, _, files in os.walk(self.root):
            for name in files:
                self.assertFalse(name.startswith(".brenvoxa-"), os.path.join(folder, name))


class Toggle(TreeTest):
    def test_each_path_toggles_with_either_separator(self):
        self.write("a.txt", b"abc")
        self.write("日本語/!データ.bmp", b"\x00\x01\x80\xff")
        first, second = self.windows("a.txt"), self.windows("日本語/!データ.bmp", "/")
        status, out, err = run([first, second])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read("!a.txt"), b"\x9f\x9e\x9d")
        self.assertEqual(self.read("日本語/データ.bmp"), b"\x00\xff\x80\x01")
        lines = out.splitlines()
        self.assertEqual(lines[0], f"converted {first} -> {self.windows('!a.txt')}")
        self.assertEqual(lines[1], f"converted {second} -> {self.windows('日本語/データ.bmp', '/')}")
        self.assertTrue(lines[2].startswith("summary: 2 files converted (7 B), 0 files skipped (0 failed)"), lines[2])
        self.assertNoTemporaryFiles()

    def test_names_that_win32_path_parsing_rewrites_are_the_files_named(self):
        # Win32 takes "CON.txt", "aux.bmp" and "nul.dat" for devices and drops the dot and the
        # space at the end of the last two; a folder walk finds them all as they are. Each is named
        # in another of the forms a user types: absolute with either separator, relative to the
        # current folder (with ".."), and relative to the current folder of drive Z.
        os.mkdir(self.host("sub"))
        given = {"CON.txt": self.windows("CON.txt"), "aux.bmp": self.windows("aux.bmp", "/"),
                 "nul.dat": "sub\\..\\nul.dat", "dot.txt.": "dot.txt.", "space.txt ": "Z:space.txt "}
        for name in given:
            self.write(name, name.encode())
        status, out, err = run(list(given.values()), cwd=self.root)
        self.assertEqual((status, err), (0, ""), out)
        lines = out.splitlines()
        for line, (name, argument) in zip(lines, given.items()):
            with self.subTest(name=name):
                self.assertEqual(self.read("!" + name), negated(name.encode()))
                shown = argument if argument != name else ".\\" + name  # a bare name is in the current folder
                self.assertEqual(line, f"converted {shown} -> {shown[:-len(name)]}!{name}")
        self.assertEqual(sorted(os.listdir(self.root)), sorted(["sub"] + list(given) + ["!" + n for n in given]))

    def test_skip_reasons_and_statuses(self):
        self.write("empty.txt", b"")
        self.write("ro.txt", b"r")
        self.write("!ro.txt", b"keep")
        os.chmod(self.host("!ro.txt"), 0o444)  # the read-only attribute, under Wine
        self.write("dir.txt", b"d")
        os.mkdir(self.host("!dir.txt"))
        os.symlink("nowhere.txt", self.host("gone.txt"))  # a host-made link that leads nowhere
        cases = [
            ("empty.txt", "empty"),
            ("missing.txt", "No such file or directory"),
            ("gone.txt", "No such file or directory"),
            ("ro.txt", f"output {self.windows('!ro.txt')} is read-only: make it writable or remove it to have it replaced"),
            ("dir.txt", f"output {self.windows('!dir.txt')} is a folder"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                status, out, _ = run([self.windows(name)])
                self.assertEqual(status, 1)
                self.assertIn(f"skipped {self.windows(name)}: {reason}\n", out)
        self.assertEqual(self.read("!ro.txt"), b"keep")
        self.assertFalse(os.path.exists(self.host("!empty.txt")))
        self.assertNoTemporaryFiles()

    def test_usage_errors_help_and_version(self):
        os.mkdir(self.host("d"))
        os.symlink("d", self.host("to-d"))
        # A folder named alone, by any spelling of it: a drive's root, trailing separators and a
        # host-made link to one too.
        for args in [[], ["-e", "-d", self.windows("d")], ["--bogus", self.windows("d")], [self.windows("d")],
                     [self.windows("d", "/") + "/"], [self.windows("d") + "\\\\"], ["Z:\\"], ["Z:/"],
                     [self.windows("to-d")]]:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("brenvoxa-cli: "), err)
        status, out, err = run(["--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Usage: brenvoxa-cli [OPTIONS] PATH...", out)
        # In the words of Windows: no POSIX pipeline, and every line fits an 80-column console.
        self.assertNotIn("| head", out)
        self.assertIn("through a pipe ends before it", out)
        self.assertEqual([line for line in out.splitlines() if len(line) >= 80], [])
        status, out, err = run(["--version"])
        self.assertEqual((status, err, out), (0, "", f"brenvoxa-cli {VERSION}\n"))
        status, out, _ = run(["-d", self.windows("missing")])
        self.assertEqual(status, 1)
        self.assertIn(f"skipped {self.windows('missing')}: No such file or directory", out)


class FolderWalks(TreeTest):
    def test_decode_walks_japanese_folders_and_never_leaves_through_a_link(self):
        self.write("木/a.txt", b"a")
        self.write("木/枝/葉.bmp", b"\x01")
        self.write("木/枝/!done.txt", b"x")
        self.write("木/skip.bak", b"s")
        self.write("外/secret.txt", b"secret")
        os.symlink("../外", self.host("木/外へ"))  # a host-made link: a reparse point under Wine
        # Either separator; or "Z:", the current folder of drive Z, whose names follow it directly.
        for folder, cwd, prefix in [(self.windows("木"), None, self.windows("木") + "\\"),
                                    (self.windows("木", "/"), None, self.windows("木", "/") + "\\"),
                                    ("Z:", self.host("木"), "Z:")]:
            with self.subTest(folder=folder):
                status, out, err = run(["-d", "-j", "4", folder], cwd=cwd)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.read("木/!a.txt"), negated(b"a"))
                self.assertEqual(self.read("木/枝/!葉.bmp"), negated(b"\x01"))
                self.assertIn(f"converted {prefix}枝\\葉.bmp -> {prefix}枝\\!葉.bmp\n", out)
                self.assertIn("summary: 2 files converted (2 B)", out)
        self.assertEqual(sorted(os.listdir(self.host("外"))), ["secret.txt"])
        self.assertFalse(os.path.exists(self.host("木/!skip.bak")))
        self.assertNoTemporaryFiles()

    def test_a_report_reader_that_goes_away_stops_the_run(self):
        # `| head -1` over 4000 files: the run stops once the pipe breaks, the files under way
        # finish, and the program ends with status 1 and one message. One file alone says so in
        # the singular.
        for i in range(4000):
            self.write(f"d/s{i % 40}/f{i}.txt", b"r" * 100)
        shell = 'set -o pipefail; "$@" | head -1'
        done = subprocess.run(["bash", "-c", shell, "bash", WINE_RUN, BINARY, "-d", "-j4", self.windows("d")],
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(done.stdout.startswith(b"converted "), done.stdout[:200])
        self.assertEqual(done.stderr.decode().replace("\r\n", "\n"),
                         "brenvoxa-cli: standard output was closed by its reader: the run stopped early, "
                         "the files under way finished\n")
        outputs = [name for _, _, names in os.walk(self.host("d")) for name in names if name.startswith("!")]
        self.assertLess(len(outputs), 2000)  # a full run writes 4000
        self.assertNoTemporaryFiles()
        self.write("one/a.txt", b"1")
        status, out, _ = run(["-d", self.windows("one")])
        self.assertEqual(status, 0)
        self.assertIn("summary: 1 file converted (1 B), 0 files skipped", out)

    def test_the_report_is_in_tree_order_the_same_at_any_jobs(self):
        for f in range(6):
            for i in range(40 if f == 0 else 6):
                self.write(f"t/d{f}/f{i:02}.{['txt', 'bmp', 'dat', 'tga'][i % 4]}", bytes([f, i]) * (i % 3))
            self.write(f"t/d{f}/sub/z.txt", b"z")
        self.write("t/!a.txt", b"2")
        self.write("t/!!a.txt", b"3")
        reports = {}
        for form in ([], ["--json"]):
            for jobs in ("1", "8", "15"):
                status, out, err = run(form + ["-n", "-d", "-j", jobs, self.windows("t")])
                self.assertEqual((status, err), (0, ""))
                lines = out.split("\n")
                reports[(tuple(form), jobs)] = lines[:-2]  # all but the summary with its time
        for (form, jobs), lines in reports.items():
            with self.subTest(form=form, jobs=jobs):
                self.assertEqual(lines, reports[(form, "1")])
        # A folder's files in listing order, then its subfolders, then the next folder.
        order = ["d0\\f00.txt", "d0\\f01.bmp", "d0\\f39.tga", "d0\\sub\\z.txt", "d1\\f00.txt"]
        lines = reports[((), "1")]
        at = [next(n for n, line in enumerate(lines) if "\\t\\" + name in line) for name in order]
        self.assertEqual(at, sorted(at))
        self.assertEqual(at[:2], [0, 1])

    def test_the_next_walk_removes_what_a_killed_run_left(self):
        # A run killed during -d -j4 (as by taskkill /f: the process ends at once) leaves each file
        # under way as a temporary file; the next walk of the folder removes them.
        for i in range(8):
            self.write(f"d/f{i}.dat", bytes([i + 1]) * (48 << 20))
        leftovers = lambda: [n for n in os.listdir(self.host("d")) if n.startswith(".brenvoxa-")]
        # wine-run and wine exec one another: the process is the Windows program itself.
        walk = subprocess.Popen([WINE_RUN, BINARY, "-d", "-j4", "--no-progress", self.windows("d")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while not leftovers() and walk.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        walk.kill()
        walk.wait(timeout=TIMEOUT)
        self.assertTrue(leftovers(), "the killed run left no temporary file")
        status, out, err = run(["-d", "--no-progress", self.windows("d")])
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn("summary: 8 files converted", out)
        self.assertNoTemporaryFiles()


class TwinModes(TreeTest):
    def test_check_update_clean_and_into(self):
        self.write("t/a.txt", b"abc")
        self.write("t/サブ/b.dat", b"bb")
        t, out_dir = self.windows("t"), self.windows("out")
        self.assertEqual(run(["--into", out_dir, "-d", t])[0], 0)
        self.assertEqual(self.read("out/t/サブ/!b.dat"), negated(b"bb"))
        # A folder named by its drive's current folder, by "." or "..", or by a path that ends in
        # one, maps to the name of the folder it is; a drive's root has none.
        for folder, cwd in [("Z:", "t"), (".", "t"), ("Z:.\\", "t"), ("..", "t/サブ"), ("サブ\\..", "t")]:
            with self.subTest(folder=folder, cwd=cwd):
                shutil.rmtree(self.host("out"))
                status, _, err = run(["--into", out_dir, "-d", folder], cwd=self.host(cwd))
                self.assertEqual(status, 0, err)
                self.assertEqual(self.read("out/t/サブ/!b.dat"), negated(b"bb"))
        status, _, err = run(["--into", out_dir, "-d", "Z:\\"])
        self.assertEqual(status, 2)
        self.assertIn("--into needs a folder with a name, not Z:\\", err)
        self.assertFalse(os.path.exists(self.host("t/!a.txt")))
        status, out, _ = run(["--chec", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0)
        self.assertIn(f"ok {t}\\サブ\\b.dat = {out_dir}\\t\\サブ\\!b.dat", out)
        self.write("out/t/!a.txt", b"xyz")
        status, out, _ = run(["--check", "--into", out_dir, "-d", t])
        self.assertEqual(status, 1)
        self.assertIn(f"differs {t}\\a.txt -> {out_dir}\\t\\!a.txt: first at byte 0", out)
        stamp = os.stat(self.host("out/t/サブ/!b.dat")).st_mtime_ns
        status, out, _ = run(["--update", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0)
        self.assertEqual(self.read("out/t/!a.txt"), negated(b"abc"))
        self.assertEqual(os.stat(self.host("out/t/サブ/!b.dat")).st_mtime_ns, stamp)
        self.write("out/t/!a.txt", b"edited")
        status, out, _ = run(["--clean", "--into", out_dir, "-d", t])
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(self.host("out/t/サブ/!b.dat")))
        self.assertEqual(self.read("out/t/!a.txt"), b"edited")
        self.assertIn(f"kept {out_dir}\\t\\!a.txt: differs from {t}\\a.txt", out)
        self.assertNoTemporaryFiles()

    def test_a_mirror_folder_that_is_a_walked_folder_takes_nothing(self):
        # --into i -d i\x\x: the mirror of i\x\x\x would be i\x\x, the walked folder itself.
        tree = {"i/x/x/a.txt": b"a", "i/x/x/!b.txt": negated(b"b"), "i/x/x/x/b.txt": b"b",
                "i/x/x/x/y/c.txt": b"c"}
        w = self.windows("i/x/x")
        for jobs in ["1", "8"]:
            for mode in [[], ["--check"], ["--update", "--delete"], ["--clean", "--delete"]]:
                with self.subTest(jobs=jobs, mode=mode):
                    shutil.rmtree(self.host("i"), ignore_errors=True)
                    for name, data in tree.items():
                        self.write(name, data)
                    status, out, _ = run(mode + ["-j", jobs, "--into", self.windows("i"), "-d", w])
                    self.assertEqual(status, 2 if "--check" in mode else 1, out)
                    for source in ["x\\b.txt", "x\\y\\c.txt"]:
                        self.assertIn(f"skipped {w}\\{source}: mirror folder {w} is a folder this run walks", out)
                    found = {os.path.relpath(os.path.join(folder, name), self.host("i/x/x")).replace(os.sep, "/")
                             for folder, _, names in os.walk(self.host("i/x/x")) for name in names}
                    self.assertEqual(found, {name[len("i/x/x/"):] for name in tree})
                    self.assertEqual([self.read(name) for name in tree], list(tree.values()))

    def test_names_in_another_case_never_replace_each_others_outputs(self):
        # Windows takes A.txt and a.txt for one name: under --into the second output would take
        # the first one's place. Files, and folders whose mirrors are one.
        self.write("t/A.txt", b"upper")
        self.write("t/a.txt", b"lower")
        self.write("t/D/x.txt", b"upper x")
        self.write("t/d/x.txt", b"lower x")
        out_dir = self.windows("out")
        pairs = [("t/A.txt", "t/a.txt"), ("t/D/x.txt", "t/d/x.txt")]
        for args, outputs in [(["-d", "-j", "1", self.windows("t")], ["out/t/!a.txt", "out/t/d/!x.txt"]),
                              ([self.windows("t/A.txt"), self.windows("t/a.txt")], ["out/!a.txt"])]:
            with self.subTest(args=args):
                shutil.rmtree(self.host("out"), ignore_errors=True)
                status, out, _ = run(["--into", out_dir] + args)
                self.assertEqual(status, 1)
                for (first, second), output in zip(pairs, outputs):
                    self.assertIn(f"converted {self.windows(first)} -> ", out)
                    self.assertRegex(out, f"skipped {re.escape(self.windows(second))}: output .* was written for "
                                     f"{re.escape(self.windows(first))} earlier in this run")
                    written = [os.path.relpath(os.path.join(folder, name), self.root)
                               for folder, _, names in os.walk(self.host("out")) for name in names
                               if os.path.relpath(os.path.join(folder, name), self.root).lower() == output]
                    self.assertEqual(len(written), 1, written)
                    self.assertEqual(self.read(written[0]), negated(self.read(first)))
                self.assertNoTemporaryFiles()
        # --clean: the one file is the twin of both; the first source met (A.txt) differs from it,
        # so it stays, and is not removed as a.txt's exact twin either.
        self.write("out/t/!A.txt", negated(b"lower"))
        status, out, _ = run(["--clean", "--into", out_dir, "-d", "-j", "1", self.windows("t")])
        self.assertEqual(status, 1)
        self.assertEqual(self.read("out/t/!A.txt"), negated(b"lower"))
        self.assertIn(f"kept {out_dir}\\t\\!a.txt: is also the twin of {self.windows('t/A.txt')}", out)



class Pipelines(TreeTest):
    def test_chosen_files_check_statuses_extras_and_lists(self):
        for name in ["a.PNG", "Cache/b.png", "sub/c.png", "sub/deep/e.png", "d.txt"]:
            self.write("t/" + name, name.encode())
        t, out_dir = self.windows("t"), self.windows("out")
        # Excluded by Windows names: "\" separates, letters match in either case.
        choose = ["--ext", "png", "--exclude", "CACHE\\", "--exclude", "SUB\\*.PNG"]
        for jobs in ["1", "8"]:
            status, out, err = run(choose + ["-j", jobs, "--into", out_dir, "-d", t])
            self.assertEqual(status, 0, err)
            made = sorted(os.path.relpath(os.path.join(f, n), self.host("out")).replace(os.sep, "/")
                          for f, _, names in os.walk(self.host("out")) for n in names)
            self.assertEqual(made, ["t/!a.PNG", "t/sub/deep/!e.png"])
            self.assertEqual(run(choose + ["--check", "-j", jobs, "--into", out_dir, "-d", t])[0], 0)  # in step
        os.remove(self.host("t/a.PNG"))
        status, out, _ = run(choose + ["--check", "--json", "--into", out_dir, "-d", t])
        self.assertEqual(status, 1)  # not in step: an extra
        events = report_events(out.split("\n"))
        self.assertEqual([(e["event"], e["output"]) for e in events[:-1] if e["event"] == "extra"],
                         [("extra", f"{out_dir}\\t\\!a.PNG")])
        self.assertEqual(run(["--check", "-d", self.windows("nothing")])[0], 2)  # trouble
        status, out, _ = run(choose + ["--update", "--delete", "--into", out_dir, "-d", t])
        self.assertEqual(status, 0, out)
        self.assertIn(f"removed {out_dir}\\t\\!a.PNG: no source", out)
        self.assertFalse(os.path.exists(self.host("out/t/!a.PNG")))
        # A NUL-separated list on standard input, read byte for byte (no text mode).
        listed = "\0".join([self.windows("t/d.txt"), self.windows("t/サ.txt")]).encode() + b"\0"
        self.write("t/サ.txt", b"x\r\n\x1a")
        status, out, err = run(["--files0-from=-"], input=listed)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("t/!サ.txt"), negated(b"x\r\n\x1a"))
        self.assertIn(f"converted {self.windows('t/d.txt')} -> {self.windows('t/!d.txt')}", out)


if __name__ == "__main__":
    WINE_RUN, BINARY, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
