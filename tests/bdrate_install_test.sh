#!/bin/sh
# Installs the build into a scratch prefix and checks frmcmp-bdrate there: it runs from bin/,
# its man page (plain or compressed) renders with man, without a single groff warning, and
# names the version that --version prints.
# usage: bdrate_install_test.sh BUILD_DIR [EMULATOR ...]
set -eu
build=$1
shift  # what is left runs the installed program: an emulator for a cross build, or nothing
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/frmcmp-bdrate"
status=0
"$@" "$prefix/bin/frmcmp-bdrate" -x 2>"$prefix/help" || status=$?
test "$status" = 1
grep -q '^usage: frmcmp-bdrate' "$prefix/help"
status=0
"$@" "$prefix/bin/frmcmp-bdrate" 2>"$prefix/help" || status=$?
test "$status" = 1
grep -q '^error - two RD files are needed' "$prefix/help"
grep -q '^usage: frmcmp-bdrate' "$prefix/help"
printf 'sequence,rate,psnr\ns,1000,30\ns,2000,33\ns,4000,36\ns,8000,39\n' >"$prefix/a.csv"
printf 'sequence,rate,psnr\ns,900,30\ns,1800,33\ns,3600,36\ns,7200,39\n' >"$prefix/b.csv"
"$@" "$prefix/bin/frmcmp-bdrate" "$prefix/a.csv" "$prefix/b.csv" | grep -q '^s	-10.0000$'
# A report that cannot be written (a full disk) is a failure, with its message.
if [ -w /dev/full ]; then
  status=0
  "$@" "$prefix/bin/frmcmp-bdrate" "$prefix/a.csv" "$prefix/b.csv" >/dev/full \
    2>"$prefix/err" || status=$?
  test "$status" = 1
  grep -q '^error - failed on writing to standard output$' "$prefix/err"
fi

page="$prefix/share/man/man1/frmcmp-bdrate.1"
if [ -f "$page.gz" ]; then
  gzip -dc "$page.gz" >"$prefix/page.1"
  page="$prefix/page.1"
fi
test -f "$page"
for device in utf8 ascii; do
  warnings=$(groff -man -T$device -wall "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "groff -T$device warns about the man page:"; echo "$warnings"; exit 1
  fi
done
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS INPUT METHODS OUTPUT "THE CHART" "EXIT STATUS" \
               DIAGNOSTICS EXAMPLES; do
  printf '%s\n' "$rendered" | grep -q "^$section" || { echo "man page lacks $section"; exit 1; }
done
for name in "non-monotonic" "no overlap" "too few points" "infinite quality" "out of range" \
            "only in anchor"; do
  printf '%s\n' "$rendered" | grep -q "$name" || { echo "man page does not explain $name"; exit 1; }
done
page_version=$(sed -n 's/^\.TH .*"frmcmp \([0-9][0-9.]*\)".*/\1/p' "$page")
program_version=$("$@" "$prefix/bin/frmcmp-bdrate" --version)
if [ "$program_version" != "frmcmp-bdrate $page_version" ]; then
  echo "the man page is of frmcmp $page_version, the program says: $program_version"; exit 1
fi
echo "frmcmp-bdrate installed and its man page clean"
