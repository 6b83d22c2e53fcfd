#!/usr/bin/env python3
"""The shell completions of brenvoxa-cli, as installed (`cmake --install`, the .deb), loaded where
each shell looks for them and asked to complete in the real shell: bash with Debian's
bash-completion, zsh's completion system (compinit), fish. Every option that `brenvoxa-cli --help`
lists must be offered, and no other.

Usage: completions.py BUILD_DIR BRENVOXA_CLI
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = ""
PROGRAM = ""
TIMEOUT = 60

# bash: bash-completion loads the installed file on demand (from XDG_DATA_DIRS), then the
# function it registered runs with the words as bash would split them ("=" a word of its own).
BASH_DRIVER = r"""
source /usr/share/bash-completion/bash_completion
__load_completion brenvoxa-cli || { echo "no completion found for brenvoxa-cli" >&2; exit 3; }
spec=$(complete -p brenvoxa-cli) || exit 3
[[ $spec =~ -F\ ([^ ]+) ]] || { echo "no completion function: $spec" >&2; exit 3; }
COMP_LINE=$1 COMP_POINT=${#1}
COMP_WORDS=("${@:2}") COMP_CWORD=$(($# - 2))
COMPREPLY=()
"${BASH_REMATCH[1]}" brenvoxa-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""

# zsh: an interactive zsh on a pseudo-terminal (zpty) runs compinit with the installed folder on
# its fpath, is sent the line and a Tab, and prints every match the completion adds (compadd is
# wrapped to show them). The markers are put together at run time, so the echo of the commands
# never matches them.
ZSH_DRIVER = r"""
zmodload zsh/zpty || exit 3
zpty shell zsh -f -i
zpty -w shell 'PROMPT= RPROMPT=; fpath=('"${(q)1}"' $fpath); autoload -U compinit; compinit -u -D'
zpty -w shell 'zstyle ":completion:*" insert-tab false'
zpty -w shell 'compadd() { if (( ${argv[(I)-[OAD]]} )); then builtin compadd "$@"; return; fi;
  local -a hits; builtin compadd -A hits "$@"; (( $#hits )) && print -rl -- "MAT""CH:"${^hits};
  builtin compadd "$@" }'
zpty -w shell '_brenvoxa_test_end() { print -r -- "END""MARK" }; comppostfuncs=(_brenvoxa_test_end exit)'
zpty -w -n shell "$2"$'\t'
local out
integer waits=0
while (( waits < 400 )); do
  if ! zpty -r -t shell out; then (( waits++ )); sleep 0.05; continue; fi
  [[ $out == *MATCH:* ]] && print -r -- ${${out##*MATCH:}%$'\r'*}
  [[ $out == *ENDMARK* ]] && { zpty -d shell; exit 0 }
done
print -u2 "zsh gave no end of its completion"
exit 4
"""


def help_options():
    """The options (short and long) that --help lists: the lines that begin with one."""
    text = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, check=True).stdout
    options = set()
    for line in text.splitlines():
        match = re.match(r"  (?:(-[a-zA-Z]), )?\s*(--[a-z][-a-z0-9]*)", line)
        if match:
            options.update(o for o in match.groups() if o)
    return options


class Completions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="brenvoxa-completions-")
        root = os.path.join(cls.scratch, "root")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr", "--component", "completions"],
                       env=dict(os.environ, DESTDIR=root), check=True, capture_output=True, timeout=TIMEOUT)
        cls.share = os.path.join(root, "usr", "share")
        cls.home = os.path.join(cls.scratch, "home")
        cls.tree = os.path.join(cls.scratch, "tree")
        os.makedirs(cls.home)
        os.makedirs(os.path.join(cls.tree, "sub"))
        for name in ["file.txt", "!a.txt", "-q.txt"]:
            open(os.path.join(cls.tree, name), "w").close()
        cls.bin = os.path.join(cls.scratch, "bin")
        os.makedirs(cls.bin)
        os.symlink(os.path.abspath(PROGRAM), os.path.join(cls.bin, "brenvoxa-cli"))
        cls.options = help_options()
        assert {"--check", "-j", "--jobs"} <= cls.options, cls.options

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def environment(self):
        return dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                    XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), XDG_DATA_DIRS=self.share,
                    PATH=self.bin + os.pathsep + os.environ["PATH"], TERM="dumb")

    def complete(self, shell, typed):
        """What `shell` offers for the line "brenvoxa-cli TYPED", each as the word it would become:
        without a folder's trailing "/", zsh's quoting or fish's "--name=" before a value."""
        line = "brenvoxa-cli " + typed
        if shell == "bash":
            words = []
            for word in line.split(" "):
                head, equals, value = word.partition("=")
                words += [head, "=", value] if equals and head.startswith("--") else [word]
            command = ["bash", "--norc", "--noprofile", "-c", BASH_DRIVER, "bash", line] + words
        elif shell == "zsh":
            folder = os.path.join(self.share, "zsh", "vendor-completions")
            command = ["zsh", "-f", "-c", ZSH_DRIVER, "zsh", folder, line]
        else:
            command = ["fish", "-c", "complete -C $argv[1]", line]
        done = subprocess.run(command, cwd=self.tree, env=self.environment(), capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, f"{shell} on {line!r}: {done.stderr}")
        offered = set()
        last = typed.split(" ")[-1]
        for candidate in done.stdout.splitlines():
            candidate = candidate.split("\t")[0]
            if shell == "zsh":
                candidate = re.sub(r"\\(.)", r"\1", candidate)
            if "=" in last and candidate.startswith(last.partition("=")[0] + "="):
                candidate = candidate.partition("=")[2]
            if candidate:
                offered.add(candidate.rstrip("/") if candidate != "/" else candidate)
        return offered

    def test_every_option_of_help_and_no_other(self):
        files = set(os.listdir(self.tree))
        longs = {o for o in self.options if o.startswith("--")}
        for shell in ["bash", "zsh", "fish"]:
            with self.subTest(shell=shell):
                self.assertEqual(self.complete(shell, "--"), longs)
                self.assertEqual(self.complete(shell, "-") - files, self.options)

    def test_what_each_place_on_the_line_offers(self):
        # 1 to the number of processors this process may use, as nproc counts them
        processors = int(subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout)
        jobs = {str(n) for n in range(1, processors + 1)}
        files_and_folders = {"file.txt", "!a.txt", "-q.txt", "sub"}
        cases = [
            ("--ch", {"--check"}),
            ("--dec", {"--decode"}),
            ("-j ", jobs),
            ("--jobs ", jobs),
            ("--jobs=", jobs),
            ("--into ", {"sub"}),        # a folder, never a file
            ("--into=s", {"sub"}),
            ("-e ", {"sub"}),            # a walk's paths are folders
            ("--decode ", {"sub"}),
            ("-qd ", {"sub"}),           # -d in a bundle
            ("--enc ", {"sub"}),         # --encode shortened
            ("", files_and_folders),     # without a direction the paths are files (or a folder)
            ("-j 4 ", files_and_folders),
            ("--into sub ", files_and_folders),
            ("-- -", {"-q.txt"}),        # after "--" a word that begins with "-" is a path
            ("-n fi", {"file.txt"}),
        ]
        for shell in ["bash", "zsh", "fish"]:
            for typed, expected in cases:
                with self.subTest(shell=shell, line=typed):
                    self.assertEqual(self.complete(shell, typed), expected)


if __name__ == "__main__":
    BUILD, PROGRAM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
