"""brenvoxa.exe under Wine on a real X server (Xvfb), driven with real pointer input (xdotool).

Wine draws the window's frame itself (the test prefix sets HKCU\\Software\\Wine\\X11 Driver
Managed=N: there is no window manager, and without it every hide waits 2 s), so the X window is the
whole window, frame included; the client area is found inside it from the frame's thickness.
Shared by the end-to-end test and the screenshot script.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "packaging"))
from xvfb import CLIENT_TWIPS, TWIPS_PER_PIXEL, Failure, Program, run  # noqa: E402,F401

CLIENT = (CLIENT_TWIPS[0] // TWIPS_PER_PIXEL, CLIENT_TWIPS[1] // TWIPS_PER_PIXEL)


def windows_path(path):
    """The path as the Windows program sees it: Wine's drive Z: is the host's root."""
    return "Z:" + str(path).replace("/", "\\")


class WineProgram(Program):
    """brenvoxa.exe started through the build's wine-run script with the given paths."""

    def __init__(self, server, wine_run, program, paths):  # pylint: disable=super-init-not-called
        self.output = tempfile.TemporaryFile()
        self.env = server.env
        self.process = subprocess.Popen([wine_run, program] + [windows_path(p) for p in paths], env=server.env,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT)

    def wait_for_window(self, timeout=60):
        """The window's id and the geometry of its client area, and that of the whole window."""
        window, frame = super().wait_for_window(timeout)
        border = (frame["WIDTH"] - CLIENT[0]) // 2
        if border < 0 or frame["HEIGHT"] < CLIENT[1] + 2 * border:
            raise Failure(f"the window is {frame['WIDTH']}x{frame['HEIGHT']}, too small for a client area of {CLIENT}")
        client = {"X": frame["X"] + border, "Y": frame["Y"] + frame["HEIGHT"] - CLIENT[1] - border,
                  "WIDTH": CLIENT[0], "HEIGHT": CLIENT[1]}
        self.frame = frame
        return window, client

    def click(self, geometry, button):
        # A --sync move to where the pointer already is waits 15 s for a motion that never comes.
        run(["xdotool", "mousemove", "0", "0"], self.env)
        super().click(geometry, button)
