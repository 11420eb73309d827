#!/usr/bin/env bash
# Where the time of a full browse goes, by function: browse_bench's
# FullBrowse run with the sampling profiler preloaded (bench/time_sampler.cc),
# its samples named by scripts/time-profile.py.
#
#   time-profile.sh BUILD_DIR SERVER_ENV OUT_PREFIX [RUNS]
#
# BUILD_DIR holds bench/browse_bench and bench/libkqbench_time_sampler.so
# (a Release build for figures); SERVER_ENV is a throwaway server's facts
# (scripts/mariadb-server.sh start DIR writes DIR/server.env). Writes
# OUT_PREFIX-N.out (raw samples of run N) and OUT_PREFIX.txt: per phase
# (1 the client library's own loop, 2 the browse, 3 the reads back), the
# share of samples by library and by function, and the callers of the C
# library's copies. Shares are of wall time sampled; the runner (qemu-i386
# or none) is read from the build's cache, as every script here does.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: time-profile.sh BUILD_DIR SERVER_ENV OUT_PREFIX [RUNS]" >&2; exit 2; }
build=$(realpath -- "$1"); env_file=$(realpath -- "$2"); out=$3; runs=${4:-1}
sampler=$build/bench/libkqbench_time_sampler.so
[ -f "$sampler" ] || { echo "time-profile.sh: no $sampler (ninja kqbench_time_sampler)" >&2; exit 1; }
runner=$(sed -n 's/^KQ_I386_RUNNER:[A-Z]*=//p' "$build/CMakeCache.txt")
files=()
for ((i = 1; i <= runs; ++i)); do
  if [ -n "$runner" ]; then
    KQPROF_OUT="$out-$i.out" KQ_MARIADB_ENV="$env_file" \
      "$runner" -E LD_PRELOAD="$sampler" "$build/bench/browse_bench" --benchmark_filter='^FullBrowse/' \
      > "$out-$i.log" 2>&1
  else
    KQPROF_OUT="$out-$i.out" KQ_MARIADB_ENV="$env_file" LD_PRELOAD="$sampler" \
      "$build/bench/browse_bench" --benchmark_filter='^FullBrowse/' > "$out-$i.log" 2>&1
  fi
  grep -o 'cpu_ratio=[0-9.]*\|prev_ratio=[0-9.]*' "$out-$i.log" | tr '\n' ' '; echo
  files+=("$out-$i.out")
done
python3 "$(dirname -- "$0")/time-profile.py" "${files[@]}" > "$out.txt"
head -n 40 "$out.txt"
