#!/usr/bin/env bash
# Checks the manual page: it formats without a warning, names the version
# being built, and covers every option and table code the program's --help
# lists. Usage: check_manual_page.sh MANUAL_PAGE VERSION BINARY
set -euo pipefail
page=$1 version=$2 binary=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! command -v groff >/dev/null; then
  echo "groff is not installed (tests/install-deps.sh installs it)"
  exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed"
[[ -z $warnings ]] || fail "groff warns: $warnings"
if command -v mandoc >/dev/null; then
  lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc: $lint"
fi

grep -q "^\.TH DBFSHORT 1 .*\"dbfshort $version\"" "$page" ||
  fail ".TH does not name dbfshort $version"

text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
help=$("$binary" --help)
# Every long option of the help text, e.g. "  -n, --dry-run  ...".
options=$(grep -oE '^ +(-[a-z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+')
[[ -n $options ]] || fail "no option found in --help"
for option in $options; do
  grep -qF -- "$option" <<<"$text" || fail "the page lacks $option"
done
codes=$(sed -n 's/^Table codes: \(.*\)\.$/\1/p' <<<"$help")
[[ -n $codes ]] || fail "no table codes found in --help"
for code in $codes; do
  grep -qw -- "$code" <<<"$(sed -n '/NAME FORMS/,/OPTIONS/p' <<<"$text")" ||
    fail "the page lacks the table code $code"
done
for status in 0 1 2; do
  sed -n '/EXIT STATUS/,/^[A-Z]/p' <<<"$text" | grep -qE "^ +$status " ||
    fail "the page lacks exit status $status"
done
exit $failed
