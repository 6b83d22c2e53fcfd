"""The desktop program on a real X server (Xvfb), started the way a launcher starts it, and driven
with real pointer and keyboard input (xdotool, through the XTEST extension).

Shared by the end-to-end tests (Linux and Wine) and the screenshot scripts. Every wait has a
deadline, and the X server and the program are ended on every way out. At the end, the runs both
desktop tests make, whatever starts the program.
"""

import configparser
import os
import select
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from brenvoxa_testlib import file_contents, lay, negated, toggled  # noqa: E402
from desktop_exec import desktop_command  # noqa: E402

TWIPS_PER_PIXEL = 15
# Both windows have a client area of 4680 x 930 twips; the controls' places inside it, in twips:
# left, top, width, height.
CLIENT_TWIPS = (4680, 930)
BUTTON_TWIPS = {
    "Encode": (240, 480, 1215, 375),
    "Decode": (1680, 480, 1215, 375),
    "Cancel": (3120, 480, 1215, 375),
}
CAPTION = "Brenvoxa"
SCREEN = (1024, 768)
# The folder dialog's runs: the button chosen, and how: a click at its centre, or the keyboard (Tab
# from Encode, where the focus starts, to the button, then Return, which presses it).
FOLDER_RUNS = (("Decode", "click"), ("Cancel", "click"), ("Decode", "keyboard"))


class Failure(Exception):
    pass


def run(args, env, timeout=10):
    """Runs a short X client and gives its standard output."""
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise Failure(f"{shlex.join(args)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


class XServer:
    """An Xvfb on the first free display number; the server names it once it accepts clients."""

    def __init__(self):
        self.process = None
        self.env = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise Failure("Xvfb did not start within 20 s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure(f"Xvfb ended: {self.process.stderr.read().decode(errors='replace')}")
                number += chunk
        except BaseException:
            self.__exit__(None, None, None)
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.runtime_dir = tempfile.TemporaryDirectory(prefix="brenvoxa-xdg-")
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env.update(DISPLAY=":" + number.decode().strip(), QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.runtime_dir.name)
        # In a sanitizer build, leaks of the system's libraries are not the program's.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "third-party-leaks.supp")
        self.env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                          f"suppressions={suppressions}", "print_suppressions=0"]))
        return self

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "runtime_dir", None):
            self.runtime_dir.cleanup()
        return False


def find_windows(env, other_than=None):
    """The ids of the mapped windows named CAPTION, but `other_than`."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{CAPTION}$"], env=env,
                           capture_output=True, text=True, timeout=10).stdout.split()
    ids = [window for window in found if window != other_than]
    if len(ids) > 1:
        raise Failure(f"{len(ids)} windows named {CAPTION}")
    return ids


def exec_line(entry):
    """The Exec key of a desktop entry's [Desktop Entry] group (a plain value: no key-file escapes
    are undone)."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(entry, encoding="utf-8")
    return parser["Desktop Entry"]["Exec"]


