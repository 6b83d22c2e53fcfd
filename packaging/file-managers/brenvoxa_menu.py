"""Nautilus's (GNOME Files') right-click menu: "Brenvoxa" on any selection of files and folders.

Loaded by Nautilus through nautilus-python (Debian's python3-nautilus) from
share/nautilus-python/extensions/. The item runs the desktop program once on every selected path,
each path one argument of its own (no shell reads them), as a launcher passes dropped files. It is
offered while the program is on PATH and every selected item has a local path.

A selection too large for one command line (the system's limit on arguments and environment
together) is given to the program in batches, one run after the other in the selection's order,
so that a later path still meets what an earlier one wrote; no batch is a single path, which the
program would take for a folder to walk. Should the program not start, Nautilus's own output is
the only place to tell: the menu item has no window of its own.
"""

import os

import gi

try:
    gi.require_version("Nautilus", "4.0")  # Nautilus 43 and later
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GLib, GObject, Gio, Nautilus  # noqa: E402

PROGRAM = "brenvoxa"


def argument_room():
    """The bytes a command line may take, the environment's share (and a margin) taken off."""
    environment = sum(len(os.fsencode(k)) + len(os.fsencode(v)) + 2 + 8 for k, v in os.environ.items())
    return os.sysconf("SC_ARG_MAX") - environment - 4096


def batches(paths, room):
    """The paths cut, in order, into runs whose arguments (each its bytes, its end and its pointer)
    take at most room bytes beside the program's name; never a run of one path out of several."""
    cost = lambda path: len(os.fsencode(path)) + 1 + 8  # noqa: E731
    room -= cost(PROGRAM)
    runs, run, used = [], [], 0
    for path in paths:
        if run and used + cost(path) > room:
            runs.append(run)
            run, used = [], 0
        run.append(path)
        used += cost(path)
    if runs and len(run) == 1:  # a path alone would open the folder dialog: its run lends one
        run.insert(0, runs[-1].pop())
    return runs + [run]


def launch(paths):
    """Starts the program on paths and gives its Gio.Subprocess; GLib reaps it when it ends."""
    return Gio.Subprocess.new([PROGRAM] + paths, Gio.SubprocessFlags.NONE)


def run_in_turn(runs):
    """Starts the program on the first run of paths, and on each next one once the last ended."""
    try:
        process = launch(runs[0])
    except GLib.Error as error:  # the program went away since the menu was built
        print(f"brenvoxa: cannot start {PROGRAM}: {error.message}", flush=True)
        return
    if len(runs) > 1:
        process.wait_async(None, lambda done, result: (done.wait_finish(result), run_in_turn(runs[1:])))


def _activate(_item, paths):
    run_in_turn(batches(paths, argument_room()))


class BrenvoxaMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 passes the selection alone; earlier ones the window first.
        files = args[-1]
        paths = [info.get_location().get_path() for info in files]
        if not paths or None in paths or GLib.find_program_in_path(PROGRAM) is None:
            return []
        item = Nautilus.MenuItem(name="BrenvoxaMenu::Brenvoxa", label="Brenvoxa", icon=PROGRAM,
                                 tip="Make byte-negated copies of the selection")
        item.connect("activate", _activate, paths)
        return [item]
