#!/usr/bin/env python3
"""End to end under Wine on a real X server: brenvoxa.exe with real clicks.

- one folder given: the dialog comes up centred, its client area 312 x 62 pixels; a click on
  Decode at the button's centre converts the tree and the program ends;
- one folder given, then Cancel: nothing is converted and the program ends;
- one folder given, then Tab and Return: Decode, pressed from the keyboard, converts the tree;
- files given: the progress window converts them all and the program ends;
- started as the Start menu's shortcut starts it (--choose-folder): the common item dialog picks
  folders; Escape in it ends the program; the tree's Windows path typed in it, then a click on
  Decode in the folder dialog, converts the tree.

usage: desktop-wine-xvfb.py WINE_RUN BRENVOXA_EXE
"""

import os
import re
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
from wine_xvfb import Failure, WineProgram  # noqa: E402
from xvfb import SCREEN, desktop_test  # noqa: E402


def wine_prefix(wine_run):
    """The Wine prefix the build's wine-run script runs its programs in."""
    with open(wine_run, encoding="utf-8") as script:
        return re.search(r"^WINEPREFIX='([^']*)'", script.read(), re.MULTILINE).group(1)


def main():
    wine_run, program_path = sys.argv[1], sys.argv[2]

    def start(server, paths, choice):
        with WineProgram(server, wine_run, program_path, paths) as program:
            if choice is not None:
                _, client = program.wait_for_window()
                frame = program.frame
                centred = ((SCREEN[0] - frame["WIDTH"]) // 2, (SCREEN[1] - frame["HEIGHT"]) // 2)
                if abs(frame["X"] - centred[0]) > 1 or abs(frame["Y"] - centred[1]) > 1:
                    raise Failure(f"the dialog stands at {frame['X']},{frame['Y']}, not centred at {centred}")
                program.choose(client, *choice)
            return program.wait_for_end(), program.log()
    def from_menu(server, folder):
        # As the Start menu's shortcut starts it. The folder is typed on a drive of its own whose
        # root is the folder's parent, so that a key lost on the way leaves the picker a name that
        # is missing or that drive's root, never a prefix of the host's ("Z:\" is its "/") for
        # Decode to walk.
        drive = os.path.join(wine_prefix(wine_run), "dosdevices", "m:")
        if folder is not None:
            os.symlink(folder.parent, drive)
        try:
            with WineProgram(server, wine_run, program_path, [], options=["--choose-folder"]) as program:
                picker, _ = program.wait_for_window()
                program.pick(None if folder is None else "M:\\" + folder.name)
                if folder is not None:
                    _, client = program.wait_for_window(other_than=picker)
                    program.choose(client, "Decode", "click")
                return program.wait_for_end(), program.log()
        finally:
            if os.path.islink(drive):
                os.unlink(drive)
    return desktop_test("brenvoxa-wine-", start, "given", from_menu)


if __name__ == "__main__":
    sys.exit(main())
