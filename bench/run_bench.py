#!/usr/bin/env python3
"""The benchmarks of `make bench`: the product against the copy floor and its peers, in one run.

Makes its data in /dev/shm (or, when that is missing or too small, in the temporary folder), runs
the commands of each group in turn, round after round, and prints one table of medians of wall
time and of peak resident memory (GNU time's %M: the command and everything it waited for), as
ratios against the group's reference, with the verdict on each target.

Groups:
  toggle  one file of 1 GiB, toggled: cat SRC > DST, a Python bytes.translate script,
          brenvoxa-cli and the desktop program (offscreen)
  large   one sparse file of 5 GiB, toggled: cat SRC > DST and brenvoxa-cli
  tree    20,000 files of 4 KiB in 200 folders, Decode: a Python os.walk script, the bare
          parallel loop (threads that take whole folders and make the plainest system calls, each
          on a descriptor table of its own: the floor) and brenvoxa-cli at -j1, -j8 and -jN, and
          the desktop program's folder run (bench driver, offscreen)
  modes   the same tree, its twins written: --check and a second --update (nothing to do)
          against the full -d run, at -j1 and -j8
  wide    100,000 files of 4 KiB in 500 folders, Decode: the bare loop on one shared descriptor
          table (what the table's lock costs), the floor and brenvoxa-cli at -j8 and -jN; and the
          walk with a line of report a file, in the order of the tree against as files end
          (brenvoxa-bench-order), at -j8 and -jN
  huge    500,000 files of 16 bytes in one folder, Decode: brenvoxa-cli at -j1 and -jN, for the
          memory a folder's plan takes
  replace 100,000 files of 1 KiB in one folder of an ext4 loop image, Decode: brenvoxa-cli writing
          new outputs and replacing them, at -j1 and -j8 (as root, where mkfs.ext4 and a loop
          mount can be had; skipped otherwise)
  lists   --check --files0-from of a list of 10 paths and of one of 1,000,000 (the same ten files,
          their twins exact): the peak memory must not grow with the list; and a dry run -e --into
          of lists of 5,000 and 50,000 empty folders, whose checks must take no longer per folder
          in the long list
  cold    the tree's 20,000 files in an ext4 loop image on a disk (never tmpfs: --disk-data), the
          caches dropped before each run: the bare loop (which waits on one read at a time, as
          brenvoxa-cli did before it read ahead) and brenvoxa-cli, at -j1 and -jN, and
          brenvoxa-cli warm on the same file system (as root, where caches can be dropped and an
          ext4 loop image mounted; skipped otherwise)
  kernel  NegateBytes on 256 MiB in place against memcpy, with Google Benchmark

Every output is checked, so a fast wrong answer does not count. The exit status is 1 when a
command fails or writes a wrong output, 0 otherwise (a missed target is shown in the table).
"""
import argparse
import contextlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
GIB = 1 << 30
NEGATED = bytes((256 - b) & 0xFF for b in range(256))
EXTENSIONS = ("bmp", "tga", "txt", "dat")

BIG_SIZE = GIB
LARGE_SIZE = 5 * GIB
TREE_FOLDERS = 200
TREE_FILES = 20_000
TREE_FILE_SIZE = 4096
WIDE_FOLDERS = 500
WIDE_FILES = 100_000
HUGE_FILES = 500_000
HUGE_FILE_SIZE = 16
HUGE_PEAK = 40_000_000  # bytes: the memory a 500,000-file folder may take at any -j
REPLACE_FILES = 100_000
REPLACE_FILE_SIZE = 1024
LIST_PATHS = 1_000_000
LIST_FOLDERS = (5_000, 50_000)
SPACE_NEEDED = int(11 * GIB)  # the large group's output and cat's copy of it
RUN_TIMEOUT = 900  # seconds; a hung command is killed and the run fails


class BenchError(Exception):
    pass


# Measuring ---------------------------------------------------------------------------------------

class Command:
    """One command of a group, its per-run preparation (not timed) and its measurements."""

    def __init__(self, label, argv, env=None, available=True, note="", prepare=None):
        self.label = label
        self.prepare = prepare  # instead of the group's own preparation
        self.argv = argv
        self.env = env
        self.available = available
        self.note = note
        self.prepare = prepare  # instead of the group's
        self.walls = []
        self.peaks = []

    @property
    def wall(self):
        return statistics.median(self.walls) if self.walls else None

    @property
    def peak(self):
        return statistics.median(self.peaks) if self.peaks else None