class Program:
    """The desktop program started as its launcher does: the desktop entry's Exec line expanded
    for the dropped paths, or the given command (a file manager's), the program found on PATH."""

    def __init__(self, server, entry, bin_dir, paths, command=None, home=None):
        words = command if command is not None else desktop_command(exec_line(entry), paths)
        env = dict(server.env, PATH=bin_dir + os.pathsep + server.env.get("PATH", "/usr/bin:/bin"))
        if home is not None:
            env["HOME"] = str(home)  # where the folder picker starts
        self.output = tempfile.TemporaryFile()
        self.env = server.env
        self.process = subprocess.Popen(words, env=env, stdout=self.output, stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()
        return False

    def log(self):
        self.output.seek(0)
        return self.output.read().decode(errors="replace")

    def wait_for_window(self, timeout=30, other_than=None):
        """The program's mapped window (but `other_than`, a window going away): its id and
        geometry, once it is on screen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"the program ended ({self.process.returncode}) without a window: {self.log()}")
            ids = find_windows(self.env, other_than)
            if ids:
                shell = run(["xdotool", "getwindowgeometry", "--shell", ids[0]], self.env)
                geometry = dict(line.split("=", 1) for line in shell.split())
                return ids[0], {k: int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}
            time.sleep(0.05)
        raise Failure(f"no window named {CAPTION} within {timeout} s: {self.log()}")

    def click(self, geometry, button):
        """A real left click in the middle of one of the buttons."""
        left, top, width, height = BUTTON_TWIPS[button]
        x = geometry["X"] + (left + width // 2) // TWIPS_PER_PIXEL
        y = geometry["Y"] + (top + height // 2) // TWIPS_PER_PIXEL
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], self.env)

    def choose(self, geometry, button, how):
        """Presses one of the dialog's buttons the way `how` says (FOLDER_RUNS)."""
        if how == "click":
            self.click(geometry, button)
        else:
            keys = ["Tab"] * list(BUTTON_TWIPS).index(button) + ["Return"]
            run(["xdotool", "key", "--delay", "50"] + keys, self.env)

    def pick(self, folder):
        """Answers the folder picker from the keyboard: the folder's path typed and Return, or,
        with None, Escape, which cancels it. Give a name relative to the folder the picker starts
        in: a key lost on the way then leaves a name that is missing, or that folder, never a
        prefix of an absolute path such as "/", which the folder dialog would walk whole."""
        keys = ["Escape"] if folder is None else ["Return"]
        if folder is not None:
            run(["xdotool", "type", "--delay", "20", folder], self.env)
        run(["xdotool", "key", "--delay", "50"] + keys, self.env)

    def wait_for_end(self, timeout=60):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s: {self.log()}") from None


# --- The runs of the desktop tests

def every_byte(seed):
    return bytes((seed + i * 7) & 0xFF for i in range(600))


# The tree given to the program. Decode writes "!"+name beside each bmp/tga/txt/dat file (any
# case) whose name has no leading "!" and that is not empty.
TREE = {
    "a.txt": b"plain text\n",
    "B.BMP": every_byte(0),
    "with space.tga": every_byte(1),
    "sub/c.Dat": b"\x00\x01\x80\xff\x00",
    "sub/deeper/d.bmp": every_byte(2),
    "!e.txt": b"already encoded",    # Decode leaves prefixed names alone
    "f.png": b"not a chosen type",
    "sub/g.txt.bak": b"not a chosen type",
    "empty.dat": b"",                # nothing is written for an empty source
    "!": b"a bare prefix is a plain name, but its extension is not chosen",
}
DECODED = {"a.txt", "B.BMP", "with space.tga", "sub/c.Dat", "sub/deeper/d.bmp"}


def snapshot(root):
    """{relative path: content} of every file under root, the paths as text."""
    return {os.fsdecode(rel): data for rel, data in file_contents(root).items()}


def expect_equal(actual, expected, what):
    if actual != expected:
        missing = sorted(set(expected) - set(actual))
        extra = sorted(set(actual) - set(expected))
        changed = sorted(k for k in set(actual) & set(expected) if actual[k] != expected[k])
        raise Failure(f"{what}: missing {missing}, unexpected {extra}, different {changed}")


def folder_then(button, root, start, how="click"):
    """Lays TREE at root and hands start([root]) the work: it starts the program on the folder,
    checks its dialog, presses `button` (the way `how` says), and gives the exit status and the
    program's log. Then checks that the status is 0 and that Decode (and only Decode) wrote the
    tree's outputs."""
    lay(root, TREE)
    before = snapshot(root)
    status, log = start([root])
    if status != 0:
        raise Failure(f"after {button} ({how}) the program ended with status {status}: {log}")
    expected = dict(before)
    if button == "Decode":
        expected.update({toggled(name): negated(TREE[name]) for name in DECODED})
    expect_equal(snapshot(root), expected, f"the tree after {button} ({how})")
    print(f"ok: folder, {button} by {how}: {len(expected) - len(before)} files written")


def files_then(root, start, how):
    """Lays three files at root and hands start(paths) the work: the files and a missing one, for
    the progress window's run; it gives the exit status and the log. Then checks the status is 0
    and that all three were converted. `how` names the way they were given ("dropped")."""
    files = {"x.bin": every_byte(3), "!y.txt": b"\x10\x20\x00", "z z.bmp": b"q"}
    lay(root, files)
    status, log = start([root / name for name in files] + [root / "missing.txt"])
    if status != 0:
        raise Failure(f"the progress window's run ended with status {status}: {log}")
    expected = dict(files)
    expected.update({"!x.bin": negated(files["x.bin"]), "y.txt": negated(files["!y.txt"]),
                     "!z z.bmp": negated(b"q")})
    expect_equal(snapshot(root), expected, f"the folder after the files were {how}")
    print(f"ok: files {how}: 3 files written, the missing one skipped")


def menu_then(root, start):
    """Lays TREE at root and hands start(root) the work: it starts the program as its menu entry
    does, picks root in the folder picker, clicks Decode in the folder dialog and gives the exit
    status and the log; then start(None), which cancels the picker instead. Checks that Decode
    wrote the tree's outputs, and that the cancelled picker ended the program, status 0, with
    nothing written."""
    lay(root, TREE)
    before = snapshot(root)
    status, log = start(None)
    if status != 0:
        raise Failure(f"after the picker was cancelled the program ended with status {status}: {log}")
    expect_equal(snapshot(root), before, "the tree after the picker was cancelled")
    status, log = start(root)
    if status != 0:
        raise Failure(f"after the picker and Decode the program ended with status {status}: {log}")
    expected = dict(before)
    expected.update({toggled(name): negated(TREE[name]) for name in DECODED})
    expect_equal(snapshot(root), expected, "the tree after the picker and Decode")
    print(f"ok: the menu entry: the picker cancelled ends the program; a folder picked, then Decode: "
          f"{len(expected) - len(before)} files written")


def desktop_test(prefix, start, how, from_menu=None):
    """The desktop test on a fresh X server: the FOLDER_RUNS on the tree, then the files' run, then
    the menu entry's runs. start(server, paths, choice) runs the program on paths, presses a button
    in its dialog as Program.choose(geometry, *choice) does (None: no dialog) and gives the exit
    status and the log; `how` says how the files were given. from_menu(server, folder), when given,
    starts the program as its menu entry does and goes on as menu_then says. Returns the test's exit status:
    1, after a FAIL line, on a Failure."""
    try:
        with tempfile.TemporaryDirectory(prefix=prefix) as scratch, XServer() as server:
            scratch = Path(scratch)
            for button, way in FOLDER_RUNS:
                folder_then(button, scratch / f"{button}-{way}".lower(),
                            lambda paths: start(server, paths, (button, way)), way)
            files_then(scratch / "files", lambda paths: start(server, paths, None), how)
            if from_menu is not None:
                menu_then(scratch / "menu", lambda folder: from_menu(server, folder))
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0
