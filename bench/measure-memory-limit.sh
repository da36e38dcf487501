#!/usr/bin/env bash
# packed-factorizer under an address-space limit against the same run without one: the planted
# 1500 x 1000, s = 4, k = 10 problem, 4 OpenMP threads, 20 rounds, each way REPETITIONS times
# (default 5), alternating, so that both ways see the same machine load. Prints the shortest,
# median and longest wall time of each way and the ratio of the medians (limited / unlimited).
# Usage: bench/measure-memory-limit.sh BUILD_DIR [REPETITIONS [LIMIT_KB [PROGRAM]]]
#   LIMIT_KB  the ulimit -v value in kB (default 200000); PROGRAM another packed-factorizer
#             binary to time on the same file (default BUILD_DIR/bin/packed-factorizer)
set -euo pipefail
build=${1:?usage: measure-memory-limit.sh BUILD_DIR [REPETITIONS [LIMIT_KB [PROGRAM]]]}
repetitions=${2:-5}
limit_kb=${3:-200000}
program=${4:-$build/bin/packed-factorizer}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/engine-benchmark" --planted=1500,1000,4,10 --write-planted="$work" > "$work/files.txt"
file=$(head -1 "$work/files.txt")

run() {  # $1: ulimit -v value or "unlimited"; prints the wall time in seconds
  local start end
  start=$(date +%s.%N)
  ( ulimit -v "$1"; OMP_NUM_THREADS=4 exec "$program" -s "$file" -k 10 -D "$work/usage.txt" -b "$work/basis.txt" ) \
    > "$work/stdout" 2> "$work/stderr" || { echo "measure-memory-limit: run failed (limit $1):" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

: > "$work/unlimited"
: > "$work/limited"
for ((r = 0; r < repetitions; ++r)); do
  run unlimited >> "$work/unlimited"
  run "$limit_kb" >> "$work/limited"
done
summary() {  # shortest, median, longest of the numbers in file $1
  sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%8.3f %8.3f %8.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}
median() { summary "$1" | awk '{ print $2 }'; }
echo "packed-factorizer, planted n=1500 m=1000 s=4 k=10, 4 threads, $repetitions runs each; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %8s %10s\n' "address space" "min s" "median s" "max s" "vs unlimited"
printf '%-28s %s %10s\n' "unlimited" "$(summary "$work/unlimited")" "1.00x"
printf '%-28s %s %9.2fx\n' "ulimit -v $limit_kb" "$(summary "$work/limited")" \
  "$(echo "$(median "$work/limited") / $(median "$work/unlimited")" | bc -l)"
