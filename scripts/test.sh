#!/usr/bin/env bash
# Builds the filter twice (optimised with debug info in build/, and with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/) and runs the
# whole test suite in both. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup-deps.sh

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVCP_SANITIZE=ON -DTVCP_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
echo "== tests (build/) =="
(cd build && ctest --output-on-failure -j"$jobs") || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) =="
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1

if [[ $status -ne 0 ]]; then
  echo "test.sh: FAILED" >&2
else
  echo "test.sh: all tests passed"
fi
exit $status
