#!/usr/bin/env python3
"""End to end under Wine on a real X server: brenvoxa.exe with real clicks.

- one folder given: the dialog comes up centred, its client area 312 x 62 pixels; a click on
  Decode at the button's centre converts the tree and the program ends;
- one folder given, then Cancel: nothing is converted and the program ends;
- files given: the progress window converts them all and the program ends.

usage: desktop-wine-xvfb.py WINE_RUN BRENVOXA_EXE
"""

import importlib.util
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
from brenvoxa_testlib import lay, negated, toggled  # noqa: E402
from wine_xvfb import Failure, WineProgram  # noqa: E402
from xvfb import SCREEN, XServer  # noqa: E402

# The tree, the expectations and the checks of the Linux desktop test, shared.
spec = importlib.util.spec_from_file_location("desktop_xvfb", here.parent / "packaging" / "desktop-xvfb.py")
desktop = importlib.util.module_from_spec(spec)
spec.loader.exec_module(desktop)


def folder_then(button, server, wine_run, program_path, scratch):
    root = scratch / button.lower()
    lay(root, desktop.TREE)
    before = desktop.snapshot(root)
    with WineProgram(server, wine_run, program_path, [root]) as program:
        _, client = program.wait_for_window()
        frame = program.frame
        centred = ((SCREEN[0] - frame["WIDTH"]) // 2, (SCREEN[1] - frame["HEIGHT"]) // 2)
        if abs(frame["X"] - centred[0]) > 1 or abs(frame["Y"] - centred[1]) > 1:
            raise Failure(f"the dialog stands at {frame['X']},{frame['Y']}, not centred at {centred}")
        program.click(client, button)
        status = program.wait_for_end()
        if status != 0:
            raise Failure(f"after {button} the program ended with status {status}: {program.log()}")
    expected = dict(before)
    if button == "Decode":
        expected.update({toggled(name): negated(desktop.TREE[name]) for name in desktop.DECODED})
    desktop.expect_equal(desktop.snapshot(root), expected, f"the tree after {button}")
    print(f"ok: folder, {button}: {len(expected) - len(before)} files written")


def files_given(server, wine_run, program_path, scratch):
    root = scratch / "files"
    files = {"x.bin": desktop.every_byte(3), "!y.txt": b"\x10\x20\x00", "z z.bmp": b"q"}
    lay(root, files)
    with WineProgram(server, wine_run, program_path, [root / name for name in files] + [root / "missing.txt"]) as program:
        status = program.wait_for_end()
        if status != 0:
            raise Failure(f"the progress window's run ended with status {status}: {program.log()}")
    expected = dict(files)
    expected.update({"!x.bin": negated(files["x.bin"]), "y.txt": negated(files["!y.txt"]),
                     "!z z.bmp": negated(b"q")})
    desktop.expect_equal(desktop.snapshot(root), expected, "the folder after giving files")
    print("ok: files given: 3 files written, the missing one skipped")


def main():
    wine_run, program_path = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="brenvoxa-wine-") as scratch, XServer() as server:
        scratch = Path(scratch)
        folder_then("Decode", server, wine_run, program_path, scratch)
        folder_then("Cancel", server, wine_run, program_path, scratch)
        files_given(server, wine_run, program_path, scratch)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
