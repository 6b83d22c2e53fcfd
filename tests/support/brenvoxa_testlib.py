"""Helpers shared by the Python test scripts: the byte negation, the toggled output name, laying
out a folder tree and taking snapshots of one, each written independently of the product's code.

A script imports it after putting this folder on its path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
Paths in snapshots are bytes, relative to the snapshot's root, so that any name can be checked.
"""

import os
import select
import stat

NEGATION = bytes((256 - b) & 0xFF for b in range(256))


def negated(data):
    """Every byte b that is not 0 becomes 256 - b; 0 stays 0."""
    return data.translate(NEGATION)


def is_prefixed(path):
    """True when the path's file name starts with "!" and is more than that "!" (str or bytes)."""
    name = os.path.basename(path)
    return len(name) > 1 and name[:1] == ("!" if isinstance(name, str) else b"!")


def toggled(path):
    """The output path of a source: its file name loses a leading "!", or gains one (str or bytes)."""
    folder, name = os.path.split(path)
    bang = "!" if isinstance(name, str) else b"!"
    return os.path.join(folder, name[1:] if is_prefixed(name) else bang + name)


def lay(root, files):
    """Writes each {relative path: content} under root, making the folders on the way."""
    for rel, content in files.items():
        path = os.path.join(os.fsencode(root), os.fsencode(rel))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def snapshot(root):
    """Everything under root, links not followed: {relative path: item}, an item being
    ("file", content), ("link", target), ("dir",) or ("other", file type)."""
    items = {}
    root = os.fsencode(root)
    for folder, dirs, files in os.walk(root, followlinks=False):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                items[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(mode):
                items[rel] = ("dir",)
            elif stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    items[rel] = ("file", f.read())
            else:
                items[rel] = ("other", stat.S_IFMT(mode))
    return items


def file_contents(root):
    """{relative path: content} of every regular file under root."""
    return {rel: item[1] for rel, item in snapshot(root).items() if item[0] == "file"}


def open_files(pid, folder):
    """The files in `folder` that process `pid` holds open, in the tables of all its threads (a
    worker may have a table of its own): {path: (access mode, size)}, the access mode being
    os.O_RDONLY, os.O_WRONLY or os.O_RDWR. An unnamed file (O_TMPFILE) shows as
    "FOLDER/#NODE (deleted)"; the folder itself is left out."""
    found = {}
    prefix = os.path.realpath(folder) + "/"
    try:
        tables = [f"/proc/{pid}/task/{task}" for task in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return found
    for table in tables:
        try:
            descriptors = os.listdir(f"{table}/fd")
        except OSError:
            continue
        for fd in descriptors:
            try:
                target = os.readlink(f"{table}/fd/{fd}")
                with open(f"{table}/fdinfo/{fd}") as info:
                    fields = dict(line.split(":", 1) for line in info if ":" in line)
                status = os.stat(f"{table}/fd/{fd}")
            except OSError:
                continue
            if target.startswith(prefix) and not stat.S_ISDIR(status.st_mode):
                found[target] = (int(fields.get("flags", "0").strip(), 8) & os.O_ACCMODE, status.st_size)
    return found


def read_ready(streams, timeout=0.2):
    """Waits up to `timeout` for the streams (descriptors, or files such as a pipe from a child) to
    have something to read, and gives [(stream, chunk)] for those that have. A stream at its end,
    or a terminal whose other end is gone, gives b"" and is taken off `streams`."""
    ready, _, _ = select.select(streams, [], [], timeout)
    chunks = []
    for stream in ready:
        try:
            chunk = os.read(stream if isinstance(stream, int) else stream.fileno(), 65536)
        except OSError:  # the terminal's other end is gone
            chunk = b""
        if not chunk:
            streams.remove(stream)
        chunks.append((stream, chunk))
    return chunks


_report_validator = None


def report_events(report):
    """The events of a brenvoxa-cli --json report (bytes, or an iterable of text lines), each
    checked against the schema the program ships, cli/report.schema.json: an event or member it
    does not describe fails the test that met it."""
    global _report_validator
    import json
    if _report_validator is None:
        try:
            import jsonschema
        except ImportError:  # an interpreter of its own (pyenv): Debian's python3-jsonschema
            import sys
            sys.path.append("/usr/lib/python3/dist-packages")
            import jsonschema
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "cli", "report.schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        _report_validator = jsonschema.Draft202012Validator(schema)
    # Split bytes at "\n" alone: str.splitlines() would also split at a U+0085 inside a name.
    lines = report.decode().split("\n") if isinstance(report, bytes) else report
    events = []
    for line in lines:
        if not line.strip():
            continue
        event = json.loads(line)
        _report_validator.validate(event)
        events.append(event)
    return events
