#!/usr/bin/env bash
# Runs the native end-to-end suites against a Windows build of dbfshort (the
# .exe or its console twin, the .com) under Wine, in a fresh Wine prefix made
# once for the whole run. GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, as gtest
# reads them, narrow each suite to one shard of its tests.
#   tests/windows/run-under-wine.sh <dbfshort.exe or .com> <folder of the native test binaries> [<hold_file.exe>]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
run_without_address_randomization "$@"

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

cleanup() {
  end_prefix_programs
  rm -rf "$work"
}
trap cleanup EXIT

make_prefix "$work/wineboot.log"

export DBFSHORT_BINARY=$exe
export DBFSHORT_LAUNCHER=wine
# The program that holds a file open without sharing it.
export DBFSHORT_HOLD_FILE=$hold_file
status=0
for suite in "${suites[@]}"; do
  echo "== $suite under Wine${GTEST_TOTAL_SHARDS:+, shard $((GTEST_SHARD_INDEX + 1)) of $GTEST_TOTAL_SHARDS}"
  "$host_tests/$suite" --gtest_brief=1 || status=1
done
exit "$status"
