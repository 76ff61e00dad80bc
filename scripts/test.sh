#!/usr/bin/env bash
# Installs what the build needs, configures, builds and runs every test.
#   scripts/test.sh           normal build in build/ (SELVANE_JOBS=N limits the parallel jobs)
#   scripts/test.sh --asan    AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan    ThreadSanitizer build in build-tsan/
# Extra arguments after -- go to ctest (for example: -- -R net).
set -euo pipefail
cd "$(dirname "$0")/.."

# Build (and test) parallelism: SELVANE_JOBS, default all cores. A compiler process can take 1 GB, so
# a machine with many cores and little memory wants fewer.
jobs=${SELVANE_JOBS:-$(nproc)}
case "$jobs" in ''|*[!0-9]*|0) echo "SELVANE_JOBS must be a whole number of jobs, 1 or more (got: $jobs)" >&2; exit 2 ;; esac

mode=normal
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) mode=asan ;;
    --tsan) mode=tsan ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: scripts/test.sh [--asan|--tsan] [-- ctest args]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh

build=build
flags=()
case "$mode" in
  asan) build=build-asan; flags=(-DSELVANE_ASAN=ON) ;;
  tsan) build=build-tsan; flags=(-DSELVANE_TSAN=ON) ;;
esac

cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
cd "$build"
ctest --output-on-failure -j "$jobs" "${ctest_args[@]}"
