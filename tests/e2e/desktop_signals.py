#!/usr/bin/env python3
"""The real desktop program, offscreen, told to end (SIGTERM, SIGHUP) while it converts many files:
it finishes the file under way, starts no other, leaves no temporary file and no partial output,
removes nothing, and ends by that signal, so its parent sees why it ended. Also when the signal
comes while the folder dialog waits for a click.

To hit the middle of a file every time, the program is stopped (SIGSTOP) while an output is
partly written, sent the signal and let go on (SIGCONT): a program that does not take the signal
dies then, with the output half done.

usage: desktop_signals.py BRENVOXA
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from brenvoxa_testlib import negated, open_files, snapshot  # noqa: E402

TIMEOUT = 60
FILES = 40
SIZE = 2 << 20  # large enough that a file takes a while, small enough for many


def start(program, arguments):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    return subprocess.Popen([program, *arguments], env=environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def partly_written(files):
    return any(access != os.O_RDONLY and 0 < size < SIZE for access, size in files.values())


def stop_in_the_middle_of_a_file(child, folder):
    """Stops the program while an output is partly written; returns the source it reads then."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        assert child.poll() is None, f"the program ended ({child.returncode}) before it was seen converting"
        if partly_written(open_files(child.pid, folder)):
            os.kill(child.pid, signal.SIGSTOP)
            while state(child.pid) != "T":
                time.sleep(0.001)
            files = open_files(child.pid, folder)
            sources = [path for path, (access, _) in files.items() if access == os.O_RDONLY]
            if len(sources) == 1 and partly_written(files):
                return sources[0]
            os.kill(child.pid, signal.SIGCONT)  # between two files after all: once more
        time.sleep(0.0005)
    raise AssertionError(f"no output seen under way within {TIMEOUT} s")


def files_under_way(program, work, signal_number):
    folder = os.path.join(work, "files")
    os.mkdir(folder)
    sources = []
    for i in range(FILES):
        name = f"f{i:02}.dat"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([i + 1]) * 4096 + os.urandom(SIZE - 4096))
        if i % 2:  # an old output to replace: the replace then takes a named step
            with open(os.path.join(folder, "!" + name), "wb") as f:
                f.write(b"old output")
        sources.append(os.path.join(folder, name))
    before = snapshot(folder)
    child = start(program, sources)
    try:
        under_way = stop_in_the_middle_of_a_file(child, folder)
        os.kill(child.pid, signal_number)
        os.kill(child.pid, signal.SIGCONT)
        status = child.wait(timeout=TIMEOUT)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    name = signal.Signals(signal_number).name
    assert status == -signal_number, f"{name}: the program ended with {status}, not by the signal"
    after = snapshot(folder)
    converted = 0
    for rel, item in after.items():
        assert not (rel.startswith(b".brenvoxa-") and rel.endswith(b".tmp")), f"{name}: temporary file left: {rel!r}"
        if rel.startswith(b"!") and before.get(rel) != item:
            assert item == ("file", negated(before[rel[1:]][1])), f"{name}: {rel!r} is a partial output"
            converted += 1
        else:
            assert before.get(rel) == item, f"{name}: {rel!r} changed"
    for rel in before:
        assert rel in after, f"{name}: {rel!r} was removed"
    output = os.path.join(folder, "!" + os.path.basename(under_way))
    with open(under_way, "rb") as s, open(output, "rb") as o:
        assert o.read() == negated(s.read()), f"{name}: the file under way was not finished"
    assert converted < FILES, f"{name}: every file was converted; the signal stopped nothing"


def waits_for_events(pid):
    """True when the program's main thread has slept in poll() (its event loop, with nothing to
    do) at two looks 0.1 s apart: the dialog is up and waits for a click. A poll with nothing to
    wait for never sleeps, and the program polls only in its event loop."""
    def asleep_in_poll():
        try:
            with open(f"/proc/{pid}/wchan") as f:
                return f.read() == "do_sys_poll"
        except OSError:  # the program has ended
            return False
    if not asleep_in_poll():
        return False
    time.sleep(0.1)
    return asleep_in_poll()


def dialog_waiting(program, work, signal_number):
    folder = os.path.join(work, "tree")
    os.mkdir(folder)
    with open(os.path.join(folder, "a.txt"), "wb") as f:
        f.write(b"abc")
    child = start(program, [folder])
    try:
        deadline = time.monotonic() + TIMEOUT
        while not waits_for_events(child.pid):
            assert child.poll() is None and time.monotonic() < deadline, "the dialog never came up"
            time.sleep(0.05)
        os.kill(child.pid, signal_number)
        status = child.wait(timeout=TIMEOUT)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert status == -signal_number, f"the waiting dialog ended with {status}, not by the signal"
    assert sorted(os.listdir(folder)) == ["a.txt"], "the dialog converted without a click"


def main():
    program = os.path.abspath(sys.argv[1])
    failed = False
    for case in (files_under_way, dialog_waiting):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            work = tempfile.mkdtemp(prefix="brenvoxa-signals-")
            try:
                case(program, work, signal_number)
                print(f"ok: {case.__name__} {signal.Signals(signal_number).name}")
            except AssertionError as problem:
                print(f"FAIL: {case.__name__}: {problem}")
                failed = True
            finally:
                shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
