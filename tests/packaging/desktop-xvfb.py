#!/usr/bin/env python3
"""End to end on a real X server: the desktop program, launched through its desktop entry.

- one folder dropped: the dialog comes up, centred, 312 x 62 pixels; a click on Decode converts the
  tree and the program ends;
- one folder dropped, then Cancel: nothing is converted and the program ends;
- one folder dropped, then Tab and Return: Decode, pressed from the keyboard, converts the tree;
- files dropped: the progress window converts them all in command-line order and the program ends;
- started from the application menu (the entry's Exec line without a path): Qt's folder picker
  comes up; Escape in it ends the program; the tree's path typed in it, then a click on Decode in
  the folder dialog, converts the tree.

usage: desktop-xvfb.py BIN_DIR DESKTOP_ENTRY
"""

import os
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
from xvfb import CLIENT_TWIPS, SCREEN, TWIPS_PER_PIXEL, Failure, Program, desktop_test  # noqa: E402

SKIP = 77


def check_dialog(program, server, other_than=None):
    window, geometry = program.wait_for_window(other_than=other_than)
    expected_size = (CLIENT_TWIPS[0] // TWIPS_PER_PIXEL, CLIENT_TWIPS[1] // TWIPS_PER_PIXEL)
    if (geometry["WIDTH"], geometry["HEIGHT"]) != expected_size:
        raise Failure(f"the dialog is {geometry['WIDTH']}x{geometry['HEIGHT']}, not {expected_size}")
    centred = ((SCREEN[0] - expected_size[0]) // 2, (SCREEN[1] - expected_size[1]) // 2)
    if abs(geometry["X"] - centred[0]) > 1 or abs(geometry["Y"] - centred[1]) > 1:
        raise Failure(f"the dialog stands at {geometry['X']},{geometry['Y']}, not centred at {centred}")
    return geometry


def main():
    bin_dir, entry = sys.argv[1], sys.argv[2]
    if "brenvoxa" in os.environ.get("BRENVOXA_MISSING_TARGETS", "").split():
        print("SKIP: the desktop program is not built yet")
        return SKIP

    def start(server, paths, choice):
        with Program(server, entry, bin_dir, [str(path) for path in paths]) as program:
            if choice is not None:
                program.choose(check_dialog(program, server), *choice)
            return program.wait_for_end(), program.log()
    def from_menu(server, folder):
        # The entry's Exec line with no path: what the application menu starts. The picker starts
        # in the home folder, here the folder's parent, so the folder is picked by its name alone.
        home = None if folder is None else folder.parent
        with Program(server, entry, bin_dir, [], home=home) as program:
            picker, _ = program.wait_for_window()
            program.pick(None if folder is None else folder.name)
            if folder is not None:
                program.choose(check_dialog(program, server, other_than=picker), "Decode", "click")
            return program.wait_for_end(), program.log()
    return desktop_test("brenvoxa-xvfb-", start, "dropped", from_menu)


if __name__ == "__main__":
    sys.exit(main())
