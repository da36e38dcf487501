#!/usr/bin/env bash
# Smoke run of every benchmark program in its short form (bench/README.md): each must start, check
# its results against the reference forms and finish. Timings are not judged here; a run that
# reports an error (a kernel or reader result that differs from the reference, which Google
# Benchmark prints as "ERROR OCCURRED" and does not turn into an exit status) or exits non-zero
# (engine variants that disagree) fails the step. The benchmarks are the ones the normal build
# made with -DFACTORIZER_BUILD_BENCHMARKS=ON (default: build/bin).
#
# Usage: scripts/ci-benchmarks.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
binaryDirectory="${1:-build}/bin"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
numFailures=0
# smoke PROGRAM ARGUMENTS...: a program of the build folder, or a script of bench/ (a path)
smoke() {
  local program=$1
  shift
  local status=0 start=$SECONDS
  case "$program" in
    */*) ;;
    *) program="$binaryDirectory/$program" ;;
  esac
  OMP_WAIT_POLICY=passive "$program" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then
    cat "$log" >&2
    echo "FAIL $program $* (exit status $status)" >&2
    numFailures=$((numFailures + 1))
  else
    echo "ok   $program $* ($((SECONDS - start)) s)"
  fi
}

smoke kernel-benchmark --words=37 --scales=5 --benchmark_min_time=0.001
smoke engine-benchmark --quick
smoke reader-benchmark --rows=256 --cols=256 --benchmark_min_time=0.001
smoke bench/planted-blocks.py "${1:-build}" --family smoke --runs 1 --threads 2
[ "$numFailures" -eq 0 ]
