#!/usr/bin/env python3
"""End to end on a real X server: the desktop program, launched through its desktop entry.

- one folder dropped: the dialog comes up, centred, 312 x 62 pixels; a click on Decode converts the
  tree and the program ends;
- one folder dropped, then Cancel: nothing is converted and the program ends;
- files dropped: the progress window converts them all in command-line order and the program ends.

usage: desktop-xvfb.py BIN_DIR DESKTOP_ENTRY
"""

import os
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
from xvfb import CLIENT_TWIPS, SCREEN, TWIPS_PER_PIXEL, Failure, Program, XServer, files_then, folder_then  # noqa: E402

SKIP = 77


def check_dialog(program, server):
    window, geometry = program.wait_for_window()
    expected_size = (CLIENT_TWIPS[0] // TWIPS_PER_PIXEL, CLIENT_TWIPS[1] // TWIPS_PER_PIXEL)
    if (geometry["WIDTH"], geometry["HEIGHT"]) != expected_size:
        raise Failure(f"the dialog is {geometry['WIDTH']}x{geometry['HEIGHT']}, not {expected_size}")
    centred = ((SCREEN[0] - expected_size[0]) // 2, (SCREEN[1] - expected_size[1]) // 2)
    if abs(geometry["X"] - centred[0]) > 1 or abs(geometry["Y"] - centred[1]) > 1:
        raise Failure(f"the dialog stands at {geometry['X']},{geometry['Y']}, not centred at {centred}")
    return geometry


def folder(button, server, entry, bin_dir, scratch):
    def start(paths):
        with Program(server, entry, bin_dir, [str(path) for path in paths]) as program:
            program.click(check_dialog(program, server), button)
            return program.wait_for_end(), program.log()
    folder_then(button, scratch / button.lower(), start)


def files_dropped(server, entry, bin_dir, scratch):
    def start(paths):
        with Program(server, entry, bin_dir, [str(path) for path in paths]) as program:
            return program.wait_for_end(), program.log()
    files_then(scratch / "files", start, "dropped")


def main():
    bin_dir, entry = sys.argv[1], sys.argv[2]
    if "brenvoxa" in os.environ.get("BRENVOXA_MISSING_TARGETS", "").split():
        print("SKIP: the desktop program is not built yet")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="brenvoxa-xvfb-") as scratch, XServer() as server:
        scratch = Path(scratch)
        folder("Decode", server, entry, bin_dir, scratch)
        folder("Cancel", server, entry, bin_dir, scratch)
        files_dropped(server, entry, bin_dir, scratch)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
