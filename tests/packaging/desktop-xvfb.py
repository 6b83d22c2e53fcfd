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
from brenvoxa_testlib import file_contents, lay, negated, toggled  # noqa: E402
from xvfb import CLIENT_TWIPS, SCREEN, TWIPS_PER_PIXEL, Failure, Program, XServer  # noqa: E402

SKIP = 77


def every_byte(seed):
    return bytes((seed + i * 7) & 0xFF for i in range(600))


# The tree dropped onto the launcher. Decode writes "!"+name beside each bmp/tga/txt/dat file (any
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


def check_dialog(program, server):
    window, geometry = program.wait_for_window()
    expected_size = (CLIENT_TWIPS[0] // TWIPS_PER_PIXEL, CLIENT_TWIPS[1] // TWIPS_PER_PIXEL)
    if (geometry["WIDTH"], geometry["HEIGHT"]) != expected_size:
        raise Failure(f"the dialog is {geometry['WIDTH']}x{geometry['HEIGHT']}, not {expected_size}")
    centred = ((SCREEN[0] - expected_size[0]) // 2, (SCREEN[1] - expected_size[1]) // 2)
    if abs(geometry["X"] - centred[0]) > 1 or abs(geometry["Y"] - centred[1]) > 1:
        raise Failure(f"the dialog stands at {geometry['X']},{geometry['Y']}, not centred at {centred}")
    return geometry


def folder_then(button, server, entry, bin_dir, scratch):
    root = scratch / button.lower()
    lay(root, TREE)
    before = snapshot(root)
    with Program(server, entry, bin_dir, [str(root)]) as program:
        geometry = check_dialog(program, server)
        program.click(geometry, button)
        status = program.wait_for_end()
        if status != 0:
            raise Failure(f"after {button} the program ended with status {status}: {program.log()}")
    expected = dict(before)
    if button == "Decode":
        expected.update({toggled(name): negated(TREE[name]) for name in DECODED})
    expect_equal(snapshot(root), expected, f"the tree after {button}")
    print(f"ok: folder, {button}: {len(expected) - len(before)} files written")


def files_dropped(server, entry, bin_dir, scratch):
    root = scratch / "files"
    files = {"x.bin": every_byte(3), "!y.txt": b"\x10\x20\x00", "z z.bmp": b"q"}
    lay(root, files)
    paths = [str(root / name) for name in files] + [str(root / "missing.txt")]
    with Program(server, entry, bin_dir, paths) as program:
        status = program.wait_for_end()
        if status != 0:
            raise Failure(f"the progress window's run ended with status {status}: {program.log()}")
    expected = dict(files)
    expected.update({"!x.bin": negated(files["x.bin"]), "y.txt": negated(files["!y.txt"]),
                     "!z z.bmp": negated(b"q")})
    expect_equal(snapshot(root), expected, "the folder after dropping files")
    print("ok: files dropped: 3 files written, the missing one skipped")


def main():
    bin_dir, entry = sys.argv[1], sys.argv[2]
    if "brenvoxa" in os.environ.get("BRENVOXA_MISSING_TARGETS", "").split():
        print("SKIP: the desktop program is not built yet")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="brenvoxa-xvfb-") as scratch, XServer() as server:
        scratch = Path(scratch)
        folder_then("Decode", server, entry, bin_dir, scratch)
        folder_then("Cancel", server, entry, bin_dir, scratch)
        files_dropped(server, entry, bin_dir, scratch)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
