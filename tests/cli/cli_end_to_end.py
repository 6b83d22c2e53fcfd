#!/usr/bin/env python3
"""brenvoxa-cli end to end: the real binary on temporary trees.

Usage: cli_end_to_end.py BINARY VERSION [TestCaseName ...]
"""
import json
import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = ""
VERSION = ""
TIMEOUT = 120  # seconds; a hung run fails instead of stalling the suite


NEGATION = bytes((256 - b) % 256 for b in range(256))


def negated(data):
    return data.translate(NEGATION)


def counterpart(name):
    """For a relative path whose file name begins with "!", the path without that "!"."""
    folder, base = os.path.split(name)
    return os.path.join(folder, base[1:])


def is_prefixed(name):
    return os.path.basename(name).startswith(b"!") and len(os.path.basename(name)) > 1


def run(args, cwd=None, stdin=subprocess.DEVNULL):
    """Runs the binary with pipes; returns (status, stdout bytes, stderr text)."""
    done = subprocess.run([BINARY] + list(args), cwd=cwd, stdin=stdin, capture_output=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def json_lines(stdout):
    return [json.loads(line) for line in stdout.decode().splitlines()]


def path_of(event, name):
    """The exact bytes of a path member of a JSON event."""
    if name + "_hex" in event:
        return bytes.fromhex(event[name + "_hex"])
    return event[name].encode()


def snapshot(root):
    """{relative path bytes: content} of every file under root."""
    files = {}
    root = os.fsencode(root)
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class TreeTest(unittest.TestCase):
    """A fresh temporary folder per test."""

    def setUp(self):
        base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        self.root = tempfile.mkdtemp(prefix="brenvoxa-cli-", dir=base)

    def tearDown(self):
        for folder, names, _ in os.walk(self.root):
            for name in names:
                os.chmod(os.path.join(folder, name), 0o755)
        shutil.rmtree(self.root)

    def at(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        path = os.path.join(os.fsencode(self.root), os.fsencode(relative))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return os.fsdecode(path)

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
        self.assertTrue(lines[3].startswith("summary: 3 files converted (8 bytes), 0 files skipped (0 failed)"), lines[3])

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
        before = snapshot(self.root)
        status, out, _ = run(["-n", self.at("a.txt")])
        self.assertEqual(status, 0)
        self.assertEqual(snapshot(self.root), before)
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

    def test_dry_run_of_a_walk_changes_nothing(self):
        self.make_tree()
        before = snapshot(self.root)
        status, out, _ = run(["--dry-run", "--decode", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(snapshot(self.root), before)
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
        one, many = snapshot(self.at("one")), snapshot(self.at("many"))
        self.assertEqual(len(one), 1500 + chosen)  # every chosen non-empty file has its output
        self.assertEqual(one, many)
        for name, data in one.items():
            if is_prefixed(name):
                self.assertEqual(data, negated(one[counterpart(name)]))
        self.assertNoTemporaryFiles()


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
            ("missing.txt", "not a file"),
            ("ro.txt", "output is read-only"),
            ("dir.txt", "output is a folder"),
            (long_name, "output name too long"),
            ("", "not a file"),
        ]
        for name, reason in cases:
            with self.subTest(name=name[:20]):
                path = self.at(name) if name else self.root
                status, out, _ = run(["-j2", path, self.at("ro.txt")] if name == "" else [path])
                self.assertEqual(status, 1)
                self.assertIn(f"skipped {path}: {reason}\n".encode(), out)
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
        self.assertEqual(lines[0], f"skipped {self.at('d/x.txt')}: output is read-only")
        self.assertTrue(lines[1].startswith("summary: 1 file converted (1 bytes), 2 files skipped (1 failed)"), lines[1])
        self.assertEqual(len(lines), 2)


class ExitStatus(TreeTest):
    def test_usage_errors_exit_2_in_the_gnu_form(self):
        folder = self.at("d")
        os.mkdir(folder)
        cases = [[], ["-e", "-d", folder], ["--bogus", folder], ["-j", "0", "-d", folder], [folder]]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith("brenvoxa-cli: "), err)
        _, _, err = run([folder])
        self.assertIn("--encode", err)
        self.assertIn("--decode", err)

    def test_help_and_version_print_on_stdout(self):
        status, out, err = run(["--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"Usage: brenvoxa-cli [OPTIONS] PATH...", out)
        self.assertIn(b"--dry-run", out)
        self.assertIn(b"Exit status", out)
        status, out, err = run(["--version"])
        self.assertEqual((status, err, out), (0, "", f"brenvoxa-cli {VERSION}\n".encode()))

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
        self.assertIn(f"skipped {self.at('missing')}: not a folder".encode(), out)

    def test_a_closed_stdout_does_not_break_a_conversion(self):
        for i in range(300):
            self.write(f"d/f{i}.txt", b"x" * 100)
        with subprocess.Popen([BINARY, "-d", "-j4", self.at("d")], stdout=subprocess.PIPE, stderr=subprocess.PIPE) as child:
            child.stdout.close()
            _, err = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, 1)
        self.assertIn(b"brenvoxa-cli: write error", err)
        self.assertEqual(len(snapshot(self.at("d"))), 600)
        self.assertNoTemporaryFiles()


class Interrupt(TreeTest):
    def check_outputs(self, folder):
        files = snapshot(folder)
        for name, data in files.items():
            self.assertFalse(os.path.basename(name).startswith(b".brenvoxa-"), name)
            if is_prefixed(name):
                self.assertEqual(data, negated(files[counterpart(name)]), name)
        return files

    def test_an_interrupt_finishes_the_files_under_way_and_tears_nothing(self):
        big = bytes(range(1, 256)) * (16 << 12)  # about 16 MiB
        for i in range(6):
            self.write(f"t/big{i}.dat", big)
        for i in range(4000):
            self.write(f"t/s{i % 20}/f{i}.txt", bytes([i % 256]) * 64)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                for name in list(snapshot(self.at("t"))):
                    if is_prefixed(name):
                        os.remove(os.path.join(os.fsencode(self.at("t")), name))
                child = subprocess.Popen([BINARY, "-d", "-j4", self.at("t")], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                # The report of 4000 files is larger than a pipe holds: not reading it keeps the run
                # from finishing, so the interrupt surely arrives while work is left.
                first = child.stdout.readline()
                self.assertTrue(first.startswith(b"converted "), first)
                time.sleep(0.3)
                child.send_signal(sig)
                out, err = child.communicate(timeout=TIMEOUT)
                self.assertEqual(child.returncode, 130, err)
                summary = out.decode().splitlines()[-1]
                self.assertIn("interrupted", summary)
                files = self.check_outputs(self.at("t"))
                outputs = sum(1 for name in files if is_prefixed(name))
                self.assertLess(outputs, 4006)
                self.assertIn(f"summary: {outputs} file", summary)

    def test_an_interrupt_stops_a_toggle_run_between_paths(self):
        paths = [self.write(f"f{i}.bin", b"z" * 1000) for i in range(3000)]
        child = subprocess.Popen([BINARY] + paths, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        child.stdout.readline()
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, 130)
        self.assertIn(b"not started", out.splitlines()[-1])
        self.check_outputs(self.root)


class Terminal(TreeTest):
    def run_on_terminal(self, args, answer=None, stdout_pipe=False, hold_stdout_until=None):
        """Runs with a terminal as stdin and stderr (and as stdout unless stdout_pipe); answers
        the prompt with `answer`. With hold_stdout_until, the stdout pipe is not read before that
        text shows on the terminal. Returns (status, terminal text, stdout bytes)."""
        master, slave = pty.openpty()
        child = subprocess.Popen([BINARY] + args, stdin=slave, stderr=slave,
                                 stdout=subprocess.PIPE if stdout_pipe else slave, close_fds=True)
        os.close(slave)
        seen, out = b"", b""
        deadline = time.time() + TIMEOUT
        streams = [master]
        held = stdout_pipe and hold_stdout_until is not None
        if stdout_pipe and not held:
            streams.append(child.stdout)
        while streams and time.time() < deadline:
            if held and (hold_stdout_until in seen or time.time() > deadline - TIMEOUT / 2):
                streams.append(child.stdout)
                held = False
            ready, _, _ = select.select(streams, [], [], 0.2)
            for stream in ready:
                try:
                    chunk = os.read(stream if stream == master else stream.fileno(), 65536)
                except OSError:  # the terminal's other end is gone
                    chunk = b""
                if not chunk:
                    streams.remove(stream)
                elif stream == master:
                    seen += chunk
                    if answer is not None and b"[e/d/c]" in seen:
                        os.write(master, answer)
                        answer = None
                else:
                    out += chunk
        status = child.wait(timeout=TIMEOUT)
        os.close(master)
        return status, seen.decode(errors="replace"), out

    def test_a_single_folder_asks_on_a_terminal(self):
        self.write("d/a.txt", b"a")
        self.write("d/!b.txt", b"b")
        before = snapshot(self.root)
        status, seen, _ = self.run_on_terminal([self.at("d")], b"c\n")
        self.assertEqual(status, 0)
        self.assertIn("Encode, Decode or Cancel? [e/d/c]", seen)
        self.assertEqual(snapshot(self.root), before)
        status, seen, _ = self.run_on_terminal([self.at("d")], b"e\n")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("d/b.txt"), negated(b"b"))
        self.assertFalse(os.path.exists(self.at("d/!a.txt")))

    def test_progress_shows_on_a_terminal_only(self):
        for i in range(3000):
            self.write(f"d/f{i}.txt", b"p" * 10)
        # The report goes to a pipe that is not read before the progress line shows: the run
        # cannot end before it has been drawn.
        status, seen, out = self.run_on_terminal(["-d", "-j2", self.at("d")], stdout_pipe=True,
                                                 hold_stdout_until=b" files, ")
        self.assertEqual(status, 0)
        self.assertIn(b"summary: 3000 files converted", out)
        self.assertRegex(seen, r"\d+/\d+ files")
        self.assertTrue(seen.endswith("\r\x1b[K"), repr(seen[-40:]))  # the line is cleared at the end
        for name in list(snapshot(self.at("d"))):
            if is_prefixed(name):
                os.remove(os.path.join(os.fsencode(self.at("d")), name))
        status, seen, _ = self.run_on_terminal(["--no-progress", "-d", self.at("d")], stdout_pipe=True)
        self.assertEqual((status, seen), (0, ""))
        status, _, err = run(["-d", self.at("d")])
        self.assertEqual((status, err), (0, ""))  # never in a pipe


if __name__ == "__main__":
    BINARY, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
