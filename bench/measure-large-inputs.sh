#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) and wall time of packed-factorizer on large inputs, for one or
# more builds side by side (for example the build before a change and the build after it); each
# repetition runs every build on a case before the next case, so the builds share the load.
#
# Cases (CASES chooses which, default all of them):
#   text    1 x 2,000,000 (s = 2, k = 1) and 1,000,000 x 100 (s = 2, k = 10), the latter also as
#           a gzip file; values drawn by awk with a fixed seed, about one cell in three set
#   sparse  reading a sparse MatrixMarket file (SPARSE="ROWS COLS S PERCENT", default 40000 x
#           40000, s = 2, 0.1 % non-zero) as a file, as a gzip file and as that gzip file through
#           a pipe (-s - --format mtx); k = 0 and one round, so the time is the reading's
#   large   the MatrixMarket case past 2^31 data bits (LARGE="ROWS COLS S PERCENT", default
#           30,000 x 25,000, s = 5, 1 % non-zero), k = 10, ROUNDS rounds (default 1)
# The MatrixMarket files come from bench/write-sparse-matrix-market.sh. Every run is repeated
# REPEAT times (default 1). Each line gives the bound 1.25 x (packed data matrix + transpose +
# the run's U and B copies) + 16 MB, where the copies are the caller's pair and two pairs (the
# round's result and its working copy) per round running at the same time, min(rounds, threads)
# with the thread count given by THREADS (default: the processors).
# Usage: bench/measure-large-inputs.sh WORK_DIR PROGRAM [PROGRAM...]
set -euo pipefail
work=${1:?usage: measure-large-inputs.sh WORK_DIR PROGRAM [PROGRAM...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
cases=${CASES:-text sparse large}
repeat=${REPEAT:-1}
rounds=${ROUNDS:-1}
threads=${THREADS:-$(nproc)}
read -r sparse_n sparse_m sparse_s sparse_percent <<< "${SPARSE:-40000 40000 2 0.1}"
read -r large_n large_m large_s large_percent <<< "${LARGE:-30000 25000 5 1}"
mkdir -p "$work"
make_file() {  # rows cols file
  [ -s "$3" ] || awk -v n="$1" -v m="$2" 'BEGIN { srand(7); print n, m, 2;
      for (i = 0; i < n; i++) { for (j = 0; j < m; j++) printf "%s", (rand() < 0.33 ? "1 " : "0 "); printf "\n" } }' > "$3"
}
make_mtx() {  # rows cols s percent file
  [ -s "$5" ] || "$here/write-sparse-matrix-market.sh" "$1" "$2" "$3" "$4" > "$5"
}
bound_mb() {  # rows cols s k rounds_at_once: 1.25 x (data + transpose + U and B copies) + 16 MB
  awk -v n="$1" -v m="$2" -v s="$3" -v k="$4" -v r="$5" 'function bytes(d) { w = int((d * (s - 1) + 63) / 64); w += w % 2; return 8 * w }
      BEGIN { pairs = 1 + 2 * r; total = n * bytes(m) + m * bytes(n) + pairs * k * (bytes(n) + bytes(m));
              printf "%.1f", 1.25 * total / 1048576 + 16 }'
}
# Each case: file, k, rounds, rows, cols, s, how it is read (file or pipe).
case_lines=()
for c in $cases; do
  case $c in
    text)
      make_file 1 2000000 "$work/wide.txt"
      make_file 1000000 100 "$work/tall.txt"
      [ -s "$work/tall.txt.gz" ] || gzip -k -1 "$work/tall.txt"
      # "-": no --rounds option, the default 20 rounds.
      case_lines+=("wide.txt 1 - 1 2000000 2 file" "tall.txt 10 - 1000000 100 2 file" "tall.txt.gz 10 - 1000000 100 2 file") ;;
    sparse)
      name="sparse-${sparse_n}x${sparse_m}-s${sparse_s}-${sparse_percent}.mtx"
      make_mtx "$sparse_n" "$sparse_m" "$sparse_s" "$sparse_percent" "$work/$name"
      [ -s "$work/$name.gz" ] || gzip -k -1 "$work/$name"
      for how in "$name file" "$name.gz file" "$name.gz pipe"; do
        read -r file via <<< "$how"
        case_lines+=("$file 0 1 $sparse_n $sparse_m $sparse_s $via")
      done ;;
    large)
      name="large-${large_n}x${large_m}-s${large_s}-${large_percent}.mtx"
      make_mtx "$large_n" "$large_m" "$large_s" "$large_percent" "$work/$name"
      case_lines+=("$name 10 $rounds $large_n $large_m $large_s file") ;;
    *) echo "measure-large-inputs.sh: unknown case '$c' (text, sparse, large)" >&2; exit 2 ;;
  esac
done
echo "load: $(uptime)"
printf '%-46s %-32s %3s %6s %5s %11s %9s %9s\n' "program" "data file" "k" "rounds" "via" "peak RSS MB" "wall s" "bound MB"
for ((r = 1; r <= repeat; r++)); do
  for line in "${case_lines[@]}"; do
    read -r file k case_rounds n m s via <<< "$line"
    rounds_option=()
    count=20
    if [ "$case_rounds" != - ]; then rounds_option=(--rounds "$case_rounds"); count=$case_rounds; fi
    at_once=$(( count < threads ? count : threads ))
    bound=$(bound_mb "$n" "$m" "$s" "$k" "$at_once")
    for program in "$@"; do
      if [ "$via" = pipe ]; then
        run=(sh -c 'file=$1 program=$2 k=$3 usage=$4; shift 4; cat "$file" | exec /usr/bin/time -v "$program" -s - --format mtx -k "$k" -D "$usage" "$@"' sh
             "$work/$file" "$program" "$k" "$work/usage.txt" "${rounds_option[@]}")
      else
        run=(/usr/bin/time -v "$program" -s "$work/$file" -k "$k" -D "$work/usage.txt" "${rounds_option[@]}")
      fi
      # Builds from before gzip, MatrixMarket or --rounds cannot read every file.
      out=$( { "${run[@]}" > /dev/null; } 2>&1 ) || {
        printf '%-46s %-32s %3s %6s %5s %11s %9s %9s\n' "$program" "$file" "$k" "$case_rounds" "$via" "refused" "-" "$bound"; continue; }
      peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<< "$out")
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' <<< "$out")
      printf '%-46s %-32s %3s %6s %5s %11.1f %9s %9s\n' "$program" "$file" "$k" "$case_rounds" "$via" \
        "$(echo "$peak_kb / 1024" | bc -l)" "$wall" "$bound"
    done
  done
done
