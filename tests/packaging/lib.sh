# Shared by the packaging tests: failing, skipping while a program is not built yet, and the check
# of an installed tree against installed-files.txt.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

# Exits with the skip status while the build has no target for one of the programs. The build
# passes the missing targets in BRENVOXA_MISSING_TARGETS; it is empty once both exist.
skip_while_programs_missing() {
  if [ -n "${BRENVOXA_MISSING_TARGETS:-}" ]; then
    echo "SKIP: not built yet: ${BRENVOXA_MISSING_TARGETS}"
    exit 77
  fi
}

# A fresh temporary folder, removed when the script ends.
make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brenvoxa-packaging.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# check_installed_tree PREFIX: PREFIX holds exactly the expected files, each of the right kind.
check_installed_tree() {
  local prefix=$1
  local expected actual
  expected=$(grep -v '^#' "$here/installed-files.txt" | sort)
  actual=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
  if [ "$expected" != "$actual" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "the installed files under $prefix differ from installed-files.txt (< expected, > installed)"
  fi

  local program
  for program in brenvoxa brenvoxa-cli; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    file -b "$prefix/bin/$program" | grep -q '^ELF' || fail "bin/$program is not an ELF program"
  done
  local version
  version=$("$prefix/bin/brenvoxa-cli" --version) || fail "the installed brenvoxa-cli --version failed"
  [ "$version" = "brenvoxa-cli $BRENVOXA_VERSION" ] || fail "the installed brenvoxa-cli says '$version'"

  local entry=$prefix/share/applications/io.github.brenvoxa.Brenvoxa.desktop
  desktop-file-validate "$entry" || fail "the installed desktop entry does not validate"
  grep -qx 'Exec=brenvoxa --choose-folder %F' "$entry" || fail "the desktop entry lost Exec=brenvoxa --choose-folder %F"
  # A MimeType would make the launcher the opener of files or (inode/directory) of folders.
  ! grep -q '^MimeType=' "$entry" || fail "the installed desktop entry claims file types"
  # The file managers' menus are those of packaging/file-managers, which their own tests read and
  # run; KIO trusts the service menu as root's (check-deb: every member is root's, 0644).
  local menu
  for menu in kio/servicemenus/io.github.brenvoxa.Brenvoxa.desktop nemo/actions/io.github.brenvoxa.Brenvoxa.nemo_action \
    nautilus-python/extensions/brenvoxa_menu.py; do
    cmp -s "$prefix/share/$menu" "$here/../../packaging/file-managers/$(basename "$menu")" ||
      fail "share/$menu is not the one of packaging/file-managers"
  done
  # One PNG for each size a desktop asks for, each drawn from the SVG (never blank).
  local size icon
  for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/brenvoxa.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "the hicolor ${size}x$size icon is not a ${size}x$size PNG"
    [ "$(convert "$icon" -format '%[fx:standard_deviation > 0]' info:)" = 1 ] || fail "the ${size}x$size icon is blank"
  done
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/brenvoxa.svg" || fail "the scalable icon is not an SVG"
  local page
  for page in brenvoxa brenvoxa-cli; do
    gzip -dc "$prefix/share/man/man1/$page.1.gz" | sed -n 1p |
      grep -qE "^\.TH [^ ]+ 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"Brenvoxa $BRENVOXA_VERSION\" " ||
      fail "man1/$page.1.gz is no compressed man page of version $BRENVOXA_VERSION with a date"
  done
  gzip -dc "$prefix/share/doc/brenvoxa/changelog.gz" | sed -n 1p | grep -qx "brenvoxa ($BRENVOXA_VERSION) .*" ||
    fail "doc/brenvoxa/changelog.gz does not begin with version $BRENVOXA_VERSION"
  # It tells what the release holds (the metainfo's release notes do too: check-metadata).
  local changes words
  changes=$(gzip -dc "$prefix/share/doc/brenvoxa/changelog.gz" | sed -n '2,/^ -- /p')
  for words in --check --update --clean --into 'Right-click'; do
    grep -qF -- "$words" <<<"$changes" || fail "the changelog's newest entry does not name $words"
  done
  grep -qx 'License: Expat' "$prefix/share/doc/brenvoxa/copyright" || fail "doc/brenvoxa/copyright names no licence"
}
