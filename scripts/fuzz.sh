#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan in build-fuzz/ and runs each for
# SECONDS (default 60) from a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 600 kcp bundle
#
# New inputs go to build-fuzz/fuzz-run/<target>/corpus, never into the repository. A crash, a broken
# property, a hang (-timeout) or an allocation beyond the memory limits (-rss_limit_mb, -malloc_limit_mb)
# is a finding: its input is kept in build-fuzz/fuzz-run/<target>/findings/ and the run ends non-zero,
# naming each target and finding with the top of its stack. A target stops at its first finding. Seeds
# listed in fuzz/open_findings.txt are left out of the copies: they are known to break their target still.
#
# Environment: FUZZ_TIMEOUT (seconds per input, default 25), FUZZ_RSS_MB (the process's memory limit,
# default 2048), FUZZ_MALLOC_MB (the largest single allocation, default 512: no parser here needs more
# for an input of a few kilobytes), FUZZ_JOBS (targets run at once, default 1; the machine is shared, keep
# it at 4 or less).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
timeout_s=${FUZZ_TIMEOUT:-25}
rss_mb=${FUZZ_RSS_MB:-2048}
malloc_mb=${FUZZ_MALLOC_MB:-512}
jobs=${FUZZ_JOBS:-1}
build="$root/build-fuzz"
run="$build/fuzz-run"

bash "$root/scripts/setup.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DSELVANE_FUZZ=ON -DSELVANE_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target selvane_fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz/targets.txt"
fi

open_list="$root/fuzz/open_findings.txt"
is_open() {  # is_open TARGET FILE
  [ -f "$open_list" ] && grep -qE "^$1/$2([[:space:]]|\$)" "$open_list"
}

# Runs one target; prints its summary line and leaves its findings in its folder.
fuzz_one() {
  local name=$1 dir="$run/$1"
  local exe="$build/fuzz/${name}_fuzz"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target named $name" >&2
    return 2
  fi
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/tmp"
  local seed
  for seed in "$root/fuzz/corpus/$name"/*; do
    [ -f "$seed" ] || continue
    is_open "$name" "$(basename "$seed")" && continue
    cp "$seed" "$dir/corpus/"
  done
  local rc=0
  ( cd "$dir" &&
    TMPDIR="$dir/tmp" \
    ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:allocator_may_return_null=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$exe" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" \
      -artifact_prefix="$dir/findings/" -print_final_stats=1 "$dir/corpus" > "$dir/log" 2>&1 ) || rc=$?
  local found
  found=$(find "$dir/findings" -type f | sort)
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    echo "FINDING in $name (exit $rc):"
    local f
    for f in $found; do echo "  $f"; done
    # The first lines of the report: what went wrong and the top of its stack.
    grep -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|FUZZ_CHECK failed|terminate called|==[0-9]+== ?ERROR" "$dir/log" | sed 's/^/  /' || true
    grep -E "^ +#[0-9]+ " "$dir/log" |
      grep -vE "__sanitizer|__asan|__ubsan|__interceptor|fuzzer::|libc_start|in _start |in main " | head -8 | awk '{
        sub(/ \(BuildId: [0-9a-f]+\)$/, ""); frame = $1; loc = $NF; fn = $0
        sub(/^ +#[0-9]+ 0x[0-9a-f]+ +(in )?/, "", fn); sub(/ *[^ ]+$/, "", fn)
        if (fn == "") fn = "?"
        if (length(fn) > 100) fn = substr(fn, 1, 100) "..."
        print "    " frame " " fn "  " loc }' || true
    echo "  log: $dir/log"
    return 1
  fi
  echo "ok $name: $(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$dir/log" | grep -oE '[0-9]+$') runs," \
       "corpus $(find "$dir/corpus" -type f | wc -l) inputs"
}

failed=()
if [ "$jobs" -le 1 ]; then
  for name in "${targets[@]}"; do
    fuzz_one "$name" || failed+=("$name")
  done
else
  mkdir -p "$run"
  for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ( rc=0; fuzz_one "$name" > "$run/$name.summary" 2>&1 || rc=$?; echo "$rc" > "$run/$name.status" ) &
  done
  wait
  for name in "${targets[@]}"; do
    cat "$run/$name.summary"
    [ "$(cat "$run/$name.status")" = 0 ] || failed+=("$name")
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: no findings in ${#targets[@]} targets (${seconds}s each)"
