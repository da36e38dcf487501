#!/usr/bin/env bash
# Writes a dense ROWS x COLS text data file of s = 2 to standard output with planted structure:
# FACTORS random column sets (each column in a set with probability 0.2), 64 row patterns that are
# the OR of a random subset of the sets with 1 % of their cells flipped, and every row one of the
# patterns drawn at random. Each pattern is built once, so the time is that of printing the rows.
# Usage: bench/write-planted-dense.sh ROWS COLS [FACTORS] [SEED] > FILE.txt
set -euo pipefail
rows=${1:?usage: write-planted-dense.sh ROWS COLS [FACTORS] [SEED]}
cols=${2:?missing COLS}
factors=${3:-8}
seed=${4:-7}
awk -v n="$rows" -v m="$cols" -v k="$factors" -v seed="$seed" 'BEGIN {
  srand(seed)
  for (l = 0; l < k; ++l) for (j = 0; j < m; ++j) inSet[l, j] = rand() < 0.2
  for (p = 0; p < 64; ++p) {
    for (l = 0; l < k; ++l) uses[l] = rand() < 0.3
    line = ""
    for (j = 0; j < m; ++j) {
      v = 0
      for (l = 0; l < k; ++l) if (uses[l] && inSet[l, j]) { v = 1; break }
      if (rand() < 0.01) v = 1 - v
      line = line (j > 0 ? " " : "") v
    }
    pattern[p] = line
  }
  print n, m, 2
  for (i = 0; i < n; ++i) print pattern[int(rand() * 64)]
}'
