#!/usr/bin/env bash
# Builds and runs the whole test suite: natively with warnings as errors,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under Wine.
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
# ci build) against it under Wine.
run_windows_under_wine() {
  echo "== windows (under Wine)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows
}

run_preset ci
run_preset sanitize
run_windows_under_wine
