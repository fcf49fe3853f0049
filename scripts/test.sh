#!/usr/bin/env bash
# Builds the filter twice (optimised with debug info in build/, and with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/) and runs the
# whole test suite in both, then builds the fuzz targets with clang (build-fuzz/)
# for a short smoke run. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup-deps.sh

jobs=$(nproc)
# The end-to-end tests spend most of their time in the filter's one-second page
# pause and the status polls, so twice as many tests as cores keep the cores busy.
test_jobs=$((jobs * 2))
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s since start) =="; }

# Line tables only (-g1): backtraces keep file and line, the build takes a quarter
# less time. The sanitizer build is optimised at -O1, as the sanitizers recommend.
phase "build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"

phase "build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVCP_SANITIZE=ON -DTVCP_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
phase "tests (build/)"
failed=()
run_tests() { # DIR: runs its tests; a failure is named again at the very end
  (cd "$1" && ctest --output-on-failure -j"$test_jobs") && return 0
  status=1
  local log="$1/Testing/Temporary/LastTestsFailed.log"
  if [[ -s $log ]]; then
    while IFS= read -r line; do failed+=("$1: ${line#*:}"); done <"$log"
  else
    failed+=("$1: ctest itself failed")
  fi
}
run_tests build
phase "tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
run_tests build-asan
# Fuzz smoke run: the libFuzzer targets built with clang (fuzz/README.md), each
# for 20 seconds side by side from its seeds; a fault found fails the run.
phase "fuzz build with clang (build-fuzz/)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVCP_FUZZ=ON \
  -DTVCP_BUILD_TESTS=OFF -DTVCP_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1"
cmake --build build-fuzz -j "$jobs"
phase "fuzz smoke run (20 s per target)"
rm -rf build-fuzz/fuzz/corpus build-fuzz/fuzz/artifacts
bash fuzz/run.sh build-fuzz all 20 || { status=1; failed+=("fuzz smoke run (build-fuzz/fuzz/logs/)"); }
phase "done"

if [[ $status -ne 0 ]]; then
  # The output above is long; what failed is repeated here, where it is read.
  for f in "${failed[@]}"; do echo "test.sh: failed: $f" >&2; done
  echo "test.sh: FAILED" >&2
else
  echo "test.sh: all tests passed"
fi
exit $status