def run_once(command):
    """Runs the command; returns (wall seconds, peak resident bytes).

    The command is started by /usr/bin/time, whose %M is the peak resident size of the command
    and of everything it waited for. Measured from this script instead, through wait4, it would
    include this script's own size: a child counts its parent's pages until it calls exec.
    """
    env = dict(os.environ)
    env.update(command.env or {})
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name] + command.argv, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
        # A blocking wait, with a timer for the timeout: wait(timeout=...) polls in sleeps of up to
        # 50 ms, which rounds a run of 0.1 s up to the next 50 ms.
        watchdog = threading.Timer(RUN_TIMEOUT, process.kill)
        watchdog.start()
        status = process.wait()
        wall = time.perf_counter() - start
        timed_out = not watchdog.is_alive()
        watchdog.cancel()
        if timed_out:
            raise BenchError(f"{command.label} did not end within {RUN_TIMEOUT} s")
        if status != 0:
            errors.seek(0)
            text = errors.read().decode(errors="replace").strip()
            raise BenchError(f"{command.label} ended with status {status}" + (f":\n{text}" if text else ""))
        kib = int(peak.read().split()[-1])
    return wall, kib * 1024


def measure_group(commands, runs, prepare, check):
    """A warm-up round, then `runs` rounds; each round runs every command once, in turn."""
    present = [c for c in commands if c.available]
    for round_number in range(runs + 1):
        for command in present:
            (command.prepare or prepare)()
            wall, peak = run_once(command)
            check(command)
            if round_number > 0:
                command.walls.append(wall)
                command.peaks.append(peak)


# Data --------------------------------------------------------------------------------------------

def choose_data_folder(requested):
    if requested:
        return requested, "as asked"
    shm = "/dev/shm"
    if os.path.isdir(shm) and shutil.disk_usage(shm).free >= SPACE_NEEDED:
        return shm, "tmpfs"
    fallback = tempfile.gettempdir()
    free = shutil.disk_usage(shm).free if os.path.isdir(shm) else 0
    why = "missing" if not os.path.isdir(shm) else f"has only {free / GIB:.1f} GiB free"
    return fallback, f"fallback: /dev/shm {why}"


