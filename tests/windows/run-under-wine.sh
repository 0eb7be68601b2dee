#!/usr/bin/env bash
# Runs the native end-to-end suites against a Windows build of dbfshort (the
# .exe or its console twin, the .com) under Wine, in a fresh Wine prefix made
# once for the whole run.
#   tests/windows/run-under-wine.sh <dbfshort.exe or .com> <folder of the native test binaries> [<hold_file.exe>]
set -euo pipefail

exe=$(realpath "$1")
host_tests=$2
hold_file=${3:+$(realpath "$3")}
suites=(end_to_end_tests wine_end_to_end_tests)
for suite in "${suites[@]}"; do
  if [[ ! -x $host_tests/$suite ]]; then
    echo "missing $host_tests/$suite: build the native tests first" \
      "(cmake --preset ci && cmake --build --preset ci)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dbfshort-wine-XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads host file names in the locale's character set.
export LC_ALL=C.UTF-8

# The Wine programs of this prefix (its server among them), found by the
# prefix each was started with; $1 narrows them to one program.
programs_of_prefix() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    [[ $(readlink "${environ%/environ}/exe" 2>/dev/null) == */wine${1:-}* ]] ||
      continue
    if tr '\0' '\n' <"$environ" 2>/dev/null |
      grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "${environ//[^0-9]/}"
    fi
  done
}

# Waits up to 60 seconds for every server of the prefix to be gone. A server
# outlives the lock that "wineserver -w" waits on by a second or two.
wait_for_no_server() {
  local deadline=$((SECONDS + 60))
  while [[ -n $(programs_of_prefix server) ]]; do
    if ((SECONDS >= deadline)); then
      echo "Wine's server for $WINEPREFIX did not end" >&2
      return 1
    fi
    sleep 0.1
  done
}

# Programs whose server was killed under them (as a test does) wait on it
# for ever; they go with the prefix.
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wait_for_no_server || true
  local orphans
  orphans=$(programs_of_prefix)
  if [[ -n $orphans ]]; then
    # shellcheck disable=SC2086 # one pid a word
    kill -KILL $orphans 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! wine wineboot --init >"$work/wineboot.log" 2>&1 </dev/null; then
  cat "$work/wineboot.log" >&2
  exit 1
fi
wineserver -w
wait_for_no_server
# One server for the whole run, kept when the last program ends (Debian's
# wrapper starts each with -p0), so that no run starts beside a server that
# is still shutting down. Its output goes nowhere: a server holding the
# script's would keep whoever reads that waiting.
wineserver -p >/dev/null 2>&1

export DBFSHORT_BINARY=$exe
export DBFSHORT_LAUNCHER=wine
# The program that holds a file open without sharing it.
export DBFSHORT_HOLD_FILE=$hold_file
status=0
for suite in "${suites[@]}"; do
  echo "== $suite under Wine"
  "$host_tests/$suite" --gtest_brief=1 || status=1
done
exit "$status"
