#!/usr/bin/env bash
# The ratings benchmark: a planted 100,000 × 5,000 ratings table (bench/write-planted-ratings.py:
# ratings 1..5, s = 6, 2 % of the cells listed, every other cell unlisted) fitted by
# packed-factorizer at each k of K_LIST, against two baselines, on held-out cells:
#  - holdout:  the whole table with --unlisted missing --holdout 0.1, RUNS times per k (wall time,
#              peak resident memory, and the held-out mean absolute error of the report);
#  - missing:  train.mtx (the listed cells less a tenth kept in test.mtx) with --unlisted missing;
#  - zero:     train.mtx with --unlisted zero (unlisted cells read as rating 0), the first baseline;
#  - item mean: each test cell predicted by its item's mean training rating rounded to a level,
#              the second baseline (computed by the generator).
# missing, zero and the item mean are scored on the same test cells (bench/ratings-heldout-error.py).
# Every fit: --seed 1, --rounds ROUNDS, --threads THREADS. Prints one line per run and the load.
# Usage: bench/measure-ratings.sh BUILD_DIR [WORK_DIR] [K_LIST] [RUNS] [ROUNDS] [THREADS]
set -euo pipefail
build=${1:?usage: measure-ratings.sh BUILD_DIR [WORK_DIR] [K_LIST] [RUNS] [ROUNDS] [THREADS]}
work=${2:-$(mktemp -d)}
kList=${3:-4 8}
runs=${4:-3}
rounds=${5:-1}
threads=${6:-4}
bench=$(cd "$(dirname "$0")" && pwd)
program="$build/bin/packed-factorizer"
mkdir -p "$work"
[ -f "$work/test.mtx" ] || /usr/bin/python3 "$bench/write-planted-ratings.py" "$work"
echo "load before: $(uptime)"
echo "planted pair on the test cells (the noise): $(cat "$work/planted.txt")"
echo "item mean baseline on the test cells: $(cat "$work/item-mean.txt")"
printf '%-8s %3s %4s %10s %12s %16s %s\n' fit k run seconds "peak RSS MB" "held-out MAE" "load (1 min)"
fit() {  # fit NAME K RUN DATA_FILE OPTIONS...: one timed run, its line
  local name=$1 k=$2 run=$3 data=$4
  shift 4
  local log="$work/$name.k$k.run$run.log"
  /usr/bin/time -v "$program" -s "$data" -k "$k" --seed 1 --rounds "$rounds" --threads "$threads" --no-progress \
    -D "$work/$name.k$k.usage.txt" -b "$work/$name.k$k.basis.txt" --report "$work/$name.k$k.json" "$@" >"$log" 2>&1
  local seconds peak error
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log")
  if [ "$name" = holdout ]; then
    error=$(/usr/bin/python3 -c 'import json, sys; print("%.6f" % json.load(open(sys.argv[1]))["held_out"]["mean_absolute_error"])' \
              "$work/$name.k$k.json")
  else
    error=$(/usr/bin/python3 "$bench/ratings-heldout-error.py" "$work/$name.k$k.usage.txt" "$work/$name.k$k.basis.txt" "$work/test.mtx")
  fi
  printf '%-8s %3s %4s %10s %12s %16s %s\n' "$name" "$k" "$run" "$seconds" "$peak" "$error" "$(cut -d' ' -f1 /proc/loadavg)"
}
for k in $kList; do
  for run in $(seq 1 "$runs"); do fit holdout "$k" "$run" "$work/ratings.mtx" --unlisted missing --holdout 0.1; done
  fit missing "$k" 1 "$work/train.mtx" --unlisted missing
  fit zero "$k" 1 "$work/train.mtx" --unlisted zero
done
echo "load after: $(uptime)"
