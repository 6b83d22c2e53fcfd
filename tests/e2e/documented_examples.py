#!/usr/bin/env python3
"""Every example command of README.md and the man pages, run as written on a small tree in a fresh
home folder, with the built programs first on PATH and the desktop program offscreen. Each example
has its check here, and an example the documents gain without one fails until it gets one. The
Windows console examples (C:\\ paths) are the Windows suite's.

usage: documented_examples.py BINARY_FOLDER README MAN_PAGE...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from brenvoxa_testlib import file_contents, negated, report_events  # noqa: E402

BINARIES = README = ""
MAN_PAGES = []
TIMEOUT = 60


def readme_examples(path):
    """The indented command lines of the README that start one of the programs, without their
    trailing comment; not the synopsis (PATH...)."""
    examples = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("    brenvoxa"):
                continue
            command = re.sub(r"\s+#.*$", "", line.strip())
            if "C:\\" not in command and "PATH..." not in command:
                examples.append(command)
    return examples


def man_examples(path):
    """The commands shown in bold in a man page's EXAMPLES section, as a shell reads them."""
    examples, in_examples = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(".SH"):
                in_examples = line.strip() == ".SH EXAMPLES"
            elif in_examples and line.startswith(".B brenvoxa"):
                examples.append(line[3:].strip().replace("\\-", "-").replace("\\(aq", "'"))
    return examples


# The asset pipeline's round trip, in the documents' order: each example runs after those before it.
PIPELINE = [
    "brenvoxa-cli --encode --into ship src",
    "brenvoxa-cli --check --encode --into ship src",
    "brenvoxa-cli --decode --into work ship/src",
    "brenvoxa-cli --update --encode --into ship work/src",
    "brenvoxa-cli --update --delete --encode --into ship work/src",
]


class DocumentedExamples(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brenvoxa-examples-")
        self.data = os.path.join(self.home, "game", "data")
        os.makedirs(os.path.join(self.data, "maps"))
        for name, content in {"a.bmp": b"BM\x01\x02", "!b.txt": negated(b"hello"), "maps/!m.dat": negated(b"map"),
                              "maps/c.tga": b"\x00\x10"}.items():
            with open(os.path.join(self.data, name), "wb") as f:
                f.write(content)
        self.environment = dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen",
                                PATH=BINARIES + os.pathsep + os.environ["PATH"])

    def tearDown(self):
        shutil.rmtree(self.home)

    def start(self, command):
        return subprocess.Popen(["bash", "-c", command], cwd=self.data, env=self.environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run_example(self, command):
        child = self.start(command)
        out, err = child.communicate(timeout=TIMEOUT)
        self.assertEqual(child.returncode, 0, err)
        return out

    def check(self, command):
        before = file_contents(self.data)
        if command == "brenvoxa ~/game/data":  # the dialog: it waits for a click
            child = self.start(command)
            time.sleep(2)
            self.assertIsNone(child.poll(), child.stderr.read() if child.poll() is not None else "")
            child.kill()
            child.communicate(timeout=TIMEOUT)
            self.assertEqual(file_contents(self.data), before)
        elif command == "brenvoxa ./a.bmp ~/game/data/'!b.txt'":
            self.run_example(command)
            after = file_contents(self.data)
            self.assertEqual(after[b"!a.bmp"], negated(before[b"a.bmp"]))
            self.assertEqual(after[b"b.txt"], b"hello")
        elif command == "brenvoxa-cli './!a.txt'":
            with open(os.path.join(self.data, "!a.txt"), "wb") as f:
                f.write(b"plain")
            self.run_example(command)
            self.assertEqual(file_contents(self.data)[b"a.txt"], negated(b"plain"))
            # Why it is quoted: unquoted, an interactive bash takes "!a.txt" for a history event.
            shell = subprocess.run(["bash", "--norc", "-i"], input=b"brenvoxa-cli ./!a.txt\n", cwd=self.data,
                                   env=self.environment, capture_output=True, timeout=TIMEOUT)
            self.assertIn(b"!a.txt: event not found", shell.stderr)
        elif command == "brenvoxa-cli --decode --dry-run ~/game/data":
            out = self.run_example(command)
            self.assertIn(f"would convert {self.data}/a.bmp -> {self.data}/!a.bmp".encode(), out)
            self.assertEqual(file_contents(self.data), before)
        elif command == "brenvoxa-cli -e -j 4 --json ~/game/data > report.jsonl":
            self.run_example(command)
            with open(os.path.join(self.data, "report.jsonl")) as f:
                events = report_events(f)
            self.assertEqual((events[-1]["event"], events[-1]["converted"]), ("summary", 2))
            self.assertEqual(file_contents(self.data)[b"maps/m.dat"], b"map")
        elif command == "brenvoxa-cli --decode --ext bmp,tga --exclude maps/ --dry-run ~/game/data":
            out = self.run_example(command)
            self.assertIn(f"would convert {self.data}/a.bmp -> {self.data}/!a.bmp".encode(), out)
            self.assertNotIn(b"maps", out)
            self.assertEqual(file_contents(self.data), before)
        elif command in PIPELINE:
            self.check_pipeline_step(PIPELINE.index(command))
        else:
            self.fail(f"an example without a check: {command}")

    def check_pipeline_step(self, step):
        def at(relative):
            return os.path.join(self.data, relative)

        def read(relative):
            with open(at(relative), "rb") as f:
                return f.read()

        os.makedirs(at("src/sub"))
        for name, content in {"src/!a.txt": b"text a", "src/sub/!b.txt": b"text b"}.items():
            with open(at(name), "wb") as f:
                f.write(content)
        for earlier in PIPELINE[:step]:
            self.run_example(earlier)
        if step == 3:  # the translator's edit
            with open(at("work/src/sub/!b.txt"), "wb") as f:
                f.write(b"edited b")
            shipped = os.stat(at("ship/src/a.txt")).st_ino
        if step == 4:  # the translator deletes a folder
            shutil.rmtree(at("work/src/sub"))
        self.run_example(PIPELINE[step])  # status 0, the check's too
        if step == 0:
            self.assertEqual(read("ship/src/a.txt"), negated(b"text a"))
            self.assertEqual(read("ship/src/sub/b.txt"), negated(b"text b"))
        elif step == 2:
            self.assertEqual(read("work/src/sub/!b.txt"), b"text b")
        elif step == 3:
            self.assertEqual(read("ship/src/sub/b.txt"), negated(b"edited b"))
            self.assertEqual(os.stat(at("ship/src/a.txt")).st_ino, shipped)  # up to date: not rewritten
        elif step == 4:
            self.assertFalse(os.path.exists(at("ship/src/sub")))  # its one twin gone, then the folder
            self.assertEqual(read("ship/src/a.txt"), negated(b"text a"))

    def test_every_example_does_what_it_says(self):
        examples = readme_examples(README) + [e for page in MAN_PAGES for e in man_examples(page)]
        self.assertGreaterEqual(len(examples), 4)
        for command in examples:
            with self.subTest(example=command):
                self.tearDown()
                self.setUp()
                self.check(command)

    def test_a_bare_name_is_skipped_by_the_desktop_program(self):
        # As the man page says: the file is there, but the name has no folder part.
        before = file_contents(self.data)
        self.run_example("brenvoxa a.bmp '!b.txt'")
        self.assertEqual(file_contents(self.data), before)


if __name__ == "__main__":
    BINARIES, README, MAN_PAGES = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
