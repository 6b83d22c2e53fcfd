"""brenvoxa.exe under Wine on a real X server (Xvfb), driven with real pointer input (xdotool).

The test prefix (test-prefix.reg) gives brenvoxa.exe a Wine desktop of its own, the size of the
X screen, served by the X11 driver of the program's DISPLAY: the prefix's default desktop serves
the layer tests on the null driver, and every program on a desktop uses that desktop's driver.
Wine draws the window's frame itself, so the X window is the whole window, frame included; the
client area is found inside it from the frame's thickness. A window is the program's when the
process Wine's _NET_WM_PID names started no earlier than the one the test started (the verb's
program is started by shell-verb), so a window of a program left from an earlier step, which shares
the caption, is never clicked: the step fails instead. Shared by the end-to-end test and the
screenshot script.
"""

import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "packaging"))
from xvfb import CAPTION, CLIENT_TWIPS, TWIPS_PER_PIXEL, Failure, Program, run  # noqa: E402,F401

CLIENT = (CLIENT_TWIPS[0] // TWIPS_PER_PIXEL, CLIENT_TWIPS[1] // TWIPS_PER_PIXEL)


def windows_path(path):
    """The path as the Windows program sees it: Wine's drive Z: is the host's root."""
    return "Z:" + str(path).replace("/", "\\")


def started_at(pid):
    """When the process started, in clock ticks since boot; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def window_pid(env, window):
    """The process a window of Wine's belongs to (_NET_WM_PID), or None."""
    done = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], env=env, capture_output=True, text=True, timeout=10)
    match = re.search(r"= (\d+)", done.stdout)
    return int(match.group(1)) if match else None


def windows_since(env, pid, other_than=None):
    """The ids of the mapped windows named CAPTION of processes started no earlier than pid (the
    process started, or one it started in turn: Wine starts a program's children apart from it),
    but `other_than`. One of a live process started before it is a Failure: a program left over
    from an earlier step, whose window a click meant for this one could reach."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{CAPTION}$"], env=env,
                           capture_output=True, text=True, timeout=10).stdout.split()
    since = started_at(pid)
    ids = []
    for window in found:
        owner = window_pid(env, window)
        owner_started = started_at(owner) if owner else None
        if window == other_than or owner_started is None:
            continue  # going away, or its program has ended
        if since is not None and owner_started < since:
            try:
                with open(f"/proc/{owner}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                command = "(ended)"
            raise Failure(f"a window named {CAPTION} of a program started before this one, pid {owner}: {command}")
        ids.append(window)
    if len(ids) > 1:
        raise Failure(f"{len(ids)} windows named {CAPTION}")
    return ids


class WineProgram(Program):
    """brenvoxa.exe started through the build's wine-run script with the given paths."""

    def __init__(self, server, wine_run, program, paths, options=()):  # pylint: disable=super-init-not-called
        self.output = tempfile.TemporaryFile()
        self.env = server.env
        self.process = subprocess.Popen([wine_run, program] + list(options) + [windows_path(p) for p in paths],
                                        env=server.env, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def wait_for_window(self, timeout=60, other_than=None):
        """The window's id (but `other_than`, a window going away) and the geometry of its client
        area; self.frame is the whole window's."""
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                raise Failure(f"the program ended ({self.process.returncode}) without a window: {self.log()}")
            found = windows_since(self.env, self.process.pid, other_than)
            if found:
                break
            if time.monotonic() > deadline:
                raise Failure(f"no window named {CAPTION} within {timeout} s: {self.log()}")
            time.sleep(0.05)
        # The window is a child of the desktop's X window: xwininfo gives its place on the screen
        # (xdotool's geometry counts the parent's offset twice for a child window).
        info = run(["xwininfo", "-id", found[0]], self.env)
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        frame = {"X": int(fields["Absolute upper-left X"]), "Y": int(fields["Absolute upper-left Y"]),
                 "WIDTH": int(fields["Width"]), "HEIGHT": int(fields["Height"])}
        border = (frame["WIDTH"] - CLIENT[0]) // 2
        if border < 0 or frame["HEIGHT"] < CLIENT[1] + 2 * border:
            raise Failure(f"the window is {frame['WIDTH']}x{frame['HEIGHT']}, too small for a client area of {CLIENT}")
        self.frame = frame
        client = {"X": frame["X"] + border, "Y": frame["Y"] + frame["HEIGHT"] - CLIENT[1] - border,
                  "WIDTH": CLIENT[0], "HEIGHT": CLIENT[1]}
        return found[0], client

    def click(self, geometry, button):
        # A --sync move to where the pointer already is waits 15 s for a motion that never comes.
        run(["xdotool", "mousemove", "0", "0"], self.env)
        super().click(geometry, button)
