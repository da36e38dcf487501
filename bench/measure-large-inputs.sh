#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) and wall time of packed-factorizer on the two large shapes of the
# reader work: 1 x 2,000,000 (s = 2, k = 1) and 1,000,000 x 100 (s = 2, k = 10), each also as a
# gzip file, for one or more builds side by side (for example the build before a change and the
# build after it). Values are drawn by awk with a fixed seed, about one cell in three set.
# Usage: bench/measure-large-inputs.sh WORK_DIR PROGRAM [PROGRAM...]
set -euo pipefail
work=${1:?usage: measure-large-inputs.sh WORK_DIR PROGRAM [PROGRAM...]}
shift
mkdir -p "$work"
make_file() {  # rows cols file
  [ -s "$3" ] || awk -v n="$1" -v m="$2" 'BEGIN { srand(7); print n, m, 2;
      for (i = 0; i < n; i++) { for (j = 0; j < m; j++) printf "%s", (rand() < 0.33 ? "1 " : "0 "); printf "\n" } }' > "$3"
}
make_file 1 2000000 "$work/wide.txt"
make_file 1000000 100 "$work/tall.txt"
[ -s "$work/tall.txt.gz" ] || gzip -k -1 "$work/tall.txt"
printf '%-50s %-14s %4s %12s %10s\n' "program" "data file" "k" "peak RSS MB" "wall s"
for program in "$@"; do
  for case in "wide.txt 1" "tall.txt 10" "tall.txt.gz 10"; do
    read -r file k <<< "$case"
    # The text-only builds from before gzip input cannot read the .gz file.
    out=$( { /usr/bin/time -v "$program" -s "$work/$file" -k "$k" -D "$work/usage.txt" > /dev/null; } 2>&1 ) || {
      printf '%-50s %-14s %4s %12s %10s\n' "$program" "$file" "$k" "refused" "-"; continue; }
    peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<< "$out")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' <<< "$out")
    printf '%-50s %-14s %4s %12.1f %10s\n' "$program" "$file" "$k" "$(echo "$peak_kb / 1024" | bc -l)" "$wall"
  done
done
