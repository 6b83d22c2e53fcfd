#!/usr/bin/env python3
"""The real desktop program, offscreen, started with its standard streams closed (as some desktop
sessions and services start programs): the streams are opened on the null device before any file,
so nothing the program or its toolkit prints can land in a converted file.

- files dropped with descriptors 0, 1 and 2 closed: every output holds exactly the negated bytes;
- one folder dropped, the dialog waiting: descriptors 0, 1 and 2 are the null device.

usage: closed_standard_streams.py BRENVOXA
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


def negated(data):
    return bytes((256 - b) & 0xFF for b in data)


def close_standard_streams():
    for descriptor in (0, 1, 2):
        os.close(descriptor)


def start(program, arguments, cwd):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.Popen([program] + arguments, cwd=cwd, env=environment, stdin=None, stdout=None, stderr=None,
                            preexec_fn=close_standard_streams)


def files_dropped(program, work):
    names = [f"f{i}.bin" for i in range(60)]
    for i, name in enumerate(names):
        with open(os.path.join(work, name), "wb") as f:
            f.write(bytes((i * 13 + j) & 0xFF for j in range(3000)))
    child = start(program, [os.path.join(work, name) for name in names], work)
    status = child.wait(timeout=TIMEOUT)
    assert status == 0, f"the program ended with {status}"
    for name in names:
        with open(os.path.join(work, name), "rb") as f:
            source = f.read()
        with open(os.path.join(work, "!" + name), "rb") as f:
            output = f.read()
        assert output == negated(source), f"!{name} does not hold the negated bytes of {name}: {output[:60]!r}"


def standard_descriptors(pid):
    """{descriptor: link} of the process's open descriptors, or None when it is gone."""
    try:
        numbers = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return None
    links = {}
    for number in numbers:
        try:
            links[int(number)] = os.readlink(f"/proc/{pid}/fd/{number}")
        except FileNotFoundError:  # closed in between
            pass
    return links


def folder_dropped(program, work):
    folder = os.path.join(work, "tree")
    os.mkdir(folder)
    child = start(program, [folder], work)
    try:
        # Once the toolkit's event loop holds its eventfd, start-up has opened what it opens: the
        # lowest three descriptors are the null device, or else whatever the program opened first.
        deadline = time.monotonic() + TIMEOUT
        while True:
            descriptors = standard_descriptors(child.pid)
            assert descriptors is not None and child.poll() is None, "the program ended before its dialog"
            if "anon_inode:[eventfd]" in descriptors.values():
                break
            assert time.monotonic() < deadline, f"the program started no event loop: {descriptors}"
            time.sleep(0.05)
        for d in (0, 1, 2):
            assert descriptors.get(d) == "/dev/null", f"descriptor {d} is {descriptors.get(d)!r}, not /dev/null"
    finally:
        child.kill()
        child.wait(timeout=TIMEOUT)


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="brenvoxa-streams-")
    try:
        for case in (files_dropped, folder_dropped):
            case_work = os.path.join(work, case.__name__)
            os.mkdir(case_work)
            case(program, case_work)
            print(f"ok: {case.__name__}")
        return 0
    except AssertionError as problem:
        print(f"FAIL: {problem}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