def make_big_file(path):
    block = bytearray(os.urandom(16 * MIB))
    with open(path, "wb") as output:
        for i in range(BIG_SIZE // len(block)):
            block[0] = i & 0xFF  # no two blocks alike
            output.write(block)


def make_sparse_file(path):
    """LARGE_SIZE bytes, mostly a hole, with a few marked bytes (beyond 2 and 4 GiB among them)."""
    with open(path, "wb") as output:
        output.truncate(LARGE_SIZE)
        for offset in (0, 2 * GIB - 1, 4 * GIB + 7, LARGE_SIZE - 1):
            output.seek(offset)
            output.write(b"\x01")


def make_tree(root, folders=TREE_FOLDERS, files=TREE_FILES, size=TREE_FILE_SIZE):
    per_folder = files // folders
    data = os.urandom(min(files, 20_000) * size)
    pieces = len(data) // size
    for f in range(folders):
        folder = os.path.join(root, f"d{f:03}")
        os.makedirs(folder, exist_ok=True)
        for n in range(per_folder):
            index = f * per_folder + n
            name = f"f{index:06}.{EXTENSIONS[index % len(EXTENSIONS)]}"
            piece = index % pieces
            with open(os.path.join(folder, name), "wb") as output:
                output.write(data[piece * size:(piece + 1) * size])


def tree_outputs(root):
    return [os.path.join(folder, name) for folder, _, names in os.walk(root)
            for name in names if name.startswith("!")]


def remove_tree_outputs(root):
    for path in tree_outputs(root):
        os.unlink(path)


def check_negated(source, output, samples):
    """Compares the output with the negated source at a few places (the whole file when small)."""
    size = os.path.getsize(source)
    if os.path.getsize(output) != size:
        raise BenchError(f"{output}: {os.path.getsize(output)} bytes, expected {size}")
    chunk = 1 * MIB
    offsets = sorted({0, max(0, size - chunk)} | {size * k // (samples + 1) for k in range(1, samples + 1)})
    with open(source, "rb") as a, open(output, "rb") as b:
        for offset in offsets:
            a.seek(offset)
            b.seek(offset)
            if a.read(chunk).translate(NEGATED) != b.read(chunk):
                raise BenchError(f"{output}: wrong bytes near offset {offset}")


# The groups --------------------------------------------------------------------------------------

def toggle_group(bin_dir, data, runs, size=BIG_SIZE, make=make_big_file, with_peers=True):
    source = os.path.join(data, "big.dat")
    output = os.path.join(data, "!big.dat")
    make(source)
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    desktop = os.path.join(bin_dir, "brenvoxa")
    commands = [
        Command("cat SRC > DST (copy floor)", ["sh", "-c", 'cat "$1" > "$2"', "sh", source, output]),
        Command("brenvoxa-cli FILE", [cli, "-q", "--no-progress", source], available=os.access(cli, os.X_OK)),
    ]
    if with_peers:
        commands.insert(1, Command("python bytes.translate",
                                   [sys.executable, os.path.join(HERE, "peer_translate.py"), source, output]))
        commands.append(Command("brenvoxa FILE (offscreen)", [desktop, source], env={"QT_QPA_PLATFORM": "offscreen"},
                                available=os.access(desktop, os.X_OK)))

    def prepare():
        if os.path.exists(output):
            os.unlink(output)

    def check(command):
        if command is commands[0]:
            if os.path.getsize(output) != size:
                raise BenchError("cat wrote a wrong copy")
        else:
            check_negated(source, output, samples=6)

    try:
        measure_group(commands, runs, prepare, check)
    finally:
        prepare()
        os.unlink(source)
    return commands


def large_group(bin_dir, data, runs):
    return toggle_group(bin_dir, data, runs, LARGE_SIZE, make_sparse_file, with_peers=False)


def check_outputs(command, root, expected):
    outputs = tree_outputs(root)
    if len(outputs) != expected:
        raise BenchError(f"{command.label}: {len(outputs)} outputs, expected {expected}")
    for output in outputs[:: max(1, expected // 20)]:
        folder, name = os.path.split(output)
        check_negated(os.path.join(folder, name[1:]), output, samples=0)


def tree_group(bin_dir, data, runs, jobs):
    root = os.path.join(data, "tree")
    make_tree(root)
    driver = os.path.join(bin_dir, "brenvoxa-bench-folder")
    commands = [Command("python os.walk", [sys.executable, os.path.join(HERE, "peer_walk.py"), root])]
    for j in (1, 8, jobs):
        commands += floor_and_cli(bin_dir, j, root)
    commands.append(Command("brenvoxa folder run (offscreen)", [driver, root], env={"QT_QPA_PLATFORM": "offscreen"},
                            available=os.access(driver, os.X_OK)))
    return measure_tree(commands, runs, root, TREE_FILES)


def floor_and_cli(bin_dir, jobs, root):
    """The bare loop with a descriptor table per thread (the floor) and brenvoxa-cli, at -jJOBS."""
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    bare = os.path.join(bin_dir, "brenvoxa-bench-bare")
    return [Command(f"bare loop -j{jobs} (floor)", [bare, "--own-tables", str(jobs), root],
                    available=os.access(bare, os.X_OK)),
            Command(f"brenvoxa-cli -d -j{jobs}", [cli, "-q", "--no-progress", "-d", "-j", str(jobs), root],
                    available=os.access(cli, os.X_OK))]


def measure_tree(commands, runs, root, files):
    """Each command from a tree without outputs; the tree is removed afterwards."""
    try:
        measure_group(commands, runs, lambda: remove_tree_outputs(root),
                      lambda command: check_outputs(command, root, files))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return commands


def modes_group(bin_dir, data, runs):
    """Per -j1 and -j8: the full -d run (which writes the twins), --check, and --update with
    nothing to do, in turn, on the same tree."""
    root = os.path.join(data, "tree")
    make_tree(root)
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    available = os.access(cli, os.X_OK)

    def twins_written():
        if len(tree_outputs(root)) != TREE_FILES:
            remove_tree_outputs(root)
            subprocess.run([cli, "-q", "--no-progress", "-d", root], check=True)

    commands = []
    for jobs in ("1", "8"):
        quiet = [cli, "-q", "--no-progress", "-j", jobs]
        commands += [
            Command(f"brenvoxa-cli -d -j{jobs}", quiet + ["-d", root], available=available),
            Command(f"brenvoxa-cli --check -d -j{jobs}", quiet + ["--check", "-d", root], available=available,
                    prepare=twins_written),
            Command(f"brenvoxa-cli --update -d -j{jobs}", quiet + ["--update", "-d", root], available=available,
                    prepare=twins_written),
        ]
    stamps = {}  # the modification times of sampled twins, which an --update must leave as they are

    def check(command):
        outputs = tree_outputs(root)
        if len(outputs) != TREE_FILES:
            raise BenchError(f"{command.label}: {len(outputs)} outputs, expected {TREE_FILES}")
        picked = sorted(outputs)[:: TREE_FILES // 20]
        for output in picked:
            folder, name = os.path.split(output)
            check_negated(os.path.join(folder, name[1:]), output, samples=0)
        now = {output: os.stat(output).st_mtime_ns for output in picked}
        if "--update" in command.argv and stamps and now != stamps:
            raise BenchError(f"{command.label} rewrote twins that were exact")
        stamps.clear()
        stamps.update(now)

    try:
        measure_group(commands, runs, lambda: remove_tree_outputs(root), check)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return commands


def wide_group(bin_dir, data, runs, jobs):
    root = os.path.join(data, "wide")
    make_tree(root, WIDE_FOLDERS, WIDE_FILES)
    bare = os.path.join(bin_dir, "brenvoxa-bench-bare")
    order = os.path.join(bin_dir, "brenvoxa-bench-order")
    commands = [Command(f"bare loop -j{jobs}, one shared table", [bare, str(jobs), root],
                        available=os.access(bare, os.X_OK))]
    for j in (8, jobs):
        commands += floor_and_cli(bin_dir, j, root)
    for j in (8, jobs):
        commands += [Command(f"report as files end -j{j}", [order, "--unordered", str(j), root],
                             available=os.access(order, os.X_OK)),
                     Command(f"report in tree order -j{j}", [order, str(j), root], available=os.access(order, os.X_OK))]
    return measure_tree(commands, runs, root, WIDE_FILES)


def huge_group(bin_dir, data, runs, jobs):
    """One folder of HUGE_FILES small files: the memory of its plan."""
    root = os.path.join(data, "huge")
    os.makedirs(root)
    block = os.urandom(HUGE_FILE_SIZE)
    for n in range(HUGE_FILES):
        with open(os.path.join(root, f"f{n:06}.dat"), "wb") as output:
            output.write(block)
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    commands = [Command(f"brenvoxa-cli -d -j{j}", [cli, "-q", "--no-progress", "-d", "-j", str(j), root],
                        available=os.access(cli, os.X_OK)) for j in (1, jobs)]
    return measure_tree(commands, runs, root, HUGE_FILES)


def lists_group(bin_dir, data, runs):
    """--check of the paths of a --files0-from list: ten files, then the same ten a million times;
    then a dry run -e --into of a short and a long list of empty folders."""
    root = os.path.join(data, "lists")
    os.makedirs(root)
    names = [os.path.join(root, f"f{i}.txt") for i in range(10)]
    for i, name in enumerate(names):
        content = bytes([i + 1]) * 64
        with open(name, "wb") as f:
            f.write(content)
        with open(os.path.join(root, "!" + os.path.basename(name)), "wb") as f:
            f.write(content.translate(NEGATED))
    encoded = [os.fsencode(name) + b"\0" for name in names]
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    commands = []
    for count in (len(names), LIST_PATHS):
        listed = os.path.join(data, f"list-{count}")
        with open(listed, "wb") as f:
            for start in range(0, count, 10_000):
                f.write(b"".join(encoded[i % len(encoded)] for i in range(start, min(count, start + 10_000))))
        commands.append(Command(f"brenvoxa-cli --check --files0-from, {count:,} paths",
                                [cli, "-q", "--no-progress", "--check", "--files0-from", listed],
                                available=os.access(cli, os.X_OK)))
    folders = [os.path.join(root, "folders", f"d{i:06}") for i in range(max(LIST_FOLDERS))]
    for folder in folders:
        os.makedirs(folder)
    for count in LIST_FOLDERS:
        listed = os.path.join(data, f"folders-{count}")
        with open(listed, "wb") as f:
            f.write(b"".join(os.fsencode(folder) + b"\0" for folder in folders[:count]))
        commands.append(Command(f"brenvoxa-cli -n -e --into --files0-from, {count:,} folders",
                                [cli, "-q", "--no-progress", "-n", "-e", "--into", os.path.join(data, "into"),
                                 "--files0-from", listed], available=os.access(cli, os.X_OK)))
    try:
        measure_group(commands, runs, lambda: None, lambda command: None)  # status 0: every twin exact
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return commands


def mount_ext4_image(data, inodes=3 * REPLACE_FILES):
    """An ext4 file system in a loop image under `data`, mounted; (mount point, image), or None
    with the reason when this machine cannot have one (not root, no mkfs.ext4, no loop device)."""
    if os.geteuid() != 0:
        return None, "not root"
    if not shutil.which("mkfs.ext4"):
        return None, "no mkfs.ext4"
    image, mounted = os.path.join(data, "ext4.img"), os.path.join(data, "ext4")
    with open(image, "wb") as f:
        f.truncate(2 * GIB)
    os.makedirs(mounted)
    done = subprocess.run(["mkfs.ext4", "-q", "-F", "-N", str(inodes), image], capture_output=True)
    if done.returncode == 0:
        done = subprocess.run(["mount", "-o", "loop", image, mounted], capture_output=True)
    if done.returncode != 0:
        os.unlink(image)
        return None, done.stderr.decode(errors="replace").strip() or "no loop mount"
    return (mounted, image), ""


@contextlib.contextmanager
def ext4_for(commands, data, inodes=3 * REPLACE_FILES, why=""):
    """An ext4 loop image under `data`, mounted for `commands` while the block runs: its mount
    point, or None (every command then marked unavailable, with the reason) when `why` already
    tells why not, or the machine cannot have one."""
    ext4 = None
    if not why:
        ext4, why = mount_ext4_image(data, inodes)
    if ext4 is None:
        for command in commands:
            command.available, command.note = False, why
        yield None
        return
    mounted, image = ext4
    try:
        yield mounted
    finally:
        subprocess.run(["umount", mounted])
        os.unlink(image)


def replace_group(bin_dir, data, runs):
    """Writing new outputs and replacing them, in one folder of ext4."""
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    commands = []
    for j in (1, 8):
        argv = [cli, "-q", "--no-progress", "-d", "-j", str(j)]
        commands += [Command(f"brenvoxa-cli -d -j{j}, new outputs", list(argv)),
                     Command(f"brenvoxa-cli -d -j{j}, replacing", list(argv))]
    with ext4_for(commands, data) as mounted:
        if mounted is None:
            return commands
        root = os.path.join(mounted, "one")
        make_tree(root, 1, REPLACE_FILES, REPLACE_FILE_SIZE)
        for command in commands:
            command.argv.append(root)

        def fresh():
            remove_tree_outputs(root)
            os.sync()

        def existing():
            if len(tree_outputs(root)) != REPLACE_FILES:
                subprocess.run(commands[0].argv, stdout=subprocess.DEVNULL, check=True)
            os.sync()

        for new, replacing in zip(commands[::2], commands[1::2]):
            new.prepare, replacing.prepare = fresh, existing
        measure_group(commands, runs, None, lambda command: check_outputs(command, root, REPLACE_FILES))
    return commands


def drop_caches():
    """Writes out what is dirty and drops the page, dentry and inode caches (root only)."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3")


def cold_group(bin_dir, disk, runs, jobs):
    """The tree on ext4 on a disk, each run from dropped caches (the warm rows: from a warm cache)."""
    cli = os.path.join(bin_dir, "brenvoxa-cli")
    bare = os.path.join(bin_dir, "brenvoxa-bench-bare")
    commands = []
    for j in (1, jobs):
        commands += [Command(f"bare loop -j{j}, cold", [bare, str(j)], available=os.access(bare, os.X_OK)),
                     Command(f"brenvoxa-cli -d -j{j}, cold", [cli, "-q", "--no-progress", "-d", "-j", str(j)],
                             available=os.access(cli, os.X_OK)),
                     Command(f"brenvoxa-cli -d -j{j}, warm", [cli, "-q", "--no-progress", "-d", "-j", str(j)],
                             available=os.access(cli, os.X_OK))]
    why = "" if os.access("/proc/sys/vm/drop_caches", os.W_OK) else "caches cannot be dropped here"
    with ext4_for(commands, disk, 4 * TREE_FILES, why) as mounted:
        if mounted is None:
            return commands
        root = os.path.join(mounted, "tree")
        make_tree(root)
        for command in commands:
            command.argv.append(root)

        def cold():
            remove_tree_outputs(root)
            drop_caches()

        def warm():
            remove_tree_outputs(root)
            os.sync()
            subprocess.run(["cat"] + [os.path.join(folder, name) for folder, _, names in os.walk(root)
                                      for name in names], stdout=subprocess.DEVNULL, check=True)

        for command in commands:
            command.prepare = warm if command.label.endswith("warm") else cold
        measure_group(commands, runs, None, lambda command: check_outputs(command, root, TREE_FILES))
    return commands


def kernel_group(bin_dir, runs):
    """Google Benchmark's own repetitions, interleaved at random; medians of bytes per second."""
    binary = os.path.join(bin_dir, "brenvoxa-negate-bench")
    result = subprocess.run([binary, f"--benchmark_repetitions={runs}", "--benchmark_enable_random_interleaving=true",
                             "--benchmark_min_time=0.5", "--benchmark_format=json"],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise BenchError(f"brenvoxa-negate-bench ended with status {result.returncode}:\n{result.stderr}")
    medians = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"].split("/")[0]] = entry["bytes_per_second"]
    return medians["BM_Memcpy"], medians["BM_NegateBytes"]


# The table ---------------------------------------------------------------------------------------

def verdict(met):
    return "met" if met else "MISSED"


def mib(value):
    return f"{value / MIB:8.1f} MiB"


def print_table(machine, loads, toggle, large, tree, modes, wide, huge, replace, lists, cold, kernel, jobs, runs):
    rows = []

    def row(label, wall="", ratio="", peak="", target="", outcome=""):
        rows.append((label, wall, ratio, peak, target, outcome))

    def missing(command):
        row(command.label, "not built", "", "", "", "n/a")

    def toggle_rows(title, commands, time_limits):
        row(title, "wall", "x cat", "peak RSS", "target", "")
        cat = commands[0]
        for command in commands:
            if not command.walls:
                missing(command)
                continue
            ratio = command.wall / cat.wall
            target, outcome = "", ""
            limits = next((limit for prefix, limit in time_limits if command.label.startswith(prefix)), None)
            if limits is not None:
                time_limit, memory_limit = limits
                target = f"<={time_limit}x cat, <={memory_limit} MiB"
                outcome = (f"time {verdict(ratio <= time_limit)}, "
                           f"memory {verdict(command.peak <= memory_limit * MIB)}")
            row("  " + command.label, f"{command.wall:7.3f} s", f"{ratio:5.2f}", mib(command.peak), target, outcome)

    if toggle:
        toggle_rows("1 GiB toggle", toggle, [("brenvoxa-cli", (1.15, 32)), ("brenvoxa ", (1.25, 96))])
        toggle_rows("5 GiB sparse toggle", large, [("brenvoxa-cli", (1.2, 32))])

    def floor_rows(commands, limit):
        """The floor rows, each followed by brenvoxa-cli's at the same -j, within `limit` x it."""
        floor = None
        for command in commands:
            if not command.walls:
                missing(command)
            elif command.label.endswith("(floor)"):
                floor = command
                row("  " + command.label, f"{command.wall:7.3f} s", " 1.00", mib(command.peak))
            elif floor is not None and floor.walls:
                value = command.wall / floor.wall
                row("  " + command.label, f"{command.wall:7.3f} s", f"{value:5.2f} x floor", mib(command.peak),
                    f"<={limit}x the floor", verdict(value <= limit))

    def faster_row(label, slower, faster):
        if slower.walls and faster.walls:
            value = slower.wall / faster.wall
            row("  " + label, "", f"{value:5.2f} x", "", ">1x (more workers, faster)", verdict(value > 1))

    def wide_rows(wide):
        row(f"Wide tree {WIDE_FILES:,} x 4 KiB in {WIDE_FOLDERS} folders, Decode", "wall", "ratio", "peak RSS", "target",
            "")
        shared, floors, ordered = wide[0], wide[1:5], wide[5:]
        floor_rows(floors, 1.15)
        if shared.walls and floors[2].walls:
            value = shared.wall / floors[2].wall
            row("  " + shared.label, f"{shared.wall:7.3f} s", f"{value:5.2f} x floor", mib(shared.peak))
        faster_row(f"-j{jobs} against -j8", floors[1], floors[3])
        for unordered, in_order in zip(ordered[::2], ordered[1::2]):
            for c in (unordered, in_order):
                if not c.walls:
                    missing(c)
            if unordered.walls and in_order.walls:
                value = in_order.wall / unordered.wall
                extra = in_order.peak - unordered.peak
                row("  " + unordered.label, f"{unordered.wall:7.3f} s", " 1.00", mib(unordered.peak))
                row("  " + in_order.label, f"{in_order.wall:7.3f} s", f"{value:5.2f} x as they end", mib(in_order.peak),
                    "<=1.05x, <=2 MiB more",
                    f"time {verdict(value <= 1.05)}, memory {verdict(extra <= 2 * MIB)}")

    if tree:
        row(f"Tree {TREE_FILES:,} x 4 KiB, Decode", "wall", "ratio", "peak RSS", "target", "")
        python, desktop = tree[0], tree[-1]
        j1, j8, jn = tree[2], tree[4], tree[6]
        if python.walls:
            row("  " + python.label, f"{python.wall:7.3f} s", "", mib(python.peak))
        floor_rows(tree[1:-1], 1.15)
        faster_row(f"-j{jobs} against -j8", j8, jn)
        if desktop.walls and j1.walls:
            value = desktop.wall / j1.wall
            row("  " + desktop.label, f"{desktop.wall:7.3f} s", f"{value:5.2f} x -j1", mib(desktop.peak), "<=1.2x -j1",
                verdict(value <= 1.2))
        elif not desktop.walls:
            missing(desktop)

    if modes:
        row(f"Tree {TREE_FILES:,} x 4 KiB, twins written", "wall", "ratio", "peak RSS", "target", "")
        for index in range(0, len(modes), 3):
            full, check, update = modes[index:index + 3]
            for command, limit in ((full, None), (check, 1.0), (update, 0.8)):
                if not command.walls:
                    missing(command)
                    continue
                ratio, target, outcome = "", "", ""
                if limit is not None and full.walls:
                    value = command.wall / full.wall
                    ratio, target, outcome = f"{value:5.2f} x -d", f"<={limit}x -d", verdict(value <= limit)
                row("  " + command.label, f"{command.wall:7.3f} s", ratio, mib(command.peak), target, outcome)

    if wide:
        wide_rows(wide)

    if huge:
        row(f"Huge folder {HUGE_FILES:,} x {HUGE_FILE_SIZE} B, Decode", "wall", "", "peak RSS", "target", "")
        for command in huge:
            if not command.walls:
                missing(command)
                continue
            row("  " + command.label, f"{command.wall:7.3f} s", "", mib(command.peak), f"<={HUGE_PEAK / 1e6:.0f} MB",
                verdict(command.peak <= HUGE_PEAK))

    row(f"Replace {REPLACE_FILES:,} x 1 KiB in one ext4 folder", "wall", "ratio", "peak RSS", "target", "")
    for new, replacing in zip(replace[::2], replace[1::2]):
        if not new.walls or not replacing.walls:
            for c in (new, replacing):
                row("  " + c.label, "skipped" if c.note else "not built", "", "", "", c.note or "n/a")
            continue
        value = replacing.wall / new.wall
        target, outcome = ("<=3x new outputs", verdict(value <= 3)) if "-j8" in new.label else ("", "")
        row("  " + new.label, f"{new.wall:7.3f} s", " 1.00", mib(new.peak))
        row("  " + replacing.label, f"{replacing.wall:7.3f} s", f"{value:5.2f} x new", mib(replacing.peak), target,
            outcome)

    if lists:
        row("Path lists, --check --files0-from", "wall", "growth", "peak RSS", "target", "")
        short, long, few, many = lists
        for command in lists:
            if not command.walls:
                missing(command)
        if short.walls and long.walls:
            growth = long.peak - short.peak
            row("  " + short.label, f"{short.wall:7.3f} s", "", mib(short.peak))
            row("  " + long.label, f"{long.wall:7.3f} s", f"{growth / MIB:+.1f} MiB", mib(long.peak),
                "<=+8 MiB over 10 paths", verdict(growth <= 8 * MIB))
        if few.walls and many.walls:
            per_folder = (many.wall / LIST_FOLDERS[1]) / (few.wall / LIST_FOLDERS[0])
            row("  " + few.label, f"{few.wall:7.3f} s", "", mib(few.peak))
            row("  " + many.label, f"{many.wall:7.3f} s", f"{per_folder:5.2f} x", mib(many.peak),
                "<=1.2x per folder", verdict(per_folder <= 1.2))

    if cold:
        row(f"Cold tree {TREE_FILES:,} x 4 KiB on ext4 on a disk, caches dropped, Decode", "wall", "ratio",
            "peak RSS", "target", "")
    for index in range(0, len(cold), 3):
        bare, cli_cold, cli_warm = cold[index:index + 3]
        if not bare.walls or not cli_cold.walls:
            for c in (bare, cli_cold, cli_warm):
                row("  " + c.label, "skipped" if c.note else "not built", "", "", "", c.note or "n/a")
            continue
        wanted = 2.0 if "-j1," in bare.label else 1.4
        speedup = bare.wall / cli_cold.wall
        row("  " + bare.label, f"{bare.wall:7.3f} s", " 1.00", mib(bare.peak))
        row("  " + cli_cold.label, f"{cli_cold.wall:7.3f} s", f"{speedup:5.2f} x faster", mib(cli_cold.peak),
            f">={wanted}x faster than the bare loop", verdict(speedup >= wanted))
        if cli_warm.walls:
            row("  " + cli_warm.label, f"{cli_warm.wall:7.3f} s", f"{cli_warm.wall / cli_cold.wall:5.2f} x cold",
                mib(cli_warm.peak))

    row("Kernel, 256 MiB buffer", "GiB/s", "x memcpy", "", "target", "")
    memcpy, negate = kernel
    row("  memcpy", f"{memcpy / GIB:7.2f}", " 1.00")
    row("  NegateBytes in place", f"{negate / GIB:7.2f}", f"{negate / memcpy:5.2f}", "", ">=0.8x memcpy",
        verdict(negate / memcpy >= 0.8))

    print()
    print(f"Brenvoxa benchmarks: {machine}")
    print(f"median of {runs} alternating runs after one warm-up round; peak RSS is GNU time's %M")
    print("load average (1 min) at the start and the end: " + " / ".join(f"{load:.1f}" for load in loads)
          + ("  -- other work was running: ratios are noisy" if max(loads) > 1 else ""))
    widths = [max(len(r[i]) for r in rows) for i in range(6)]
    for r in rows:
        line = "  ".join(cell.ljust(widths[i]) if i in (0, 4, 5) else cell.rjust(widths[i]) for i, cell in enumerate(r))
        if not r[0].startswith(" "):
            print()
        print(line.rstrip())
    print()


def machine_description(data, where, jobs):
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} cores ({model}); data in {data} ({where}); -jN uses N = {jobs}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--runs", type=int, default=5, help="measured runs per command, at least 5 (default: 5)")
    parser.add_argument("--data", help="where to make the data (default: /dev/shm, else the temporary folder)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="N of -jN (default: the number of cores)")
    parser.add_argument("--disk-data", default="/var/tmp",
                        help="a folder on a disk for the cold group's ext4 image (default: /var/tmp)")
    parser.add_argument("--cold-only", action="store_true", help="run the kernel and the cold group only")
    parser.add_argument("--modes-only", action="store_true",
                        help="run the kernel and the modes group only (the twin modes against -d)")
    arguments = parser.parse_args()
    if arguments.runs < 5:
        parser.error("--runs must be at least 5")

    bin_dir = os.path.join(os.path.abspath(arguments.build), "bin")
    base, where = choose_data_folder(arguments.data)
    data = tempfile.mkdtemp(prefix="brenvoxa-bench-", dir=base)
    machine = machine_description(base, where, arguments.jobs)
    loads = [os.getloadavg()[0]]
    try:
        print(f"bench: {machine}", flush=True)
        print("bench: kernel ...", flush=True)
        kernel = kernel_group(bin_dir, arguments.runs)
        toggle, large, tree, modes, wide, huge, replace, lists, cold = [], [], [], [], [], [], [], [], []
        if not arguments.modes_only and not arguments.cold_only:
            print("bench: 1 GiB toggle ...", flush=True)
            toggle = toggle_group(bin_dir, data, arguments.runs)
            print("bench: 5 GiB sparse toggle ...", flush=True)
            large = large_group(bin_dir, data, arguments.runs)
            print("bench: tree ...", flush=True)
            tree = tree_group(bin_dir, data, arguments.runs, arguments.jobs)
        if not arguments.cold_only:
            print("bench: modes ...", flush=True)
            modes = modes_group(bin_dir, data, arguments.runs)
        if not arguments.modes_only and not arguments.cold_only:
            print("bench: wide tree ...", flush=True)
            wide = wide_group(bin_dir, data, arguments.runs, arguments.jobs)
            print("bench: huge folder ...", flush=True)
            huge = huge_group(bin_dir, data, arguments.runs, arguments.jobs)
            print("bench: replace on ext4 ...", flush=True)
            replace = replace_group(bin_dir, data, arguments.runs)
            print("bench: path lists ...", flush=True)
            lists = lists_group(bin_dir, data, arguments.runs)
        if not arguments.modes_only:
            print("bench: cold tree on ext4 ...", flush=True)
            disk = tempfile.mkdtemp(prefix="brenvoxa-bench-", dir=arguments.disk_data)
            try:
                cold = cold_group(bin_dir, disk, arguments.runs, arguments.jobs)
            finally:
                shutil.rmtree(disk, ignore_errors=True)
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(data, ignore_errors=True)
    loads.append(os.getloadavg()[0])
    print_table(machine, loads, toggle, large, tree, modes, wide, huge, replace, lists, cold, kernel, arguments.jobs,
                arguments.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
