#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: the tool runs from
# bin/, and its man page renders with man and passes groff's warnings without a single one,
# in UTF-8 and in ASCII.
# usage: install_test.sh BUILD_DIR [EMULATOR ...]
set -eu
build=$1
shift  # what is left runs the installed tool: an emulator for a cross build, or nothing
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/frmcmp"
page="$prefix/share/man/man1/frmcmp.1"
test -f "$page"

status=0
"$@" "$prefix/bin/frmcmp" 2>"$prefix/help" || status=$?
test "$status" = 1
grep -q '^usage: frmcmp' "$prefix/help"

# As a terminal shows it, and as the plain text of the Windows package, which has no glyph
# beyond ASCII: a character missing there vanishes from the text.
for device in utf8 ascii; do
  warnings=$(groff -man -T$device -wall "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "groff warns about the man page (-T$device):"; echo "$warnings"; exit 1
  fi
done
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS OPTIONS "INPUT FORMAT" "REPORT FORMAT" "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  printf '%s\n' "$rendered" | grep -q "^$section" || { echo "man page lacks $section"; exit 1; }
done
printf '%s\n' "$rendered" | grep -q '/dev/stdin' || { echo "man page lacks the pipe example"; exit 1; }
printf '%s\n' "$rendered" | sed -n '/^SEE ALSO/,$p' | grep -q 'frmcmp-plot(1)' ||
  { echo "man page does not point to frmcmp-plot(1)"; exit 1; }
echo "installed and man page clean"
