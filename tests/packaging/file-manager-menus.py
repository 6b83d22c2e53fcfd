#!/usr/bin/python3
"""End to end on a real X server: "Brenvoxa" in a file manager's right-click menu.

The menu's file is read as the file manager reads it (GLib's key-file reader; the Nautilus
extension imported with the real Nautilus module, as nautilus-python loads it), its command is
built as the file manager builds it, for one folder and for several files with spaces and "!" in
their names (each path one argument), and it is run against the real program: the dialog comes up
for the folder and a real click converts the tree, or Cancel converts nothing; the files are
converted.

usage: file-manager-menus.py dolphin|nemo|nautilus BIN_DIR MENUS_DIR
Run by Debian's python3, whose python3-gi and python3-nautilus the file managers use.
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
from desktop_exec import ExecError, desktop_command, key_file, nemo_command  # noqa: E402
from xvfb import Failure, Program, desktop_test  # noqa: E402

SKIP = 77
APP_ID = "io.github.brenvoxa.Brenvoxa"
# The paths of both kinds of run, as the checks of the command lines give them.
SAMPLE_FOLDER = "/home/a user/!games"
SAMPLE_FILES = ["/home/a user/x y.bmp", "/home/a user/!title.txt", "/home/a user/!"]


def expect(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: {actual!r}, not {expected!r}")


def check_command(command):
    """command(paths) starts the program once, with each path an argument of its own."""
    for paths in ([SAMPLE_FOLDER], SAMPLE_FILES):
        expect(command(paths), ["brenvoxa"] + paths, f"the command line for {len(paths)} path(s)")


def dolphin(menus):
    """KDE's service menu: the command of its one action, expanded as KIO expands it."""
    path = menus / f"{APP_ID}.desktop"
    keys = key_file(path)
    entry, action = "Desktop Entry", "Desktop Action brenvoxa"
    expect(keys.get_string(entry, "Type"), "Service", "Type")
    # Shown on every file and folder; no narrower type may be claimed beside it.
    expect(list(keys.get_string_list(entry, "MimeType")), ["all/all"], "MimeType")
    expect(list(keys.get_string_list(entry, "Actions")), ["brenvoxa"], "Actions")
    expect(keys.get_string(action, "Name"), "Brenvoxa", "the action's Name")
    expect(keys.get_string(action, "Icon"), "brenvoxa", "the action's Icon")
    exec_value = keys.get_string(action, "Exec")
    return lambda paths: desktop_command(exec_value, paths, icon="brenvoxa", name="Brenvoxa", location=str(path))


def nemo(menus):
    """Cinnamon's action: its command built as Nemo builds it."""
    keys = key_file(menus / f"{APP_ID}.nemo_action")
    group = "Nemo Action"
    expect(keys.get_string(group, "Name"), "Brenvoxa", "Name")
    expect(keys.get_string(group, "Icon-Name"), "brenvoxa", "Icon-Name")
    expect(keys.get_string(group, "Selection").lower(), "notnone", "Selection")
    expect(list(keys.get_string_list(group, "Extensions")), ["any"], "Extensions")
    expect(list(keys.get_string_list(group, "Dependencies")), ["brenvoxa"], "Dependencies")
    exec_value, quote = keys.get_string(group, "Exec"), keys.get_string(group, "Quote")
    return lambda paths: nemo_command(exec_value, paths, quote)


def clicked(program, choice):
    """Presses a button of the program's dialog as Program.choose(geometry, *choice) does (None:
    it shows none) and waits for its end: the exit status and the log, as desktop_test wants them."""
    with program:
        if choice is not None:
            program.choose(program.wait_for_window()[1], *choice)
        return program.wait_for_end(), program.log()


def file_manager_test(name, command, bin_dir):
    check_command(command)
    print(f"ok: {name}: one argument a path, for a folder and for several files")

    def start(server, paths, choice):
        return clicked(Program(server, None, bin_dir, [], command=command([str(p) for p in paths])), choice)
    # The scratch folder's name has a space and a "!": so has the folder given.
    return desktop_test(f"brenvoxa {name} !", start, f"given by {name}")


# --- Nautilus: the extension, as nautilus-python loads it

