#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/; SELVANE_JOBS=N limits the parallel build jobs, default
# all cores) and runs every bench program. Prints each figure as
#   bench NAME VALUE UNIT        (the best of 10 repetitions, run interleaved with the other benchmarks
#                                 of the same program, so that load on the machine weighs on both sides)
# and, for every BM_<name> with a BM_<name>_Baseline in the same program,
#   ratio <name> VALUE           (ours divided by the baseline: times, or rates for *_throughput)
set -euo pipefail
cd "$(dirname "$0")/.."

# Build (and test) parallelism: SELVANE_JOBS, default all cores. A compiler process can take 1 GB, so
# a machine with many cores and little memory wants fewer.
jobs=${SELVANE_JOBS:-$(nproc)}
case "$jobs" in ''|*[!0-9]*|0) echo "SELVANE_JOBS must be a whole number of jobs, 1 or more (got: $jobs)" >&2; exit 2 ;; esac

bash scripts/setup.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_BUILD_BENCH=ON -DSELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$jobs" --target selvane_benchmarks

out=build-bench/bench/results
mkdir -p "$out"
shopt -s nullglob
for exe in build-bench/bench/bin/*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  "$exe" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
         --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out/$name.json" >/dev/null
  # Google Benchmark writes one key per line: keep the fastest repetition of each benchmark.
  awk '
    /"name":/      { n = $0; sub(/.*"name": "/, "", n); sub(/".*/, "", n); rt = "" }
    /"run_type":/  { rt = $0; sub(/.*"run_type": "/, "", rt); sub(/".*/, "", rt) }
    /"real_time":/ { t = $0; sub(/.*"real_time": /, "", t); sub(/,.*/, "", t) }
    /"time_unit":/ {
      u = $0; sub(/.*"time_unit": "/, "", u); sub(/".*/, "", u)
      if (rt == "iteration") {
        base = n; sub(/\/.*$/, "", base); sub(/^BM_/, "", base)
        if (!(base in best)) { order[++count] = base; best[base] = t + 0; unit[base] = u }
        else if (t + 0 < best[base]) best[base] = t + 0
      }
    }
    END {
      for (i = 1; i <= count; ++i) printf "bench %s %.4g %s\n", order[i], best[order[i]], unit[order[i]]
      for (i = 1; i <= count; ++i) {
        b = order[i]
        if (b !~ /_Baseline$/ && ((b "_Baseline") in best) && best[b "_Baseline"] > 0 && best[b] > 0) {
          # A *_throughput pair does the same work per iteration on both sides, so the ratio of rates
          # (ours over the baseline) is the baseline time over ours.
          if (b ~ /_throughput$/) printf "ratio %s %.3f\n", b, best[b "_Baseline"] / best[b]
          else printf "ratio %s %.3f\n", b, best[b] / best[b "_Baseline"]
        }
      }
    }' "$out/$name.json"
done
