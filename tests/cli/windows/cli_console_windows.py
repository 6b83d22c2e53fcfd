#!/usr/bin/env python3
"""brenvoxa-cli.exe as a Windows user meets it under Wine: on a console (Wine's, on a pseudo-
terminal, read through a terminal emulator as a person would see it), typed into batch files run
by cmd, and interrupted.

Usage: cli_console_windows.py WINE_RUN BINARY CODE_PAGE_PROGRAM [TestCaseName ...]
(CODE_PAGE_PROGRAM prints the console's output code page)
"""
import fcntl
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

try:
    import pyte
except ImportError:  # a Python of its own on PATH: Debian's python3-pyte is where Debian puts it
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from brenvoxa_testlib import read_ready  # noqa: E402

WINE_RUN = ""
BINARY = ""
CODE_PAGE_PROGRAM = ""
TIMEOUT = 120
COLUMNS, ROWS = 200, 50
PROGRESS = re.compile(r"\d+/\d+ files")


def windows_path(host_path):
    """The Windows name of a host path: drive Z: is the host's root."""
    return "Z:" + host_path.replace("/", "\\")


def screen_lines(screen):
    """Every line the terminal has shown, those scrolled off the top first, without trailing blanks."""
    scrolled = ["".join(line[x].data for x in range(screen.columns)) for line in screen.history.top]
    lines = [line.rstrip() for line in scrolled + screen.display]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def run_on_console(args, stdout=None, columns=COLUMNS):
    """Runs `args` (under Wine) with a pseudo-terminal of `columns` as its streams, so Wine gives
    it a console there; stdout=subprocess.PIPE takes standard output away from it. Returns (status, the lines
    the terminal shows at the end, whether a progress line was ever on screen, the stdout bytes).
    The terminal is read to its end, when the last of its writers has closed it: Wine's console
    (conhost) draws what the program wrote, and may still be drawing after the program ended."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, columns, 0, 0))
    child = subprocess.Popen([WINE_RUN] + args, stdin=slave, stderr=slave,
                             stdout=slave if stdout is None else stdout, close_fds=True)
    os.close(slave)
    screen = pyte.HistoryScreen(columns, ROWS, history=100000)
    terminal = pyte.ByteStream(screen)
    progress_seen = False
    out = b""
    streams = [master] + ([child.stdout] if stdout is not None else [])
    deadline = time.time() + TIMEOUT
    while streams and time.time() < deadline:
        ready = read_ready(streams)
        for stream, chunk in ready:
            if not chunk:
                continue
            if stream == master:
                terminal.feed(chunk)
                progress_seen = progress_seen or any(PROGRESS.search(line) for line in screen.display)
            else:
                out += chunk
    status = child.wait(timeout=TIMEOUT)
    os.close(master)
    if child.stdout is not None:
        child.stdout.close()
    return status, screen_lines(screen), progress_seen, out


class TreeTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="brenvoxa-console-")
        self.program = windows_path(BINARY)

    def tearDown(self):
        shutil.rmtree(self.root)

    def host(self, relative):
        return os.path.join(self.root, relative)

    def windows(self, relative):
        return windows_path(self.host(relative))

    def write(self, relative, data):
        os.makedirs(os.path.dirname(self.host(relative)), exist_ok=True)
        with open(self.host(relative), "wb") as f:
            f.write(data)

    def batch(self, name, lines):
        """A batch file of `lines` (ASCII, as cmd reads it in the console's code page); its name for cmd."""
        with open(self.host(name), "w", newline="\r\n") as f:
            f.write("@echo off\n" + "\n".join(lines) + "\n")
        return self.windows(name)

    def assertNothingRaw(self, lines):
        """No escape sequence, nor the glyph a Windows console shows for ESC, nor a progress line."""
        for line in lines:
            self.assertNotIn("\x1b", line)
            self.assertNotIn("[K", line)
            self.assertNotIn("\u2190", line)
            self.assertIsNone(PROGRESS.search(line), line)


class Console(TreeTest):
    def test_names_in_any_script_show_as_written_and_the_code_page_is_kept(self):
        names = ["日本語.txt", "Ελληνικά.txt", "Кириллица.txt", "한국어.txt", "plain.txt"]
        for name in names:
            self.write(f"scripts/{name}", b"x")
        folder = self.windows("scripts")
        code_page = f'"{windows_path(CODE_PAGE_PROGRAM)}"'
        script = self.batch("names.bat", [code_page, f'"{self.program}" -d -n --no-progress {folder}', code_page])
        status, lines, _, _ = run_on_console(["cmd", "/c", script])
        self.assertEqual(status, 0, lines)
        self.assertNothingRaw(lines)
        self.assertRegex(lines[0], r"^output code page \d+$")
        self.assertEqual(lines[-1], lines[0], "the console's output code page changed")
        report = lines[1:-1]
        self.assertEqual(sorted(report[:-1]), sorted(f"would convert {folder}\\{n} -> {folder}\\!{n}" for n in names))
        self.assertTrue(report[-1].startswith("summary: 5 files would be converted (5 B)"), report[-1])

    def test_the_progress_line_is_drawn_and_leaves_no_trace(self):
        count = 1000
        for i in range(count):
            self.write(f"d/データ{i}.txt", b"p")
        folder = self.windows("d")
        # Quiet: the progress line stays on screen from its first drawing to the end of the run.
        status, lines, progress_seen, _ = run_on_console([BINARY, "-d", "-j", "1", "-q", folder])
        self.assertEqual(status, 0, lines)
        self.assertTrue(progress_seen, "no progress line was drawn")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(f"summary: {count} files converted ({count} B)"), lines)
        # Report and progress line on the one console: each report line takes the progress
        # line's place.
        expected = {f"would convert {folder}\\データ{i}.txt -> {folder}\\!データ{i}.txt" for i in range(count)}
        status, lines, _, _ = run_on_console([BINARY, "-d", "-n", "-j", "2", folder])
        self.assertEqual(status, 0, lines[-5:])
        self.assertNothingRaw(lines)
        self.assertEqual(set(lines[:-1]), expected)
        self.assertEqual(len(lines), count + 1)
        self.assertTrue(lines[-1].startswith(f"summary: {count} files would be converted"), lines[-1])
        # The report redirected: UTF-8 bytes in the pipe, and the console left blank.
        status, lines, _, out = run_on_console([BINARY, "-d", "-n", "-j", "2", folder], stdout=subprocess.PIPE)
        self.assertEqual(status, 0)
        self.assertEqual(lines, [])
        report = out.decode("utf-8").split("\r\n")
        self.assertEqual(set(report[:-2]), expected)
        self.assertTrue(report[-2].startswith(f"summary: {count} files would be converted"), report[-2])


    def test_the_summary_fits_an_80_column_console(self):
        # A line as wide as the console would wrap there (and leave a blank line behind); the
        # summary is broken after its commas and semicolons instead, its later lines indented.
        for i in range(1000):
            self.write(f"d/f{i}.txt", b"p")
        status, lines, _, _ = run_on_console([BINARY, "-d", "-n", "-q", self.windows("d")], columns=80)
        self.assertEqual(status, 0, lines)
        self.assertEqual([line for line in lines if len(line) >= 80], [], lines)
        self.assertTrue(lines[0].startswith("summary: 1000 files would be converted ("), lines)
        self.assertTrue(len(lines) > 1 and all(line.startswith("  ") for line in lines[1:]), lines)
        self.assertTrue(" ".join(line.strip() for line in lines).endswith("; dry run, nothing written"), lines)


