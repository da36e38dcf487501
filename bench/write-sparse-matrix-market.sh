#!/usr/bin/env bash
# Writes a random sparse matrix as a MatrixMarket coordinate file to standard output: ROWS x COLS,
# each cell non-zero with probability PERCENT / 100, non-zero values drawn uniformly from 1..S-1,
# entries sorted by row and column (as files written row by row are). The gaps between non-zero
# cells are drawn geometrically, so the time follows the entries, not ROWS x COLS. The entry count
# of the size line is only known at the end: the entries go to a temporary file first.
# Usage: bench/write-sparse-matrix-market.sh ROWS COLS S PERCENT [SEED] > FILE.mtx
set -euo pipefail
rows=${1:?usage: write-sparse-matrix-market.sh ROWS COLS S PERCENT [SEED]}
cols=${2:?missing COLS}
levels=${3:?missing S}
percent=${4:?missing PERCENT}
seed=${5:-7}
entries=$(mktemp)
trap 'rm -f "$entries"' EXIT
count=$(awk -v n="$rows" -v m="$cols" -v s="$levels" -v p="$percent" -v seed="$seed" -v out="$entries" 'BEGIN {
    srand(seed); p /= 100; count = 0
    if (p <= 0) { print 0; exit }
    total = n * m; logq = (p < 1) ? log(1 - p) : 0
    # Cell index c (0-based, row-major) of the next non-zero cell: a geometric gap after the last.
    c = -1
    for (;;) {
      if (p < 1) { u = rand(); while (u == 0) u = rand(); c += 1 + int(log(u) / logq) } else c += 1
      if (c >= total) break
      i = int(c / m); j = c - i * m
      printf "%d %d %d\n", i + 1, j + 1, 1 + int(rand() * (s - 1)) > out
      ++count
    }
    close(out); print count }')
printf '%%%%MatrixMarket matrix coordinate integer general\n%d %d %d\n' "$rows" "$cols" "$count"
cat "$entries"
