#!/usr/bin/env bash
# Builds and runs the whole test suite: natively with warnings as errors,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under Wine, then the fuzzer for a bounded time
# (DBFSHORT_FUZZ_SECONDS, a minute by default).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

run_preset() {
  echo "== $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

# Cross-builds dbfshort.exe and runs the native end-to-end suites (from the
# ci build) against it under Wine, their shards side by side.
run_windows_under_wine() {
  echo "== windows (under Wine)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
}

# The fuzzer writes what it finds to a scratch corpus beside the seeds in
# tests/fuzz/corpus, and anything that breaks a check to build-fuzz/.
run_fuzz() {
  echo "== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  local found log status=0
  found=$(mktemp -d)
  log=$(mktemp)
  build-fuzz/tests/fuzz/short_name_for_fuzzer \
    -max_total_time="${DBFSHORT_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    -dict=tests/fuzz/short_name.dict -artifact_prefix=build-fuzz/ \
    "$found" tests/fuzz/corpus >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 60 "$log"
  else
    grep -E '^(Done|stat::)' "$log"
  fi
  rm -rf "$found" "$log"
  return "$status"
}

run_preset ci
run_preset sanitize
run_windows_under_wine
run_fuzz
