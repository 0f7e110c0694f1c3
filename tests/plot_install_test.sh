#!/bin/sh
# Installs the build into a scratch prefix and checks frmcmp-plot there: it runs from bin/,
# its man page (plain or compressed) renders with man, without a single groff warning, and
# names the version that --version prints.
# usage: plot_install_test.sh BUILD_DIR [EMULATOR ...]
set -eu
build=$1
shift  # what is left runs the installed program: an emulator for a cross build, or nothing
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/frmcmp-plot"
status=0
"$@" "$prefix/bin/frmcmp-plot" -x 2>"$prefix/help" || status=$?
test "$status" = 1
grep -q '^usage: frmcmp-plot' "$prefix/help"
printf 'SNR(a, b)\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n    1\t40.0000\t41.0000\t42.0000\n----\n' >"$prefix/r"
printf 'avg\t40.0000\t41.0000\t42.0000\ntotal\t40.0000\t41.0000\t42.0000\n----\n\n' >>"$prefix/r"
"$@" "$prefix/bin/frmcmp-plot" "$prefix/r" | grep -q '^<svg '

page="$prefix/share/man/man1/frmcmp-plot.1"
if [ -f "$page.gz" ]; then
  gzip -dc "$page.gz" >"$prefix/page.1"
  page="$prefix/page.1"
fi
test -f "$page"
warnings=$(groff -man -Tutf8 -wall "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "groff warns about the man page:"; echo "$warnings"; exit 1
fi
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION "THE CHART" INPUT "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
  printf '%s\n' "$rendered" | grep -q "^$section" || { echo "man page lacks $section"; exit 1; }
done
printf '%s\n' "$rendered" | grep -q 'frmcmp-plot > psnr.svg' || { echo "man page lacks the pipeline"; exit 1; }
page_version=$(sed -n 's/^\.TH .*"frmcmp \([0-9][0-9.]*\)".*/\1/p' "$page")
program_version=$("$@" "$prefix/bin/frmcmp-plot" --version)
if [ "$program_version" != "frmcmp-plot $page_version" ]; then
  echo "the man page is of frmcmp $page_version, the program says: $program_version"; exit 1
fi
echo "frmcmp-plot installed and its man page clean"
