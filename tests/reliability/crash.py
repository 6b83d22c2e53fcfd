#!/usr/bin/env python3
"""brenvoxa-cli killed at random moments, and two runs of it on the same tree at once.

Usage: crash.py --cli PROGRAM [--case kill|concurrent] [--soak] [--seed N]

kill: a tree of large and small files is decoded again and again, each run killed with SIGKILL
after a random delay within the length of a whole run (200 times; 2000 with --soak, on a larger
tree). After every kill: every source is byte-identical, and every file with a final name is
either absent or exactly the negation of its source (no torn output). Temporary files the kill
left may stay, but no later run takes one as a source; a run to the end afterwards completes the
job and removes them.
concurrent: two runs on the same tree at once, in the same and in opposite directions, and two
runs on the same named files; afterwards the invariants hold, no temporary file is left and every
output is complete.
Exit 0: held; 1: did not.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "support")]
from brenvoxa_testlib import lay, negated, snapshot, toggled  # noqa: E402
from faults import Failed, check_tree, is_temporary, pattern  # noqa: E402

TIMEOUT = 120


def make_tree(root, soak):
    large = 8 << 20 if soak else 3 << 20
    files = {f"big{i}.bmp": pattern(large + i * 4097, 100 + i) for i in range(4 if soak else 3)}
    files.update({f"d{i}/s{j}/f{k}.txt": pattern(1 + 97 * (i + j + k), i * 31 + j * 7 + k)
                  for i in range(4) for j in range(3) for k in range(4)})
    files.update({f"d{i}/!enc{i}.dat": pattern(5000 + i, 900 + i) for i in range(4)})
    lay(root, files)


def cli(args, *arguments):
    return [args.cli, "--no-progress", "-q", *arguments]


def finish(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    if done.returncode not in (0, 1):
        raise Failed(f"{command} ended with {done.returncode}: {done.stderr[-400:]!r}")
    return done


def outputs_complete(before, after, sources):
    for rel in sources:
        folder, name = os.path.split(rel)
        out = os.path.join(folder, toggled(name))
        if after.get(out) != ("file", negated(before[rel][1])):
            raise Failed(f"the output of {rel!r} is not complete")


def no_temporary_taken_as_source(after):
    for rel in after:
        name = os.path.basename(rel)
        if is_temporary(toggled(name)):
            raise Failed(f"a temporary file was taken as a source: {rel!r}")


def case_kill(args, work):
    tree = os.path.join(work, "tree")
    make_tree(tree, args.soak)
    original = snapshot(tree)
    decoded = [rel for rel in original if not os.path.basename(rel).startswith(b"!") and
               os.path.splitext(rel)[1].lower() in (b".bmp", b".tga", b".txt", b".dat")]
    command = cli(args, "-d", "-j", "4", tree)

    started = time.monotonic()
    finish(command)
    whole = time.monotonic() - started
    outputs_complete(original, snapshot(tree), decoded)

    random_moments = random.Random(args.seed)
    moments = 2000 if args.soak else 200
    killed_in_run = 0
    for moment in range(moments):
        # Start from a mix of states: outputs absent, complete, or left by earlier kills.
        if random_moments.random() < 0.3:
            for rel in decoded:
                folder, name = os.path.split(rel)
                path = os.path.join(os.fsencode(tree), folder, toggled(name))
                if random_moments.random() < 0.5 and os.path.lexists(path):
                    os.unlink(path)
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(random_moments.uniform(0, whole * 1.2))
        if process.poll() is None:
            killed_in_run += 1
        process.send_signal(signal.SIGKILL)
        try:
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failed("a killed run did not end")
        after = snapshot(tree)
        try:
            check_tree(original, after, allow_temporaries=True)
        except Failed as problem:
            raise Failed(f"after kill {moment + 1}: {problem}")
        no_temporary_taken_as_source(after)

    left = [rel for rel in snapshot(tree) if is_temporary(os.path.basename(rel))]
    finish(command)
    finish(cli(args, "-e", "-j", "4", tree))  # the other direction also passes the temporaries over
    after = snapshot(tree)
    check_tree(original, after)  # the walks after the kills removed what the kills left
    outputs_complete(original, after, decoded)
    no_temporary_taken_as_source(after)
    print(f"kill: {moments} kills ({killed_in_run} during a run, whole run {whole * 1000:.0f} ms), "
          f"{len(left)} temporary files left by kills, none taken as a source, all removed by the next walk")


def case_concurrent(args, work):
    tree = os.path.join(work, "tree")
    make_tree(tree, False)
    original = snapshot(tree)
    decoded = [rel for rel in original if not os.path.basename(rel).startswith(b"!")]
    named = [os.path.join(tree, rel.decode()) for rel in sorted(original) if rel.endswith(b".txt")][:12]
    rounds = [
        ("two decodes", [cli(args, "-d", "-j", "4", tree), cli(args, "-d", "-j", "4", tree)]),
        ("decode and encode", [cli(args, "-d", "-j", "4", tree), cli(args, "-e", "-j", "4", tree)]),
        ("two runs on named files", [cli(args, *named), cli(args, *named)]),
    ]
    for name, commands in rounds:
        for repeat in range(5):
            if repeat % 2 == 0:
                for rel in decoded:
                    folder, base = os.path.split(rel)
                    path = os.path.join(os.fsencode(tree), folder, toggled(base))
                    if os.path.lexists(path):
                        os.unlink(path)
            before = snapshot(tree)
            processes = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.PIPE) for c in commands]
            for process in processes:
                try:
                    _, error = process.communicate(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    raise Failed(f"{name}: a run did not end")
                if process.returncode != 0:
                    raise Failed(f"{name}: a run ended with {process.returncode}: {error[-400:]!r}")
            after = snapshot(tree)
            try:
                check_tree(before, after)
                check_tree(original, after)
            except Failed as problem:
                raise Failed(f"{name}, round {repeat + 1}: {problem}")
        if name != "two runs on named files":
            outputs_complete(original, after, [rel for rel in decoded if os.path.splitext(rel)[1].lower() in
                                               (b".bmp", b".txt", b".dat")])
    print("concurrent: held")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--case", choices=["kill", "concurrent"])
    parser.add_argument("--soak", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    print(f"seed {args.seed}")
    cases = [args.case] if args.case else ["kill", "concurrent"]
    work = tempfile.mkdtemp(prefix="brenvoxa-crash-")
    try:
        for case in cases:
            {"kill": case_kill, "concurrent": case_concurrent}[case](args, os.path.join(work, case))
        return 0
    except Failed as problem:
        print(f"FAILED (seed {args.seed}): {problem}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
