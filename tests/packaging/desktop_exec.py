"""Command lines as the desktops build them from an Exec key, never through a shell.

- desktop_command: the freedesktop Desktop Entry rules, which launchers and KDE's service menus
  follow: the value is split into arguments (double quotes, with \\ before " ` $ and \\ inside
  them; an unquoted reserved character is an error), then the field codes are expanded, %F into
  one argument per path;
- nemo_command: Nemo's actions: each path put in the Quote marks, the paths joined by spaces in
  place of %F, and the line split as GLib's g_shell_parse_argv splits it (Nemo also escapes the
  quote marks inside a name; no name the tests give has one);
- key_file: a key file read by GLib's own reader (python3-gi), as every one of them reads it.

GLib is loaded only by the two that need it, so the launcher's tests run without python3-gi.
"""

from pathlib import Path

RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")
ESCAPED_IN_QUOTES = set('"`$\\')
DEPRECATED_CODES = set("dDnNvm")


class ExecError(Exception):
    pass


def split_exec(value):
    """The arguments of an Exec value (its key-file escapes already undone), each as
    (text, quoted)."""
    words, word, quoted, in_quotes, started = [], [], False, False, False
    chars = iter(value)
    for c in chars:
        if in_quotes:
            if c == '"':
                in_quotes = False
            elif c == "\\":
                escaped = next(chars, None)
                if escaped not in ESCAPED_IN_QUOTES:
                    raise ExecError(f"{value!r}: a backslash inside quotes before {escaped!r}")
                word.append(escaped)
            elif c in ESCAPED_IN_QUOTES:
                raise ExecError(f"{value!r}: an unescaped {c!r} inside quotes")
            else:
                word.append(c)
        elif c == " ":
            if started:
                words.append(("".join(word), quoted))
            word, quoted, started = [], False, False
        elif c == '"':
            in_quotes = quoted = started = True
        elif c in RESERVED:
            raise ExecError(f"{value!r}: the reserved character {c!r} outside quotes")
        else:
            word.append(c)
            started = True
    if in_quotes:
        raise ExecError(f"{value!r}: an unclosed quote")
    if started:
        words.append(("".join(word), quoted))
    return words


def desktop_command(value, paths, icon=None, name=None, location=None):
    """The argument vector a launcher starts for value on paths (absolute ones, for %U and %u)."""
    paths = [str(p) for p in paths]
    uris = [Path(p).as_uri() for p in paths] if "%U" in value or "%u" in value else []
    argv = []
    for text, quoted in split_exec(value):
        if quoted:  # field codes are not expanded inside quotes
            argv.append(text)
            continue
        if text in ("%F", "%U"):
            argv.extend(paths if text == "%F" else uris)
            continue
        out, codes = [], iter(text)
        for c in codes:
            if c != "%":
                out.append(c)
                continue
            code = next(codes, "")
            if code == "%":
                out.append("%")
            elif code in ("f", "u"):
                if len(paths) > 1:
                    raise ExecError(f"{value!r}: %{code} starts one program per path")
                out.append((paths if code == "f" else uris)[0] if paths else "")
            elif code in ("F", "U"):
                raise ExecError(f"{value!r}: %{code} must be an argument of its own")
            elif code == "i":
                if text != "%i":
                    raise ExecError(f"{value!r}: %i must be an argument of its own")
                if icon:
                    argv.extend(["--icon", icon])
                break
            elif code == "c":
                out.append(name or "")
            elif code == "k":
                out.append(location or "")
            elif code not in DEPRECATED_CODES:
                raise ExecError(f"{value!r}: unknown field code %{code}")
        else:
            if out or text == "":
                argv.append("".join(out))
    return argv


NEMO_QUOTES = {"single": "'", "double": '"', "backtick": "`"}


def nemo_command(value, paths, quote=None):
    """The argument vector Nemo starts for an action's Exec value and Quote key on paths."""
    from gi.repository import GLib  # noqa: PLC0415 (only where GLib is needed)

    mark = NEMO_QUOTES.get(quote or "", "")
    listed = " ".join(mark + path + mark for path in paths)
    ok, argv = GLib.shell_parse_argv(value.replace("%F", listed))
    if not ok:
        raise ExecError(f"{value!r}: GLib cannot split it")
    return list(argv)


def key_file(path):
    """The key file at path as GLib reads it; a GLib.Error if it does not parse."""
    import gi  # noqa: PLC0415

    gi.require_version("GLib", "2.0")
    from gi.repository import GLib  # noqa: PLC0415

    keys = GLib.KeyFile()
    keys.load_from_file(str(path), GLib.KeyFileFlags.NONE)
    return keys
