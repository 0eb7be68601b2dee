#!/usr/bin/env bash
# Builds and runs the whole test suite: natively with warnings as errors,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under Wine and, beside it, the fuzzer for a bounded time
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
build_windows() {
  echo "== windows (under Wine)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
}
test_windows() {
  ctest --preset windows -j "$jobs"
}

build_fuzz() {
  echo "== fuzz (built now, run beside the Wine suites)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
}

# The fuzzer writes what it finds to a scratch corpus beside the seeds in
# tests/fuzz/corpus, and anything that breaks a check to build-fuzz/. It
# runs in the background; finish_fuzz waits for it and shows what it said.
fuzz_pid='' fuzz_found='' fuzz_log=''
start_fuzz() {
  fuzz_found=$(mktemp -d)
  fuzz_log=$(mktemp)
  build-fuzz/tests/fuzz/short_name_for_fuzzer \
    -max_total_time="${DBFSHORT_FUZZ_SECONDS:-60}" -print_final_stats=1 \
    -dict=tests/fuzz/short_name.dict -artifact_prefix=build-fuzz/ \
    "$fuzz_found" tests/fuzz/corpus >"$fuzz_log" 2>&1 &
  fuzz_pid=$!
}
finish_fuzz() {
  local status=0
  echo "== fuzz"
  wait "$fuzz_pid" || status=$?
  fuzz_pid=''
  if ((status != 0)); then
    tail -n 60 "$fuzz_log"
  else
    grep -E '^(Done|stat::)' "$fuzz_log"
  fi
  return "$status"
}
# Ends a fuzzer still running when the script ends early (run by the trap).
# shellcheck disable=SC2317
end_fuzz() {
  if [[ -n $fuzz_pid ]]; then
    kill "$fuzz_pid" 2>/dev/null || true
    wait "$fuzz_pid" 2>/dev/null || true
  fi
  rm -rf "$fuzz_found" "$fuzz_log"
}
trap end_fuzz EXIT

run_preset ci
run_preset sanitize
build_windows
build_fuzz
# The fuzzer's minute on one processor goes by while the Wine suites run. A
# failure of either still lets the other finish.
start_fuzz
status=0
test_windows || status=$?
finish_fuzz || status=$?
exit "$status"