class CommandLine(TreeTest):
    """Arguments typed into batch files, as cmd hands them over."""

    def test_a_quoted_folder_with_a_trailing_backslash_is_the_folder(self):
        self.write("my data/a.txt", b"a")
        self.write("big/b.txt", b"b")
        data, big = self.windows("my data"), self.windows("big")
        relay = self.batch("relay.bat", [f'"{self.program}" %*'])
        # (what, the arguments after -d -n, how many folders they name, whether a batch file passes them on)
        cases = [
            ("a trailing backslash before the closing quote", f'"{data}\\" "{big}"', 2, False),
            ("the same unquoted folder after it", f'"{data}\\" {big}', 2, False),
            ("the backslash doubled, as programs that quote write it", f'"{data}\\\\"', 1, False),
            ("blanks between the arguments", f'-n   \t"{data}"  {big}', 2, False),
            ("passed on by another batch file", f'"{data}\\" {big}', 2, True),
        ]
        lines = []
        for what, arguments, _, relayed in cases:
            command = f'call "{relay}"' if relayed else f'"{self.program}"'
            lines += [f"echo case {what}", f"{command} -d -n {arguments}", "echo status %ERRORLEVEL%"]
        done = subprocess.run([WINE_RUN, "cmd", "/c", self.batch("cases.bat", lines)], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
        out = done.stdout.decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(out.count("case "), len(cases), out)
        for (what, _, folders, _), part in zip(cases, out.split("case ")[1:]):
            with self.subTest(what):
                self.assertIn("status 0\n", part)
                self.assertIn(f"would convert {data}\\a.txt -> {data}\\!a.txt\n", part)
                if folders == 2:
                    self.assertIn(f"would convert {big}\\b.txt -> {big}\\!b.txt\n", part)
                self.assertIn(f"summary: {folders} file{'s' if folders > 1 else ''} would be converted", part)


    def test_unquoted_wildcards_expand_as_windows_programs_do(self):
        for name in ["a.txt", "B.txt", "c.dat", "!d.txt", "a.txt.bak"]:
            self.write(f"w/{name}", b"w")
        folder = self.windows("w")
        # (what, the arguments after -n, the paths the report names, in order; None: the help)
        cases = [
            ("a star in the current folder", "*.txt", [".\\!d.txt", ".\\a.txt", ".\\B.txt"]),
            ("a question mark, behind a folder as typed", f"{folder}\\?.dat", [f"{folder}\\c.dat"]),
            ("quoted: the name as typed", '"*.txt"', ["*.txt"]),
            ("quoted in part", 'a"*".txt', ["a*.txt"]),
            ("no match: as typed", "none*.bmp", ["none*.bmp"]),
            ("/? asks for the help", "/?", None),
        ]
        lines = [f"cd /d {folder}"]
        for what, arguments, _ in cases:
            lines += [f"echo case {what}", f'"{self.program}" -n --no-progress {arguments}']
        done = subprocess.run([WINE_RUN, "cmd", "/c", self.batch("wildcards.bat", lines)], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
        out = done.stdout.decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(out.count("case "), len(cases), out)
        for (what, _, paths), part in zip(cases, out.split("case ")[1:]):
            with self.subTest(what):
                report = part.splitlines()[1:]
                if paths is None:
                    self.assertEqual(report[0], "Usage: brenvoxa-cli [OPTIONS] PATH...")
                    continue
                named = [re.match(r"(?:would convert|skipped) (.*?)(?: -> |: )", line) for line in report[:-1]]
                self.assertEqual([m.group(1) if m else line for m, line in zip(named, report)], paths, part)


class Interrupt(TreeTest):
    def test_ctrl_c_ends_with_the_status_the_help_names(self):
        help_text = subprocess.run([WINE_RUN, BINARY, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=TIMEOUT).stdout.decode("utf-8")
        for words in ("Ctrl+C", "Ctrl+Break", "%ERRORLEVEL%"):
            self.assertIn(words, help_text)
        for words in ("SIGINT", "SIGTERM", "SIGHUP", "130", "143", "129"):
            self.assertNotIn(words, help_text)
        shown = re.search(r"(-\d+)\s+in %ERRORLEVEL%", help_text)
        self.assertIsNotNone(shown, help_text)
        for i in range(400):
            self.write(f"d/f{i}.txt", b"i")
        script = self.batch("interrupt.bat", [f'"{self.program}" -d -j 1 -q {self.windows("d")}',
                                              "echo status %ERRORLEVEL%"])
        child = subprocess.Popen([WINE_RUN, "cmd", "/c", script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        # Ctrl+C on a Unix terminal reaches a Windows program under Wine as SIGINT to its process,
        # which Wine turns into the console's Ctrl+C event.
        deadline = time.time() + TIMEOUT
        while not os.path.exists(self.host("d/!f0.txt")) and time.time() < deadline:
            time.sleep(0.05)
        for pid in program_processes(self.windows("d")):
            os.kill(pid, signal.SIGINT)
        out, _ = child.communicate(timeout=TIMEOUT)
        out = out.decode("utf-8").replace("\r\n", "\n")
        self.assertIn("; interrupted, ", out)
        self.assertIn(f"status {shown.group(1)}\n", out)


def program_processes(argument):
    """The host's processes that run the program under test (not cmd) with `argument`."""
    name = os.path.basename(BINARY).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            continue
        if command and command[0].endswith(name) and argument.encode() in command:
            found.append(int(pid))
    return found


if __name__ == "__main__":
    WINE_RUN, BINARY, CODE_PAGE_PROGRAM = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
