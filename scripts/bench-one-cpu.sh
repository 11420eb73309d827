#!/usr/bin/env bash
# Runs a benchmark with it and the throwaway server on one CPU.
#
#   bench-one-cpu.sh CPU BUILD_DIR SERVER_ENV BENCH [ARGUMENTS...]
#
# Why: a statement's round trip costs the client CPU time that depends on
# where the scheduler puts the server's thread of that session. On the
# client's CPU the wake-up on either side is a switch of tasks; on another
# CPU it crosses CPUs, which inside a virtual machine costs several times
# the statement's own work (an UPDATE by key: about 5 us of client CPU one
# way, about 38 us the other, natively on the development machine). Each
# session's server thread lands where it lands, so two sessions of the same
# program, sending the same texts, came out anywhere from 0.2x to 5x of
# each other, and a ratio of the driver's session over the reference's
# measured that. With both on one CPU every round trip is the same switch
# of tasks, and the ratios repeat within a few percent.
#
# CPU is a CPU number (taskset -c). BUILD_DIR holds bench/BENCH; SERVER_ENV
# is the facts file of scripts/mariadb-server.sh (its KQ_MARIADB_PID is the
# server pinned). The server's threads, and those it starts for new
# sessions, run on CPU until the benchmark ends; then every thread of it
# gets back the CPUs it had. The runner (qemu-i386 or none) is read from
# the build's cache, as every script here does.
set -euo pipefail
[ $# -ge 4 ] || {
  echo "usage: bench-one-cpu.sh CPU BUILD_DIR SERVER_ENV BENCH [ARGUMENTS...]" >&2
  exit 2
}
cpu=$1
build=$(realpath -- "$2")
env_file=$(realpath -- "$3")
bench=$build/bench/$4
shift 4
[ -x "$bench" ] || { echo "bench-one-cpu.sh: no $bench" >&2; exit 1; }
pid=$(sed -n 's/^KQ_MARIADB_PID=//p' "$env_file")
[ -n "$pid" ] && kill -0 "$pid" 2>/dev/null ||
  { echo "bench-one-cpu.sh: no running server in $env_file" >&2; exit 1; }
before=$(taskset -p -c "$pid" | sed 's/.*: //')
restore() { taskset -a -p -c "$before" "$pid" > /dev/null || true; }
trap restore EXIT
taskset -a -p -c "$cpu" "$pid" > /dev/null
runner=$(sed -n 's/^KQ_I386_RUNNER:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -n "$runner" ]; then
  KQ_MARIADB_ENV="$env_file" taskset -c "$cpu" "$runner" "$bench" "$@"
else
  KQ_MARIADB_ENV="$env_file" taskset -c "$cpu" "$bench" "$@"
fi
