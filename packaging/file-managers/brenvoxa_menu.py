"""Nautilus's (GNOME Files') right-click menu: "Brenvoxa" on any selection of files and folders.

Loaded by Nautilus through nautilus-python (Debian's python3-nautilus) from
share/nautilus-python/extensions/. The item runs the desktop program once on every selected path,
each path one argument of its own (no shell reads them), as a launcher passes dropped files. It is
offered while the program is on PATH and every selected item has a local path.
"""

import gi

try:
    gi.require_version("Nautilus", "4.0")  # Nautilus 43 and later
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GLib, GObject, Gio, Nautilus  # noqa: E402

PROGRAM = "brenvoxa"


def launch(paths):
    """Starts the program on paths and gives its Gio.Subprocess; GLib reaps it when it ends."""
    return Gio.Subprocess.new([PROGRAM] + paths, Gio.SubprocessFlags.NONE)


def _activate(_item, paths):
    try:
        launch(paths)
    except GLib.Error as error:  # the program went away since the menu was built
        print(f"brenvoxa: cannot start {PROGRAM}: {error.message}", flush=True)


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
