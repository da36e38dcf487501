#!/usr/bin/env bash
# Peak memory of packed-factorizer on the large planted cases, against the byte size of the packed
# data matrix plus its transpose (n rows of N_m words and m rows of N_n words, 8 bytes a word,
# N_d = ceil(d*(s-1)/64) rounded up to even).
# Usage: bench/measure-memory.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=${1:?usage: measure-memory.sh BUILD_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
"$build/bin/engine-benchmark" --write-planted="$work" > "$work/files.txt"
words() {  # words of a packed vector of $1 elements with s = $2
  local n=$(( ($1 * ($2 - 1) + 63) / 64 ))
  echo $(( n + n % 2 ))
}
printf '%-34s %10s %14s %12s %8s\n' "data file" "file MB" "data+transp MB" "peak RSS MB" "ratio"
while read -r file; do
  header=$(head -c 200 "$file" | tr -s ' \n' '  ')
  read -r n m s _ <<< "$header"
  packed=$(( (n * $(words "$m" "$s") + m * $(words "$n" "$s")) * 8 ))
  peak_kb=$( { /usr/bin/time -v "$build/bin/packed-factorizer" -s "$file" -k 10 -D "$work/usage.txt" \
                 -b "$work/basis.txt" > /dev/null; } 2>&1 | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf '%-34s %10.1f %14.1f %12.1f %8.2f\n' "$(basename "$file")" "$(echo "$(stat -c %s "$file") / 1000000" | bc -l)" \
    "$(echo "$packed / 1000000" | bc -l)" "$(echo "$peak_kb * 1024 / 1000000" | bc -l)" \
    "$(echo "$peak_kb * 1024 / $packed" | bc -l)"
done < "$work/files.txt"