def nautilus_test(menus, bin_dir):
    import gi  # noqa: PLC0415

    gi.require_version("Nautilus", "4.0")
    from gi.repository import Gio, GObject, Nautilus  # noqa: PLC0415

    sys.path.insert(0, str(menus))
    import brenvoxa_menu  # noqa: PLC0415

    class FileInfo(GObject.GObject, Nautilus.FileInfo):
        """A selected item as Nautilus hands it to an extension: only its location is asked."""

        def __init__(self, location):
            super().__init__()
            self.location = location

        def do_get_location(self):
            return self.location

    def items(locations, path_env):
        os.environ["PATH"] = path_env
        return brenvoxa_menu.BrenvoxaMenu().get_file_items([FileInfo(place) for place in locations])

    with_program = bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
    local = [Gio.File.new_for_path(p) for p in SAMPLE_FILES]
    offered = items(local, with_program)
    expect(len(offered), 1, "the items offered for three files")
    expect((offered[0].props.label, offered[0].props.icon), ("Brenvoxa", "brenvoxa"), "the item")
    expect(items(local, "/nonexistent"), [], "the items offered while the program is not on PATH")
    expect(items(local[:1] + [Gio.File.new_for_uri("http://example.invalid/a.txt")], with_program), [],
           "the items offered with an item that has no local path")
    expect(items([], with_program), [], "the items offered for no selection")
    print("ok: nautilus: the item is offered for local items while the program is on PATH")
    large_selection(items)

    class Launched:
        """The Gio.Subprocess the item started, seen as a Popen: GLib reaps it on its own thread."""

        def __init__(self, process):
            self.process, self.returncode = process, None

        def poll(self):
            if self.returncode is None and self.process.get_identifier() is None:
                self.process.wait()
                exited = self.process.get_if_exited()
                self.returncode = self.process.get_exit_status() if exited else -self.process.get_term_sig()
            return self.returncode

        def wait(self, timeout):
            deadline = time.monotonic() + timeout
            while self.poll() is None:
                if time.monotonic() > deadline:
                    raise subprocess.TimeoutExpired("brenvoxa", timeout)
                time.sleep(0.05)
            return self.returncode

        def kill(self):
            self.process.force_exit()

    class ItemRun(Program):
        """The program as the menu item starts it: Nautilus's environment is this process's."""

        def __init__(self, server, paths):  # pylint: disable=super-init-not-called
            os.environ.clear()
            os.environ.update(server.env, PATH=with_program)
            (item,) = brenvoxa_menu.BrenvoxaMenu().get_file_items([FileInfo(Gio.File.new_for_path(str(p)))
                                                                   for p in paths])
            # What the item launches is noted, and checked once the signal's handler is done: an
            # exception in a handler does not reach the one who emitted the signal.
            started = []

            def watched_launch(launched_paths):
                started.append((launched_paths, real_launch(launched_paths)))
                return started[-1][1]
            real_launch, brenvoxa_menu.launch = brenvoxa_menu.launch, watched_launch
            try:
                item.activate()
            finally:
                brenvoxa_menu.launch = real_launch
            if len(started) != 1:
                raise Failure(f"the item started {len(started)} programs")
            self.env = server.env
            self.process = Launched(started[0][1])
            if started[0][0] != [str(p) for p in paths]:
                self.process.kill()
                raise Failure(f"the item passes {started[0][0]}, not {[str(p) for p in paths]}")
            self.output = tempfile.TemporaryFile()  # the program writes to this test's output

    return desktop_test("brenvoxa nautilus !", lambda server, paths, choice: clicked(ItemRun(server, paths), choice),
                        "given by nautilus")


def wait_for_runs(logged, count):
    """Lets GLib's main loop start the runs until count paths are logged and the last run has
    ended, and a moment longer, in which no further run may start."""
    from gi.repository import GLib  # noqa: PLC0415

    def done():
        text = logged()
        return text.endswith("end\n") and text.count("\n") - 2 * text.count("end\n") >= count
    context, deadline = GLib.MainContext.default(), time.monotonic() + 120
    while not done():
        if time.monotonic() > deadline:
            raise Failure("the program did not get the whole large selection")
        context.iteration(False)
        time.sleep(0.01)
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        context.iteration(False)
        time.sleep(0.01)


def large_selection(items):
    """A selection beyond the limit on a command line: every path reaches the program, in order, in
    runs of more than one path, each run after the last has ended."""
    from gi.repository import Gio  # noqa: PLC0415

    with tempfile.TemporaryDirectory() as scratch:
        log = Path(scratch) / "runs"
        stand_in = Path(scratch) / "brenvoxa"
        stand_in.write_text(f"""#!{sys.executable}
import sys, time
with open({str(log)!r}, "a") as log:
    log.write("begin\\n")
    log.flush()
    time.sleep(0.05)
    log.write("".join(path + "\\n" for path in sys.argv[1:]) + "end\\n")
""")
        stand_in.chmod(0o755)
        paths = [f"/home/a user/{n:05d} " + "x" * 150 + ".txt" for n in range(20000)]  # 170 characters
        path_env = os.environ["PATH"]
        (item,) = items([Gio.File.new_for_path(p) for p in paths], scratch)  # each run finds the stand-in
        try:
            item.activate()
            wait_for_runs(lambda: log.read_text() if log.exists() else "", len(paths))
        finally:
            os.environ["PATH"] = path_env
        runs, run = [], None
        for line in log.read_text().splitlines():
            if line == "begin":
                if run is not None:
                    raise Failure("two runs of the large selection at once")
                run = []
            elif line == "end":
                runs.append(run)
                run = None
            else:
                run.append(line)
        expect([p for r in runs for p in r], paths, "the paths the runs got, in order")
        if len(runs) < 2 or min(len(r) for r in runs) < 2:
            raise Failure(f"the large selection went in runs of {[len(r) for r in runs]} paths")
    print(f"ok: nautilus: 20,000 items of 170 characters start {len(runs)} runs one after the other")


def main():
    manager, bin_dir, menus = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    if "brenvoxa" in os.environ.get("BRENVOXA_MISSING_TARGETS", "").split():
        print("SKIP: the desktop program is not built yet")
        return SKIP
    try:
        if manager == "nautilus":
            return nautilus_test(menus, bin_dir)
        return file_manager_test(manager, {"dolphin": dolphin, "nemo": nemo}[manager](menus), bin_dir)
    except (Failure, ExecError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
